// What Windows tells of its devices: the DOS device names (COMn, LPTn), and
// whether one can be opened now.
#include "device/present.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "device/port_settings.hpp"

namespace qv {

bool MayOpenDevice(const std::string& name) {
  const std::string path = StartsWith(name, "\\\\") ? name : "\\\\.\\" + name;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return true;
}

void ListDosDevices(const char* prefix, const char* kind, std::vector<DeviceInfo>& out) {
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
  for (auto& f : found) out.push_back({f.second, kind, {}, MayOpenDevice(f.second), {}});
}

}  // namespace qv
