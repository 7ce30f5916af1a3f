// The socket transport: socket://HOST[:PORT], raw TCP to a network printer
// (port 9100 unless given). This half is every platform's: the address, a
// printer known by every address its host has, so that localhost and 127.0.0.1
// are one printer, the host's addresses tried in turn, and the words for what
// failed; a connection to one address is the platform's (socket_posix.cpp,
// socket_win32.cpp).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "network/socket.hpp"

namespace qv {

namespace {

// The one bound for all of a host's addresses together: ConnectSocket takes its deadline once,
// before trying any, so a slow first address leaves less time for the rest.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

// The addresses of host for a TCP connection to port, in the order a connect
// tries them, into found (freeaddrinfo); getaddrinfo's code.
int LookUp(const std::string& host, const std::string& port, addrinfo*& found) {
  // AF_UNSPEC lets both IPv4 and IPv6 addresses come back; SOCK_STREAM with IPPROTO_TCP keeps
  // getaddrinfo from repeating each address once per socket type.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  found = nullptr;
  return getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
}

}  // namespace

std::string UnmappedAddress(const std::string& numeric) {
  // ::ffff:a.b.c.d is the IPv4 host a.b.c.d reached over IPv6: one printer.
  static const char kMapped[] = "::ffff:";
  const std::size_t n = sizeof kMapped - 1;
  if (numeric.size() > n && SameIgnoringCase(numeric.substr(0, n), kMapped) &&
      numeric.find(':', n) == std::string::npos && numeric.find('.', n) != std::string::npos) {
    return numeric.substr(n);
  }
  return numeric;
}

bool IdentifyHost(const std::string& text, std::uint16_t defaultPort, std::vector<std::string>& keys,
                  std::string& why) {
  const std::optional<HostPort> where = ParseHostPort(text, defaultPort, why);
  if (!where) return false;
  const std::string port = std::to_string(where->port);
  addrinfo* found = nullptr;
  // When the network is not ready or the name does not resolve, the host still gets one key from
  // its name, so identifying succeeds and the connect reports the failure.
  if (!NetworkReady() || LookUp(where->host, port, found) != 0) {
    keys.push_back("host " + where->host + " " + port);  // the connect will say why
    return true;
  }
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char host[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), host, sizeof host, nullptr, 0, NI_NUMERICHOST) ==
        0) {
      keys.push_back("tcp " + UnmappedAddress(host) + " " + port);
    }
  }
  freeaddrinfo(found);
  return true;
}

namespace {

// "tcp 10.0.0.5:9100", "tcp [::1]:9100": an IPv4-mapped IPv6 address is the IPv4 host it maps.
std::string PeerKey(const sockaddr* a, socklen_t size) {
  // Declared outside the branch because a may point into it until getnameinfo has read it.
  sockaddr_in mapped{};
  if (a->sa_family == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* b = six->sin6_addr.s6_addr;
    static const unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kPrefix, sizeof kPrefix) == 0) {
      mapped.sin_family = AF_INET;
      mapped.sin_port = six->sin6_port;
      std::memcpy(&mapped.sin_addr, b + 12, 4);
      a = reinterpret_cast<const sockaddr*>(&mapped);
      size = sizeof mapped;
    }
  } else if (a->sa_family != AF_INET) {
    // Any family but IPv4 and IPv6 gets an empty key, which ResolveHost drops.
    return {};
  }
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(a, size, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return {};
  // The family is read after any remapping, so a mapped address is written as IPv4, without
  // brackets.
  return a->sa_family == AF_INET6 ? "tcp [" + std::string(host) + "]:" + port : "tcp " + std::string(host) + ":" + port;
}

}  // namespace

void ResolveHost(const std::string& text, std::uint16_t defaultPort, std::vector<std::string>& keys) {
  std::string why;
  const std::optional<HostPort> where = ParseHostPort(text, defaultPort, why);
  if (!where) {
    // Text that does not parse still yields one key, the text as written.
    keys.push_back("host " + text);
    return;
  }
  const std::string port = std::to_string(where->port);
  addrinfo* found = nullptr;
  // Keys already in the vector belong to the caller: the repeat check below looks only at this
  // call's keys, which catches a mapped address and its IPv4 form arriving as one.
  const std::size_t before = keys.size();
  if (NetworkReady() && LookUp(where->host, port, found) == 0) {
    // In the order a connect tries them: the first is the one a job reaches first.
    for (const addrinfo* a = found; a; a = a->ai_next) {
      const std::string key = PeerKey(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen));
      if (!key.empty() && std::find(keys.begin() + before, keys.end(), key) == keys.end()) keys.push_back(key);
    }
    freeaddrinfo(found);
  }
  if (keys.size() == before) {
    // Reached when the lookup failed or gave nothing renderable; the name is lowered so
    // "Printer.LAN" and "printer.lan" give the same "host printer.lan:9100".
    keys.push_back("host " + Lower(where->host) + ":" + port);
  }
}

std::string SocketErrorText(int code) {
  // The four kinds a user meets get our translated words; Other falls out of the switch to the
  // system's text.
  switch (SocketFailureOf(code)) {
    case SocketFailure::Refused: return _("connection refused");
    case SocketFailure::Unreachable: return _("no route to host");
    case SocketFailure::TimedOut: return _("timed out");
    case SocketFailure::Reset: return _("connection reset");
    case SocketFailure::Other: break;
  }
  return SocketSystemText(code);
}

std::string LookupErrorText(int lookupCode) {
  return NameNotFound(lookupCode) ? _("name not found") : LookupSystemText(lookupCode);
}

std::unique_ptr<Channel> ConnectSocket(const HostPort& where, const PortSettings& line, std::string& why) {
  const auto named = [&](const std::string& reason) {
    // For example "cannot connect to printer.lan port 9100: connection refused".
    return Fmt(_("cannot connect to %s port %s: %s"), {where.host, std::to_string(where.port), reason});
  };
  if (!NetworkReady()) {
    why = named(_("no Windows Sockets"));
    return nullptr;
  }
  addrinfo* found = nullptr;
  const int lookup = LookUp(where.host, std::to_string(where.port), found);
  if (lookup != 0) {
    why = named(LookupErrorText(lookup));
    return nullptr;
  }
  const Clock::time_point deadline = Clock::now() + kConnectTimeout;
  std::unique_ptr<Channel> channel;
  int error = 0;
  bool stopped = false;
  // The loop ends at the first channel, at a stop or when the addresses run out; error then holds
  // the last failed address's code, so the reason given is that address's.
  for (const addrinfo* a = found; a && !channel && !stopped; a = a->ai_next) {
    channel = ConnectAddress(*a, deadline, line, error, stopped);
  }
  freeaddrinfo(found);
  // A stop is reported over whatever code the last attempt left.
  if (!channel) why = named(stopped ? _("stopped on request") : SocketErrorText(error));
  return channel;
}

std::string PeerOf(DeviceId device) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
#ifdef _WIN32
  if (!NetworkReady() || getpeername(static_cast<SOCKET>(device), reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    return {};
  }
#else
  if (getpeername(static_cast<int>(device), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
#endif
  // The peer of a connected descriptor, keyed as ResolveHost keys an address; empty when
  // getpeername fails.
  return PeerKey(reinterpret_cast<const sockaddr*>(&peer), size);
}

namespace {

void Resolve(const DeviceRequest& r, std::vector<std::string>& keys) { ResolveHost(r.name, kSocketPort, keys); }

bool Identify(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyHost(r.name, kSocketPort, keys, why);
}

// On a parse failure why already holds ParseHostPort's reason and no connection is tried.
std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const std::optional<HostPort> where = ParseHostPort(r.name, kSocketPort, why);
  return where ? ConnectSocket(*where, r.settings, why) : nullptr;
}

}  // namespace

// Built once by the lambda during static initialization; a host given without a port gets
// kSocketPort.
extern const Transport kSocketTransport = [] {
  Transport t;
  t.name = "socket";
  t.scheme = kSocketPrefix;
  t.open = Open;
  t.form = "socket://HOST[:PORT]";
  t.help = N_("a network printer or serial device server on raw TCP, port 9100 unless given; HOST is a name, an "
              "IPv4 address or an IPv6 address in brackets");
  t.completion = kSocketPrefix;
  t.identify = Identify;
  t.resolve = Resolve;
  t.opened = N_("connected as a network printer");
  t.heldPerPress = true;
  return t;
}();

}  // namespace qv
