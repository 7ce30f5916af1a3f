// A USB printer's identity from sysfs: /sys/class/usbmisc/lpN/device is its
// printer interface; the USB device above it has the serial number.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "cli/identity.hpp"
#include "base/text.hpp"
#include "connection/device.hpp"

namespace qv::cli {

namespace {

// Strips trailing newlines, CRs, spaces and NULs, but only leading spaces, as sysfs attribute
// files end with a newline.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be read yields an empty string, the same as an empty file.
  return Trimmed(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // Returns empty when the path does not resolve, e.g. when the device is gone.
  return ::realpath(path.c_str(), resolved) ? resolved : "";
}

}  // namespace

// Fields are split on ';' and keys on the first ':', so "MFG:X;SN: 123 ;" gives "123". The first
// SN field wins, the key must match case exactly, and with no SN the result is empty.
std::string SerialOf1284(const std::string& id) {
  std::size_t at = 0;
  while (at < id.size()) {
    std::size_t end = id.find(';', at);
    if (end == std::string::npos) end = id.size();
    const std::string field = id.substr(at, end - at);
    const auto colon = field.find(':');
    if (colon != std::string::npos && Trimmed(field.substr(0, colon)) == "SN") return Trimmed(field.substr(colon + 1));
    at = end + 1;
  }
  return {};
}

std::optional<std::string> UsbPrinterIdentity(const std::string& sysRoot, const std::string& lp) {
  // Resolving the link gives the printer interface's directory; without one, lp is no USB printer.
  const std::string interface = RealPath(sysRoot + "/class/usbmisc/" + lp + "/device");
  if (interface.empty()) return std::nullopt;
  // The parent of the interface is the USB device, e.g. ".../1-1/1-1:1.0" gives ".../1-1/serial".
  const std::string serial = Contents(interface.substr(0, interface.rfind('/')) + "/serial");
  if (!serial.empty()) return serial;
  // With no serial on the USB device, the SN field of the printer's IEEE 1284 ID is used.
  const std::string sn = SerialOf1284(Contents(interface + "/ieee1284_id"));
  if (!sn.empty()) return sn;
  return std::nullopt;
}

std::optional<std::string> DeviceIdentity(const std::string& device) {
  std::string path = device;
  if (device == "usb") {
    const std::vector<std::string> present = UsbPrinterDevices();
    if (present.empty()) return std::nullopt;
    // "usb" stands for the last USB printer that is present.
    path = present.back();
  }
  const std::string real = RealPath(path);
  const std::string prefix = "/dev/usb/";
  // Only a name resolving to /dev/usb/lp* has an identity; symbolic links are followed first.
  if (!StartsWith(real, prefix) || !StartsWith(real.substr(prefix.size()), "lp")) return std::nullopt;
  return UsbPrinterIdentity("/sys", real.substr(prefix.size()));
}

}  // namespace qv::cli
