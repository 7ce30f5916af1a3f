// How qvset writes what it shows: aligned columns, JSON documents, UTF-16 for a console,
// and the check that the output was written at all.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "cli/io.hpp"

namespace qv::cli {

// Fails, with a message, once the output could not be written (a full disk, a closed pipe).
bool WroteOut(const Io& io);

// Columns padded to their widest cell (in terminal columns); the last one is not padded.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

// A problem's kind as --json names it: "usage", "value", "input" or "device"; "" for none.
const char* KindText(ProblemKind kind);
// What failed before a verb's answer, as --json writes it:
// {"error": {"kind": ..., "message": ..., "setting"?: ..., "line"?: ...}, "status": N}.
Json ProblemJson(const Problem& problem);
void WriteProblem(const Problem& problem, int status, std::ostream& out);

// UTF-8 appended to `to` in UTF-16, as a console's W calls take it; returns the bytes taken.
// Bytes that are no UTF-8 are never dropped: each longest run that starts a sequence and
// breaks off (or a lone byte) is one U+FFFD. A sequence cut short by the end is left for
// the next call, unless `last`, when it is one U+FFFD too.
std::size_t AppendUtf16(std::string_view utf8, std::u16string& to, bool last);

}  // namespace qv::cli
