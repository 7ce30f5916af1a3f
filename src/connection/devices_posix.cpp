// The devices present on Linux: from /dev, with what sysfs and the printer drivers tell.
#include "connection/devices.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "connection/device.hpp"

namespace qv {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Strips trailing CR, spaces and NULs that sysfs attributes may carry. A missing file gives an
// empty line.
std::string FirstLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.pop_back();
  return line;
}

// 8250 ports are registered whether or not a UART answers; sysfs says which do.
bool HasUart(const std::string& sysRoot, const std::string& name) {
  const std::string dir = sysRoot + "/class/tty/" + name;
  if (!Exists(dir + "/device")) return false;
  std::ifstream type(dir + "/type");
  int t = -1;
  // A type of 0 means no UART answered. When the type cannot be read, the device link alone counts
  // as a port.
  return !(type >> t) || t != 0;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // Resolving the sysfs link gives the real device path that UsbSerialWho climbs. On failure the
  // empty result skips the climb.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A USB adapter's vendor and product: the USB device is the first directory
// above the tty's device that has an idVendor.
std::string UsbSerialWho(const std::string& sysRoot, const std::string& name) {
  std::string dir = RealPath(sysRoot + "/class/tty/" + name + "/device");
  // Climbs at most four levels, trimming one path component each time, so an interface directory
  // leads to its USB device parent.
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.substr(0, dir.rfind('/'))) {
    if (!Exists(dir + "/idVendor")) continue;
    std::string who = FirstLine(dir + "/manufacturer");
    const std::string product = FirstLine(dir + "/product");
    if (!product.empty()) who += (who.empty() ? "" : " ") + product;
    const std::string ids = FirstLine(dir + "/idVendor") + ":" + FirstLine(dir + "/idProduct");
    // Manufacturer M and product P give "M P (vvvv:pppp)"; with neither present, only "vvvv:pppp"
    // is returned.
    return who.empty() ? ids : who + " (" + ids + ")";
  }
  return "";
}

// The IEEE 1284 device ID of a USB printer: the usblp driver puts it on the interface.
std::string UsbPrinterWho(const std::string& sysRoot, const std::string& name) {
  // The usbmisc class is tried first; the first path that exists decides.
  for (const std::string& path : {sysRoot + "/class/usbmisc/" + name + "/device/ieee1284_id",
                                  sysRoot + "/class/usb/" + name + "/device/ieee1284_id"}) {
    if (Exists(path)) return MakerAndModel(FirstLine(path));
  }
  return "";
}

// What the printer driver says of its printer; empty when it does not answer.
std::string AskParallelState(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a busy printer; a failed open yields no state.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  int status = 0;
  const bool told = ::ioctl(fd, LPGETSTATUS, &status) == 0;
  ::close(fd);
  return told ? ParallelState(status) : "";
}

}  // namespace

// Fields split on ';'. Keys are uppercased and stripped of leading spaces; values stay as written.
// The first maker and first model win, so "MFG:Acme;MDL:P1;CMD:ESC;" gives "Acme P1", and a lone
// maker gives just "Acme".
std::string MakerAndModel(const std::string& deviceId) {
  std::string maker, model;
  for (std::size_t pos = 0; pos < deviceId.size();) {
    std::size_t end = deviceId.find(';', pos);
    if (end == std::string::npos) end = deviceId.size();
    const std::string field = deviceId.substr(pos, end - pos);
    pos = end + 1;
    const auto colon = field.find(':');
    if (colon == std::string::npos) continue;
    std::string key = field.substr(0, colon);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    const std::string value = field.substr(colon + 1);
    if ((key == "MFG" || key == "MANUFACTURER") && maker.empty()) maker = value;
    if ((key == "MDL" || key == "MODEL") && model.empty()) model = value;
  }
  return maker + (maker.empty() || model.empty() ? "" : " ") + model;
}

std::string ParallelState(int status) {
  // The status lines as the port reads them: paper out high, selected high, error low.
  if (status & LP_POUTPA) return "paper out";
  if (!(status & LP_PSELECD)) return "offline";
  if (!(status & LP_PERRORP)) return "error";
  return "ready";
}

std::vector<DeviceInfo> ListDevicesUnder(const std::string& devRoot, const std::string& sysRoot) {
  struct Found {
    int group;
    long number;
    DeviceInfo info;
  };
  std::vector<Found> found;
  struct Kind {
    const char* prefix;
    const char* kind;
  };
  // The position in this list is the group. A ttyS entry is listed only when HasUart confirms it.
  const Kind kinds[] = {{"ttyS", "serial"}, {"ttyUSB", "serial"}, {"ttyACM", "serial"}, {"lp", "parallel"}};
  if (DIR* d = ::opendir(devRoot.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      for (int g = 0; g < static_cast<int>(std::size(kinds)); ++g) {
        const long n = DeviceNumber(name, kinds[g].prefix);
        if (n < 0 || (g == 0 && !HasUart(sysRoot, name))) continue;
        DeviceInfo info{devRoot + "/" + name, kinds[g].kind, {}, false, {}};
        if (g == 1 || g == 2) info.who = UsbSerialWho(sysRoot, name);
        if (g == 3) info.state = AskParallelState(info.address);
        // Parallel ports move to group 4 so that USB printers, in group 3, sort between serial
        // ports and parallel ports.
        found.push_back({g == 3 ? 4 : g, n, std::move(info)});
      }
    }
    ::closedir(d);
  }
  for (const std::string& path : UsbPrinterDevicesUnder(devRoot)) {
    const std::string name = path.substr(path.rfind('/') + 1);
    DeviceInfo info{path, "usb-printer", UsbPrinterWho(sysRoot, name), false, AskParallelState(path)};
    found.push_back({3, DeviceNumber(name, "lp"), std::move(info)});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return std::tie(a.group, a.number) < std::tie(b.group, b.number); });
  std::vector<DeviceInfo> out;
  for (auto& f : found) {
    // Whether a device may be opened is decided by access(2) on its address with W_OK, for every
    // device after sorting.
    f.info.mayOpen = ::access(f.info.address.c_str(), W_OK) == 0;
    out.push_back(std::move(f.info));
  }
  return out;
}

// Lists the live system; the Under form exists so other roots can stand in for /dev and /sys.
std::vector<DeviceInfo> ListDevices() { return ListDevicesUnder("/dev", "/sys"); }

}  // namespace qv
