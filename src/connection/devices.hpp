// The printer devices present, each explaining itself: where it is, what kind,
// who made it, whether this user may open it and, where the driver says, its state.
// One implementation per platform (devices_posix.cpp, devices_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace qv {

struct DeviceInfo {
  std::string address;  // what qvset's -d takes
  std::string kind;     // serial, parallel, usb-printer
  std::string who;      // maker and model, or vendor and product; empty when the system does not say
  bool mayOpen = false;  // the current user may open it for writing
  std::string state;    // ready, paper out, offline, error; empty when the driver does not say
};

std::vector<DeviceInfo> ListDevices();

#ifndef _WIN32
// ListDevices over other roots than /dev and /sys.
std::vector<DeviceInfo> ListDevicesUnder(const std::string& devRoot, const std::string& sysRoot);

// The maker and model in an IEEE 1284 device ID ("MFG:Acme;MDL:P1;CMD:ESC;"), or empty.
std::string MakerAndModel(const std::string& deviceId);

// The state a parallel-port status byte (LPGETSTATUS) tells.
std::string ParallelState(int status);
#endif

}  // namespace qv
