// The virtual network printer: a TCP listener whose connections are decoded as
// their bytes arrive, all of them in one poll loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <ostream>

#include "device/transport.hpp"
#include "emulator/emulator.hpp"
#include "emulator/emulator_posix.hpp"
#include "emulator/virtual_printer.hpp"
#include "i18n/i18n.hpp"

namespace qv::emulator {

namespace {

// Connections held at once: a new one beyond them takes the place of the one idle longest.
constexpr std::size_t kMaxConnections = 512;
// Bytes taken from one connection at a time; with the decoder's own bound,
// what a connection holds stays small whatever its peer sends.
constexpr std::size_t kReadSize = 4096;

// Owns one descriptor and closes it when destroyed. Copying is deleted so that no two owners close
// the same number, and -1 means nothing is held.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// 127.0.0.1:9100, [::1]:9100; an IPv4 peer of a dual-stack socket as IPv4.
std::string AddressText(const sockaddr* sa, socklen_t size) {
  sockaddr_in v4{};
  if (sa->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      v4.sin_family = AF_INET;
      v4.sin_port = v6->sin6_port;
      std::memcpy(&v4.sin_addr, v6->sin6_addr.s6_addr + 12, 4);
      sa = reinterpret_cast<const sockaddr*>(&v4);
      size = sizeof v4;
    }
  }
  char host[NI_MAXHOST], port[NI_MAXSERV];
  // The numeric flags keep getnameinfo from doing any name lookup. If it fails, the text is a lone
  // question mark.
  if (::getnameinfo(sa, size, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return sa->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

int ListenOn(const sockaddr* sa, socklen_t size, bool dualStack) {
  // Non-blocking so that the accept loop ends with EAGAIN once the backlog is drained, and
  // close-on-exec so that child processes do not inherit the listener.
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1, off = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // IPV6_V6ONLY is set explicitly either way rather than left to the system default. Listen passes
  // false, so an IPv6 listener here takes IPv6 peers only.
  if (sa->sa_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, dualStack ? &off : &on, sizeof on);
  if (::bind(fd, sa, size) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // errno is saved across close so that the caller reports the bind or listen error, not one
    // from close.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The listening socket, or -1 with why.
int Listen(const ListenAddress& a, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(a.port);
  const int r = ::getaddrinfo(a.host.c_str(), port.c_str(), &hints, &found);
  if (r != 0) {
    why = Fmt(_("cannot listen on '%s': %s"), {a.host, ::gai_strerror(r)});
    return -1;
  }
  int fd = -1, error = 0;
  // The first address that binds and listens is kept. error holds errno from the last failed
  // attempt for the message.
  for (const addrinfo* i = found; i && fd < 0; i = i->ai_next) {
    fd = ListenOn(i->ai_addr, i->ai_addrlen, false);
    if (fd < 0) error = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0) why = Fmt(_("cannot listen on %s: %s"), {a.host + ":" + port, std::strerror(error)});
  return fd;
}

struct Connection {
  Connection(int f, std::string name, const Model& model, std::chrono::milliseconds settle, Clock::time_point now)
      : fd(f), prefix("[" + name + "] "), stream(model, settle), active(now) {}
  Fd fd;
  std::string prefix;
  DecodedStream stream;
  std::size_t bytes = 0;
  Clock::time_point active;  // when it last brought a byte, or came
};

}  // namespace

// Loops until the stop pipe is readable, poll fails or, when onceIdleMs is positive, that long
// passes with no connect, byte or close. It then closes every connection, prints the settings and
// returns Stopped.
Outcome EmulateListen(const Model& model, const EmulateOptions& o, const Output& to,
                      const std::function<void(const std::string& address)>& listening) {
  std::string why;
  const auto address = ParseListenAddress(o.listen, why);
  if (!address) {
    to.Say() << why << '\n';
    return Outcome::BadAddress;
  }
  Fd listener(Listen(*address, why));
  if (listener.fd < 0) {
    to.Say() << why << '\n';
    return Outcome::Failed;
  }
  // getsockname gives the port actually bound, which differs from the one asked for when that was
  // 0.
  sockaddr_storage bound{};
  socklen_t boundSize = sizeof bound;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
  const std::string where = AddressText(reinterpret_cast<const sockaddr*>(&bound), boundSize);

  StopSignals stop;
  if (!stop.Start()) {
    to.Say() << Fmt(_("%s: %s"), {_("cannot make a pipe"), std::strerror(errno)}) << '\n';
    return Outcome::Failed;
  }
  to.Say() << Fmt(_("virtual %s listening on %s"), {model.name, where}) << std::endl;
  if (listening) listening(where);

  VirtualPrinter printer(model, to.out);
  const auto settle = std::chrono::milliseconds(o.settleMs);
  std::list<Connection> connections;
  unsigned long opened = 0;
  auto last = Clock::now();
  // The epoch default means accepting starts at once.
  auto acceptAgain = Clock::time_point{};  // after running out of descriptors
  std::vector<pollfd> fds;
  std::uint8_t buffer[kReadSize];

  const auto idle = std::chrono::milliseconds(o.idleCloseMs);
  // Finish releases whatever the decoder still holds before the connection goes. The next iterator
  // is returned so that callers can keep walking the list.
  auto close = [&](std::list<Connection>::iterator c) {
    printer.Show(c->stream.Finish(), c->prefix);
    printer.Note(c->prefix + Fmt(_("closed, %s bytes"), {std::to_string(c->bytes)}));
    return connections.erase(c);
  };

  for (;;) {
    auto now = Clock::now();
    std::optional<Clock::time_point> wake;
    // wake becomes the earliest deadline of any kind: a pending settle, a connection's idle limit,
    // the once-idle limit or the end of an accept pause.
    auto earliest = [&](Clock::time_point t) {
      if (!wake || t < *wake) wake = t;
    };
    for (const Connection& c : connections) {
      if (auto t = c.stream.SettleAt()) earliest(*t);
      earliest(c.active + idle);
    }
    if (o.onceIdleMs > 0) earliest(last + std::chrono::milliseconds(o.onceIdleMs));
    const bool accepting = now >= acceptAgain;
    if (!accepting) earliest(acceptAgain);
    int timeout = -1;
    if (wake) {
      // Adding 999 µs rounds up to whole milliseconds so that poll does not wake just short of a
      // deadline and spin. For example, 2.3 ms left gives 3, and a deadline already past gives 0.
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*wake - now + std::chrono::microseconds(999)).count()));
    }

    fds.clear();
    fds.push_back({stop.fd(), POLLIN, 0});
    // Slot 0 is the stop pipe, slot 1 the listener, and slots from 2 the connections in list
    // order. A -1 in slot 1 makes poll ignore the listener while accepting is paused.
    fds.push_back({accepting ? listener.fd : -1, POLLIN, 0});
    for (const Connection& c : connections) fds.push_back({c.fd.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      to.Say() << "poll: " << std::strerror(errno) << '\n';
      break;
    }
    now = Clock::now();
    // A stop request wins over any data ready in the same poll.
    if (ready > 0 && fds[0].revents) break;

    if (ready > 0) {
      std::size_t i = 2;
      // i advances with every step while c advances only in the branches, so fds[i] stays paired
      // with *c, including after close returns the next element.
      for (auto c = connections.begin(); c != connections.end(); ++i) {
        if (!fds[i].revents) {
          ++c;
          continue;
        }
        // Only one read per readiness. Anything left stays readable and is taken on the next poll,
        // so one busy peer cannot starve the rest.
        const ssize_t n = ::recv(c->fd.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          last = now;
          c->active = now;
          c->bytes += static_cast<std::size_t>(n);
          printer.Show(c->stream.Feed(buffer, static_cast<std::size_t>(n), now), c->prefix);
          ++c;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          ++c;
        } else {
          last = now;
          c = close(c);
        }
      }
      // New connections after the reads, so that the poll results still match the list.
      if (fds[1].revents) {
        for (;;) {
          sockaddr_storage peer{};
          socklen_t peerSize = sizeof peer;
          const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) {
            // When descriptors or memory run out, accepting pauses for 100 ms. A still-pending
            // connection would otherwise keep the listener readable and poll would return at once
            // forever.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
              to.Say() << Fmt(_("cannot accept a connection: %s"), {std::strerror(errno)}) << std::endl;
              acceptAgain = now + std::chrono::milliseconds(100);
            }
            break;
          }
          // At the limit, the connection with the oldest activity time is closed to make room.
          if (connections.size() >= kMaxConnections) {
            const auto longest = std::min_element(connections.begin(), connections.end(),
                                                  [](const Connection& a, const Connection& b) { return a.active < b.active; });
            printer.Note(longest->prefix + Fmt(_("idle for %s, the longest of %s connections: closed to take a new one"),
                                               {SecondsText(now - longest->active), std::to_string(kMaxConnections)}));
            close(longest);
          }
          const std::string name =
              std::to_string(++opened) + " " + AddressText(reinterpret_cast<const sockaddr*>(&peer), peerSize);
          connections.emplace_back(fd, name, model, settle, now);
          printer.Note(connections.back().prefix + _("connected"));
          last = now;
        }
      }
    }
    // Ticks run after the reads so that a settle deadline is judged against the time taken after
    // poll returned.
    for (Connection& c : connections) printer.Show(c.stream.Tick(now), c.prefix);
    // A peer that went without a word (a cable pulled, a host gone) must not hold its place for ever.
    for (auto c = connections.begin(); c != connections.end();) {
      // A connection is closed once idle has passed since its last byte or its arrival.
      if (now < c->active + idle) {
        ++c;
        continue;
      }
      printer.Note(c->prefix + Fmt(_("idle for %s: closed"), {SecondsText(now - c->active)}));
      c = close(c);
    }
    if (o.onceIdleMs > 0 && now >= last + std::chrono::milliseconds(o.onceIdleMs)) break;
  }
  // Connections still open at the end flush what their decoders hold before the settings table is
  // printed.
  for (auto c = connections.begin(); c != connections.end();) c = close(c);
  printer.PrintSettings();
  return Outcome::Stopped;
}

}  // namespace qv::emulator
