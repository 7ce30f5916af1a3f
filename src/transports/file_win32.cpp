// The file transport's file on Win32 (file_portable.cpp describes it).
#include "device/handle_win32.hpp"

namespace qv {

// A file by its full path, in one case, as any name is.
bool IdentifyFile(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyName(r.name, keys, why);
}

// Shared for reading only, so that a second writer waits for the first, within the bound.
std::unique_ptr<Channel> OpenAppendedFile(const DeviceRequest& r, std::string& why) {
  const std::string& path = r.name;
  const Clock::time_point start = Clock::now(), deadline = start + WriteBound(r.settings, 0);
  for (;;) {
    HANDLE h = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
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

}  // namespace qv
