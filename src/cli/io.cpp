// Saying what went wrong: on the standard error, and kept for --json.
#include "cli/io.hpp"

#include <ostream>
#include <utility>

namespace qv::cli {

void Report(const Io& io, Problem problem) {
  if (io.rephrase) io.rephrase(problem);
  io.err << "qvset: " << problem.message << '\n';
  if (io.problem && io.problem->kind.empty()) *io.problem = std::move(problem);
}

}  // namespace qv::cli
