// The serial transport on posix: a terminal in raw mode with the settings' line.
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "connection/fd_posix.hpp"
#include "i18n/i18n.hpp"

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

// The lock file that serial tools take for a line under /dev, where the system
// keeps them (/run/lock/LCK..ttyS0, holding the owner's process number): a
// terminal program or another qvset on the line waits for it, and we for them.
class UucpLock {
 public:
  UucpLock() = default;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  ~UucpLock() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // True once taken, or when there is no lock to take (no such folder, or one we
  // may not write); false with who holds it when the deadline passes first.
  bool Take(const std::string& device, Clock::time_point deadline, std::string& why) {
    char* real = ::realpath(device.c_str(), nullptr);
    if (!real) return true;
    std::string name = real;
    std::free(real);
    if (name.rfind("/dev/", 0) != 0) return true;
    name = name.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    std::string path;
    for (const char* dir : {"/run/lock", "/var/lock"}) {
      struct stat st {};
      if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK) == 0) {
        path = std::string(dir) + "/LCK.." + name;
        break;
      }
    }
    if (path.empty()) return true;
    const Clock::time_point start = Clock::now();
    for (;;) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
      const long holder = HolderOf(path);
      if (holder > 0 && ::kill(static_cast<pid_t>(holder), 0) != 0 && errno == ESRCH) {
        ::unlink(path.c_str());  // left by a process that has gone
        continue;
      }
      if (Clock::now() >= deadline) {
        why = Fmt(_("'%s' is in use by %s (lock file %s; waited %s)"),
                  {device, holder > 0 ? ProcessNamed(holder) : _("another program"), path,
                   SecondsText(Clock::now() - start)});
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // The process number in a lock file: ten characters of text, or the old binary form.
  static long HolderOf(const std::string& path) {
    char text[32] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const long n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == 4 && !std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != ' ') {
      std::int32_t binary = 0;
      std::memcpy(&binary, text, 4);
      return binary;
    }
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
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
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (queued <= 0) return {};
    ::tcflush(fd_, TCOFLUSH);
    return {false, _("the line did not take every byte in time"), static_cast<std::size_t>(queued)};
  }

  void MarkExclusive() { exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0; }
  std::unique_ptr<UucpLock> lock;

 private:
  bool exclusive_ = false;
};

// Any name that no other transport claims is a serial line.
bool Claims(const std::string& typed) { return !typed.empty(); }

bool Identify(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyPath(r.name, keys, why);
}

// Opened for the job alone: the lock file, an exclusive open, and a lock on the
// device itself (which holds for root too), each waited for within the bound.
std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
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

void Resolve(const DeviceRequest& r, std::vector<std::string>& keys) { ResolvePath(r.name, keys); }

}  // namespace

extern const Transport kSerialTransport = [] {
  Transport t;
  t.name = "serial";
  t.scheme = "serial:";
  t.open = Open;
  t.form = N_("SERIAL-DEVICE");
  t.help = N_("a serial line (/dev/ttyS0, /dev/ttyUSB0; any name no other form takes), set up with --baud, "
              "--data-bits, --parity, --stop-bits and --flow");
  t.claims = Claims;
  t.identify = Identify;
  t.resolve = Resolve;
  t.list = ListSerialLines;
  t.opened = N_("opened as a serial line: %s");
  t.field = Interface::Serial;
  t.setsLine = true;
  return t;
}();

}  // namespace qv
