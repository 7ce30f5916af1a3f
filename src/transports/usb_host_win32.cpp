// USB printers of the Linux host under Wine: /dev/usb/lpN seen through drive Z:.
#include "transports/usb_host_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "device/port_settings.hpp"

namespace qv {

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::vector<std::string> PrinterDevicesIn(const std::string& folder) {
  std::vector<std::pair<long, std::string>> found;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\lp*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    const long n = DeviceNumber(entry.cFileName, "lp");
    if (n >= 0 && !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.emplace_back(n, entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  // lp10 comes after lp9, as the host numbers them.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (const auto& f : found) paths.push_back(folder + "\\" + f.second);
  return paths;
}

std::vector<std::string> HostUsbPrinterPaths() {
  if (!RunningUnderWine()) return {};
  return PrinterDevicesIn("Z:\\dev\\usb");
}

}  // namespace qv
