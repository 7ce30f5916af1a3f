// How a -d name is opened.
#include "cli/target.hpp"

#include <cstring>
#include <utility>

#include "cli/platform.hpp"
#include "cli/text.hpp"
#include "connection/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

std::string NoDeviceNamed() {
  return Fmt(_("no device named; use a serial device, /dev/usb/lpN, /dev/lpN, usb or an address: %s"),
             {AddressForms()});
}

}  // namespace

std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, Platform platform, std::string& why) {
  const std::string& name = device.device;
  DeviceTarget t;
  t.settings = device.line;
  if (CodePoints(name) > kMaxDeviceName) {
    // The desktop program keeps no more characters; a name cut short would write elsewhere.
    why = Fmt(_("device name longer than %s characters: '%s'"), {std::to_string(kMaxDeviceName), Escaped(name)});
    return std::nullopt;
  }
  if (SameIgnoringCase(name, "usb")) {
    t.interface = Interface::Usb;
    return t;
  }
  if (const Transport* scheme = SchemeTransportFor(name)) {
    if (name.size() == std::strlen(scheme->scheme)) {
      why = NoDeviceNamed();
      return std::nullopt;
    }
    t.interface = Interface::Parallel;
    t.settings.parallelName = name;  // an address of its own transport: file:, socket:// ...
    return t;
  }
  if (platform == Platform::Windows) {
    if (DeviceNumber(name, "com") >= 0) {
      t.interface = Interface::Serial;
      t.settings.serialName = name;
    } else if (DeviceNumber(name, "lpt") >= 0) {
      t.interface = Interface::Parallel;
      t.settings.parallelName = name;
    } else {
      why = Fmt(_("no device '%s'; use COMn, LPTn, usb or an address: %s"), {Escaped(name), AddressForms()});
      return std::nullopt;
    }
    return t;
  }
  if (name.empty()) {
    why = NoDeviceNamed();
    return std::nullopt;
  }
  if (StartsWith(name, "/dev/usb/lp") || StartsWith(name, "/dev/lp")) {
    t.interface = Interface::Parallel;
    t.settings.parallelName = name;
  } else {
    t.interface = Interface::Serial;
    t.settings.serialName = name;
  }
  // A link left by a killed virtual printer may lead to a person's terminal by now.
  if (std::string refused = RefusedDevice(name); !refused.empty()) {
    why = std::move(refused);
    return std::nullopt;
  }
  return t;
}

}  // namespace qv::cli
