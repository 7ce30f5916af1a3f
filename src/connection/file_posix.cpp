// The file transport on posix: file:PATH, created when missing and appended to,
// so that it keeps everything sent like a printer would. A FIFO is written too,
// never waited for: without a reader the open fails.
#include <fcntl.h>

#include <cstring>

#include "connection/fd_posix.hpp"

namespace qv {

namespace {

bool Accepts(const DeviceRequest& r) { return r.interface != Interface::Usb && HasPrefix(r.name, kFilePrefix); }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const std::string path = r.name.substr(std::strlen(kFilePrefix));
  const int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK, why);
  if (fd < 0) return nullptr;
  return std::make_unique<FdChannel>(fd);
}

}  // namespace

extern const Transport kFileTransport{"file", Accepts, Open, kFilePrefix, "file:PATH"};

}  // namespace qv
