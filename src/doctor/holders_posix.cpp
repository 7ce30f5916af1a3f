// Who else holds a node: processes that have it open or as their terminal, the
// lock files serial programs leave, and the kernel's locks on it.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "device/fd_posix.hpp"
#include "device/present.hpp"
#include "doctor/linux.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// tty_nr of /proc/PID/stat, encoded as the kernel does.
unsigned long long TtyNumber(dev_t device) {
  // The low 8 bits of minor go to bits 0-7, major from bit 8, and the rest of minor from bit 20.
  // For major 4 and minor 64 this is 64 | 1024 | 0 = 1088.
  const unsigned long long high = major(device), low = minor(device);
  return (low & 0xffu) | (high << 8) | ((low & ~0xffULL) << 12);
}

}  // namespace

// Other processes that have the device open, or as their controlling terminal.
void Processes(const std::string& path, const struct stat& node, const Root& root, Examination& e) {
  // /proc is read under the root, so tests can supply their own processes.
  const std::string proc = root("/proc");
  DIR* dir = ::opendir(proc.c_str());
  if (!dir) return;
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string pid = entry->d_name;
    // Only numeric entries are processes, and qvset's own process is skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string fds = proc + "/" + pid + "/fd";
    bool holds = false;
    if (DIR* d = ::opendir(fds.c_str())) {
      while (const dirent* fd = ::readdir(d)) {
        if (fd->d_name[0] == '.') continue;
        const std::string link = fds + "/" + fd->d_name;
        struct stat st {};
        // A match is the link's text equal to path, or, for a character device, a file with the
        // same device number under another name.
        if (LinkText(link) == path ||
            (S_ISCHR(node.st_mode) && ::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == node.st_rdev)) {
          holds = true;
          break;
        }
      }
      ::closedir(d);
    }
    // The name is looked up before it is known whether the process holds the node, because both
    // findings use it.
    const std::string who = ProcessNamed(std::strtol(pid.c_str(), nullptr, 10), proc);
    if (holds) {
      e.findings.push_back({Severity::Warning, Check::Holders,
                            Fmt(_("%s has %s open: what it reads or writes there mixes with qvset's bytes"), {who, path}),
                            "/proc/" + pid + "/fd", Fmt(_("close the port in that program, or end it: kill %s"), {pid})});
      // A process that has the node open gets this one finding, and its terminal is not checked.
      continue;
    }
    if (!S_ISCHR(node.st_mode)) continue;
    const std::string stat = AttributeText(proc + "/" + pid + "/stat");
    // The process name in parentheses may hold spaces or ')', so the fields are parsed after the
    // last ')': state, ppid, pgrp, session, tty_nr.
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
         getty ? Fmt("sudo systemctl disable --now serial-getty@%s.service", {BaseName(path)})
               : Fmt(_("close the port in that program, or end it: kill %s"), {pid})});
  }
  ::closedir(dir);
}

void Locks(const std::string& path, const struct stat& node, const Root& root, Examination& e) {
  // Lock files are looked for only under /dev, with the name's slashes turned into underscores:
  // /dev/serial/by-id/x gives LCK..serial_by-id_x.
  if (StartsWith(path, "/dev/")) {
    std::string name = path.substr(5);
    for (char& c : name) c = c == '/' ? '_' : c;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const char* folder : {"/run/lock", "/var/lock"}) {
      const std::string lock = std::string(folder) + "/LCK.." + name;
      struct stat st {};
      if (::stat(root(lock).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // The same file reached from both folders (same device and inode) is reported once.
      bool again = false;
      for (const auto& s : seen) again = again || (s.first == st.st_dev && s.second == st.st_ino);
      if (again) continue;
      seen.emplace_back(st.st_dev, st.st_ino);
      std::ifstream in(root(lock), std::ios::binary);
      char text[32] = {};
      in.read(text, sizeof text - 1);
      long pid = 0;
      // Exactly 4 bytes with a control character at either end are read as a binary integer in
      // host order. Anything else is read as decimal text, such as "      1234\n".
      if (in.gcount() == 4 && (text[0] < ' ' || text[3] < ' ')) {
        int binary = 0;
        std::memcpy(&binary, text, 4);  // the old binary form
        pid = binary;
      } else {
        pid = std::strtol(text, nullptr, 10);
      }
      const std::string number = std::to_string(pid);
      struct stat alive {};
      // The holder is taken as alive when /proc/PID exists under the root. A pid of 0 or an
      // unreadable one counts as ended.
      if (pid > 0 && ::stat(root("/proc/" + number).c_str(), &alive) == 0) {
        e.findings.push_back({Severity::Problem, Check::Holders,
                              Fmt(_("%s holds the lock file of %s: qvset waits for it, then gives up"),
                                  {ProcessNamed(pid, root("/proc")), path}),
                              lock + ": " + number, Fmt(_("end that program, or wait for it: kill %s"), {number})});
      } else {
        e.findings.push_back({Severity::Warning, Check::Holders,
                              Fmt(_("the lock file of %s was left by process %s, which has ended"), {path, number}),
                              lock + ": " + number, "rm " + lock});
      }
    }
  }
  // Kernel locks come from /proc/locks, matched by the node's device and inode. qvset's own locks
  // are skipped.
  for (const HeldLock& lock : LocksOn(node.st_dev, node.st_ino, root("/proc/locks"))) {
    if (lock.pid == ::getpid()) continue;
    const std::string pid = std::to_string(lock.pid);
    e.findings.push_back({Severity::Problem, Check::Holders,
                          Fmt(_("%s holds a lock on %s: qvset waits for it, then gives up"), {ProcessNamed(lock.pid, root("/proc")), path}),
                          "/proc/locks: " + lock.line, Fmt(_("end that program, or wait for it: kill %s"), {pid})});
  }
}

}  // namespace qv::doctor
