// The network checks: the walk (network_portable.cpp) and what it concludes are the
// same on every system; each system's half (network_posix.cpp, network_win32.cpp)
// only resolves, connects and listens, each call bounded by the walk's deadline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/transport.hpp"
#include "doctor/doctor.hpp"

namespace qv::doctor {

// How a connection failed, as the system's error code sorts it.
enum class ConnectFailure { Refused, TimedOut, Unreachable, Other };

// The finding for a connection to reached ("host:port") that failed; evidence is
// "connect ADDRESS: TEXT", systemText the system's words for the error.
Finding ConnectFinding(ConnectFailure how, const std::string& reached, const std::string& evidence,
                       const std::string& systemText);

// What a server said unasked, nothing having been sent, within the time it was given.
struct Heard {
  std::string said;     // its first bytes, at most kMostHeard
  bool closed = false;  // it ended the connection (or reset it) in that time
};
inline constexpr std::size_t kMostHeard = 64;

// The findings for what the server said: a telnet server (RFC 2217) speaks first, a
// printer says nothing, a port busy with another client says so and closes. other is
// the host and port as another address would name them ("[::1]:9100").
void FirstWords(const Heard& heard, bool rfc2217, const std::string& reached, const std::string& other,
                Examination& e);

// An address as the resolver gives it: the system's bytes, and as people read it.
struct Endpoint {
  std::string bytes;  // the sockaddr
  std::string text;   // "10.0.0.5", "[::1]"
};

// The systems' halves. LookUp blocks as long as the resolver takes (the walk
// waits for it in a thread of its own): 0 and the addresses, or the resolver's
// status and its words for it.
int LookUp(const std::string& host, const std::string& port, std::vector<Endpoint>& found, std::string& said);

// A connection made by ConnectTo; not open when it failed, with how and the system's words.
struct Connection {
  std::uintptr_t handle = 0;
  bool open = false;
  ConnectFailure how = ConnectFailure::Other;
  std::string said;
};
Connection ConnectTo(const Endpoint& to, Clock::time_point deadline);
// Whether the connection has something to read (or has ended) by the time given.
bool Readable(const Connection& c, Clock::time_point until);
// What one read gets: bytes (above 0), the end or a reset (0), or nothing yet (below 0).
long Receive(const Connection& c, char* bytes, std::size_t most);
void Close(Connection& c);

// What the server says until the time given (sooner once it has spoken and paused,
// or closed); the connection is closed after.
Heard HearThenClose(Connection& c, Clock::time_point until);

}  // namespace qv::doctor
