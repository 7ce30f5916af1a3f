// The kernel's count of the bytes a TCP socket received, read through the
// kernel's own struct tcp_info: a file of its own, since <linux/tcp.h> and the C
// library's <netinet/tcp.h> each define that structure and cannot meet.
#include "network/tcp_received.hpp"

#ifdef __linux__
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#endif

namespace qv {

unsigned long long TcpBytesReceived(int fd) {
#ifdef __linux__
  tcp_info info{};
  socklen_t size = sizeof info;
  // An older kernel fills less of the structure: its count is there only when the size reaches it.
  constexpr std::size_t kUpTo = offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < kUpTo) return 0;
  return info.tcpi_bytes_received;
#else
  (void)fd;
  return 0;
#endif
}

}  // namespace qv
