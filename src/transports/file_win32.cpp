// The file transport on Win32: file:PATH, created when missing and appended
// to, so that it keeps everything sent like a printer would.
#include <cstring>

#include "device/handle_win32.hpp"
#include "i18n/i18n.hpp"

namespace qv {

namespace {

bool Identify(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyName(r.name, keys, why);
}

// Shared for reading only, so that a second writer waits for the first, within the bound.
std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const std::string& path = r.name;
  const Clock::time_point start = Clock::now(), deadline = start + WriteBound(r.settings, 0);
  for (;;) {
    HANDLE h = CreateFileW(WideName(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<HandleChannel>(h, false);
    if (GetLastError() != ERROR_SHARING_VIOLATION || Clock::now() >= deadline) break;
    Sleep(20);
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) {
    why = CannotOpen(path);
    return nullptr;
  }
  why = InUseText(path, {}, Clock::now() - start);
  return nullptr;
}

}  // namespace

extern const Transport kFileTransport = [] {
  Transport t;
  t.name = "file";
  t.scheme = kFilePrefix;
  t.open = Open;
  t.form = "file:PATH";
  t.help = N_("a file, appended to so that it keeps every press in order");
  t.completion = kFilePrefix;
  t.identify = Identify;
  t.opened = N_("opened as a file");
  return t;
}();

}  // namespace qv
