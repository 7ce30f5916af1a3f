// JSON written as this program lays it out.
#include "base/json.hpp"

#include <algorithm>

namespace qv {

// Indent -1 gives one line with no breaks; the replace handler writes U+FFFD for bytes that are
// not UTF-8 instead of throwing.
std::string JsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void JsonWriter::Key(std::string_view key) {
  out_ << (firstMember_ ? "" : ",") << JsonText(std::string(key)) << ':';
  firstMember_ = false;
}

void JsonWriter::Member(std::string_view key, const Json& value) {
  Key(key);
  out_ << JsonText(value);
}

void JsonWriter::OpenArray(std::string_view key) {
  Key(key);
  out_ << '[';
  firstElement_ = true;
}

void JsonWriter::Element(const Json& value) {
  out_ << (firstElement_ ? "\n  " : ",\n  ") << JsonText(value);
  firstElement_ = false;
}

// An array with no elements closes on its own line, as "key":[].
void JsonWriter::CloseArray() { out_ << (firstElement_ ? "]" : "\n]"); }

void JsonWriter::Close() { out_ << "}\n"; }

void WriteJson(const Json& document, std::ostream& out) {
  JsonWriter writer(out);
  for (const auto& [key, value] : document.items()) {
    // Only a non-empty array whose every element is an object goes one element a line; [1,2] or []
    // is written compact, as one member.
    const bool listed = value.is_array() && !value.empty() &&
                        std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_object(); });
    if (!listed) {
      writer.Member(key, value);
      continue;
    }
    writer.OpenArray(key);
    for (const Json& element : value) writer.Element(element);
    writer.CloseArray();
  }
  writer.Close();
}

}  // namespace qv
