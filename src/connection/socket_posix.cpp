// The socket transport on posix: socket://HOST[:PORT], raw TCP to a network
// printer (port 9100 unless given). Each address of the host is tried in turn,
// each connect bounded; writes are bounded like every other transport's.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "connection/fd_posix.hpp"
#include "i18n/i18n.hpp"

namespace qv {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(5);

class SocketChannel : public FdChannel {
 public:
  using FdChannel::FdChannel;

 protected:
  // A peer that has gone is an error, not a signal that ends the process.
  long Put(const std::uint8_t* bytes, std::size_t size) override { return ::send(fd_, bytes, size, MSG_NOSIGNAL); }
};

std::string Said(int error) {
  switch (error) {
    case ECONNREFUSED: return _("connection refused");
    case EHOSTUNREACH:
    case ENETUNREACH: return _("no route to host");
    case ETIMEDOUT: return _("timed out");
    default: return std::strerror(error);
  }
}

// A connected descriptor, or -1 with errno set (ETIMEDOUT when the deadline passed).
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
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0) {
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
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

bool Accepts(const DeviceRequest& r) { return r.interface != Interface::Usb && HasPrefix(r.name, kSocketPrefix); }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const std::optional<HostPort> where = ParseHostPort(r.name.substr(std::strlen(kSocketPrefix)), kSocketPort, why);
  if (!where) return nullptr;
  const auto named = [&](const std::string& reason) {
    return Fmt(_("cannot connect to %s port %s: %s"), {where->host, std::to_string(where->port), reason});
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(where->host.c_str(), std::to_string(where->port).c_str(), &hints, &found);
  if (lookup != 0) {
    why = named(lookup == EAI_NONAME || lookup == EAI_NODATA ? _("name not found") : ::gai_strerror(lookup));
    return nullptr;
  }
  const Clock::time_point deadline = Clock::now() + kConnectTimeout;
  int fd = -1, error = 0;
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = Connect(*a, deadline);
    if (fd < 0) error = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    why = named(Said(error));
    return nullptr;
  }
  return std::make_unique<SocketChannel>(fd);
}

}  // namespace

extern const Transport kSocketTransport{"socket", Accepts, Open, kSocketPrefix, "socket://HOST[:PORT]"};

}  // namespace qv
