// The journal's files on Linux: in the user's state folder, trusted only when
// nobody else could have written them. Its files keep the link rule of file:
// devices, and only regular files are read or written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "device/fd_posix.hpp"
#include "jobs/journal.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

std::string DefaultJournalPath() {
  // Run as root (effective uid 0), the journal is the system's one, whatever the environment says.
  if (::geteuid() == 0) return "/var/lib/qvset/journal.sqlite";
  const std::string state = EnvironmentText("XDG_STATE_HOME");
  if (!state.empty() && state[0] == '/') return state + "/qvset/journal.sqlite";  // a relative one is to be ignored
  const std::string home = EnvironmentText("HOME");
  // With neither an absolute XDG_STATE_HOME nor HOME, the empty path is returned and there is no
  // default.
  if (home.empty()) return {};
  return home + "/.local/state/qvset/journal.sqlite";
}

namespace journal_file {

namespace {

std::string Failed(const char* what, const std::string& path) {
  // Reads errno, so it must be called before any other call can change it; what is looked up in
  // the catalogue here, having been marked with N_ where it is written.
  return Fmt(_(what), {Escaped(path), std::strerror(errno)});
}

std::string NotRegular(const std::string& path) {
  return Fmt(_("the journal's file '%s' is not a regular file"), {Escaped(path)});
}

// Another qvset holds the lock only while it takes in an older journal.
constexpr auto kLockWait = std::chrono::seconds(10);

// A file's permission bits as people write them: "0777".
std::string ModeText(mode_t mode) {
  char text[8];
  // Only the permission, set-id and sticky bits are kept, so a folder's mode 040755 prints as
  // "0755"; four octal digits and the NUL fit the 8 bytes.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// path opened without blocking and without following a link the devices' rule
// refuses, as long as it is a regular file; -1 with why otherwise (errno
// ENOENT when it does not exist).
int OpenFile(const std::string& path, int flags, std::string& why) {
  bool link = false;
  // UnsafeLink gives a non-empty reason for a link the devices' rule refuses, and sets link when
  // the path is a link it accepts; only then may open follow it.
  if (const std::string unsafe = UnsafeLink(path, link); !unsafe.empty()) {
    why = Fmt(_("cannot open '%s': %s"), {Escaped(path), unsafe});
    // Any errno but ENOENT makes Read report a failure instead of treating the journal as absent.
    errno = ELOOP;
    return -1;
  }
  int fd;
  do {
    // O_NONBLOCK keeps a FIFO at the path from holding up the open; EINTR retries, and 0600
    // applies only when O_CREAT makes the file.
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW), 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = Failed(N_("cannot open '%s': %s"), path);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = NotRegular(path);
    ::close(fd);
    // Set after close, so that close cannot leave its own errno in its place.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

Kind KindOf(const std::string& path, std::string& why) {
  struct stat st {}, null {};
  // A missing file, or a path through something that is not a folder, is Missing; any other stat
  // failure is answered as Regular with why left as it was.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Regular;
  if (S_ISREG(st.st_mode)) return Kind::Regular;
  // /dev/null is known by its device number, not its name, so any other path to the same character
  // device also counts as Null.
  if (S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev) {
    return Kind::Null;
  }
  why = Fmt(_("the journal '%s' is not a regular file"), {Escaped(path)});
  return Kind::Other;
}

bool Where(const std::string& path, std::string& where, std::string& why) {
  bool link = false;
  why = UnsafeLink(path, link);
  if (!why.empty()) return false;
  where = path;
  if (link) {
    // A link UnsafeLink accepts is reported by its resolved path; if realpath fails, where keeps
    // the path as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      where = real;
      std::free(real);
    }
  }
  return true;
}

bool Locked(const std::string& lockPath, const std::function<bool(std::string&)>& work, std::string& why) {
  // The lock file is made when missing, through the same checks as the journal, and work runs only
  // once LockForJob holds it, with a deadline ten seconds from now.
  const int fd = OpenFile(lockPath, O_RDWR | O_CREAT, why);
  if (fd < 0) return false;
  if (!LockForJob(fd, lockPath, Clock::now() + kLockWait, why)) {
    ::close(fd);
    return false;
  }
  // work is given the caller's why, so whatever reason it sets comes back unchanged.
  const bool done = work(why);
  ::close(fd);  // and the lock with it
  return done;
}

bool MakeFolders(const std::string& folder, std::string& why) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    // Each prefix ending just before a '/', then the whole folder, is made in turn: "/a/b" makes
    // "/a" then "/a/b"; starting at 1 skips the empty prefix before the leading '/'.
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    // Only folders made here get 0700; an existing one keeps its mode.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = Failed(N_("cannot make the folder '%s': %s"), part);
      return false;
    }
  }
  return true;
}

bool Trusted(const std::string& path, std::string& why) {
  const uid_t me = ::geteuid();
  struct stat folder {}, file {};
  const std::string dir = Folder(path);
  if (::stat(dir.c_str(), &folder) == 0) {
    // The folder must be the user's or root's; a group- or world-writable one passes only with the
    // sticky bit, which stops others removing or renaming the user's files in it.
    if (folder.st_uid != me && folder.st_uid != 0) {
      why = Fmt(_("the journal's folder '%s' belongs to %s, not to you: it is not trusted"),
                {Escaped(dir), UserName(folder.st_uid)});
      return false;
    }
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) && !(folder.st_mode & S_ISVTX)) {
      why = Fmt(_("others may write the journal's folder '%s' (mode %s): it is not trusted"),
                {Escaped(dir), ModeText(folder.st_mode)});
      return false;
    }
  }
  if (::stat(path.c_str(), &file) == 0) {
    // Unlike the folder, a journal owned by root is refused unless the user is root; a folder or
    // file that does not exist passes these checks.
    if (file.st_uid != me) {
      why = Fmt(_("the journal '%s' belongs to %s, not to you: it is not trusted"),
                {Escaped(path), UserName(file.st_uid)});
      return false;
    }
    if (file.st_mode & (S_IWGRP | S_IWOTH)) {
      why = Fmt(_("others may write the journal '%s' (mode %s): it is not trusted"),
                {Escaped(path), ModeText(file.st_mode)});
      return false;
    }
  }
  return true;
}

bool Writable(const std::string& path) {
  // AT_EACCESS checks with the effective ids; the folder needs write and search, as making,
  // renaming or removing an entry in it requires.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
         ::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool Make(const std::string& path, std::string& why) {
  // Creates the file with 0600 when missing; an existing regular file is only opened and closed.
  const int fd = OpenFile(path, O_RDWR | O_CREAT, why);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool Remove(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so only a regular file at the path itself is unlinked; a missing
  // path, a link or anything else gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0;
}

bool Rename(const std::string& from, const std::string& to, std::string& why) {
  struct stat st {};
  // The source must be a regular file itself, not a link to one.
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = NotRegular(from);
    return false;
  }
  // The target may be missing, a regular file or a link; rename replaces a link itself, never what
  // it points to.
  if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    why = NotRegular(to);
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  why = Failed(N_("cannot rename '%s': %s"), from);
  return false;
}

bool Read(const std::string& path, const std::function<bool(const char*, std::size_t)>& take, std::string& why) {
  const int fd = OpenFile(path, O_RDONLY, why);
  if (fd < 0) {
    // A missing journal reads as empty: true, nothing handed to take, and why cleared of the
    // open's message.
    if (errno != ENOENT) return false;
    why.clear();
    return true;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Failed(N_("cannot read '%s': %s"), path);
      ::close(fd);
      return false;
    }
    // take returning false ends the read early, and that still counts as success.
    if (n == 0 || !take(buffer, static_cast<std::size_t>(n))) break;
  }
  ::close(fd);
  return true;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  // UTC in the ISO 8601 form with a trailing Z; its 20 characters fit the buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace journal_file

}  // namespace qv::jobs
