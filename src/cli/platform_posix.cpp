// qvset on Linux: devices from /dev and sysfs.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "cli/platform.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Posix;

void PrepareConsole() {}

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The number after a name's prefix, or -1 when the rest is not a number.
long NumberAfter(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.rfind(prefix, 0) != 0) return -1;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
  }
  return std::stol(name.substr(prefix.size()));
}

// 8250 ports are registered whether or not a UART answers; sysfs says which do.
bool HasUart(const std::string& sysRoot, const std::string& name) {
  const std::string dir = sysRoot + "/class/tty/" + name;
  if (!Exists(dir + "/device")) return false;
  std::ifstream type(dir + "/type");
  int t = -1;
  return !(type >> t) || t != 0;
}

}  // namespace

std::vector<DeviceEntry> ListDevicesUnder(const std::string& devRoot, const std::string& sysRoot) {
  struct Found {
    int group;
    std::string prefix;
    long number;
    DeviceEntry entry;
  };
  std::vector<Found> found;
  struct Kind {
    const char* prefix;
    const char* kind;
  };
  const Kind kinds[] = {{"ttyS", "serial"}, {"ttyUSB", "serial"}, {"ttyACM", "serial"}, {"lp", "parallel"}};
  if (DIR* d = ::opendir(devRoot.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      for (int g = 0; g < static_cast<int>(std::size(kinds)); ++g) {
        const long n = NumberAfter(name, kinds[g].prefix);
        if (n < 0 || (g == 0 && !HasUart(sysRoot, name))) continue;
        found.push_back({g == 3 ? 4 : g, kinds[g].prefix, n, {devRoot + "/" + name, kinds[g].kind}});
      }
    }
    ::closedir(d);
  }
  for (const std::string& path : UsbPrinterDevicesUnder(devRoot)) {
    found.push_back({3, "", NumberAfter(path.substr(path.rfind('/') + 1), "lp"), {path, "usb-printer"}});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.group, a.number) < std::tie(b.group, b.number);
  });
  std::vector<DeviceEntry> out;
  for (auto& f : found) out.push_back(std::move(f.entry));
  return out;
}

std::vector<DeviceEntry> ListDevices() { return ListDevicesUnder("/dev", "/sys"); }

}  // namespace qv::cli
