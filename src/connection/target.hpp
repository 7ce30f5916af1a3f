// How a -d name is opened: the address it stands for and the line settings.
#pragma once

#include <optional>
#include <string>

#include "connection/port_settings.hpp"

namespace qv {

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

// Why a device name must not be written to, empty when it may: a symbolic link
// that leads to a pty which is some session's terminal (a virtual printer's pty
// is nobody's) is refused, since presses would land in a person's terminal
// (refused_posix.cpp, refused_win32.cpp).
std::string RefusedDevice(const std::string& name);

}  // namespace qv
