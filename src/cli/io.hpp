// What every verb of qvset is given and returns: its streams, how much it says, its exit status.
//
// A verb returns one of the exit statuses below, with a "qvset: ..." line on err
// for every status but 0.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>

namespace qv {
struct Model;
}

namespace qv::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;      // a device, a write, the input or the output failed
inline constexpr int kUsage = 2;       // bad usage or a bad value; nothing was written
inline constexpr int kSomeFailed = 3;  // of several devices, some failed

enum class Verbosity { Quiet, Normal, Verbose };

// What went wrong before a verb could answer, kept for --json's error document.
struct Problem {
  Problem() = default;
  Problem(std::string kind, std::string message, std::string setting = {}, int line = 0)
      : kind(std::move(kind)), message(std::move(message)), setting(std::move(setting)), line(line) {}
  std::string kind;     // "usage", "value", "input" or "device"; empty while nothing went wrong
  std::string message;  // as said on err after "qvset: "
  std::string setting;  // the setting it is about, as typed; or empty
  int line = 0;         // the line of the profile or hex text it is about; or 0
  // A setting that is none of this model's (and the one it is likely a slip for):
  // kept so that a front end can say it its own way.
  const Model* unknownTo = nullptr;
  std::string nearest;
};

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Verbosity verbosity = Verbosity::Normal;  // -q: errors only; -v: what was written where
  Problem* problem = nullptr;               // with --json: where the first problem said is kept
  std::function<void(Problem&)> rephrase = nullptr;  // a front end's own words for a problem, before it is said
};

// "qvset: MESSAGE" on err (as io.rephrase has put it), and the problem kept in
// io.problem when it is the first.
void Report(const Io& io, Problem problem);

inline bool Quiet(const Io& io) { return io.verbosity == Verbosity::Quiet; }
inline bool Verbose(const Io& io) { return io.verbosity == Verbosity::Verbose; }

}  // namespace qv::cli
