// qvset on Windows: COM/LPT names and USB printer interfaces.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "cli/platform.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Windows;

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
}

namespace {

// The number after COM or LPT, or -1.
long PortNumber(const std::string& name, const char* prefix) {
  if (name.size() <= 3 || name.size() > 8 || _strnicmp(name.c_str(), prefix, 3) != 0) return -1;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
  }
  return std::stol(name.substr(3));
}

}  // namespace

std::vector<DeviceEntry> ListDevices() {
  // Every DOS device name, NUL-separated; the buffer grows until they fit.
  std::vector<char> names(1 << 16);
  DWORD size = 0;
  while ((size = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::pair<std::pair<int, long>, DeviceEntry>> found;
  for (const char* p = names.data(); p < names.data() + size && *p; p += std::strlen(p) + 1) {
    const std::string name = p;
    if (const long n = PortNumber(name, "COM"); n >= 0) found.push_back({{0, n}, {name, "serial"}});
    if (const long n = PortNumber(name, "LPT"); n >= 0) found.push_back({{1, n}, {name, "parallel"}});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DeviceEntry> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  // -d usb takes the last of these, as the panels do.
  for (const std::string& path : UsbPrinterDevices()) out.push_back({path, "usb-printer"});
  return out;
}

int Emulate(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err) {
  err << "qvset: emulate needs Linux\n";
  return kFailed;
}

}  // namespace qv::cli
