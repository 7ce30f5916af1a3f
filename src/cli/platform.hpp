// What qvset does differently on each platform; one source file per platform.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "connection/device.hpp"
#include "models/model.hpp"

namespace qv::cli {

extern const Platform kPlatform;

// UTF-8 out, bytes in as they are.
void PrepareConsole();

struct DeviceEntry {
  std::string name;  // what -d takes
  std::string kind;  // serial, parallel, usb-printer
};
std::vector<DeviceEntry> ListDevices();

// A virtual printer of the model until a signal or the idle time (see RunEmulate).
int Emulate(const Model& model, const EmulateOptions& options, std::ostream& out, std::ostream& err);

#ifndef _WIN32
// ListDevices over other roots than /dev and /sys.
std::vector<DeviceEntry> ListDevicesUnder(const std::string& devRoot, const std::string& sysRoot);
#endif

}  // namespace qv::cli
