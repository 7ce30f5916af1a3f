// The kernel's count of the bytes a TCP socket received (tcp_received_posix.cpp).
#pragma once

namespace qv {

// The bytes received on a TCP socket, as the kernel counts them; 0 for any other
// socket, a descriptor that is none, or a system that does not count them.
unsigned long long TcpBytesReceived(int fd);

}  // namespace qv
