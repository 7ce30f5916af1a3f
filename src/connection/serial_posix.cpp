// The serial transport on posix: a terminal in raw mode with the settings' line.
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

class SerialChannel : public FdChannel {
 public:
  using FdChannel::FdChannel;

  // A terminal's close waits for its output to drain: bound that wait, then
  // drop what is left.
  void Drain(Clock::time_point deadline) override {
    int queued = 0;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (queued > 0) ::tcflush(fd_, TCOFLUSH);
  }
};

bool Accepts(const DeviceRequest& r) { return r.interface == Interface::Serial; }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const int fd = OpenDescriptor(r.name, O_RDWR | O_NOCTTY | O_NONBLOCK, why, "dialout");
  if (fd < 0) return nullptr;
  auto channel = std::make_unique<SerialChannel>(fd);
  const std::string failed = SetUpLine(fd, r.settings);
  if (!failed.empty()) {
    why = Fmt(_("cannot set up '%s': %s"), {r.name, failed});
    return nullptr;
  }
  return channel;
}

}  // namespace

extern const Transport kSerialTransport{"serial", Accepts, Open};

}  // namespace qv
