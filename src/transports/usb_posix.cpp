// The USB printer transport's device on posix (usb_portable.cpp describes it):
// the printer-class device with the highest number.
#include <dirent.h>

#include <algorithm>

#include "device/present.hpp"
#include "device/fd_posix.hpp"
#include "i18n/i18n.hpp"

namespace qv {

std::unique_ptr<Channel> OpenPrinterDevice(const std::string& path, std::string& why);  // parallel_posix.cpp

std::vector<std::string> UsbPrinterDevicesUnder(const std::string& devRoot) {
  std::vector<std::pair<long, std::string>> found;
  const std::string dir = devRoot + "/usb";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (const long n = DeviceNumber(name, "lp"); n >= 0) found.emplace_back(n, dir + "/" + name);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::vector<std::string> UsbPrinterDevices() { return UsbPrinterDevicesUnder("/dev"); }

// The last one, as the Windows transport takes the last interface enumerated.
std::unique_ptr<Channel> OpenUsbPrinter(const DeviceRequest&, std::string& why) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    why = _("no USB printer device (/dev/usb/lp*)");
    return nullptr;
  }
  return OpenPrinterDevice(paths.back(), why);
}

bool IdentifyUsbPrinter(const DeviceRequest&, std::vector<std::string>& keys, std::string& why) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    keys.push_back("usb");
    return true;
  }
  return IdentifyPath(paths.back(), keys, why);
}

void ResolveUsbPrinter(const DeviceRequest&, std::vector<std::string>& keys) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    keys.push_back("usb");
  } else {
    ResolvePath(paths.back(), keys);
  }
}

}  // namespace qv
