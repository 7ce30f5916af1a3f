// The network connection on posix, for socket:// and the transports over TCP
// (socket_portable.cpp tries the host's addresses in turn): each connect
// bounded, writes bounded like every other transport's, and the job's end
// followed until the peer has every byte or is known not to.
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/fd_posix.hpp"
#include "device/printer_connection.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"
#include "network/socket.hpp"

namespace qv {

namespace {

// How long a peer's close is watched for a reset: at least this, and four round trips.
constexpr auto kAfterClose = std::chrono::milliseconds(200);

// The two ends of a connection, as they were when it was made.
struct Ends {
  sockaddr_storage local{}, remote{};
  bool known = false;
};
Ends EndsOf(int fd);
int StateLeft(const Ends& ends);

class SocketChannel : public FdChannel {
 public:
  SocketChannel(int fd, const PortSettings& line) : FdChannel(fd), line_(line), ends_(EndsOf(fd)) {}

  // Bytes the kernel took are not yet the printer's: a failed write says how
  // many of those it handed over the peer never acknowledged.
  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override {
    if (written_ == 0) firstWrite_ = Clock::now();
    WriteResult r = FdChannel::Write(bytes, size, deadline);
    written_ += r.written;
    if (!r.ok && r.reason != kTimedOut) r.reason = DeliveryFailureText({false, r.reason, Unacknowledged(), written_});
    return r;
  }

  // The end of the job: our side shut, and the peer waited for until it closes
  // its own. It has every byte once it closed and acknowledged them all; a
  // reset, or a close before taking them, is a failure. A peer that neither
  // closes nor resets by the deadline has them only if it acknowledged them all.
  // A peer that ended its side before we ended ours has told nothing: it may
  // still read a part and reset, so it is watched until the deadline.
  Delivery Finish(Clock::time_point deadline) override {
    // A serial server puts the bytes on its line at the line's speed, and some
    // drop what they still hold when the end arrives: it comes once they are out.
    if (auto ended = Watch(std::min(deadline, firstWrite_ + WireTime(line_, written_)))) return *ended;
    if (endedFirst_) {
      if (auto ended = Watch(deadline)) return *ended;
      if (::shutdown(fd_, SHUT_WR) == 0) shut_ = true;
      if (const int e = PendingError()) return Reset(e);
      if (const std::size_t left = Unacknowledged()) {
        return {false, _("the peer ended its side first and did not take every byte"), left, written_};
      }
      return {true, _("the peer ended its side first; it acknowledged every byte"), std::size_t{0}};
    }
    if (::shutdown(fd_, SHUT_WR) != 0) return Reset(errno);
    shut_ = true;
    bool closed = false;
    char sink[512];
    while (!closed) {
      if (StopSignal()) return Stopped();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p[2] = {{fd_, POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
      ::poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
      const long n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0) closed = true;
      if (n < 0 && errno != EINTR && errno != EAGAIN) return Reset(errno);
      // Anything the printer says back is not ours to read.
    }
    if (closed) {
      // A peer that closed before the bytes came answers them with a reset: wait for the last acknowledgement.
      while (Unacknowledged() > 0 && Clock::now() < deadline) {
        if (const int e = PendingError()) return Reset(e);
        if (!SleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(2)))) return Stopped();
      }
      if (const int e = PendingError()) return Reset(e);
      if (const std::size_t left = Unacknowledged()) {
        return {false, _("the peer closed before taking every byte"), left, written_};
      }
      return WatchAfterClose(deadline);
    }
    if (const int e = PendingError()) return Reset(e);
    if (const std::size_t left = Unacknowledged()) {
      return {false, _("the peer neither took every byte nor closed in time"), left, written_};
    }
    return {true, _("the peer did not close; it acknowledged every byte"), std::size_t{0}};
  }

  ReadResult Read(std::uint8_t* into, std::size_t size, Clock::time_point deadline) override {
    for (;;) {
      const long n = ::recv(fd_, into, size, MSG_DONTWAIT);
      if (n > 0) return {static_cast<std::size_t>(n), false, {}};
      if (n == 0) return {0, true, {}};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, true, SocketErrorText(errno)};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || StopSignal()) return {};  // a stop ends the wait as the deadline would
      pollfd p[2] = {{fd_, POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
      ::poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    }
  }

 protected:
  // A peer that has gone is an error, not a signal that ends the process.
  long Put(const std::uint8_t* bytes, std::size_t size) override { return ::send(fd_, bytes, size, MSG_NOSIGNAL); }

 private:
  // Bytes written that the peer has not acknowledged (our end-of-job mark, once sent, not counted).
  std::size_t Unacknowledged() const {
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
    return static_cast<std::size_t>(queued) - (shut_ ? 1 : 0);
  }
  int PendingError() const {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
  }
  // After a reset, what was not acknowledged surely did not arrive; what was,
  // the peer's system took, which says nothing of what its printer read.
  Delivery Reset(int error) const {
    return {false, Fmt(_("the peer ended the connection: %s"), {SocketErrorText(error)}), Unacknowledged(), written_};
  }
  // A stop cut the wait: what the peer has is as its acknowledgements say.
  Delivery Stopped() const {
    return {false, _("stopped on request before the peer confirmed every byte"), Unacknowledged(), written_};
  }
  // Until `until`: a reset or a stop ends the job at once (the delivery it
  // makes); the peer's end of its side is noted. Nothing when `until` came.
  std::optional<Delivery> Watch(Clock::time_point until) {
    char sink[512];
    for (;;) {
      if (StopSignal()) return Stopped();
      if (const int e = PendingError()) return Reset(e);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      // Once the peer ended its side it always reads as ready: then only an error wakes us.
      pollfd p[2] = {{fd_, static_cast<short>(endedFirst_ ? 0 : POLLIN), 0}, {StopDescriptor(), POLLIN, 0}};
      ::poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      for (;;) {
        const long n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;  // what the printer says back is not ours to read
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Reset(errno);
        if (n == 0) {
          // Woken by the end alone again: do not spin on it.
          if (endedFirst_ && !SleepUntil(std::min(until, Clock::now() + std::chrono::milliseconds(20)))) {
            return Stopped();
          }
          endedFirst_ = true;
        }
        break;
      }
    }
  }

  // Both sides have ended theirs. A peer that closes with bytes its program
  // never read answers them with a reset, which comes in the round trip after
  // its close; by then our side is gone from the descriptor and lives on only
  // as the system's record of the two ends, which the reset removes. So the
  // record is watched: gone within the wait, the peer reset. (Where the system
  // keeps no record, or cannot be asked, nothing is known beyond the close.)
  Delivery WatchAfterClose(Clock::time_point deadline) {
    tcp_info info{};
    socklen_t size = sizeof info;
    Clock::duration wait = kAfterClose;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
      wait = std::max(wait, Clock::duration(std::chrono::microseconds(4 * std::uint64_t{info.tcpi_rtt})));
    }
    const Clock::time_point until = std::min(deadline, Clock::now() + wait);
    for (;;) {
      if (const int e = PendingError()) return Reset(e);
      const int state = StateLeft(ends_);
      if (state < 0) return {};
      if (state == 0) return {false, _("the peer reset the connection just after closing it"), std::size_t{0}, written_};
      if (Clock::now() >= until) return {};
      if (!SleepUntil(std::min(until, Clock::now() + std::chrono::milliseconds(5)))) return Stopped();
    }
  }

  PortSettings line_;
  Ends ends_;
  Clock::time_point firstWrite_;
  std::size_t written_ = 0;
  bool shut_ = false;
  bool endedFirst_ = false;  // the peer ended its side before we ended ours
};

// The state the system's table of connections holds for these two ends (the
// socket's own, or the record kept after it closed), 0 when none is left, -1
// when the table cannot be asked. One exact lookup.
Ends EndsOf(int fd) {
  Ends e;
  socklen_t localSize = sizeof e.local, remoteSize = sizeof e.remote;
  e.known = ::getsockname(fd, reinterpret_cast<sockaddr*>(&e.local), &localSize) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&e.remote), &remoteSize) == 0;
  return e;
}

int StateLeft(const Ends& ends) {
  if (!ends.known) return -1;
  const sockaddr_storage &local = ends.local, &remote = ends.remote;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = static_cast<std::uint8_t>(local.ss_family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (local.ss_family == AF_INET) {
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    const auto& r = reinterpret_cast<const sockaddr_in&>(remote);
    ask.request.id.idiag_sport = l.sin_port;
    ask.request.id.idiag_dport = r.sin_port;
    std::memcpy(ask.request.id.idiag_src, &l.sin_addr, sizeof l.sin_addr);
    std::memcpy(ask.request.id.idiag_dst, &r.sin_addr, sizeof r.sin_addr);
  } else if (local.ss_family == AF_INET6) {
    const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
    const auto& r = reinterpret_cast<const sockaddr_in6&>(remote);
    ask.request.id.idiag_sport = l.sin6_port;
    ask.request.id.idiag_dport = r.sin6_port;
    std::memcpy(ask.request.id.idiag_src, &l.sin6_addr, sizeof l.sin6_addr);
    std::memcpy(ask.request.id.idiag_dst, &r.sin6_addr, sizeof r.sin6_addr);
  } else {
    return -1;
  }
  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return -1;
  int state = -1;
  alignas(nlmsghdr) char answer[1024];
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof ask) {
    // The kernel answers while it takes the question: the answer is there.
    const long n = ::recv(diag, answer, sizeof answer, MSG_DONTWAIT);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<long>(sizeof *h) && NLMSG_OK(h, static_cast<unsigned>(n))) {
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        state = static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_state;
      } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                 static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT) {
        state = 0;
      }
    }
  }
  ::close(diag);
  return state;
}

// A connected descriptor, or -1 with errno set (ETIMEDOUT when the deadline
// passed, ECANCELED when a stop was asked meanwhile).
int Connect(const addrinfo& a, Clock::time_point deadline) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) return -1;
  int error = 0;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    error = errno;
    while (error == EINPROGRESS || error == EINTR) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        error = ETIMEDOUT;
        break;
      }
      pollfd p[2] = {{fd, POLLOUT, 0}, {StopDescriptor(), POLLIN, 0}};
      if (::poll(p, 2, static_cast<int>(left)) > 0) {
        if (StopSignal()) {
          error = ECANCELED;
          break;
        }
        if (p[0].revents) {
          socklen_t size = sizeof error;
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
      }
    }
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  const int one = 1;  // each write goes out as it is made
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool NetworkReady() { return true; }

SocketFailure SocketFailureOf(int code) {
  switch (code) {
    case ECONNREFUSED: return SocketFailure::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH: return SocketFailure::Unreachable;
    case ETIMEDOUT: return SocketFailure::TimedOut;
    case ECONNRESET:
    case EPIPE: return SocketFailure::Reset;  // EPIPE: reset after the peer had ended its side
    default: return SocketFailure::Other;
  }
}

std::string SocketSystemText(int code) { return std::strerror(code); }

bool NameNotFound(int lookupCode) { return lookupCode == EAI_NONAME || lookupCode == EAI_NODATA; }

std::string LookupSystemText(int lookupCode) { return ::gai_strerror(lookupCode); }

std::unique_ptr<Channel> ConnectAddress(const addrinfo& address, Clock::time_point deadline,
                                        const PortSettings& line, int& error, bool& stopped) {
  const int fd = Connect(address, deadline);
  if (fd >= 0) return std::make_unique<SocketChannel>(fd, line);
  error = errno;
  stopped = error == ECANCELED;
  return nullptr;
}

}  // namespace qv
