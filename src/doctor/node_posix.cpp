// The checks of a device node on Linux: its name, that it is there, that the user
// may open it, who else holds it and how its line is set. Only reads.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/backend.hpp"
#include "device/fd_posix.hpp"
#include "doctor/doctor.hpp"
#include "doctor/linux.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// The path with "." and ".." and doubled slashes taken out, as the link's folder reads it.
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string LinkText(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

// Where a name leads, its links followed one by one as the system would (a link's
// text read under the root, so that a test tree's links lead within it).
std::string Follow(const std::string& name, const Root& root, std::vector<std::string>& hops) {
  std::string p = name;
  if (p.empty() || p[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
  }
  p = Normal(p);
  for (int i = 0; i < 40; ++i) {
    const std::string text = LinkText(root(p));
    if (text.empty()) break;
    p = Normal(text[0] == '/' ? text : Folder(p) + "/" + text);
    hops.push_back(p);
  }
  return p;
}

// "process 12 (sleep)", its name read under the root.
std::string ProcessText(const std::string& pid, const Root& root) {
  const std::string comm = FirstLine(root("/proc/" + pid + "/comm"));
  return comm.empty() ? Fmt(_("process %s"), {pid}) : Fmt(_("process %s (%s)"), {pid, comm});
}

// The lasting link under /dev/serial/by-id that leads to the node, empty when none does.
std::string ByIdLink(const std::string& node, const Root& root) {
  const std::string folder = "/dev/serial/by-id";
  std::string found;
  if (DIR* d = ::opendir(root(folder).c_str())) {
    while (const dirent* m = ::readdir(d)) {
      if (m->d_name[0] == '.') continue;
      const std::string link = folder + "/" + m->d_name;
      const std::string text = LinkText(root(link));
      if (!text.empty() && Normal(text[0] == '/' ? text : folder + "/" + text) == node) found = link;
    }
    ::closedir(d);
  }
  return found;
}

// The USB adapters and printer interfaces under sysfs that could have given the
// missing node, each with what stands in its way (no driver, a driver that made
// nothing) or the name it has now.
void UsbBehind(const std::string& path, const Root& root, Examination& e) {
  const std::string base = Base(path);
  const bool printer = StartsWith(path, "/dev/usb/");
  // A lasting name that is gone: usb-MAKER_MODEL_SERIAL-if00-port0, its serial number to find again.
  const bool byId = StartsWith(path, "/dev/serial/by-id/");
  if (!printer && !byId && !StartsWith(base, "ttyUSB") && !StartsWith(base, "ttyACM")) return;
  const std::string bus = root("/sys/bus/usb/devices");
  DIR* dir = ::opendir(bus.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string intf = entry->d_name;
    const std::size_t colon = intf.find(':');
    if (colon == std::string::npos) continue;
    const std::string at = bus + "/" + intf, device = bus + "/" + intf.substr(0, colon);
    const std::string cls = FirstLine(at + "/bInterfaceClass");
    if (printer ? cls != "07" : cls != "ff" && cls != "02") continue;
    const std::string vendor = FirstLine(device + "/idVendor"), product = FirstLine(device + "/idProduct");
    const std::string serial = FirstLine(device + "/serial");
    std::string who = vendor + ":" + product;
    if (!serial.empty() && !printer) who += " " + serial;
    if (const std::string words = FirstLine(device + "/product"); !words.empty()) who = words + " (" + who + ")";
    // What the driver made of it: a tty, or a printer's lp node.
    std::string made;
    for (const char* sub : {"", "/tty", "/usbmisc", "/usb"}) {
      if (DIR* d = ::opendir((at + sub).c_str())) {
        while (const dirent* m = ::readdir(d)) {
          const std::string n = m->d_name;
          if (StartsWith(n, printer ? "lp" : "tty") && n.size() > (printer ? 2u : 3u)) made = printer ? "/dev/usb/" + n : "/dev/" + n;
        }
        ::closedir(d);
      }
    }
    const std::string driver = Base(LinkText(at + "/driver"));
    const std::string evidence = "/sys/bus/usb/devices/" + intf + "/driver: " + (driver.empty() ? "-" : driver);
    if (!made.empty()) {
      // The name moved (ttyUSB0 came back as ttyUSB1): the lasting link names it whatever its number.
      const std::string link = printer ? std::string() : ByIdLink(made, root);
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

// What the mode bits let this user do; a finding with a cause when they forbid writing.
Finding AccessOf(const std::string& path, const struct stat& st) {
  NodeAccess a;
  a.path = path;
  a.mode = st.st_mode & 07777u;
  a.owner = st.st_uid;
  a.group = st.st_gid;
  a.uid = ::geteuid();
  const group* g = ::getgrgid(st.st_gid);
  a.groupName = g ? g->gr_name : std::to_string(st.st_gid);
  const passwd* p = ::getpwuid(a.uid);
  a.userName = p ? p->pw_name : std::to_string(a.uid);
  char modeText[11] = "?rwxrwxrwx";
  modeText[0] = S_ISCHR(st.st_mode) ? 'c' : S_ISREG(st.st_mode) ? '-' : '?';
  for (int i = 0; i < 9; ++i) {
    if (!(a.mode & (0400u >> i))) modeText[1 + i] = '-';
  }
  a.modeText = modeText;
  std::vector<gid_t> session(static_cast<std::size_t>(NGROUPS_MAX) + 1);
  const int n = ::getgroups(static_cast<int>(session.size()), session.data());
  for (int i = 0; i < n; ++i) a.sessionGroups.push_back(session[static_cast<std::size_t>(i)]);
  a.sessionGroups.push_back(::getegid());
  if (p) {
    int count = 64;
    std::vector<gid_t> account(static_cast<std::size_t>(count));
    if (::getgrouplist(p->pw_name, p->pw_gid, account.data(), &count) < 0) {
      account.resize(static_cast<std::size_t>(count));
      ::getgrouplist(p->pw_name, p->pw_gid, account.data(), &count);
    }
    for (int i = 0; i < count && i < static_cast<int>(account.size()); ++i) {
      a.accountGroups.push_back(account[static_cast<std::size_t>(i)]);
    }
  }
  return AccessFinding(a);
}

// tty_nr of /proc/PID/stat, encoded as the kernel does.
unsigned long long TtyNumber(dev_t device) {
  const unsigned long long high = major(device), low = minor(device);
  return (low & 0xffu) | (high << 8) | ((low & ~0xffULL) << 12);
}

// Other processes that have the device open, or as their controlling terminal.
void Processes(const std::string& path, const struct stat& node, const Root& root, Examination& e) {
  const std::string proc = root("/proc");
  DIR* dir = ::opendir(proc.c_str());
  if (!dir) return;
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string fds = proc + "/" + pid + "/fd";
    bool holds = false;
    if (DIR* d = ::opendir(fds.c_str())) {
      while (const dirent* fd = ::readdir(d)) {
        if (fd->d_name[0] == '.') continue;
        const std::string link = fds + "/" + fd->d_name;
        struct stat st {};
        if (LinkText(link) == path ||
            (S_ISCHR(node.st_mode) && ::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == node.st_rdev)) {
          holds = true;
          break;
        }
      }
      ::closedir(d);
    }
    const std::string who = ProcessText(pid, root);
    if (holds) {
      e.findings.push_back({Severity::Warning, Check::Holders,
                            Fmt(_("%s has %s open: what it reads or writes there mixes with qvset's bytes"), {who, path}),
                            "/proc/" + pid + "/fd", Fmt(_("close the port in that program, or end it: kill %s"), {pid})});
      continue;
    }
    if (!S_ISCHR(node.st_mode)) continue;
    const std::string stat = FirstLine(proc + "/" + pid + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    unsigned long long tty = 0;
    if (!(rest >> state >> ppid >> pgrp >> session >> tty) || tty != TtyNumber(node.st_rdev)) continue;
    const bool getty = who.find("getty") != std::string::npos;
    e.findings.push_back(
        {Severity::Warning, Check::Holders,
         Fmt(_("%s is the controlling terminal of %s: a login prompt or a console writes to it and reads from it"),
             {path, who}),
         "/proc/" + pid + "/stat: tty_nr " + std::to_string(tty),
         getty ? Fmt("sudo systemctl disable --now serial-getty@%s.service", {Base(path)})
               : Fmt(_("close the port in that program, or end it: kill %s"), {pid})});
  }
  ::closedir(dir);
}

// The UUCP lock files serial programs leave for the device (LCK..ttyUSB0), and the
// locks the kernel keeps on it (/proc/locks): qvset waits for either, then gives up.
void Locks(const std::string& path, const struct stat& node, const Root& root, Examination& e) {
  if (StartsWith(path, "/dev/")) {
    std::string name = path.substr(5);
    for (char& c : name) c = c == '/' ? '_' : c;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const char* folder : {"/run/lock", "/var/lock"}) {
      const std::string lock = std::string(folder) + "/LCK.." + name;
      struct stat st {};
      if (::stat(root(lock).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      bool again = false;
      for (const auto& s : seen) again = again || (s.first == st.st_dev && s.second == st.st_ino);
      if (again) continue;
      seen.emplace_back(st.st_dev, st.st_ino);
      std::ifstream in(root(lock), std::ios::binary);
      char text[32] = {};
      in.read(text, sizeof text - 1);
      long pid = 0;
      if (in.gcount() == 4 && (text[0] < ' ' || text[3] < ' ')) {
        int binary = 0;
        std::memcpy(&binary, text, 4);  // the old binary form
        pid = binary;
      } else {
        pid = std::strtol(text, nullptr, 10);
      }
      const std::string number = std::to_string(pid);
      struct stat alive {};
      if (pid > 0 && ::stat(root("/proc/" + number).c_str(), &alive) == 0) {
        e.findings.push_back({Severity::Problem, Check::Holders,
                              Fmt(_("%s holds the lock file of %s: qvset waits for it, then gives up"),
                                  {ProcessText(number, root), path}),
                              lock + ": " + number, Fmt(_("end that program, or wait for it: kill %s"), {number})});
      } else {
        e.findings.push_back({Severity::Warning, Check::Holders,
                              Fmt(_("the lock file of %s was left by process %s, which has ended"), {path, number}),
                              lock + ": " + number, "rm " + lock});
      }
    }
  }
  for (const HeldLock& lock : LocksOn(node.st_dev, node.st_ino, root("/proc/locks"))) {
    if (lock.pid == ::getpid()) continue;
    const std::string pid = std::to_string(lock.pid);
    e.findings.push_back({Severity::Problem, Check::Holders,
                          Fmt(_("%s holds a lock on %s: qvset waits for it, then gives up"), {ProcessText(pid, root), path}),
                          "/proc/locks: " + lock.line, Fmt(_("end that program, or wait for it: kill %s"), {pid})});
  }
}

// The USB interface and device behind a tty or a usbmisc node (rooted paths),
// from its class link: the interface is the nearest folder with bInterfaceClass.
struct UsbPort {
  std::string intf, device;
};
UsbPort UsbPortOf(const std::string& classLink, const Root& root) {
  UsbPort port;
  char* real = ::realpath(root(classLink).c_str(), nullptr);
  if (!real) return port;
  std::string p = real;
  std::free(real);
  for (int i = 0; i < 3 && p.size() > 1; ++i, p = Folder(p)) {
    struct stat st {};
    if (::stat((p + "/bInterfaceClass").c_str(), &st) == 0) {
      port.intf = p;
      port.device = Folder(p);
      break;
    }
  }
  return port;
}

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
      if (FirstLine(root("/proc/" + pid + "/comm")) == "ModemManager") {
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

LineAnswers AskLine(int fd) {
  LineAnswers a;
  a.haveLine = ::tcgetattr(fd, &a.line) == 0;
  a.haveModem = ::ioctl(fd, TIOCMGET, &a.modem) == 0;
  // A USB adapter opened just now may not have had its device's first status report:
  // a line found low where it matters is asked once more, a moment later.
  const tcflag_t flags = a.line.c_cflag;
  if (a.haveLine && a.haveModem &&
      (((flags & CRTSCTS) && !(a.modem & TIOCM_CTS)) || (!(flags & CLOCAL) && !(a.modem & TIOCM_CAR)))) {
    ::usleep(100000);
    a.haveModem = ::ioctl(fd, TIOCMGET, &a.modem) == 0;
  }
  if (::ioctl(fd, TIOCOUTQ, &a.queued) != 0 || a.queued < 0) a.queued = 0;
  return a;
}

// The line as it is set now, against what qvset keeps of it, and what its modem lines say.
void JudgeLine(const std::string& path, const LineAnswers& a, Examination& e) {
  if (!a.haveLine) return;
  const tcflag_t flags = a.line.c_cflag;
  const std::string modem = "TIOCMGET " + path + ": ";
  if (flags & CRTSCTS) {
    if (a.haveModem && !(a.modem & TIOCM_CTS)) {
      // qvset keeps the line's flow control: with CTS low not one byte goes out.
      e.findings.push_back({Severity::Problem, Check::Line,
                            _("hardware flow control is on and CTS is low: the printer (off, offline or busy), or a "
                              "cable without a CTS wire, holds every write until qvset gives up"),
                            Fmt("tcgetattr %s: crtscts; ", {path}) + modem + "cts off",
                            _("check that the cable carries RTS and CTS and that the printer is on and ready; or: "
                              "qvset send --flow none ...")});
    } else {
      e.findings.push_back({Severity::Warning, Check::Line,
                            _("hardware flow control is on: unless the cable carries RTS and CTS, writes stop until "
                              "qvset gives up"),
                            Fmt("tcgetattr %s: crtscts", {path}) + (a.haveModem ? "; " + modem + "cts on" : ""),
                            Fmt(_("qvset send --flow none ..., or: stty -F %s -crtscts"), {path})});
    }
  }
  // With the carrier present a program that waits for it does not wait.
  if (!(flags & CLOCAL) && !(a.haveModem && (a.modem & TIOCM_CAR))) {
    e.findings.push_back({Severity::Note, Check::Line,
                          _("the line waits for a carrier (CLOCAL is off): qvset sets CLOCAL when it opens it, "
                            "other programs writing there wait for a carrier a printer never raises"),
                          Fmt("tcgetattr %s: -clocal", {path}) + (a.haveModem ? "; " + modem + "dcd off" : ""),
                          Fmt("stty -F %s clocal", {path})});
  }
  if (a.queued > 0) {
    e.findings.push_back({Severity::Warning, Check::Line,
                          Fmt(_("%s bytes written earlier still wait to go out: the other side is not taking them "
                                "(off, offline, out of paper, or held by flow control)"),
                              {std::to_string(a.queued)}),
                          Fmt("TIOCOUTQ %s: %s", {path, std::to_string(a.queued)}),
                          Fmt(_("check that the printer is on and has paper; stty -F %s -a shows the flow control"),
                              {path})});
  }
}

void ModemManagerProbes(const std::string& path, const Root& root, Examination& e) {
  const std::string name = Base(path);
  if (!StartsWith(path, "/dev/") || !StartsWith(name, "tty")) return;
  const std::string sign = ModemManagerSign(root);
  if (sign.empty()) return;
  const UsbPort port = UsbPortOf("/sys/class/tty/" + name + "/device", root);
  const std::string majorMinor = FirstLine(root("/sys/class/tty/" + name + "/dev"));
  const std::vector<std::string> udev = UdevProperties(majorMinor, root);
  if (Set(udev, "ID_MM_DEVICE_IGNORE") || Set(udev, "ID_MM_PORT_IGNORE")) return;
  const std::string vendor = port.device.empty() ? "" : FirstLine(port.device + "/idVendor");
  const std::string product = port.device.empty() ? "" : FirstLine(port.device + "/idProduct");
  // The rules by which ModemManager 1.20 with its strict filter (Debian 12's) takes a tty to probe.
  std::string why;
  if (Set(udev, "ID_MM_DEVICE_PROCESS")) {
    // Its explicit allowlist: a udev rule asked for the device.
    why = "/run/udev/data/c" + majorMinor + ": ID_MM_DEVICE_PROCESS=1";
  } else if (!port.intf.empty() && StartsWith(name, "ttyACM") &&
             FirstLine(port.intf + "/bInterfaceClass") == "02" && FirstLine(port.intf + "/bInterfaceSubClass") == "02") {
    // A CDC ACM interface that says it takes AT commands: protocols 01 (V.250) to 06 (CDMA).
    const std::string protocol = FirstLine(port.intf + "/bInterfaceProtocol");
    if (protocol >= "01" && protocol <= "06" && protocol.size() == 2) {
      why = Base(port.intf) + "/bInterfaceProtocol: " + protocol;
    }
  }
  if (why.empty() && !port.device.empty()) {
    // A network interface on the same USB device: a modem's control port beside its data port.
    if (DIR* dir = ::opendir(port.device.c_str())) {
      const std::string prefix = Base(port.device) + ":";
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

void UsbPrinterHolders(const std::string& path, const Root& root, Examination& e) {
  if (!StartsWith(path, "/dev/usb/lp")) return;
  const UsbPort port = UsbPortOf("/sys/class/usbmisc/" + Base(path) + "/device", root);
  if (port.device.empty()) return;
  const std::string prefix = Base(port.device) + ":";
  DIR* dir = ::opendir(port.device.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string intf = entry->d_name;
    if (!StartsWith(intf, prefix) || intf == Base(port.intf)) continue;
    const std::string at = port.device + "/" + intf;
    if (FirstLine(at + "/bInterfaceClass") != "07") continue;
    const std::string driver = Base(LinkText(at + "/driver"));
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

void ExamineNode(const std::string& name, const Root& root, Examination& e) {
  std::vector<std::string> hops;
  const std::string followed = Follow(name, root, hops);
  const std::string path = hops.empty() ? name : followed;  // a name that is no link, as it was typed
  if (!hops.empty()) {
    std::string chain = name;
    for (const std::string& h : hops) chain += " -> " + h;
    e.findings.push_back({Severity::Note, Check::Name, Fmt(_("%s is a link to %s"), {name, path}), chain, {}});
  }
  struct stat st {};
  if (::stat(root(path).c_str(), &st) != 0) {
    const int error = errno;
    e.findings.push_back({Severity::Problem, Check::Exists, Fmt(_("there is no %s"), {path}),
                          Fmt("stat %s: %s", {path, std::strerror(error)}),
                          _("plug the device in and check its cable; qvset devices lists the devices present")});
    UsbBehind(path, root, e);
    return;
  }
  if (!S_ISCHR(st.st_mode)) {
    if (S_ISREG(st.st_mode) && StartsWith(path, "/dev/")) {
      e.findings.push_back({Severity::Problem, Check::Exists,
                            Fmt(_("%s is a plain file, not a device: a write made it while the device was missing, "
                                  "and what is written goes into it"),
                                {path}),
                            Fmt("stat %s: regular file, %s bytes", {path, std::to_string(st.st_size)}),
                            Fmt(_("sudo rm %s, then plug the device in again"), {path})});
    } else {
      e.findings.push_back({Severity::Note, Check::Exists,
                            Fmt(_("%s is not a device: there is no port to check"), {path}), "stat " + path, {}});
    }
    return;
  }
  if (Finding denied = AccessOf(path, st); !denied.cause.empty()) {
    e.findings.push_back(denied);
    return;
  }
  // Opened only to read its settings: without blocking, never as a terminal of ours.
  const int fd = ::open(root(path).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  if (fd < 0) {
    const std::string evidence = Fmt("open %s: %s", {path, std::strerror(error)});
    if (error == EBUSY) {
      e.findings.push_back({Severity::Problem, Check::Holders,
                            _("another program has it open exclusively (root can name it)"), evidence,
                            Fmt("sudo fuser -v %s", {path})});
    } else if (error == ENXIO || error == ENODEV || error == EIO) {
      e.findings.push_back({Severity::Problem, Check::Exists,
                            Fmt(_("%s is there, but no hardware answers behind it"), {path}), evidence,
                            _("qvset devices lists the devices present")});
      return;
    } else {
      e.findings.push_back({Severity::Problem, Check::Access,
                            Fmt(_("the system refuses to open %s though its mode allows it (an ACL, a snap or "
                                  "flatpak sandbox, or a security module)"),
                                {path}),
                            evidence, Fmt("getfacl %s", {path})});
      return;
    }
  }
  Processes(path, st, root, e);
  Locks(path, st, root, e);
  ModemManagerProbes(path, root, e);
  UsbPrinterHolders(path, root, e);
  if (fd >= 0) {
    if (::isatty(fd)) JudgeLine(path, AskLine(fd), e);
    ::close(fd);
  }
}

void ExamineUsbPrinter(const Root& root, Examination& e) {
  const std::vector<std::string> nodes = UsbPrinterDevicesUnder(root("/dev"));
  if (nodes.empty()) {
    e.findings.push_back({Severity::Problem, Check::Exists, _("no USB printer device (/dev/usb/lp*)"), "/dev/usb",
                          _("plug the printer in and switch it on; qvset devices lists the devices present")});
    UsbBehind("/dev/usb/lp0", root, e);
    return;
  }
  // The transport takes the one with the highest number; named as the system names it.
  const std::string node = root.Unrooted(nodes.back());
  if (nodes.size() > 1) {
    e.findings.push_back({Severity::Note, Check::Name,
                          Fmt(_("%s USB printers are present; -d usb takes %s, the last"),
                              {std::to_string(nodes.size()), node}),
                          node, _("name another with -d /dev/usb/lpN")});
  }
  ExamineNode(node, root, e);
}

}  // namespace qv::doctor
