// The network checks' calls on Linux (network.hpp): resolve, connect, listen.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "doctor/network.hpp"

namespace qv::doctor {

namespace {

// Time left, rounded down and clamped at 0: a passed deadline makes poll return at once instead of
// taking a negative timeout, which would mean waiting forever.
int Milliseconds(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

// The SOCK_STREAM hint keeps each address to one entry instead of one per socket type; the family
// is left open, so IPv4 and IPv6 both come back.
int LookUp(const std::string& host, const std::string& port, std::vector<Endpoint>& found, std::string& said) {
  addrinfo hints {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (status != 0) said = ::gai_strerror(status);
  for (const addrinfo* a = list; a; a = a->ai_next) {
    char text[NI_MAXHOST] = "";
    ::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    // The raw sockaddr bytes are what ConnectTo reads back; IPv6 text is bracketed so that text +
    // ":" + port reads right.
    found.push_back({std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen),
                     a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text)});
  }
  if (list) ::freeaddrinfo(list);
  return status;
}

Connection ConnectTo(const Endpoint& to, Clock::time_point deadline) {
  Connection c;
  const auto* address = reinterpret_cast<const sockaddr*>(to.bytes.data());
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    error = ::connect(fd, address, static_cast<socklen_t>(to.bytes.size())) == 0 ? 0 : errno;
    // A non-blocking connect reports EINPROGRESS. Writability within the deadline ends the wait,
    // and SO_ERROR then gives the connect's real outcome; a poll timeout or poll error counts as
    // ETIMEDOUT.
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, Milliseconds(deadline)) <= 0) {
        error = ETIMEDOUT;
      } else {
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
  }
  if (error == 0) {
    c.handle = static_cast<std::uintptr_t>(fd);
    c.open = true;
    return c;
  }
  // On any failure the socket is closed here, so a Connection that is not open holds no
  // descriptor.
  if (fd >= 0) ::close(fd);
  c.how = error == ECONNREFUSED ? ConnectFailure::Refused
          : error == ETIMEDOUT  ? ConnectFailure::TimedOut
          : error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN || error == ENETDOWN
              ? ConnectFailure::Unreachable
              : ConnectFailure::Other;
  c.said = std::strerror(error);
  return c;
}

bool Readable(const Connection& c, Clock::time_point until) {
  pollfd p{static_cast<int>(c.handle), POLLIN, 0};
  return ::poll(&p, 1, Milliseconds(until)) > 0;
}

long Receive(const Connection& c, char* bytes, std::size_t most) {
  const ssize_t n = ::recv(static_cast<int>(c.handle), bytes, most, 0);
  // EAGAIN or EINTR means nothing yet, so HearThenClose polls again; any other error, such as a
  // reset, is reported as an end.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
  return n < 0 ? 0 : static_cast<long>(n);  // a reset is an end
}

// Clearing open makes a second Close do nothing.
void Close(Connection& c) {
  if (c.open) ::close(static_cast<int>(c.handle));
  c.open = false;
}

}  // namespace qv::doctor
