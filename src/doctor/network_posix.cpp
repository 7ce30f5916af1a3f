// The checks of a network peer: the host resolves, a connection is made within
// the bound, and what the server says first (nothing is sent) tells a raw port
// from an RFC 2217 one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  sockaddr_storage address {};
  socklen_t size = 0;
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

std::string Numeric(const sockaddr* a, socklen_t size) {
  char host[NI_MAXHOST] = "";
  ::getnameinfo(a, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return a->sa_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
}

int Milliseconds(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

void ExamineNetwork(const std::string& text, bool rfc2217, Examination& e) {
  std::string why;
  const std::optional<HostPort> where = ParseHostPort(text, rfc2217 ? kTelnetPort : kSocketPort, why);
  if (!where) {
    e.findings.push_back({Severity::Problem, Check::Name, why, text, {}});
    return;
  }
  const Clock::time_point deadline = Clock::now() + kBound;
  const std::string port = std::to_string(where->port);
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = where->host, port] {
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::vector<Address> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
      Address one;
      std::memcpy(&one.address, a->ai_addr, a->ai_addrlen);
      one.size = a->ai_addrlen;
      one.text = Numeric(a->ai_addr, a->ai_addrlen);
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
                            Fmt("getaddrinfo %s: %s", {where->host, ::gai_strerror(lookup->status)}),
                            _("check the name and the name server, or give the printer's address instead")});
      return;
    }
    addresses = lookup->addresses;
  }
  in6_addr numeric {};
  if (::inet_pton(AF_INET, where->host.c_str(), &numeric) != 1 && ::inet_pton(AF_INET6, where->host.c_str(), &numeric) != 1) {
    std::string all;
    for (const Address& a : addresses) all += (all.empty() ? "" : ", ") + a.text;
    e.findings.push_back({Severity::Note, Check::Name,
                          Fmt(_("%s is %s"), {where->host, addresses.empty() ? std::string() : addresses[0].text}),
                          "getaddrinfo " + where->host + ": " + all, {}});
  }
  // The addresses in turn, as the transport tries them, each within what is left of the bound.
  int fd = -1, error = ETIMEDOUT;
  std::string reached;
  for (const Address& a : addresses) {
    if (Clock::now() >= deadline) break;
    fd = ::socket(a.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    int status = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.size);
    error = status == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, Milliseconds(deadline)) <= 0) {
        error = ETIMEDOUT;
      } else {
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    reached = a.text + ":" + port;
    if (error == 0) break;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    const std::string evidence = Fmt("connect %s: %s", {reached, std::strerror(error)});
    const ConnectFailure how = error == ECONNREFUSED ? ConnectFailure::Refused
                               : error == ETIMEDOUT  ? ConnectFailure::TimedOut
                               : error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN || error == ENETDOWN
                                   ? ConnectFailure::Unreachable
                                   : ConnectFailure::Other;
    e.findings.push_back(ConnectFinding(how, reached, evidence, std::strerror(error)));
    return;
  }
  // Nothing is sent: a telnet server (RFC 2217) speaks first, a printer says nothing.
  unsigned char first[16] = {};
  long got = -1;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, std::min(Milliseconds(deadline), static_cast<int>(kFirstWords.count()))) > 0) {
    got = ::recv(fd, first, sizeof first, 0);
  }
  ::close(fd);
  const std::string other = where->host.find(':') != std::string::npos ? "[" + where->host + "]:" + port
                                                                         : where->host + ":" + port;
  FirstWords(got, first[0], rfc2217, reached, other, e);
}

}  // namespace qv::doctor
