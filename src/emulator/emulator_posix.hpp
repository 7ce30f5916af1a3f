// What the posix virtual printers (pty, network) share beyond the decoding.
#pragma once

#include <signal.h>

namespace qv::emulator {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT made readable on a pipe, so that a poll loop stops
// on them and still gives back what it holds; SIGPIPE is ignored, so that output
// to a reader that has gone fails as a write instead of ending the program. The
// former handlers come back with the object.
class StopSignals {
 public:
  StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();
  bool Start();  // false, with errno, when the pipe cannot be made
  int fd() const { return pipe_[0]; }

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction oldInt_ {}, oldTerm_ {}, oldHup_ {}, oldQuit_ {}, oldPipe_ {};
  bool installed_ = false;
};

}  // namespace qv::emulator
