// The Win32 device back end: serial and parallel ports by name, the last USB printer interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "connection/device.hpp"

namespace qv {

std::unique_ptr<DeviceBackend> MakeWin32Backend();

// Device paths of the present USB printer interfaces, in enumeration order.
std::vector<std::string> UsbPrinterPaths();

}  // namespace qv
