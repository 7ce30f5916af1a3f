// How qvset writes what it shows: aligned columns, JSON documents, decoded
// commands, and the check that the output was written at all.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/io.hpp"
#include "models/decode.hpp"

namespace qv::cli {

// Fails, with a message, once the output could not be written (a full disk, a closed pipe).
bool WroteOut(const Io& io);

// Columns padded to their widest cell (in terminal columns); the last one is not padded.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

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

// What failed before a verb's answer, as --json writes it:
// {"error": {"kind": ..., "message": ..., "setting"?: ..., "line"?: ...}, "status": N}.
Json ProblemJson(const Problem& problem);
void WriteProblem(const Problem& problem, int status, std::ostream& out);

// One line per command: offset, hex, setting, caption, tab-separated.
std::string DecodedLine(const Decoded& d, const Model& model);
// The settings table: "model KEY" and one "setting=value" per line, a profile of its own.
void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out);

}  // namespace qv::cli
