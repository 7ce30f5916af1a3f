// A USB printer's identity from sysfs: /sys/class/usbmisc/lpN/device is its
// printer interface; the USB device above it has the serial number.
#include "device/serial_number.hpp"
#include "base/text.hpp"
#include "device/backend.hpp"
#include "device/present.hpp"

namespace qv {

// The serial number field (key SN) of a printer's IEEE 1284 device ID string.
std::string SerialOf1284(const std::string& id) { return Ieee1284Field(id, {"SN"}); }

std::optional<std::string> UsbPrinterSerialNumber(const std::string& sysRoot, const std::string& lp) {
  // Follows lpN's device link to the printer interface's sysfs directory; an empty result means no
  // such lpN, so no identity.
  const std::string interface = RealPath(sysRoot + "/class/usbmisc/" + lp + "/device");
  if (interface.empty()) return std::nullopt;
  // The parent of the interface directory is the USB device, whose serial attribute is preferred:
  // ".../1-2/1-2:1.0" gives ".../1-2/serial".
  const std::string serial = AttributeText(interface.substr(0, interface.rfind('/')) + "/serial");
  if (!serial.empty()) return serial;
  // Falls back to the SN field that the printer reports in its IEEE 1284 ID.
  const std::string sn = SerialOf1284(AttributeText(interface + "/ieee1284_id"));
  if (!sn.empty()) return sn;
  return std::nullopt;
}

std::optional<std::string> PrinterSerialNumber(const std::string& device) {
  std::string path = device;
  // "usb" names no single node, so the last printer device listed as present stands for it.
  if (device == "usb") {
    const std::vector<std::string> present = UsbPrinterDevices();
    if (present.empty()) return std::nullopt;
    path = present.back();
  }
  const std::string real = RealPath(path);
  const std::string prefix = "/dev/usb/";
  // Only /dev/usb/lpN, after links are resolved, has a usbmisc entry to look up; "lpN" is the part
  // after the prefix.
  if (!StartsWith(real, prefix) || !StartsWith(real.substr(prefix.size()), "lp")) return std::nullopt;
  return UsbPrinterSerialNumber("/sys", real.substr(prefix.size()));
}

}  // namespace qv
