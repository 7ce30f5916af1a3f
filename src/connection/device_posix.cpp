// Posix device back end: open(2), termios, and writes bounded by poll(2).
#include "connection/device_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Builds text such as "cannot open '/dev/ttyS0': No such file or directory" from errno.
std::string Why(const char* what, const std::string& name, int error) {
  return std::string(what) + " '" + name + "': " + std::strerror(error);
}

// rfind from position 0 only matches at the start, so this is a prefix test that never scans
// further.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct SpeedCode {
  std::uint32_t baud;
  speed_t code;
};

// Only exact baud rates in this table are accepted. The two highest exist only where the platform
// defines B460800.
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
  // On other systems, and for anything that is not a character device, EINVAL from tcsetattr stays
  // an error.
  return m >= 136 && m <= 143;  // the Unix98 pty slaves
#else
  (void)fd;
  return false;
#endif
}

// Raw mode with the settings' line, no flow control; an empty text when done.
std::string SetUpLine(int fd, const PortSettings& s) {
  termios t{};
  // ENOTTY means the name opened something that is no terminal, for example a plain file given as
  // a serial port.
  if (tcgetattr(fd, &t) != 0) return errno == ENOTTY ? "not a serial line" : std::strerror(errno);
  // Raw mode turns off line editing and output translation, so bytes reach the line unchanged.
  cfmakeraw(&t);
  const SerialLine line = SerialLineFor(s);

  const SpeedCode* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                        [&](const SpeedCode& c) { return c.baud == line.baudRate; });
  if (speed == std::end(kSpeeds)) return "unsupported speed " + std::to_string(line.baudRate);
  tcflag_t size = 0;
  switch (line.byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return "unsupported data bits " + std::to_string(line.byteSize);
  }
  // Clears the size, parity, stop-bit and hardware flow bits first, so nothing the port held
  // before survives the new settings.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CLOCAL | CREAD;
  // Parity codes: 0 none, 1 odd, 2 even, and with CMSPAR 3 mark and 4 space. Without CMSPAR, 3 and
  // 4 fall to the error.
  switch (line.parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark: the stuck bit is 1
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: return "unsupported parity " + std::string(1, ParityLetter(line.parity));
  }
#ifdef CMSPAR
  // The mask above leaves CMSPAR alone, so it is cleared here for codes 0 to 2 in case the port
  // had stick parity set.
  if (line.parity < 3) t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
  // Any nonzero stopBits selects two stop bits; 0 keeps one.
  if (line.stopBits != 0) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Reads return at once with what is there, never waiting for a byte count or a timer.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed->code);
  cfsetospeed(&t, speed->code);
  // A failure is tolerated only when it is EINVAL on a pty.
  if (tcsetattr(fd, TCSANOW, &t) != 0 && !(errno == EINVAL && IsPty(fd))) return std::strerror(errno);
  return {};
}

// What the back end remembers of each open descriptor: whether Close must drain it as a serial
// line, and the bounds its writes use.
struct Open {
  bool serial = false;
  WriteTimeouts timeouts{};
};

class PosixBackend : public DeviceBackend {
 public:
  OpenResult OpenSerial(const PortSettings& s) override {
    // O_NONBLOCK keeps open from waiting for the line and lets writes time out. O_NOCTTY keeps the
    // port from becoming this process's controlling terminal.
    const int fd = ::open(s.serialName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {kNoDevice, Why("cannot open", s.serialName, errno)};
    const std::string failed = SetUpLine(fd, s);
    // On a failed setup the descriptor is closed and never recorded, so nothing is left open.
    if (!failed.empty()) {
      ::close(fd);
      return {kNoDevice, "cannot set up '" + s.serialName + "': " + failed};
    }
    return Keep(fd, true, s);
  }

  OpenResult OpenParallel(const PortSettings& s) override {
    if (StartsWith(s.parallelName, kFilePrefix)) {
      const std::string path = s.parallelName.substr(std::strlen(kFilePrefix));
      // Append mode with O_CREAT keeps every press sent to the same file. The process umask still
      // trims the 0666 mode.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd < 0) return {kNoDevice, Why("cannot open", path, errno)};
      return Keep(fd, false, s);
    }
    return OpenForWriting(s.parallelName, s);
  }

  OpenResult OpenUsb() override {
    const std::vector<std::string> paths = UsbPrinterDevices();
    if (paths.empty()) return {kNoDevice, "no USB printer device (/dev/usb/lp*)"};
    // UsbPrinterDevices returns numeric order, so back() is the highest numbered device. Default
    // settings supply its write bounds.
    return OpenForWriting(paths.back(), PortSettings{});
  }

  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override {
    const int fd = static_cast<int>(device);
    const WriteTimeouts t = open_[fd].timeouts;
    // The whole call shares one deadline of constantMs plus multiplierMs per byte. For example,
    // constantMs 3000 and multiplierMs 2 give 500 bytes 4000 ms.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(t.constantMs + std::uint64_t{t.multiplierMs} * size);
    std::size_t written = 0;
    bool waited = false;
    // Any progress clears waited. EINTR simply retries. Any error other than EAGAIN ends the call
    // with ok false and the bytes written so far.
    while (written < size) {
      const ssize_t n = ::write(fd, bytes + written, size - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        waited = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return {false, written, std::string("write failed: ") + std::strerror(errno)};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A timeout is not a failed call: ok stays true and the caller sees written below size along
      // with the reason.
      if (left <= 0) return {true, written, "write timed out"};
      // Some drivers report writable without being so: do not spin on them.
      if (waited) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
      waited = true;
    }
    return {true, written, {}};
  }

  void Close(DeviceId device) override {
    const int fd = static_cast<int>(device);
    // Only serial lines are drained. The record is then dropped before the descriptor closes, so a
    // reused number starts fresh.
    if (open_[fd].serial) Drain(fd, open_[fd].timeouts);
    open_.erase(fd);
    ::close(fd);
  }

 private:
  // The descriptor itself becomes the DeviceId, and it is also the key of its record in open_.
  OpenResult Keep(int fd, bool serial, const PortSettings& s) {
    open_[fd] = Open{serial, WriteTimeoutsFor(s)};
    return {fd, {}};
  }

  // Opened blocking so that the driver can refuse a printer that is off line or
  // out of paper; written non-blocking so that a write can time out.
  OpenResult OpenForWriting(const std::string& path, const PortSettings& s) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {kNoDevice, Why("cannot open", path, errno)};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return Keep(fd, false, s);
  }

  // A terminal's close waits for its output to drain; bound that wait the way
  // writes are bounded, then drop what is left.
  static void Drain(int fd, const WriteTimeouts& t) {
    int queued = 0;
    // TIOCOUTQ gives the bytes still queued for the line. If it fails or reports none, there is
    // nothing to wait for.
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(t.constantMs + std::uint64_t{t.multiplierMs} * queued);
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Whatever is still queued at the deadline is discarded, so the close that follows does not
    // block on it.
    if (queued > 0) ::tcflush(fd, TCOFLUSH);
  }

  std::map<int, Open> open_;
};

}  // namespace

std::unique_ptr<DeviceBackend> MakePosixBackend() { return std::make_unique<PosixBackend>(); }

// A missing usb directory gives an empty list.
std::vector<std::string> UsbPrinterDevices(const std::string& devRoot) {
  std::vector<std::pair<long, std::string>> found;
  const std::string dir = devRoot + "/usb";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // Keeps names of "lp" plus three to nine digits. Nine digits at most always fit in a long
      // for stol.
      if (name.size() > 2 && name.size() < 12 && StartsWith(name, "lp") &&
          std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        found.emplace_back(std::stol(name.substr(2)), dir + "/" + name);
      }
    }
    ::closedir(d);
  }
  // Sorting by parsed number puts lp2 before lp10, which a sort by name would not.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace qv
