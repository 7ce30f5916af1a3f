// The network connection on Win32, for socket:// and rfc2217:// (socket_portable.cpp
// tries the host's addresses in turn): each connect bounded, writes bounded like
// every other transport's, and the job's end followed as far as Windows tells.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the sockets' headers.
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/handle_win32.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"
#include "network/socket.hpp"

namespace qv {

namespace {

// A socket cannot be waited for together with the stop's event: waits look at it this often.
constexpr auto kStopSeen = std::chrono::milliseconds(100);
// How long a peer's close is watched for a reset.
constexpr auto kAfterClose = std::chrono::milliseconds(200);

bool Started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

timeval Until(Clock::time_point deadline) {
  const auto left = std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count());
  return {static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

// Whether s becomes writable (or, with failed, fails) before deadline.
bool WaitWritable(SOCKET s, Clock::time_point deadline, fd_set* failed = nullptr) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  if (failed) {
    FD_ZERO(failed);
    FD_SET(s, failed);
  }
  timeval t = Until(deadline);
  return select(0, nullptr, &writable, failed, &t) > 0;
}

// The two ends of a connection, as they were when it was made.
struct Ends {
  sockaddr_storage local{}, remote{};
  bool known = false;
};
Ends EndsOf(SOCKET s);
int StateLeft(const Ends& ends);

class SocketChannel : public Channel {
 public:
  SocketChannel(SOCKET s, const PortSettings& line) : socket_(s), line_(line), ends_(EndsOf(s)) {}
  ~SocketChannel() override { closesocket(socket_); }
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;
  DeviceId Id() const override { return static_cast<DeviceId>(socket_); }

  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override {
    if (sent_ == 0) firstWrite_ = Clock::now();
    const WriteResult r = Put(bytes, size, deadline);
    sent_ += r.written;
    return r;
  }

  // The end of the job: our side shut, and the peer waited for until it closes
  // its own. Windows does not say which bytes the peer acknowledged, so a reset
  // leaves their count unknown, and so does a peer that does not close in time,
  // or one that ended its side before we ended ours.
  Delivery Finish(Clock::time_point deadline) override {
    // A serial server puts the bytes on its line at the line's speed, and some
    // drop what they still hold when the end arrives: it comes once they are out.
    if (auto ended = Watch(std::min(deadline, firstWrite_ + WireTime(line_, sent_)))) return *ended;
    if (endedFirst_) {
      // It may still read a part and reset: watched until the deadline, and even then unknown.
      if (auto ended = Watch(deadline)) return *ended;
      shutdown(socket_, SD_SEND);
      return {false, _("the peer ended its side first"), std::nullopt};
    }
    // Found now, the connection is known to the table that is watched after the close.
    const bool listed = StateLeft(ends_) > 0;
    if (shutdown(socket_, SD_SEND) != 0) return Reset(WSAGetLastError());
    char sink[512];
    bool closed = false;
    while (!closed && Clock::now() < deadline) {
      if (StopSignal()) return Stopped();
      if (!WaitReadable(std::min(deadline, Clock::now() + kStopSeen))) continue;
      const int n = recv(socket_, sink, sizeof sink, 0);
      if (n == 0) closed = true;
      if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return Reset(WSAGetLastError());
    }
    if (!closed) return {false, _("the peer did not close in time"), std::nullopt};
    // A peer that closed before the bytes came answers them with a reset, a
    // moment later; so does one that closes with bytes its program never read,
    // in the round trip after its close. By then our side may live on only as
    // the system's record of the two ends, which that reset removes: watched
    // too. Listed before, gone now is the reset.
    const Clock::time_point settle = std::min(deadline, Clock::now() + kAfterClose);
    for (;;) {
      if (const int error = ResetSeen()) return Reset(error);
      if (listed && StateLeft(ends_) == 0) {
        return {false, _("the peer reset the connection just after closing it"), std::nullopt};
      }
      if (Clock::now() >= settle) return {};
      // The closed socket reads as ready all the time: no wait to block in.
      if (!SleepUntil(std::min(settle, Clock::now() + std::chrono::milliseconds(10)))) return Stopped();
    }
  }

  ReadResult Read(std::uint8_t* into, std::size_t size, Clock::time_point deadline) override {
    for (;;) {
      const int n = recv(socket_, reinterpret_cast<char*>(into), static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
      if (n > 0) return {static_cast<std::size_t>(n), false, {}};
      if (n == 0) return {0, true, {}};
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return {0, true, SocketErrorText(error)};
      if (Clock::now() >= deadline || StopSignal()) return {};  // a stop ends the wait as the deadline would
      WaitReadable(std::min(deadline, Clock::now() + kStopSeen));
    }
  }

 private:
  WriteResult Put(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) {
    std::size_t written = 0;
    while (written < size) {
      const int n = send(socket_, reinterpret_cast<const char*>(bytes + written),
                         static_cast<int>(std::min<std::size_t>(size - written, 1 << 20)), 0);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      const int error = WSAGetLastError();
      if (n == 0 || error != WSAEWOULDBLOCK) return {false, written, SystemText(static_cast<DWORD>(error))};
      if (Clock::now() >= deadline || !WaitWritable(socket_, deadline)) return {false, written, kTimedOut};
    }
    return {true, written, {}};
  }
  bool WaitReadable(Clock::time_point deadline) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval t = Until(deadline);
    return select(0, &readable, nullptr, nullptr, &t) > 0;
  }
  // The reset of a closed connection, or 0. Windows tells it at the next recv;
  // Wine answers every recv after the peer's close with 0 and keeps the reset
  // only as the error flag of a poll.
  int ResetSeen() {
    char sink[512];
    if (recv(socket_, sink, sizeof sink, 0) < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
    WSAPOLLFD polled{socket_, POLLRDNORM, 0};
    if (WSAPoll(&polled, 1, 0) > 0 && (polled.revents & POLLERR)) return WSAECONNRESET;
    return 0;
  }
  static Delivery Reset(int error);
  static Delivery Stopped() { return {false, _("stopped on request before the peer confirmed every byte"), std::nullopt}; }
  // Until `until`: a reset or a stop ends the job at once (the delivery it
  // makes); the peer's end of its side is noted. Nothing when `until` came.
  std::optional<Delivery> Watch(Clock::time_point until) {
    char sink[512];
    for (;;) {
      if (StopSignal()) return Stopped();
      if (endedFirst_) {
        if (const int error = ResetSeen()) return Reset(error);
      }
      if (Clock::now() >= until) return std::nullopt;
      if (endedFirst_) {
        // Once the peer ended its side it always reads as ready: look again shortly.
        if (!SleepUntil(std::min(until, Clock::now() + std::chrono::milliseconds(10)))) return Stopped();
        continue;
      }
      if (!WaitReadable(std::min(until, Clock::now() + kStopSeen))) continue;
      for (;;) {
        const int n = recv(socket_, sink, sizeof sink, 0);
        if (n > 0) continue;  // what the printer says back is not ours to read
        if (n == 0) endedFirst_ = true;
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return Reset(WSAGetLastError());
        break;
      }
    }
  }

  SOCKET socket_;
  PortSettings line_;
  Ends ends_;
  Clock::time_point firstWrite_;
  std::size_t sent_ = 0;
  bool endedFirst_ = false;  // the peer ended its side before we ended ours
};

Delivery SocketChannel::Reset(int error) {
  return {false, Fmt(_("the peer ended the connection: %s"), {SocketErrorText(error)}), std::nullopt};
}

Ends EndsOf(SOCKET s) {
  Ends e;
  int localSize = sizeof e.local, remoteSize = sizeof e.remote;
  e.known = getsockname(s, reinterpret_cast<sockaddr*>(&e.local), &localSize) == 0 &&
            getpeername(s, reinterpret_cast<sockaddr*>(&e.remote), &remoteSize) == 0;
  return e;
}

// The state the system's table of TCP connections holds for these two ends,
// 0 when none is there, -1 when the table cannot be read.
int StateLeft(const Ends& ends) {
  const ULONG family = ends.local.ss_family;
  if (!ends.known || (family != AF_INET && family != AF_INET6)) return -1;
  std::vector<unsigned char> table(16384);
  for (int tries = 0;; ++tries) {
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD got = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (got == NO_ERROR) break;
    if (got != ERROR_INSUFFICIENT_BUFFER || tries == 3) return -1;
    table.resize(size + 4096);
  }
  if (family == AF_INET) {
    const auto& l = reinterpret_cast<const sockaddr_in&>(ends.local);
    const auto& r = reinterpret_cast<const sockaddr_in&>(ends.remote);
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows->table[i];
      if (row.dwLocalAddr == l.sin_addr.s_addr && row.dwRemoteAddr == r.sin_addr.s_addr &&
          static_cast<u_short>(row.dwLocalPort) == l.sin_port && static_cast<u_short>(row.dwRemotePort) == r.sin_port) {
        return static_cast<int>(row.dwState);
      }
    }
    return 0;
  }
  const auto& l = reinterpret_cast<const sockaddr_in6&>(ends.local);
  const auto& r = reinterpret_cast<const sockaddr_in6&>(ends.remote);
  const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
    if (std::memcmp(row.ucLocalAddr, &l.sin6_addr, 16) == 0 && std::memcmp(row.ucRemoteAddr, &r.sin6_addr, 16) == 0 &&
        static_cast<u_short>(row.dwLocalPort) == l.sin6_port && static_cast<u_short>(row.dwRemotePort) == r.sin6_port) {
      return static_cast<int>(row.dwState);
    }
  }
  return 0;
}

// A connected socket, or INVALID_SOCKET with the error in error.
SOCKET Connect(const addrinfo& a, Clock::time_point deadline, int& error) {
  SOCKET s = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return s;
  }
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  error = 0;
  if (connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      fd_set failed;
      if (!WaitWritable(s, deadline, &failed) && !FD_ISSET(s, &failed)) {
        error = WSAETIMEDOUT;
      } else {
        int soError = 0;
        int length = sizeof soError;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
        error = soError;
      }
    }
  }
  if (error != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  const BOOL one = TRUE;  // each write goes out as it is made
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return s;
}

}  // namespace

bool NetworkReady() { return Started(); }

SocketFailure SocketFailureOf(int code) {
  switch (code) {
    case WSAECONNREFUSED: return SocketFailure::Refused;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return SocketFailure::Unreachable;
    case WSAETIMEDOUT: return SocketFailure::TimedOut;
    case WSAECONNRESET: return SocketFailure::Reset;
    default: return SocketFailure::Other;
  }
}

std::string SocketSystemText(int code) { return SystemText(static_cast<DWORD>(code)); }

bool NameNotFound(int lookupCode) { return lookupCode == WSAHOST_NOT_FOUND || lookupCode == WSANO_DATA; }

// getaddrinfo fails with a Windows Sockets code: read as any other.
std::string LookupSystemText(int lookupCode) { return SocketErrorText(lookupCode); }

// A stop is seen between the addresses, not during a connect: none lasts past the bound.
std::unique_ptr<Channel> ConnectAddress(const addrinfo& address, Clock::time_point deadline,
                                        const PortSettings& line, int& error, bool& stopped) {
  stopped = false;
  const SOCKET s = Connect(address, deadline, error);
  if (s == INVALID_SOCKET) return nullptr;
  return std::make_unique<SocketChannel>(s, line);
}

}  // namespace qv
