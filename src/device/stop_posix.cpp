// Stops on posix: a flag and a pipe that a signal handler writes, so that a
// wait in poll(2) wakes the moment a stop is asked.
#include "device/stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

namespace qv {

namespace {

std::atomic<int> asked{0};

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
};

// Made before any handler can run: CatchStops asks for it first.
Pipe& ThePipe() {
  static Pipe pipe;
  return pipe;
}

}  // namespace

int StopSignal() { return asked.load(); }

int StopDescriptor() { return ThePipe().fds[0]; }

void NoteStop(int signal) {
  const Pipe& p = ThePipe();
  asked.store(signal);
  if (signal != 0) {
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(p.fds[1], &one, 1);  // full already: still readable
    return;
  }
  char drain[64];
  while (p.fds[0] >= 0 && ::read(p.fds[0], drain, sizeof drain) > 0) {
  }
}

void WaitForStop(long long ms) {
  pollfd p{StopDescriptor(), POLLIN, 0};
  ::poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(ms));
}

}  // namespace qv
