// How a -d name is opened: the interface and the line settings it names.
#pragma once

#include <optional>
#include <string>

#include "connection/device.hpp"
#include "connection/port_settings.hpp"

namespace qv::cli {

// A device as -d names it, and the serial line to set on it.
struct DeviceOptions {
  std::string device;
  PortSettings line;
};

enum class Platform { Posix, Windows };
struct DeviceTarget {
  Interface interface = Interface::Serial;
  PortSettings settings;  // the line, with the name set where the interface opens it
};
// On both: usb, and an address of a transport's own (file:PATH, socket://HOST[:PORT], ...).
// On Linux: /dev/usb/lp* and /dev/lp* (written), anything else a serial line. On
// Windows: COMn, LPTn. Nothing when the name is none of these, with the reason in why.
std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, Platform platform, std::string& why);

}  // namespace qv::cli
