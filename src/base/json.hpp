// JSON written as this program lays it out: objects in the order their keys were
// set, text that is valid UTF-8 whatever a string held, long lists one element a line.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace qv {

// A JSON value whose objects keep their keys in the order they were set.
using Json = nlohmann::ordered_json;

// A value as compact JSON text; bytes that are not UTF-8 become U+FFFD, so
// the text is valid UTF-8 whatever a string held.
std::string JsonText(const Json& value);

// One JSON object written as it is made, member after member; an array member's
// elements one a line, so that a long list is never held whole. Every value is
// dumped by the library; only the punctuation between them is written here.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) { out_ << '{'; }
  void Member(std::string_view key, const Json& value);
  void OpenArray(std::string_view key);
  void Element(const Json& value);
  void CloseArray();
  // Ends the object and its line.
  void Close();

 private:
  void Key(std::string_view key);
  std::ostream& out_;
  bool firstMember_ = true, firstElement_ = true;
};

// A whole document, laid out as JsonWriter lays it out: an array of objects
// among its members is written one object a line.
void WriteJson(const Json& document, std::ostream& out);

}  // namespace qv
