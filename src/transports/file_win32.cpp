// The file transport's file on Win32 (file_portable.cpp describes it).
#include "base/text.hpp"
#include "device/handle_win32.hpp"
#include "transports/file.hpp"

namespace qv {

// A file by its full path, in one case, as any name is.
bool IdentifyFile(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyName(r.name, keys, why);
}

// A port's name as it is; a file on a disk by itself (FileKeyOf); nothing else
// is the same device from one job to the next.
void ResolveFile(const DeviceRequest& r, std::vector<std::string>& keys) {
  std::vector<std::string> named;
  std::string why;
  IdentifyName(r.name, named, why);
  if (!named.empty() && !StartsWith(named.front(), "path ") && !StartsWith(named.front(), "name ")) {
    keys.push_back(named.front());
    return;
  }
  // No access asked: the attributes only, beside a writer that shares no writing.
  const HANDLE h = CreateFileW(Widen(r.name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  if (std::string key = FileKeyOf(h); !key.empty()) keys.push_back(std::move(key));
  CloseHandle(h);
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
