// Saying what went wrong: on the standard error, and kept for --json.
#include "cli/io.hpp"

#include <ostream>
#include <utility>

namespace qv::cli {

void Report(const Io& io, Problem problem) {
  io.err << "qvset: " << problem.message << '\n';
  if (io.problem && io.problem->kind.empty()) *io.problem = std::move(problem);
}

jobs::Findings Telling(const Io& io) {
  return jobs::Findings([io](const jobs::Said& said) {
    if (said.as == jobs::Said::As::Problem) {
      Report(io, said.problem);
    } else if (said.as != jobs::Said::As::Note || !Quiet(io)) {
      io.err << "qvset: " << said.problem.message << '\n';
    }
  });
}

}  // namespace qv::cli
