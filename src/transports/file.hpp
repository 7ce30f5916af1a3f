// The file transport's platform half (file_posix.cpp, file_win32.cpp), which
// file_portable.cpp registers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/transport.hpp"

namespace qv {

// The file, created when missing and opened to append, locked for the job.
std::unique_ptr<Channel> OpenAppendedFile(const DeviceRequest& request, std::string& why);
// What the file is (see Transport::identify).
bool IdentifyFile(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why);
#ifdef _WIN32
// What a file is as the journal remembers it: a port by its name, a file on a disk by itself.
void ResolveFile(const DeviceRequest& request, std::vector<std::string>& keys);
#endif

}  // namespace qv
