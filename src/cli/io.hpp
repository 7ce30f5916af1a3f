// What every verb of qvset is given and returns: its streams, how much it says, its exit status.
//
// A verb returns one of the exit statuses below, with a "qvset: ..." line on err
// for every status but 0.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#include "jobs/input.hpp"
#include "jobs/problem.hpp"

namespace qv::cli {

using jobs::kFailed;
using jobs::kOk;
using jobs::kSomeFailed;
using jobs::kUsage;
using jobs::Problem;
using jobs::ProblemKind;

enum class Verbosity { Quiet, Normal, Verbose };

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Verbosity verbosity = Verbosity::Normal;  // -q: errors only; -v: what was written where
  Problem* problem = nullptr;               // with --json: where the first problem said is kept
};

// "qvset: MESSAGE" on err, and the problem kept in io.problem when it is the first.
void Report(const Io& io, Problem problem);
// Findings that say each thing a job says on err as it is found ("qvset: ..."), notes not with -q.
jobs::Findings FindingsOnErr(const Io& io);

// What a verb reads as standard input: the process's own by its descriptor,
// read like a file; any other stream given as io.in (the tests') as it is.
std::unique_ptr<jobs::ByteSource> StandardInput(const Io& io);

inline bool Quiet(const Io& io) { return io.verbosity == Verbosity::Quiet; }
inline bool Verbose(const Io& io) { return io.verbosity == Verbosity::Verbose; }

}  // namespace qv::cli
