// A USB printer's identity from sysfs: /sys/class/usbmisc/lpN/device is its
// printer interface; the USB device above it has the serial number.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "device/identity.hpp"
#include "base/text.hpp"
#include "device/backend.hpp"
#include "device/present.hpp"

namespace qv {

namespace {

// A sysfs attribute's text, without its line end or the NULs some drivers pad it with.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  text.erase(text.find_last_not_of(std::string_view(" \t\n\v\f\r\0", 7)) + 1);
  return Trimmed(text);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? resolved : "";
}

}  // namespace

std::string SerialOf1284(const std::string& id) { return Ieee1284Field(id, {"SN"}); }

std::optional<std::string> UsbPrinterIdentity(const std::string& sysRoot, const std::string& lp) {
  const std::string interface = RealPath(sysRoot + "/class/usbmisc/" + lp + "/device");
  if (interface.empty()) return std::nullopt;
  const std::string serial = Contents(interface.substr(0, interface.rfind('/')) + "/serial");
  if (!serial.empty()) return serial;
  const std::string sn = SerialOf1284(Contents(interface + "/ieee1284_id"));
  if (!sn.empty()) return sn;
  return std::nullopt;
}

std::optional<std::string> DeviceIdentity(const std::string& device) {
  std::string path = device;
  if (device == "usb") {
    const std::vector<std::string> present = UsbPrinterDevices();
    if (present.empty()) return std::nullopt;
    path = present.back();
  }
  const std::string real = RealPath(path);
  const std::string prefix = "/dev/usb/";
  if (!StartsWith(real, prefix) || !StartsWith(real.substr(prefix.size()), "lp")) return std::nullopt;
  return UsbPrinterIdentity("/sys", real.substr(prefix.size()));
}

}  // namespace qv
