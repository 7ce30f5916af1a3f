// The devices present on Windows: COM and LPT names, and the USB printer interfaces.
#include "connection/devices.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "connection/device.hpp"

namespace qv {

namespace {

// Whether this user may open the device for writing now (it may be in use).
bool MayOpen(const std::string& name) {
  const std::string path = name.rfind("\\\\", 0) == 0 ? name : "\\\\.\\" + name;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return true;
}

}  // namespace

std::vector<DeviceInfo> ListDevices() {
  // Every DOS device name, NUL-separated; the buffer grows until they fit.
  std::vector<char> names(1 << 16);
  DWORD size = 0;
  while ((size = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::pair<std::pair<int, long>, DeviceInfo>> found;
  for (const char* p = names.data(); p < names.data() + size && *p; p += std::strlen(p) + 1) {
    const std::string name = p;
    if (const long n = DeviceNumber(name, "COM"); n >= 0) found.push_back({{0, n}, {name, "serial", {}, false, {}}});
    if (const long n = DeviceNumber(name, "LPT"); n >= 0) found.push_back({{1, n}, {name, "parallel", {}, false, {}}});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DeviceInfo> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  // -d usb takes the last of these, as the panels do.
  for (const std::string& path : UsbPrinterDevices()) out.push_back({path, "usb-printer", {}, false, {}});
  for (DeviceInfo& d : out) d.mayOpen = MayOpen(d.address);
  return out;
}

}  // namespace qv
