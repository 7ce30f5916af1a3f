// Whether ModemManager runs here and would probe a tty as a modem.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/present.hpp"
#include "doctor/linux.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// The E: lines udev keeps of a device (/run/udev/data/c166:0), as KEY=VALUE.
std::vector<std::string> UdevProperties(const std::string& majorMinor, const Root& root) {
  std::vector<std::string> out;
  std::ifstream in(root("/run/udev/data/c" + majorMinor));
  for (std::string line; std::getline(in, line);) {
    if (StartsWith(line, "E:")) out.push_back(line.substr(2));
  }
  return out;
}

bool Set(const std::vector<std::string>& properties, const std::string& key) {
  for (const std::string& p : properties) {
    if (StartsWith(p, key + "=")) return p.size() > key.size() + 1 && p[key.size() + 1] != '0';
  }
  return false;
}

// A cheap sign that ModemManager is there: its process running, or its service
// enabled (the links systemd keeps under /etc). The evidence, or empty.
std::string ModemManagerSign(const Root& root) {
  if (DIR* dir = ::opendir(root("/proc").c_str())) {
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string pid = entry->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (AttributeText(root("/proc/" + pid + "/comm")) == "ModemManager") {
        found = "/proc/" + pid + "/comm: ModemManager";
        break;
      }
    }
    ::closedir(dir);
    if (!found.empty()) return found;
  }
  for (const char* unit : {"/etc/systemd/system/multi-user.target.wants/ModemManager.service",
                           "/etc/systemd/system/dbus-org.freedesktop.ModemManager1.service"}) {
    struct stat st {};
    if (::lstat(root(unit).c_str(), &st) == 0) return unit;
  }
  return {};
}

}  // namespace

void ModemManagerProbes(const std::string& path, const Root& root, Examination& e) {
  const std::string name = BaseName(path);
  if (!StartsWith(path, "/dev/") || !StartsWith(name, "tty")) return;
  const std::string sign = ModemManagerSign(root);
  if (sign.empty()) return;
  const UsbPort port = UsbPortOf("/sys/class/tty/" + name + "/device", root);
  const std::string majorMinor = AttributeText(root("/sys/class/tty/" + name + "/dev"));
  const std::vector<std::string> udev = UdevProperties(majorMinor, root);
  if (Set(udev, "ID_MM_DEVICE_IGNORE") || Set(udev, "ID_MM_PORT_IGNORE")) return;
  const std::string vendor = port.device.empty() ? "" : AttributeText(port.device + "/idVendor");
  const std::string product = port.device.empty() ? "" : AttributeText(port.device + "/idProduct");
  // The rules by which ModemManager 1.20 with its strict filter (Debian 12's) takes a tty to probe.
  std::string why;
  if (Set(udev, "ID_MM_DEVICE_PROCESS")) {
    // Its explicit allowlist: a udev rule asked for the device.
    why = "/run/udev/data/c" + majorMinor + ": ID_MM_DEVICE_PROCESS=1";
  } else if (!port.intf.empty() && StartsWith(name, "ttyACM") &&
             AttributeText(port.intf + "/bInterfaceClass") == "02" && AttributeText(port.intf + "/bInterfaceSubClass") == "02") {
    // A CDC ACM interface that says it takes AT commands: protocols 01 (V.250) to 06 (CDMA).
    const std::string protocol = AttributeText(port.intf + "/bInterfaceProtocol");
    if (protocol >= "01" && protocol <= "06" && protocol.size() == 2) {
      why = BaseName(port.intf) + "/bInterfaceProtocol: " + protocol;
    }
  }
  if (why.empty() && !port.device.empty()) {
    // A network interface on the same USB device: a modem's control port beside its data port.
    if (DIR* dir = ::opendir(port.device.c_str())) {
      const std::string prefix = BaseName(port.device) + ":";
      while (const dirent* entry = ::readdir(dir)) {
        const std::string intf = entry->d_name;
        struct stat st {};
        if (StartsWith(intf, prefix) && ::stat((port.device + "/" + intf + "/net").c_str(), &st) == 0) {
          why = intf + "/net";
          break;
        }
      }
      ::closedir(dir);
    }
  }
  if (why.empty()) {
    // Modems a vendor plugin allows by vendor:product, whatever their interfaces say (Telit LE910, Quectel EC25).
    static const char* const kPluginAllows[] = {"1bc7:1201", "2c7c:0125"};
    for (const char* id : kPluginAllows) {
      if (vendor + ":" + product == id) why = std::string("idVendor:idProduct ") + id;
    }
  }
  if (why.empty()) return;
  const std::string match = vendor.empty() ? Fmt("KERNEL==\"%s\"", {name})
                                           : Fmt("ATTRS{idVendor}==\"%s\", ATTRS{idProduct}==\"%s\"", {vendor, product});
  e.findings.push_back(
      {Severity::Warning, Check::Holders,
       Fmt(_("ModemManager runs here and probes %s as a modem: it sends AT commands, which a printer prints"), {path}),
       sign + "; " + why,
       Fmt(_("put the line %s, ENV{ID_MM_DEVICE_IGNORE}=\"1\" in /etc/udev/rules.d/99-qvset-printer.rules, then sudo "
             "udevadm control --reload and plug the device in again"),
           {match})});
}

}  // namespace qv::doctor
