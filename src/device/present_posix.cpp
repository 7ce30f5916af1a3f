// The devices present on Linux: from /dev, with what sysfs and the printer drivers tell.
#include "device/present.hpp"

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
#include <string_view>
#include <tuple>

#include "base/text.hpp"
#include "device/port_settings.hpp"

namespace qv {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// 8250 ports are registered whether or not a UART answers; sysfs says which do.
bool HasUart(const std::string& sysRoot, const std::string& name) {
  // A tty without a device link is not taken as a port. One whose type reads 0 has no UART, while
  // a type that cannot be read counts as one.
  const std::string dir = sysRoot + "/class/tty/" + name;
  if (!Exists(dir + "/device")) return false;
  std::ifstream type(dir + "/type");
  int t = -1;
  return !(type >> t) || t != 0;
}

// A USB adapter's vendor and product: the USB device is the first directory
// above the tty's device that has an idVendor.
std::string UsbSerialWho(const std::string& sysRoot, const std::string& name) {
  // Climbs at most four directories from the resolved device path. It gives, for example, "Acme
  // Cable (1234:5678)", or only the ids when neither maker nor product is named. It is empty when
  // no idVendor is found.
  std::string dir = RealPath(sysRoot + "/class/tty/" + name + "/device");
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.substr(0, dir.rfind('/'))) {
    if (!Exists(dir + "/idVendor")) continue;
    std::string who = AttributeText(dir + "/manufacturer");
    const std::string product = AttributeText(dir + "/product");
    if (!product.empty()) who += (who.empty() ? "" : " ") + product;
    const std::string ids = AttributeText(dir + "/idVendor") + ":" + AttributeText(dir + "/idProduct");
    return who.empty() ? ids : who + " (" + ids + ")";
  }
  return "";
}

// The IEEE 1284 device ID of a USB printer: the usblp driver puts it on the interface.
std::string UsbPrinterWho(const std::string& sysRoot, const std::string& name) {
  // The usbmisc class path is tried before the usb one, and the first that exists is read.
  for (const std::string& path : {sysRoot + "/class/usbmisc/" + name + "/device/ieee1284_id",
                                  sysRoot + "/class/usb/" + name + "/device/ieee1284_id"}) {
    if (Exists(path)) return MakerAndModel(AttributeText(path));
  }
  return "";
}

// What the printer driver says of its printer; empty when it does not answer.
std::string AskParallelState(const std::string& path) {
  // Opened without blocking and as no controlling terminal, only for the LPGETSTATUS query; a
  // failed open or query gives no state.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  int status = 0;
  const bool told = ::ioctl(fd, LPGETSTATUS, &status) == 0;
  ::close(fd);
  return told ? ParallelState(status) : "";
}

}  // namespace

// Fields are taken in the ID's order, so the first matching field wins whatever the order of keys.
// A field without a colon or with an empty value is passed over: " mfg : Acme ;MDL:P1" with MFG
// gives "Acme".
std::string Ieee1284Field(const std::string& deviceId, std::initializer_list<const char*> keys) {
  for (std::size_t pos = 0; pos < deviceId.size();) {
    std::size_t end = deviceId.find(';', pos);
    if (end == std::string::npos) end = deviceId.size();
    const std::string field = deviceId.substr(pos, end - pos);
    pos = end + 1;
    const auto colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Lower(Trimmed(field.substr(0, colon)));
    const std::string value = Trimmed(field.substr(colon + 1));
    for (const char* k : keys) {
      if (!value.empty() && key == Lower(k)) return value;
    }
  }
  return {};
}

std::string MakerAndModel(const std::string& deviceId) {
  const std::string maker = Ieee1284Field(deviceId, {"MFG", "MANUFACTURER"});
  const std::string model = Ieee1284Field(deviceId, {"MDL", "MODEL"});
  // Joined with a space only when both are present: "Acme P1", or just "P1".
  return maker + (maker.empty() || model.empty() ? "" : " ") + model;
}

std::string AttributeText(const std::string& path) {
  constexpr std::size_t kPage = 4096;
  // A file that cannot be opened reads zero bytes and gives empty text.
  std::ifstream in(path, std::ios::binary);
  std::string text(kPage, '\0');
  in.read(text.data(), static_cast<std::streamsize>(kPage));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The set is given seven characters so that NUL is one of them; text that is all blanks makes
  // npos + 1, which is zero, and is emptied.
  text.erase(text.find_last_not_of(std::string_view(" \t\n\v\f\r\0", 7)) + 1);
  return Trimmed(text);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Paper out is checked first, then offline, then error, so only one state is told when several
// lines show trouble.
std::string ParallelState(int status) {
  // The status lines as the port reads them: paper out high, selected high, error low.
  if (status & LP_POUTPA) return "paper out";
  if (!(status & LP_PSELECD)) return "offline";
  if (!(status & LP_PERRORP)) return "error";
  return "ready";
}

void ListDevicesNamed(const DeviceRoots& roots, std::initializer_list<const char*> prefixes, const char* kind,
                      std::vector<DeviceInfo>& out) {
  // Each entry keeps its prefix's position and device number, because readdir gives names in no
  // set order; sorting on both puts ttyS2 before ttyS10.
  std::vector<std::tuple<std::size_t, long, DeviceInfo>> found;
  if (DIR* d = ::opendir(roots.dev.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      std::size_t g = 0;
      for (const char* prefix : prefixes) {
        const long n = DeviceNumber(name, prefix);
        // Advanced for every prefix, matched or not, so group is the prefix's position in the
        // list.
        const std::size_t group = g++;
        if (n < 0 || (StartsWith(name, "ttyS") && !HasUart(roots.sys, name))) continue;
        DeviceInfo info{roots.dev + "/" + name, kind, {}, false, {}};
        if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) info.who = UsbSerialWho(roots.sys, name);
        // An lp device is opened here to ask its driver for its state.
        if (StartsWith(name, "lp")) info.state = AskParallelState(info.address);
        found.emplace_back(group, n, std::move(info));
      }
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (auto& f : found) {
    DeviceInfo& info = std::get<2>(f);
    // access checks write permission for the real user and group IDs.
    info.mayOpen = ::access(info.address.c_str(), W_OK) == 0;
    out.push_back(std::move(info));
  }
}

DeviceInfo UsbPrinterInfo(const DeviceRoots& roots, const std::string& path) {
  // The sysfs name is the last path part: "/dev/usb/lp0" gives "lp0".
  const std::string name = path.substr(path.rfind('/') + 1);
  DeviceInfo info{path, "usb-printer", UsbPrinterWho(roots.sys, name), false, AskParallelState(path)};
  info.mayOpen = ::access(path.c_str(), W_OK) == 0;
  return info;
}

}  // namespace qv
