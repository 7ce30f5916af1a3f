// Saying what went wrong: on the standard error, and kept for --json.
#include "cli/io.hpp"

#include <cerrno>
#include <iostream>
#include <utility>

namespace qv::cli {

void Report(const Io& io, Problem problem) {
  // Every problem is printed; only the first is kept for --json, and only when io.problem is set.
  io.err << "qvset: " << problem.message << '\n';
  if (io.problem && io.problem->kind == ProblemKind::None) *io.problem = std::move(problem);
}

namespace {

// The bytes of a stream.
class StreamSource : public jobs::ByteSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  std::size_t Read(char* to, std::size_t most) override {
    // Reads straight from the stream buffer, and a negative count becomes 0, which ends the input.
    const std::streamsize n = in_.rdbuf()->sgetn(to, static_cast<std::streamsize>(most));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  int error() const override { return in_.bad() ? EIO : 0; }

 private:
  std::istream& in_;
};

}  // namespace

std::unique_ptr<jobs::ByteSource> StandardInput(const Io& io) {
  // A test's stream is wrapped; the real standard input is read from descriptor 0, which is left
  // open.
  if (&io.in != &std::cin) return std::make_unique<StreamSource>(io.in);
  auto fd = std::make_unique<jobs::FdSource>();
  fd->Use(0, false);
  return fd;
}

jobs::Findings FindingsOnErr(const Io& io) {
  return jobs::Findings([io](const jobs::Said& said) {
    // Problems are reported and kept; notes are silenced by -q, and anything else is always
    // printed.
    if (said.as == jobs::Said::As::Problem) {
      Report(io, said.problem);
    } else if (said.as != jobs::Said::As::Note || !Quiet(io)) {
      io.err << "qvset: " << said.problem.message << '\n';
    }
  });
}

}  // namespace qv::cli
