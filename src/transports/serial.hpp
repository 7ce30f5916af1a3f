// The serial transport's platform half (serial_posix.cpp, serial_win32.cpp),
// which serial_portable.cpp registers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/present.hpp"
#include "device/transport.hpp"

namespace qv {

// The line the request names, set up with its settings' speed, format and flow control.
std::unique_ptr<Channel> OpenSerialLine(const DeviceRequest& request, std::string& why);
// The serial lines present, for qvset devices.
void ListSerialLines(const DeviceRoots& roots, std::vector<DeviceInfo>& found);

}  // namespace qv
