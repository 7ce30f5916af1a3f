// The parallel transport's platform half (parallel_posix.cpp, parallel_win32.cpp),
// which parallel_portable.cpp registers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/present.hpp"
#include "device/transport.hpp"

namespace qv {

// The port the request names, written as it is.
std::unique_ptr<Channel> OpenParallelPort(const DeviceRequest& request, std::string& why);
// The parallel ports present, for qvset devices.
void ListParallelPorts(const DeviceRoots& roots, std::vector<DeviceInfo>& found);
#ifndef _WIN32
// A printer device (/dev/lp*, /dev/usb/lp*) by its path; the USB printer transport's too.
std::unique_ptr<Channel> OpenPrinterDevice(const std::string& path, std::string& why);
#endif

}  // namespace qv
