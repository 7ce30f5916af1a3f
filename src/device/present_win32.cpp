// The devices present on Windows: COM and LPT names, and the USB printer interfaces.
#include "device/present.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "device/backend.hpp"

namespace qv {

namespace {

// Whether this user may open the device for writing now (it may be in use).
bool MayOpen(const std::string& name) {
  const std::string path = StartsWith(name, "\\\\") ? name : "\\\\.\\" + name;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return true;
}

}  // namespace

namespace {

// The DOS device names that start so, in number order (COM3 before COM10).
void ListNamed(const char* prefix, const char* kind, std::vector<DeviceInfo>& out) {
  // Every DOS device name, NUL-separated; the buffer grows until they fit.
  std::vector<char> names(1 << 16);
  DWORD size = 0;
  while ((size = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::pair<long, std::string>> found;
  for (const char* p = names.data(); p < names.data() + size && *p; p += std::strlen(p) + 1) {
    if (const long n = DeviceNumber(p, prefix); n >= 0) found.emplace_back(n, p);
  }
  std::sort(found.begin(), found.end());
  for (auto& f : found) out.push_back({f.second, kind, {}, MayOpen(f.second), {}});
}

}  // namespace

void ListSerialLines(const DeviceRoots&, std::vector<DeviceInfo>& found) { ListNamed("COM", "serial", found); }
void ListParallelPorts(const DeviceRoots&, std::vector<DeviceInfo>& found) { ListNamed("LPT", "parallel", found); }

// -d usb takes the last of these, as the panels do.
void ListUsbPrinters(const DeviceRoots&, std::vector<DeviceInfo>& found) {
  for (const std::string& path : UsbPrinterDevices()) found.push_back({path, "usb-printer", {}, MayOpen(path), {}});
}

}  // namespace qv
