// Which device links lead to someone's terminal: a virtual printer's pty link
// outlives the printer, and the pty it named may be handed to a person's session.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "device/target.hpp"
#include "i18n/i18n.hpp"

namespace qv {

#ifdef __linux__
namespace {

struct TerminalUser {
  long pid = 0;
  std::string command;
};

// A process whose controlling terminal is the device, its session leader first
// (the shell rather than what it runs); none when no session has it.
std::optional<TerminalUser> TerminalUserOf(dev_t device) {
  // tty_nr of /proc/PID/stat, encoded as the kernel does.
  const unsigned long long high = major(device), low = minor(device);
  const unsigned long long wanted = (low & 0xffu) | (high << 8) | ((low & ~0xffULL) << 12);
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<TerminalUser> found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;  // ended meanwhile
    // "pid (command) state ppid pgrp session tty_nr ...": the command may hold spaces and parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    unsigned long long tty = 0;
    if (!(rest >> state >> ppid >> pgrp >> session >> tty) || tty != wanted) continue;
    const bool leader = session == pid;
    if (!found || leader) found = TerminalUser{pid, stat.substr(open + 1, close - open - 1)};
    if (leader) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace
#endif

std::string TerminalLinkRefusal(const std::string& name) {
#ifdef __linux__
  // Only links: a device named as it is, the user meant.
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  // Unix98 pty slaves (/dev/pts/N) have the majors 136 to 143.
  if (major(st.st_rdev) < 136 || major(st.st_rdev) > 143) return {};
  const std::optional<TerminalUser> user = TerminalUserOf(st.st_rdev);
  if (!user) return {};
  char real[PATH_MAX];
  const std::string pty = ::realpath(name.c_str(), real) ? real : name;
  return Fmt(_("'%s' leads to %s, a terminal in use (process %s, %s), not a virtual printer; the virtual printer "
               "that made the link has ended: remove the link"),
             {name, pty, std::to_string(user->pid), user->command});
#else
  (void)name;
  return {};
#endif
}

}  // namespace qv
