// The serial transport's line on posix (serial_portable.cpp describes it): a
// terminal in raw mode with the settings' line.
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "device/fd_posix.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"
#include "transports/serial.hpp"

namespace qv {

namespace {

struct SpeedCode {
  std::uint32_t baud;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {921600, B921600},
#endif
};

// Linux keeps a pty at 8 bits without parity whatever it is asked, and the C
// library reports that as EINVAL; a pty carries the bytes all the same.
bool IsPty(int fd) {
#ifdef __linux__
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;  // the Unix98 pty slaves
#else
  (void)fd;
  return false;
#endif
}

constexpr tcflag_t kSoftwareFlow = IXON | IXOFF | IXANY;

// The line's flow control as asked; Keep leaves what the line had, so that a
// printer's XOFF still holds the writes where the port was set up to obey it.
void SetFlow(termios& t, const termios& before, FlowControl flow) {
  t.c_iflag &= ~kSoftwareFlow;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  switch (flow) {
    case FlowControl::Keep:
      t.c_iflag |= before.c_iflag & kSoftwareFlow;
      t.c_cflag |= before.c_cflag & CRTSCTS;
      break;
    case FlowControl::None: break;
    case FlowControl::XonXoff:
      t.c_iflag |= IXON | IXOFF;
      t.c_cc[VSTART] = 0x11;
      t.c_cc[VSTOP] = 0x13;
      break;
    case FlowControl::RtsCts: t.c_cflag |= CRTSCTS; break;
  }
}

// Raw mode with the settings' line and flow control; an empty text when done.
std::string SetUpLine(int fd, const PortSettings& s) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return errno == ENOTTY ? _("not a serial line") : std::strerror(errno);
  const termios before = t;
  cfmakeraw(&t);
  const SerialLine line = SerialLineFor(s);

  const SpeedCode* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                        [&](const SpeedCode& c) { return c.baud == line.baudRate; });
  if (speed == std::end(kSpeeds)) return Fmt(_("unsupported speed %s"), {std::to_string(line.baudRate)});
  tcflag_t size = 0;
  switch (line.byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return Fmt(_("unsupported data bits %s"), {std::to_string(line.byteSize)});
  }
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= size | CLOCAL | CREAD;
  switch (line.parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark: the stuck bit is 1
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: return Fmt(_("unsupported parity %s"), {std::string(1, ParityLetter(line.parity))});
  }
#ifdef CMSPAR
  if (line.parity < 3) t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  if (line.stopBits != 0) t.c_cflag |= CSTOPB;
  SetFlow(t, before, s.flow);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed->code);
  cfsetospeed(&t, speed->code);
  if (tcsetattr(fd, TCSANOW, &t) != 0 && !(errno == EINVAL && IsPty(fd))) return std::strerror(errno);
  return {};
}

// The folders where the system keeps serial lines' lock files; QV_TEST_LOCK_DIR
// stands for them in tests, which must never touch the system's.
std::vector<std::string> LockFolders() {
  if (const char* test = std::getenv("QV_TEST_LOCK_DIR"); test && *test) return {test};
  return {"/run/lock", "/var/lock"};
}

// "user lp", or the number when the system names no user.
std::string UserNamed(uid_t uid) { return Fmt(_("user %s"), {UserName(uid)}); }

// The lock file that serial tools take for a line under /dev, where the system
// keeps them (/run/lock/LCK..ttyS0, holding the owner's process number): a
// terminal program or another qvset on the line waits for it, and we for them.
// Anyone who may write the folder may plant anything there: a lock file is
// read without blocking and without following a link, and only a regular file
// is believed.
class UucpLock {
 public:
  UucpLock() = default;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  ~UucpLock() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // True once taken, or when there is no lock to take (no such folder, or one we
  // may not write); false with why when the deadline (or a stop) comes first,
  // or when the lock file is no lock file.
  bool Take(const std::string& device, Clock::time_point deadline, std::string& why) {
    char* real = ::realpath(device.c_str(), nullptr);
    if (!real) return true;
    std::string name = real;
    std::free(real);
    if (!StartsWith(name, "/dev/")) return true;
    name = name.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    std::string path;
    for (const std::string& dir : LockFolders()) {
      struct stat st {};
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK) == 0) {
        path = dir + "/LCK.." + name;
        break;
      }
    }
    if (path.empty()) return true;
    const Clock::time_point start = Clock::now();
    for (;;) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        char pid[16];
        const int n = std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
        const bool written = ::write(fd, pid, static_cast<std::size_t>(n)) == n;
        ::close(fd);
        if (!written) {
          ::unlink(path.c_str());
          return true;
        }
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return true;
      const Holder holder = HolderOf(path);
      if (holder.gone) continue;
      if (holder.kind) {
        why = Fmt(_("the lock file %s of '%s' is %s, not a lock file; it is not trusted: remove it"),
                  {path, device, _(holder.kind)});
        return false;
      }
      std::string stale;  // why a lock file of a process that has gone is still there
      if (holder.pid > 0 && ::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
        stale = std::strerror(errno);
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline || !SleepUntil(std::min(deadline, now + std::chrono::milliseconds(20)))) {
        why = !stale.empty()
                  ? Fmt(_("'%s' is locked by %s, left by process %s, which has gone; the lock file belongs to %s "
                          "and cannot be removed: %s (waited %s)"),
                        {device, path, std::to_string(holder.pid), UserNamed(holder.owner), stale,
                         SecondsText(Clock::now() - start)})
                  : Fmt(_("'%s' is in use by %s (lock file %s; waited %s)"),
                        {device, holder.pid > 0 ? ProcessNamed(holder.pid) : _("another program"), path,
                         SecondsText(Clock::now() - start)});
        return false;
      }
    }
  }

 private:
  struct Holder {
    long pid = 0;
    uid_t owner = 0;
    const char* kind = nullptr;  // N_ text: what the lock file is when it is no regular file
    bool gone = false;           // removed meanwhile
  };

  // The process number in a lock file (ten characters of text, or the old
  // binary form) and whose the file is.
  static Holder HolderOf(const std::string& path) {
    Holder h;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
      if (errno == ENOENT) {
        h.gone = true;
      } else if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        h.kind = N_("a symbolic link");
      }
      return h;  // unreadable: held by someone we cannot name
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      h.kind = S_ISFIFO(st.st_mode)  ? N_("a FIFO")
               : S_ISDIR(st.st_mode) ? N_("a folder")
               : S_ISSOCK(st.st_mode) ? N_("a socket")
                                      : N_("a device");
      ::close(fd);
      return h;
    }
    h.owner = st.st_uid;
    char text[32] = {};
    const long n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == 4 && !std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != ' ') {
      std::int32_t binary = 0;
      std::memcpy(&binary, text, 4);
      h.pid = binary;
    } else if (n > 0) {
      h.pid = std::strtol(text, nullptr, 10);
    }
    return h;
  }

  std::string path_;
};

class SerialChannel : public FdChannel {
 public:
  using FdChannel::FdChannel;
  ~SerialChannel() override {
    // A pty keeps its exclusive mark while the other side is open: give it back.
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
  }

  // A terminal's close waits for its output to drain: bound that wait; what is
  // left at the deadline is dropped, and the job has failed.
  Delivery Finish(Clock::time_point deadline) override {
    int queued = 0;
    bool stopped = false;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline) {
      if ((stopped = !SleepUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds(1))))) break;
    }
    if (queued <= 0) return {};
    ::tcflush(fd_, TCOFLUSH);
    return {false, stopped ? _("stopped on request before the line took every byte") : _("the line did not take every byte in time"),
            static_cast<std::size_t>(queued)};
  }

  void MarkExclusive() { exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0; }
  std::unique_ptr<UucpLock> lock;

 private:
  bool exclusive_ = false;
};

}  // namespace

// Opened for the job alone: the lock file, an exclusive open, and a lock on the
// device itself (which holds for root too), each waited for within the bound.
std::unique_ptr<Channel> OpenSerialLine(const DeviceRequest& r, std::string& why) {
  const Clock::time_point deadline = Clock::now() + WriteBound(r.settings, 0);
  auto lock = std::make_unique<UucpLock>();
  if (!lock->Take(r.name, deadline, why)) return nullptr;
  int fd;
  while ((fd = OpenDescriptor(r.name, O_RDWR | O_NOCTTY | O_NONBLOCK, why, "dialout")) < 0 && errno == EBUSY &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (fd < 0) return nullptr;
  auto channel = std::make_unique<SerialChannel>(fd);
  channel->lock = std::move(lock);
  if (!LockForJob(fd, r.name, deadline, why)) return nullptr;
  channel->MarkExclusive();
  const std::string failed = SetUpLine(fd, r.settings);
  if (!failed.empty()) {
    why = Fmt(_("cannot set up '%s': %s"), {r.name, failed});
    return nullptr;
  }
  return channel;
}

void ListSerialLines(const DeviceRoots& roots, std::vector<DeviceInfo>& found) {
  ListDevicesNamed(roots, {"ttyS", "ttyUSB", "ttyACM"}, "serial", found);
}

}  // namespace qv
