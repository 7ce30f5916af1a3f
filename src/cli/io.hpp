// What every verb of qvset is given and returns: its streams, how much it says, its exit status.
//
// A verb returns one of the exit statuses below, with a "qvset: ..." line on err
// for every status but 0.
#pragma once

#include <iosfwd>

namespace qv::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;      // a device, a write, the input or the output failed
inline constexpr int kUsage = 2;       // bad usage or a bad value; nothing was written
inline constexpr int kSomeFailed = 3;  // of several devices, some failed

enum class Verbosity { Quiet, Normal, Verbose };

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Verbosity verbosity = Verbosity::Normal;  // -q: errors only; -v: what was written where
};

inline bool Quiet(const Io& io) { return io.verbosity == Verbosity::Quiet; }
inline bool Verbose(const Io& io) { return io.verbosity == Verbosity::Verbose; }

}  // namespace qv::cli
