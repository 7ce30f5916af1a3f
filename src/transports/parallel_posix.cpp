// The parallel transport on posix: a printer device (/dev/lp*, /dev/usb/lp*) by its name.
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>

#include "device/present.hpp"
#include "device/fd_posix.hpp"
#include "i18n/i18n.hpp"

namespace qv {

namespace {

bool Claims(const std::string& typed) { return typed.rfind("/dev/usb/lp", 0) == 0 || typed.rfind("/dev/lp", 0) == 0; }

}  // namespace

// A printer device is opened blocking, so that its driver can refuse a printer
// that is off line or out of paper, and written without blocking. Anything else
// (a FIFO without a reader, say) is opened without blocking too.
std::unique_ptr<Channel> OpenPrinterDevice(const std::string& path, std::string& why) {
  struct stat st {};
  const bool device = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  const int fd = OpenDescriptor(path, O_WRONLY | O_NOCTTY | (device ? 0 : O_NONBLOCK), why, "lp");
  if (fd < 0) return nullptr;
  auto channel = std::make_unique<FdChannel>(fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  AppendIfFile(fd);
  if (!LockForJob(fd, path, Clock::now() + WriteBound(PortSettings{}, 0), why)) return nullptr;
  return channel;
}

namespace {

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) { return OpenPrinterDevice(r.name, why); }

bool Identify(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyPath(r.name, keys, why);
}

void Resolve(const DeviceRequest& r, std::vector<std::string>& keys) { ResolvePath(r.name, keys); }

}  // namespace

extern const Transport kParallelTransport = [] {
  Transport t;
  t.name = "parallel";
  t.longestName = PATH_MAX - 1;
  t.scheme = "parallel:";
  t.open = Open;
  t.form = "/dev/lpN, /dev/usb/lpN";
  t.help = N_("a parallel port or a USB printer, written as it is");
  t.claims = Claims;
  t.identify = Identify;
  t.resolve = Resolve;
  t.list = ListParallelPorts;
  t.opened = N_("opened as a printer device");
  t.field = Interface::Parallel;
  return t;
}();

}  // namespace qv
