// The standard output transport's platform half (stdout_posix.cpp,
// stdout_win32.cpp), which stdout_portable.cpp registers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/transport.hpp"

namespace qv {

// A copy of the process's standard output, closed at the job's end without closing ours.
std::unique_ptr<Channel> OpenStandardOutput(const DeviceRequest& request, std::string& why);
// What the standard output is (see Transport::identify).
bool IdentifyStandardOutput(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why);
// The same as the journal remembers it: only what stays one device from a job to the next.
void ResolveStandardOutput(const DeviceRequest& request, std::vector<std::string>& keys);

}  // namespace qv
