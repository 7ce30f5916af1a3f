// The parallel transport's device on posix (parallel_portable.cpp describes
// it): a printer device (/dev/lp*, /dev/usb/lp*) by its name.
#include <fcntl.h>
#include <sys/stat.h>

#include "device/fd_posix.hpp"
#include "transports/parallel.hpp"

namespace qv {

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

std::unique_ptr<Channel> OpenParallelPort(const DeviceRequest& r, std::string& why) {
  return OpenPrinterDevice(r.name, why);
}

void ListParallelPorts(const DeviceRoots& roots, std::vector<DeviceInfo>& found) {
  ListDevicesNamed(roots, {"lp"}, "parallel", found);
}

}  // namespace qv
