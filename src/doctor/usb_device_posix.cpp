// The USB side of a node under sysfs: the adapter or printer behind a node that
// is missing (no driver, taken by a program, back under another name), and a
// printer whose other interface a program holds.
#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "base/text.hpp"
#include "device/present.hpp"
#include "doctor/linux.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// The lasting link under /dev/serial/by-id that leads to the node, empty when none does.
std::string ByIdLink(const std::string& node, const Root& root) {
  // The folder is kept unrooted and only read through root, so a link found under a test root is
  // returned as the system would name it; when several links lead to the node, the last one read
  // is the one returned.
  const std::string folder = "/dev/serial/by-id";
  std::string found;
  if (DIR* d = ::opendir(root(folder).c_str())) {
    while (const dirent* m = ::readdir(d)) {
      if (m->d_name[0] == '.') continue;
      const std::string link = folder + "/" + m->d_name;
      const std::string text = LinkText(root(link));
      // A relative target such as "../../ttyUSB0" is joined to the folder before Normal, so it can
      // be compared with a node such as "/dev/ttyUSB0"; an absolute target is compared as it
      // stands.
      if (!text.empty() && Normal(text[0] == '/' ? text : folder + "/" + text) == node) found = link;
    }
    ::closedir(d);
  }
  return found;
}

}  // namespace

void UsbBehind(const std::string& path, const Root& root, Examination& e) {
  const std::string base = BaseName(path);
  const bool printer = StartsWith(path, "/dev/usb/");
  // A lasting name that is gone: usb-MAKER_MODEL_SERIAL-if00-port0, its serial number to find again.
  const bool byId = StartsWith(path, "/dev/serial/by-id/");
  // Only names that look like USB nodes go on: /dev/usb/..., a by-id link, or ttyUSB* and ttyACM*.
  // Any other name returns with no finding.
  if (!printer && !byId && !StartsWith(base, "ttyUSB") && !StartsWith(base, "ttyACM")) return;
  const std::string bus = root("/sys/bus/usb/devices");
  DIR* dir = ::opendir(bus.c_str());
  if (!dir) return;
  // Each interface on the bus is looked at, not just the one behind path, so each matching adapter
  // that is plugged in gives its own finding.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string intf = entry->d_name;
    const std::size_t colon = intf.find(':');
    // Interface entries read "DEVICE:CONFIG.INTERFACE", such as "1-1:1.0", and their device is the
    // part before the colon ("1-1"); entries without a colon are devices or hubs and are skipped.
    if (colon == std::string::npos) continue;
    const std::string at = bus + "/" + intf, device = bus + "/" + intf.substr(0, colon);
    const std::string cls = AttributeText(at + "/bInterfaceClass");
    // A printer wants interface class 07. A serial adapter is kept when its class is ff
    // (vendor-specific) or 02 (communications).
    if (printer ? cls != "07" : cls != "ff" && cls != "02") continue;
    const std::string vendor = AttributeText(device + "/idVendor"), product = AttributeText(device + "/idProduct");
    const std::string serial = AttributeText(device + "/serial");
    std::string who = vendor + ":" + product;
    if (!serial.empty() && !printer) who += " " + serial;
    // The product's words wrap the ids, so who reads like "USB Serial (1a86:7523 A1B2)". A printer
    // gets no serial number.
    if (const std::string words = AttributeText(device + "/product"); !words.empty()) who = words + " (" + who + ")";
    // What the driver made of it: a tty, or a printer's lp node.
    std::string made;
    // The node may sit in the interface folder itself or in a tty, usbmisc or usb folder below it.
    // The size test passes over a folder named just "tty" or "lp". When several names match, the
    // last one read is kept.
    for (const char* sub : {"", "/tty", "/usbmisc", "/usb"}) {
      if (DIR* d = ::opendir((at + sub).c_str())) {
        while (const dirent* m = ::readdir(d)) {
          const std::string n = m->d_name;
          if (StartsWith(n, printer ? "lp" : "tty") && n.size() > (printer ? 2u : 3u)) made = printer ? "/dev/usb/" + n : "/dev/" + n;
        }
        ::closedir(d);
      }
    }
    // The driver link's base name, such as "ch341". It is empty when no driver is bound.
    const std::string driver = BaseName(LinkText(at + "/driver"));
    const std::string evidence = "/sys/bus/usb/devices/" + intf + "/driver: " + (driver.empty() ? "-" : driver);
    if (!made.empty()) {
      // The name moved (ttyUSB0 came back as ttyUSB1): the lasting link names it whatever its number.
      const std::string link = printer ? std::string() : ByIdLink(made, root);
      // A by-id name holds "_SERIAL-if", as in usb-MAKER_MODEL_SERIAL-if00-port0, so this
      // interface is the adapter the missing name meant. continue keeps it from getting the
      // general note as well.
      if (byId && !serial.empty() && base.find("_" + serial + "-if") != std::string::npos) {
        e.findings.push_back({Severity::Note, Check::Name,
                              Fmt(_("the USB adapter %s, with the serial number %s names, is present as %s"),
                                  {who, path, made}),
                              evidence + ", serial " + serial,
                              Fmt(_("-d %s: it is the same adapter, under a name of its own now"),
                                  {link.empty() ? made : link})});
        continue;
      }
      e.findings.push_back({Severity::Note, Check::Name,
                            Fmt(_("the USB device %s is present, as %s"), {who, made}), evidence,
                            link.empty() ? Fmt(_("-d %s, or its lasting name under /dev/serial/by-id"), {made})
                                         : Fmt(_("-d %s (now %s): that name stays when the number changes"),
                                               {link, made})});
    } else if (driver.empty()) {
      // The module is chosen by class first and then by vendor id. For example, class ff with
      // vendor 10c4 gives cp210x, class 02 gives cdc_acm whatever the vendor, and an unknown
      // vendor falls back to usbserial.
      const char* module = printer ? "usblp" : cls == "02" ? "cdc_acm" : vendor == "1a86" ? "ch341"
                           : vendor == "10c4" ? "cp210x" : vendor == "0403" ? "ftdi_sio"
                           : vendor == "067b" ? "pl2303" : "usbserial";
      e.findings.push_back({Severity::Problem, Check::Exists,
                            Fmt(_("the USB device %s is plugged in, but no driver took its interface %s"), {who, intf}),
                            evidence, Fmt("sudo modprobe %s", {module})});
    } else if (driver == "usbfs") {
      e.findings.push_back(
          {Severity::Problem, Check::Exists,
           Fmt(printer ? _("a program took the USB printer %s for itself (ipp-usb, or a driver through libusb)")
                       : _("a program took the USB adapter %s for itself (brltty, the braille display service, "
                           "takes CH340 and CP210x adapters)"),
               {who}),
           evidence,
           printer ? _("stop that program (sudo systemctl stop ipp-usb), then plug the printer in again")
                   : _("sudo apt remove brltty, then plug the adapter in again")});
    } else {
      e.findings.push_back({Severity::Problem, Check::Exists,
                            Fmt(_("the USB device %s is bound to the driver %s, which made no device node"),
                                {who, driver}),
                            evidence, {}});
    }
  }
  ::closedir(dir);
}

// Both parts of the returned port stay empty when the link cannot be resolved or no interface
// folder is found. The paths it holds carry the root prefix, because the real path was taken under
// root.
UsbPort UsbPortOf(const std::string& classLink, const Root& root) {
  UsbPort port;
  std::string p = RealPath(root(classLink));
  if (p.empty()) return port;
  // The resolved path and at most two of its parents are tried, and the walk stops at "/". The
  // first folder that has a bInterfaceClass is the interface, and its parent is the device.
  for (int i = 0; i < 3 && p.size() > 1; ++i, p = DirName(p)) {
    struct stat st {};
    if (::stat((p + "/bInterfaceClass").c_str(), &st) == 0) {
      port.intf = p;
      port.device = DirName(p);
      break;
    }
  }
  return port;
}

void UsbPrinterHolders(const std::string& path, const Root& root, Examination& e) {
  if (!StartsWith(path, "/dev/usb/lp")) return;
  const UsbPort port = UsbPortOf("/sys/class/usbmisc/" + BaseName(path) + "/device", root);
  if (port.device.empty()) return;
  // Sibling interfaces are named after their device, such as "1-1:1.0" and "1-1:1.1" under "1-1".
  // The lp node's own interface is skipped.
  const std::string prefix = BaseName(port.device) + ":";
  DIR* dir = ::opendir(port.device.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string intf = entry->d_name;
    if (!StartsWith(intf, prefix) || intf == BaseName(port.intf)) continue;
    const std::string at = port.device + "/" + intf;
    // Only another printer-class interface (07) that a program holds through usbfs is reported. It
    // is a warning, because the lp node itself still works.
    if (AttributeText(at + "/bInterfaceClass") != "07") continue;
    const std::string driver = BaseName(LinkText(at + "/driver"));
    if (driver != "usbfs") continue;
    // IPP over USB (protocol 04) taken by a program through libusb: it talks to the printer beside qvset.
    e.findings.push_back(
        {Severity::Warning, Check::Transport,
         Fmt(_("a program (ipp-usb, or a driver through libusb) holds the printer's other interface %s: its jobs and "
               "its resets come between qvset's bytes"),
             {intf}),
         "/sys/bus/usb/devices/" + intf + "/driver: usbfs",
         _("sudo systemctl stop ipp-usb (and sudo systemctl disable ipp-usb to keep it so)")});
  }
  ::closedir(dir);
}

}  // namespace qv::doctor
