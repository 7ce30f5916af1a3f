// How a -d name is opened: the address it stands for and the line settings.
#pragma once

#include <optional>
#include <string>

#include "connection/port_settings.hpp"

namespace qv::cli {

// A device as -d names it, and the serial line to set on it.
struct DeviceOptions {
  std::string device;
  PortSettings line;
};

struct DeviceTarget {
  std::string address;    // as the transports take it (transport.hpp): "serial:/dev/ttyS0", "usb"
  PortSettings settings;  // the line
};
// An address of a transport's own (file:PATH, socket://HOST[:PORT], usb ...) as
// it is; a bare name with the scheme of the transport that claims it (on Linux
// /dev/lp* and /dev/usb/lp* as printer devices, anything else as a serial line;
// on Windows COMn and LPTn). Nothing when no transport takes the name, with the
// reason in why.
std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, std::string& why);

}  // namespace qv::cli
