// The print server's exchanges, bounded (ipp_posix.hpp).
#include "network/ipp_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "device/stop.hpp"
#include "network/tcp_received.hpp"

namespace qv {

namespace {

// A socket as it can be told from another: its inode, and the address it is connected to.
struct Socket {
  ino_t inode = 0;
  sockaddr_storage peer{};
  socklen_t size = 0;
  bool SameAs(const Socket& o) const { return inode != 0 && inode == o.inode; }
  bool To(const Socket& o) const {
    return inode != 0 && size == o.size && size != 0 && std::memcmp(&peer, &o.peer, size) == 0;
  }
};

Socket SocketOf(int fd) {
  Socket s;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return s;
  s.inode = st.st_ino;
  s.size = sizeof s.peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&s.peer), &s.size) != 0) s.size = 0;
  return s;
}

}  // namespace

// Never a password prompt on the terminal: a server that wants one refuses.
void NoPrompts() {
  static const bool set = [] {
    cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
                       nullptr);
    return true;
  }();
  (void)set;
}

http_t* ConnectBounded(const std::string& host, std::uint16_t port, const Clock::time_point* deadline) {
  NoPrompts();
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::max(*deadline - Clock::now(), Clock::duration{}))
          .count());
  http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, ms, nullptr);
  if (!http) return nullptr;
  httpSetTimeout(
      http, 0.25,
      [](http_t*, void* until) {
        return Clock::now() < *static_cast<const Clock::time_point*>(until) && StopSignal() == 0 ? 1 : 0;
      },
      const_cast<Clock::time_point*>(deadline));
  return http;
}

IppExchange::IppExchange(http_t* http, Clock::time_point deadline, bool stoppable) {
  if (!http || ::pipe2(done_, O_CLOEXEC) != 0) return;
  const int fd = httpGetFd(http);
  fd_ = fd;
  received_ = TcpBytesReceived(fd);
  const Socket socket = SocketOf(fd);
  watch_ = std::thread([this, http, fd, socket, deadline, stoppable] {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        cut_ = Time;
        break;
      }
      pollfd p[2] = {{done_[0], POLLIN, 0}, {stoppable ? StopDescriptor() : -1, POLLIN, 0}};
      ::poll(p, 2, static_cast<int>(std::min<long long>(left + 1, 1000)));
      if (p[0].revents) return;
      if (stoppable && StopSignal()) {
        cut_ = Stop;
        break;
      }
    }
    // The library reconnects on its own after a failed read, on a new
    // descriptor nobody else watches: each connection to the server is shut
    // as it comes, until the call returns. A closed descriptor's number may
    // be another device's by now: only the server's connections are shut.
    std::vector<ino_t> shut;
    const auto shutIfTheServers = [&](int d) {
      const Socket now = SocketOf(d);
      if (!(now.SameAs(socket) || now.To(socket))) return;
      if (std::find(shut.begin(), shut.end(), now.inode) != shut.end()) return;
      shut.push_back(now.inode);
      ::shutdown(d, SHUT_RDWR);
    };
    shutIfTheServers(fd);
    for (;;) {
      if (const int now = httpGetFd(http); now >= 0) shutIfTheServers(now);
      pollfd done{done_[0], POLLIN, 0};
      if (::poll(&done, 1, 10) > 0) return;
    }
  });
}

IppExchange::Cut IppExchange::End() {
  if (watch_.joinable()) {
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(done_[1], &one, 1);
    watch_.join();
  }
  for (int& fd : done_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  return cut_;
}

bool IppExchange::Heard() const { return TcpBytesReceived(fd_) > received_ + 1; }

}  // namespace qv
