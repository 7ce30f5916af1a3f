// What the network checks conclude, apart from how each system connects: the
// same facts (how a connection failed, what the server said first) give the
// same findings on Linux and on Windows.
#pragma once

#include <string>

#include "doctor/doctor.hpp"

namespace qv::doctor {

// How a connection failed, as the system's error code sorts it.
enum class ConnectFailure { Refused, TimedOut, Unreachable, Other };

// The finding for a connection to reached ("host:port") that failed; evidence is
// "connect ADDRESS: TEXT", systemText the system's words for the error.
Finding ConnectFinding(ConnectFailure how, const std::string& reached, const std::string& evidence,
                       const std::string& systemText);

// What the server said first, nothing having been sent: got is the count of bytes
// read (0: it closed; below 0: nothing within the bound), first the first of them.
// other is the host and port as another address would name them ("[::1]:9100").
void FirstWords(long got, unsigned char first, bool rfc2217, const std::string& reached, const std::string& other,
                Examination& e);

}  // namespace qv::doctor
