// The file transport on Win32: file:PATH, created when missing and appended
// to, so that it keeps everything sent like a printer would.
#include <cstring>

#include "connection/handle_win32.hpp"

namespace qv {

namespace {

bool Accepts(const DeviceRequest& r) { return r.interface != Interface::Usb && HasPrefix(r.name, kFilePrefix); }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const std::string path = r.name.substr(std::strlen(kFilePrefix));
  HANDLE h = CreateFileW(WideName(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = CannotOpen(path);
    return nullptr;
  }
  return std::make_unique<HandleChannel>(h, false);
}

}  // namespace

extern const Transport kFileTransport{"file", Accepts, Open, kFilePrefix, "file:PATH"};

}  // namespace qv
