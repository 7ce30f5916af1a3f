// The network checks' calls on Windows (network.hpp): resolve, connect, listen.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "device/handle_win32.hpp"
#include "doctor/network.hpp"

namespace qv::doctor {

namespace {

// Turns the time left before the deadline into a select timeout, clamped at zero so a deadline
// already past makes select poll once and return. For example, 2,500,000 microseconds left gives 2
// seconds and 500000 microseconds.
timeval Until(Clock::time_point deadline) {
  const auto left = std::max<long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count(), 0);
  return {static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

// The system's words for a socket error, as the evidence shows them.
std::string Said(int error) { return SystemText(static_cast<DWORD>(error)); }

}  // namespace

// Asks getaddrinfo for TCP endpoints of either address family. Each endpoint keeps the raw
// sockaddr bytes for ConnectTo and its numeric text, with an IPv6 address put in brackets so a
// port can follow it. Returns getaddrinfo's status, which is 0 on success.
int LookUp(const std::string& host, const std::string& port, std::vector<Endpoint>& found, std::string& said) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  // getaddrinfo returns its error as its status rather than through WSAGetLastError; on Windows
  // these are Winsock error codes, which Said turns into text.
  if (status != 0) said = Said(status);
  // On failure the list stays null, so nothing is added to found.
  for (const addrinfo* a = list; a; a = a->ai_next) {
    char text[NI_MAXHOST] = "";
    ::getnameinfo(a->ai_addr, static_cast<int>(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    found.push_back({std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen),
                     a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text)});
  }
  if (list) ::freeaddrinfo(list);
  return status;
}

// Connects without blocking so that the deadline bounds the wait. On success the socket stays open
// in the connection and the caller must Close it; on failure the socket is closed, how sorts the
// error and said holds its text.
Connection ConnectTo(const Endpoint& to, Clock::time_point deadline) {
  Connection c;
  const auto* address = reinterpret_cast<const sockaddr*>(to.bytes.data());
  const SOCKET s = ::socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  // If no socket could be made, the connect is skipped and its error is sorted below like any
  // other.
  int error = s == INVALID_SOCKET ? WSAGetLastError() : 0;
  if (s != INVALID_SOCKET) {
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    error = ::connect(s, address, static_cast<int>(to.bytes.size())) == 0 ? 0 : WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_SET(s, &writable);
      FD_ZERO(&failed);
      FD_SET(s, &failed);
      timeval t = Until(deadline);
      // Zero means the deadline passed and a negative value means select failed; both are reported
      // as a timeout.
      if (::select(0, nullptr, &writable, &failed, &t) <= 0) {
        error = WSAETIMEDOUT;
      } else {
        int size = sizeof error;
        error = 0;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) error = WSAGetLastError();
        // A socket in the failed set whose SO_ERROR still reads 0 is counted as refused.
        if (error == 0 && FD_ISSET(s, &failed)) error = WSAECONNREFUSED;
      }
    }
  }
  // The socket stays non-blocking, which Receive relies on to tell "nothing yet" from an end.
  if (error == 0) {
    c.handle = static_cast<std::uintptr_t>(s);
    c.open = true;
    return c;
  }
  if (s != INVALID_SOCKET) ::closesocket(s);
  c.how = error == WSAECONNREFUSED ? ConnectFailure::Refused
          : error == WSAETIMEDOUT  ? ConnectFailure::TimedOut
          : error == WSAEHOSTUNREACH || error == WSAENETUNREACH || error == WSAEHOSTDOWN || error == WSAENETDOWN
              ? ConnectFailure::Unreachable
              : ConnectFailure::Other;
  c.said = Said(error);
  return c;
}

bool Readable(const Connection& c, Clock::time_point until) {
  const SOCKET s = static_cast<SOCKET>(c.handle);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval t = Until(until);
  return ::select(0, &readable, nullptr, nullptr, &t) > 0;
}

// Returns -1 when nothing is waiting, 0 at the end of the stream or on any other socket error, and
// otherwise the number of bytes read.
long Receive(const Connection& c, char* bytes, std::size_t most) {
  const int n = ::recv(static_cast<SOCKET>(c.handle), bytes, static_cast<int>(most), 0);
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return -1;
  return n == SOCKET_ERROR ? 0 : n;  // a reset is an end
}

void Close(Connection& c) {
  // The open flag makes a second Close, or a Close after a failed connect, do nothing.
  if (c.open) ::closesocket(static_cast<SOCKET>(c.handle));
  c.open = false;
}

}  // namespace qv::doctor
