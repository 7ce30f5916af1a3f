// Bounded writes and opens shared by the posix transports.
#include "connection/fd_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "i18n/i18n.hpp"

namespace qv {

FdChannel::~FdChannel() { ::close(fd_); }

long FdChannel::Put(const std::uint8_t* bytes, std::size_t size) { return ::write(fd_, bytes, size); }

// Loops until every byte is out: a positive Put adds to written and clears waited, EINTR retries
// at once, any other error or a zero return fails with the count so far, and only EAGAIN goes on
// to wait.
WriteResult FdChannel::Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) {
  std::size_t written = 0;
  bool waited = false;
  while (written < size) {
    const long n = Put(bytes + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      waited = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return {false, written, std::strerror(errno)};
    if (n == 0) return {false, written, _("the device took nothing")};
    // Milliseconds left before the deadline; at or past it the write gives up with kTimedOut and
    // what went out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {false, written, kTimedOut};
    // Some drivers report writable without being so: do not spin on them.
    if (waited) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
    // Waits at most 1 s, or what is left, for room whatever poll returns; the next Put and the
    // deadline check decide.
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    waited = true;
  }
  return {true, written, {}};
}

int OpenDescriptor(const std::string& path, int flags, std::string& why, const char* group) {
  int fd;
  do {
    // Retried while a signal interrupts it; the mode matters only when the flags create the file.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  // Kept before stat and the formatting can change errno.
  const int error = errno;
  why = Fmt(_("cannot open '%s': %s"), {path, std::strerror(error)});
  // A non-blocking open for writing of a FIFO with no reader fails with ENXIO; stat confirms a
  // FIFO before saying so.
  if (error == ENXIO && (flags & O_NONBLOCK)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) why = Fmt(_("cannot open '%s': no reader on the FIFO"), {path});
  }
  if ((error == EACCES || error == EPERM) && group) {
    why = Fmt(_("%s (the group '%s' may write it: sudo usermod -aG %s $USER, then log in again)"), {why, group, group});
  }
  return -1;
}

void AppendIfFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
}

}  // namespace qv
