// The checks of a device node on Linux: its name, that it is there, that the user
// may open it; then who else holds it (holders_posix.cpp, usb_device_posix.cpp,
// modem_manager_posix.cpp) and how its line is set (line_posix.cpp). Only reads.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/backend.hpp"
#include "doctor/doctor.hpp"
#include "doctor/linux.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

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
    p = Normal(text[0] == '/' ? text : DirName(p) + "/" + text);
    hops.push_back(p);
  }
  return p;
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

}  // namespace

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
