// The checks of a network peer on Windows, as on Linux (network_posix.cpp): the
// host resolves, a connection is made within the bound, and what the server says
// first (nothing is sent) tells a raw port from an RFC 2217 one.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/handle_win32.hpp"
#include "device/transport.hpp"
#include "doctor/doctor.hpp"
#include "doctor/network.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

constexpr auto kBound = std::chrono::seconds(3);               // the whole check
constexpr auto kFirstWords = std::chrono::milliseconds(800);  // how long a server is let speak first
constexpr std::uint16_t kTelnetPort = 23;

struct Address {
  sockaddr_storage address{};
  int size = 0;
  std::string text;
};

// A lookup in a thread of its own: the resolver may take longer than the bound,
// and is then left to end by itself.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int status = 0;
  std::vector<Address> addresses;
};

std::string Numeric(const sockaddr* a, int size) {
  char host[NI_MAXHOST] = "";
  ::getnameinfo(a, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return a->sa_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
}

timeval Until(Clock::time_point deadline, std::chrono::milliseconds most) {
  const auto left = std::clamp<long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count(), 0,
      std::chrono::duration_cast<std::chrono::microseconds>(most).count());
  return {static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

// The system's words for a socket error, as the evidence shows them.
std::string Said(int error) { return SystemText(static_cast<DWORD>(error)); }

}  // namespace

void ExamineNetwork(const std::string& text, bool rfc2217, Examination& e) {
  std::string why;
  const std::optional<HostPort> where = ParseHostPort(text, rfc2217 ? kTelnetPort : kSocketPort, why);
  if (!where) {
    e.findings.push_back({Severity::Problem, Check::Name, why, text, {}});
    return;
  }
  if (!NetworkReady()) {
    e.findings.push_back({Severity::Problem, Check::Transport, _("no Windows Sockets"), "WSAStartup", {}});
    return;
  }
  const Clock::time_point deadline = Clock::now() + kBound;
  const std::string port = std::to_string(where->port);
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = where->host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::vector<Address> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
      Address one;
      std::memcpy(&one.address, a->ai_addr, a->ai_addrlen);
      one.size = static_cast<int>(a->ai_addrlen);
      one.text = Numeric(a->ai_addr, one.size);
      addresses.push_back(one);
    }
    if (found) ::freeaddrinfo(found);
    const std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->status = status;
    lookup->addresses = std::move(addresses);
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::vector<Address> addresses;
  {
    std::unique_lock<std::mutex> hold(lookup->mutex);
    if (!lookup->done.wait_until(hold, deadline, [&] { return lookup->finished; })) {
      e.findings.push_back({Severity::Problem, Check::Name,
                            Fmt(_("%s did not resolve within 3 s"), {where->host}), "getaddrinfo " + where->host,
                            _("check the name and the name server, or give the printer's address instead")});
      return;
    }
    if (lookup->status != 0) {
      e.findings.push_back({Severity::Problem, Check::Name, Fmt(_("%s does not resolve"), {where->host}),
                            Fmt("getaddrinfo %s: %s", {where->host, Said(lookup->status)}),
                            _("check the name and the name server, or give the printer's address instead")});
      return;
    }
    addresses = lookup->addresses;
  }
  in6_addr numeric{};
  if (::inet_pton(AF_INET, where->host.c_str(), &numeric) != 1 && ::inet_pton(AF_INET6, where->host.c_str(), &numeric) != 1) {
    std::string all;
    for (const Address& a : addresses) all += (all.empty() ? "" : ", ") + a.text;
    e.findings.push_back({Severity::Note, Check::Name,
                          Fmt(_("%s is %s"), {where->host, addresses.empty() ? std::string() : addresses[0].text}),
                          "getaddrinfo " + where->host + ": " + all, {}});
  }
  // The addresses in turn, as the transport tries them, each within what is left of the bound.
  SOCKET s = INVALID_SOCKET;
  int error = WSAETIMEDOUT;
  std::string reached;
  for (const Address& a : addresses) {
    if (Clock::now() >= deadline) break;
    s = ::socket(a.address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    error = ::connect(s, reinterpret_cast<const sockaddr*>(&a.address), a.size) == 0 ? 0 : WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_SET(s, &writable);
      FD_ZERO(&failed);
      FD_SET(s, &failed);
      timeval t = Until(deadline, kBound);
      if (::select(0, nullptr, &writable, &failed, &t) <= 0) {
        error = WSAETIMEDOUT;
      } else {
        int size = sizeof error;
        error = 0;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) error = WSAGetLastError();
        if (error == 0 && FD_ISSET(s, &failed)) error = WSAECONNREFUSED;
      }
    }
    reached = a.text + ":" + port;
    if (error == 0) break;
    ::closesocket(s);
    s = INVALID_SOCKET;
  }
  if (s == INVALID_SOCKET) {
    const std::string said = Said(error);
    const ConnectFailure how = error == WSAECONNREFUSED ? ConnectFailure::Refused
                               : error == WSAETIMEDOUT  ? ConnectFailure::TimedOut
                               : error == WSAEHOSTUNREACH || error == WSAENETUNREACH || error == WSAEHOSTDOWN ||
                                       error == WSAENETDOWN
                                   ? ConnectFailure::Unreachable
                                   : ConnectFailure::Other;
    e.findings.push_back(ConnectFinding(how, reached, Fmt("connect %s: %s", {reached, said}), said));
    return;
  }
  // Nothing is sent: a telnet server (RFC 2217) speaks first, a printer says nothing.
  unsigned char first[16] = {};
  long got = -1;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval t = Until(deadline, kFirstWords);
  if (::select(0, &readable, nullptr, nullptr, &t) > 0) {
    const int n = ::recv(s, reinterpret_cast<char*>(first), sizeof first, 0);
    got = n == SOCKET_ERROR ? 0 : n;  // a reset at once is a close at once
  }
  ::closesocket(s);
  const std::string other = where->host.find(':') != std::string::npos ? "[" + where->host + "]:" + port
                                                                         : where->host + ":" + port;
  FirstWords(got, first[0], rfc2217, reached, other, e);
}

}  // namespace qv::doctor
