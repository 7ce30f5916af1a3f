// Bounded writes and opens shared by the posix transports.
#include "device/fd_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"

namespace qv {

// The channel owns fd_: destroying it closes the descriptor, so the DeviceId that Id() returns is
// valid only while the channel lives.
FdChannel::~FdChannel() { ::close(fd_); }

long FdChannel::Put(const std::uint8_t* bytes, std::size_t size) {
  // A reader that has gone (a FIFO's) is a failed write, not a signal that ends the process.
  sigset_t pipe, old;
  // SIGPIPE is blocked on this thread alone, and the previous mask is kept in old so that it can
  // be restored exactly.
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const long n = ::write(fd_, bytes, size);
  const int error = errno;
  // A write to a pipe without a reader raises SIGPIPE as well as failing with EPIPE. If the caller
  // had not blocked it already, the pending signal is taken here with a zero wait so that
  // restoring the mask does not deliver it. A signal that was already blocked is left to the
  // caller.
  if (n < 0 && error == EPIPE && !sigismember(&old, SIGPIPE)) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The mask calls may change errno, and Write decides what to do from errno after Put returns.
  errno = error;
  return n;
}

// The loop writes until all size bytes are taken. For example, with 10 bytes, a Put of 4, then
// EAGAIN, a poll, then a Put of 6, it returns ok with 10 written. Every failure reports the bytes
// written so far.
WriteResult FdChannel::Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) {
  std::size_t written = 0;
  bool waited = false;
  while (written < size) {
    const long n = Put(bytes + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      waited = false;
      continue;
    }
    // EAGAIN is the only error that falls through to the deadline check and the wait below.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return {false, written, _("the reader has gone")};
    if (n < 0 && errno != EAGAIN) return {false, written, std::strerror(errno)};
    if (n == 0) return {false, written, _("the device took nothing")};
    // The time left is counted in whole milliseconds, so a deadline less than 1 ms away counts as
    // already passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {false, written, kTimedOut};
    // Some drivers report writable without being so: do not spin on them.
    if (waited) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
    // Each poll lasts at most one second, so the deadline is checked again. With 3500 ms left, it
    // polls for 1000 ms. Its result is ignored: the next Put decides.
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    // The flag marks two waits in a row with no progress between them, which turns on the 5 ms
    // pause above.
    waited = true;
  }
  return {true, written, {}};
}

// Anything but a FIFO, or a descriptor fstat cannot read, counts as delivered: it returns a
// default Delivery with ok true.
Delivery FdChannel::Finish(Clock::time_point deadline) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) return {};
  // What sits in a pipe is not read yet: the reader has the bytes once it took them all.
  for (;;) {
    int left = 0;
    // FIONREAD gives the bytes still unread in the pipe. Zero, or a failed ioctl, ends the wait as
    // delivered.
    if (::ioctl(fd_, FIONREAD, &left) != 0 || left <= 0) return {};
    // poll reports POLLERR even with no events asked for; on a pipe's writing end it means the
    // reader has closed.
    pollfd p{fd_, 0, 0};
    ::poll(&p, 1, 0);
    // The bytes still in the pipe are reported as the unsure count.
    if (p.revents & POLLERR) return {false, _("the reader has gone"), static_cast<std::size_t>(left)};
    if (Clock::now() >= deadline) {
      return {false, _("the reader did not take every byte in time"), static_cast<std::size_t>(left)};
    }
    // The pipe is checked again every 2 ms until the deadline. A false return from SleepUntil is
    // reported as a stop on request.
    if (!SleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(2)))) {
      return {false, _("stopped on request before the reader took every byte"), static_cast<std::size_t>(left)};
    }
  }
}

// open(2) is retried while a signal interrupts it. The 0666 mode matters only when flags create
// the file.
int OpenDescriptor(const std::string& path, int flags, std::string& why, const char* group) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  const int error = errno;
  why = Fmt(_("cannot open '%s': %s"), {path, std::strerror(error)});
  // A non-blocking write-only open of a FIFO with no reader fails with ENXIO. The stat tells that
  // case apart from a device that is absent.
  if (error == ENXIO && (flags & O_NONBLOCK)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) why = Fmt(_("cannot open '%s': no reader on the FIFO"), {path});
  }
  // The group hint is added only when the caller names a group.
  if ((error == EACCES || error == EPERM) && group) {
    why = Fmt(_("%s (the group '%s' may write it: sudo usermod -aG %s $USER, then log in again)"), {why, group, group});
  }
  // errno is set back because stat and the text building may overwrite it.
  errno = error;
  return -1;
}

// An exclusive flock is tried without blocking, again and again until the deadline. A lock taken
// this way lasts as long as the descriptor stays open.
bool LockForJob(int fd, const std::string& name, Clock::time_point deadline, std::string& why) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;  // no locks where it lives: nothing to wait for
    if (Clock::now() >= deadline) break;
    // Between tries, the loop pauses through WaitForStop and then checks StopSignal, so a stop
    // request ends the wait early.
    WaitForStop(20);
    if (StopSignal()) {
      why = Fmt(_("stopped on request while waiting for '%s'"), {name});
      return false;
    }
  }
  // The reason names the holder, when /proc/locks shows one, and how long the wait lasted.
  why = InUseText(name, LockHolder(fd), Clock::now() - start);
  return false;
}

// The key has the layout of /proc/locks: major and minor in hex, at least two digits each, then
// the inode in decimal. Device 8:1 with inode 5678 gives "08:01:5678".
std::vector<HeldLock> LocksOn(dev_t device, ino_t inode, const std::string& locks) {
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  std::ifstream list(locks);
  std::vector<HeldLock> held;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string id, kind, advisory, mode, pid, where;
    words >> id >> kind;
    if (kind == "->") continue;
    words >> advisory >> mode >> pid >> where;
    // Lines for other files, lines without a pid, and lines whose pid starts with '-' are skipped.
    if (where != want || pid.empty() || pid[0] == '-') continue;
    held.push_back({std::atol(pid.c_str()), line});
  }
  return held;
}

std::string LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  const std::vector<HeldLock> held = LocksOn(st.st_dev, st.st_ino);
  // Only the first holder the list shows is named; the result is empty when fstat fails or no lock
  // is listed.
  return held.empty() ? std::string() : ProcessNamed(held.front().pid);
}

std::string UserName(uid_t uid) {
  if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

// The name comes from the first line of the comm file; when the file is missing or empty, only the
// pid is given.
std::string ProcessNamed(long pid, const std::string& proc) {
  std::ifstream comm(proc + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? Fmt(_("process %s"), {std::to_string(pid)})
                      : Fmt(_("process %s (%s)"), {std::to_string(pid), name});
}

// An existing path is keyed by device and inode, so two names for one file give one key.
bool IdentifyPath(const std::string& path, std::vector<std::string>& keys, std::string& why) {
  struct stat st {};
  const auto key = [](const struct stat& s) {
    return std::to_string(static_cast<unsigned long long>(s.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(s.st_ino));
  };
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISBLK(st.st_mode)) {
      why = Fmt(_("'%s' is a block device, not a printer: only a file, a FIFO or a character device is written"),
                {path});
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      why = Fmt(_("'%s' is a directory, not a file"), {path});
      return false;
    }
    keys.push_back("inode " + key(st));
    return true;
  }
  // Not there yet: a file to be made, known by its directory and its name.
  const std::size_t slash = path.find_last_of('/');
  // "x" gives ".", "/x" gives "/", and "/tmp/x" gives "/tmp".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // An empty base (the path ends in '/'), ".", "..", or a directory stat cannot read falls back to
  // the path as written.
  if (!base.empty() && base != "." && base != ".." && ::stat(dir.c_str(), &st) == 0) {
    keys.push_back("in " + key(st) + "/" + base);
  } else {
    keys.push_back("path " + path);
  }
  return true;
}

void ResolvePath(const std::string& path, std::vector<std::string>& keys) {
  struct statx st {};
  // The resolve key is added only when statx succeeds; on failure nothing is added.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME, &st) != 0) return;
  if (S_ISCHR(st.stx_mode)) {
    keys.push_back("char " + std::to_string(st.stx_rdev_major) + ":" + std::to_string(st.stx_rdev_minor));
    return;
  }
  if (!S_ISREG(st.stx_mode)) return;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return;
  const std::string canonical = real;
  std::free(real);
  // The inode alone is given to the next file made at once; with the birth
  // time it is this file. Where the file system keeps no birth time, the last
  // change of the file's inode: taken as the job that wrote it ended, it stays
  // until someone else changes the file.
  const statx_timestamp& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
  // A "c" before the seconds marks a key built from the change time, so it never equals one built
  // from a birth time.
  char self[96];
  std::snprintf(self, sizeof self, "%u:%u:%llu:%s%lld.%09u", st.stx_dev_major, st.stx_dev_minor,
                static_cast<unsigned long long>(st.stx_ino), (st.stx_mask & STATX_BTIME) ? "" : "c",
                static_cast<long long>(born.tv_sec), born.tv_nsec);
  keys.push_back("file " + canonical + " " + self);
}

bool IdentifyByName(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyPath(r.name, keys, why);
}

void ResolveByName(const DeviceRequest& r, std::vector<std::string>& keys) { ResolvePath(r.name, keys); }

// The path is walked one part at a time with lstat, and at always holds the prefix resolved so
// far.
std::string UnsafeLink(const std::string& path, bool& lastIsLink) {
  lastIsLink = false;
  std::string at = StartsWith(path, "/") ? "" : ".";  // what is walked so far, free of links
  std::size_t from = 0;
  // The loop runs while from <= size so the last part is also checked; empty parts and "." are
  // skipped.
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string part = path.substr(from, to - from);
    from = to + 1;
    if (part.empty() || part == ".") continue;
    const std::string dir = at.empty() ? "/" : at;
    const std::string next = at + "/" + part;
    struct stat link {}, parent {};
    if (::lstat(next.c_str(), &link) != 0) return {};  // the open tells what is missing
    lastIsLink = S_ISLNK(link.st_mode);
    if (!lastIsLink) {
      at = next;
      continue;
    }
    if (::stat(dir.c_str(), &parent) == 0 && (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH) &&
        link.st_uid != ::geteuid() && link.st_uid != parent.st_uid) {
      return Fmt(_("'%s' is a symbolic link in %s that another user owns; not followed"), {next, dir});
    }
    // A link that is allowed is replaced by its target. A target of "/" becomes empty so that the
    // next join gives "/part".
    char* real = ::realpath(next.c_str(), nullptr);
    if (!real) return {};
    at = std::strcmp(real, "/") == 0 ? "" : real;
    std::free(real);
  }
  return {};
}

// O_APPEND is set only on regular files; descriptors fstat cannot read keep their flags.
void AppendIfFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
}

}  // namespace qv
