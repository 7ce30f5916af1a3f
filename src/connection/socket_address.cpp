// The portable half of the socket transports: a network printer is known by
// every address its host has, so that localhost and 127.0.0.1 are one printer.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "connection/transport.hpp"

namespace qv {

bool IdentifySocket(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  const std::optional<HostPort> where = ParseHostPort(r.name.substr(std::strlen(kSocketPrefix)), kSocketPort, why);
  if (!where) return false;
  const std::string port = std::to_string(where->port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(where->host.c_str(), port.c_str(), &hints, &found) != 0) {
    keys.push_back("host " + where->host + " " + port);  // the connect will say why
    return true;
  }
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char host[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), host, sizeof host, nullptr, 0, NI_NUMERICHOST) ==
        0) {
      keys.push_back("tcp " + std::string(host) + " " + port);
    }
  }
  freeaddrinfo(found);
  return true;
}

}  // namespace qv
