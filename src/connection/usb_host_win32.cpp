// USB printers of the Linux host under Wine: /dev/usb/lpN seen through drive Z:.
#include "connection/usb_host_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qv {

namespace {

// N of "lpN" (decimal digits only), or -1 for any other name.
long PrinterNumber(const char* name) {
  if (name[0] != 'l' || name[1] != 'p' || name[2] == '\0') return -1;
  long n = 0;
  for (const char* p = name + 2; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 100000) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

}  // namespace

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
    const long n = PrinterNumber(entry.cFileName);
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
