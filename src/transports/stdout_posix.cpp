// The standard output as a device on posix (stdout_portable.cpp describes it).
// The descriptor is shared with the shell and the programs around us, so it is
// never made non-blocking: a write waits until the pipe has room and puts no
// more than it surely takes.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/fd_posix.hpp"
#include "i18n/i18n.hpp"
#include "transports/stdout.hpp"

namespace qv {

namespace {

class StdoutChannel : public FdChannel {
 public:
  using FdChannel::FdChannel;

 protected:
  long Put(const std::uint8_t* bytes, std::size_t size) override {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 0) {
      errno = EAGAIN;
      return -1;
    }
    return FdChannel::Put(bytes, std::min<std::size_t>(size, PIPE_BUF));
  }
};

}  // namespace

bool IdentifyStandardOutput(const DeviceRequest&, std::vector<std::string>& keys, std::string& why) {
  return IdentifyPath("/dev/stdout", keys, why);
}

// Only a regular file stays the same device from one job to the next: a pipe,
// a socket or a terminal as the standard output has no key, and is always written.
void ResolveStandardOutput(const DeviceRequest&, std::vector<std::string>& keys) {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) ResolvePath("/dev/stdout", keys);
}

std::unique_ptr<Channel> OpenStandardOutput(const DeviceRequest&, std::string& why) {
  // A copy of the descriptor, closed at the job's end without closing ours.
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    why = Fmt(_("cannot open '%s': %s"), {_("standard output"), std::strerror(errno)});
    return nullptr;
  }
  return std::make_unique<StdoutChannel>(fd);
}

}  // namespace qv
