// How qvset writes what it shows: aligned columns, JSON documents, and the
// check that the output was written at all.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "cli/io.hpp"

namespace qv::cli {

// Fails, with a message, once the output could not be written (a full disk, a closed pipe).
bool WroteOut(const Io& io);

// Columns padded to their widest cell (in terminal columns); the last one is not padded.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

// What failed before a verb's answer, as --json writes it:
// {"error": {"kind": ..., "message": ..., "setting"?: ..., "line"?: ...}, "status": N}.
Json ProblemJson(const Problem& problem);
void WriteProblem(const Problem& problem, int status, std::ostream& out);

}  // namespace qv::cli
