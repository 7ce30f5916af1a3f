// The socket transport's halves, and what the other network transports
// (rfc2217://, cups:) take from it: a host known by its addresses, the
// platform's connection (socket_posix.cpp, socket_win32.cpp), and the words
// for what went wrong on one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/transport.hpp"

struct addrinfo;

namespace qv {

// A numeric address as one host is known by: an IPv4-mapped IPv6 address
// (::ffff:10.0.0.5) as its IPv4 address; any other as it is.
std::string UnmappedAddress(const std::string& numeric);
// The keys of HOST[:PORT]: every address of its host, with the port (socket_portable.cpp).
bool IdentifyHost(const std::string& text, std::uint16_t defaultPort, std::vector<std::string>& keys,
                  std::string& why);
// The same as resolve keys: "tcp 10.0.0.5:9100", "tcp [fe80::1]:9100" for each
// address (an IPv4-mapped address as IPv4); "host NAME:PORT" when it has none.
void ResolveHost(const std::string& text, std::uint16_t defaultPort, std::vector<std::string>& keys);
// The channel every network transport writes on: the host's addresses tried in
// turn, within one bound; the channel ends its job as a network printer's
// (Channel::Finish). Nothing, with the reason, when none answered.
std::unique_ptr<Channel> ConnectSocket(const HostPort& where, const PortSettings& line, std::string& why);
// The platform's half (socket_posix.cpp, socket_win32.cpp): a connection to
// one of those addresses by the deadline; nothing, with the failure's code in
// error, or with stopped set when a stop was asked meanwhile.
std::unique_ptr<Channel> ConnectAddress(const addrinfo& address, Clock::time_point deadline,
                                        const PortSettings& line, int& error, bool& stopped);

// What a failed connection's error code (errno on posix, a Windows Sockets
// code on Win32) means to a printer's user; Other for the rest.
enum class SocketFailure { Other, Refused, Unreachable, TimedOut, Reset };
// The platform's halves: the code's meaning, and the system's own words for it.
SocketFailure SocketFailureOf(int code);
std::string SocketSystemText(int code);
// Whether a name lookup's error code (getaddrinfo's) says the name is unknown,
// and the system's words for any other.
bool NameNotFound(int lookupCode);
std::string LookupSystemText(int lookupCode);
// The words for a failed connection's code: ours for those a printer's user
// meets ("connection refused"), the system's for the rest.
std::string SocketErrorText(int code);
// The words for a failed name lookup: "name not found", or the system's.
std::string LookupErrorText(int lookupCode);

}  // namespace qv
