// The USB printer transport's devices on posix (usb_portable.cpp describes it):
// the printer-class devices under /dev/usb, in number order, each written as
// a parallel port's device is.
#include <dirent.h>

#include <algorithm>

#include "device/backend.hpp"
#include "device/fd_posix.hpp"
#include "i18n/i18n.hpp"
#include "transports/parallel.hpp"
#include "transports/usb.hpp"

namespace qv {

// Collects the entries of devRoot/usb whose names DeviceNumber reads as "lp" and a number (n >=
// 0), each paired with its number; a missing or unreadable folder leaves the list empty.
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
  // Pairs sort by number first, so lp2 comes before lp10, and usb_portable.cpp's last entry is the
  // highest-numbered device.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// The live /dev tree; ListUsbPrinters walks roots.dev instead, so a listing can run against
// another tree.
std::vector<std::string> UsbPrinterDevices() { return UsbPrinterDevicesUnder("/dev"); }

const char* const kNoUsbPrinter = N_("no USB printer device (/dev/usb/lp*)");

std::unique_ptr<Channel> OpenUsbDevice(const std::string& path, std::string& why) {
  return OpenPrinterDevice(path, why);
}

bool IdentifyUsbDevice(const std::string& path, std::vector<std::string>& keys, std::string& why) {
  return IdentifyPath(path, keys, why);
}

void ResolveUsbDevice(const std::string& path, std::vector<std::string>& keys) { ResolvePath(path, keys); }

// Each path is described by UsbPrinterInfo with the same roots.
void ListUsbPrinters(const DeviceRoots& roots, std::vector<DeviceInfo>& found) {
  for (const std::string& path : UsbPrinterDevicesUnder(roots.dev)) found.push_back(UsbPrinterInfo(roots, path));
}

}  // namespace qv
