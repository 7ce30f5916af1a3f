// A device as it will be opened: the name it was given, the address and
// transport it stands for, and the line settings.
#pragma once

#include <optional>
#include <string>

#include "device/port_settings.hpp"

namespace qv {

struct Transport;

// The transport is found once, here, and carried to every step that needs it.
struct DeviceTarget {
  std::string name;       // as it was given: "/dev/ttyS0", "socket://10.0.0.5"
  std::string address;    // as the transports take it (transport.hpp): "serial:/dev/ttyS0", "usb"
  PortSettings settings;  // the line
  const Transport* transport = nullptr;  // the address's; never null in a target TargetFor made
};
// An address of a transport's own (file:PATH, socket://HOST[:PORT], usb ...) as
// it is; a bare name with the scheme of the transport that claims it (on Linux
// /dev/lp* and /dev/usb/lp* as printer devices, anything else as a serial line;
// on Windows COMn and LPTn). Nothing when no transport takes the name, with the
// reason in why.
std::optional<DeviceTarget> TargetFor(const std::string& name, const PortSettings& line, std::string& why);

// Why a device name must not be written to, empty when it may: a symbolic link
// that leads to a pty which is some session's terminal (a virtual printer's pty
// is nobody's) is refused, since presses would land in a person's terminal
// (terminal_link_posix.cpp, terminal_link_win32.cpp).
std::string TerminalLinkRefusal(const std::string& name);

}  // namespace qv
