// Bounded writes shared by the Win32 transports.
#include "device/handle_win32.hpp"

#include <cstdio>

#include <algorithm>
#include <vector>

#include "i18n/i18n.hpp"

namespace qv {

namespace {

// A write handed to a worker thread; whichever of the two lets go last frees it.
struct PendingWrite {
  HANDLE handle;
  std::vector<std::uint8_t> bytes;
  DWORD written = 0;
  BOOL ok = FALSE;
  DWORD error = 0;
  LONG holders = 2;
};

void LetGo(PendingWrite* w) {
  if (InterlockedDecrement(&w->holders) == 0) delete w;
}

DWORD WINAPI WriteOnWorker(void* context) {
  auto* w = static_cast<PendingWrite*>(context);
  w->ok = WriteFile(w->handle, w->bytes.data(), static_cast<DWORD>(w->bytes.size()), &w->written, nullptr);
  w->error = w->ok ? 0 : GetLastError();
  LetGo(w);
  return 0;
}

DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

WriteResult Finished(BOOL ok, DWORD written, DWORD error, std::size_t size) {
  if (!ok) return {false, written, error == ERROR_OPERATION_ABORTED ? kTimedOut : SystemText(error)};
  return {written == size, written, written == size ? std::string() : kTimedOut};
}

}  // namespace

HandleChannel::HandleChannel(HANDLE handle, bool driverBounded) : handle_(handle), direct_(driverBounded) {
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    direct_ = true;
    SetFilePointer(handle, 0, nullptr, FILE_END);
  }
}

WriteResult HandleChannel::Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) {
  if (direct_) {
    DWORD written = 0;
    const BOOL ok = WriteFile(handle_, bytes, static_cast<DWORD>(size), &written, nullptr);
    return Finished(ok, written, ok ? 0 : GetLastError(), size);
  }
  auto* w = new PendingWrite{handle_, std::vector<std::uint8_t>(bytes, bytes + size)};
  HANDLE worker = CreateThread(nullptr, 0, WriteOnWorker, w, 0, nullptr);
  if (!worker) {
    const DWORD error = GetLastError();
    delete w;
    return {false, 0, SystemText(error)};
  }
  DWORD waited = WaitForSingleObject(worker, MillisecondsUntil(deadline));
  if (waited != WAIT_OBJECT_0) {
    // Given up: cancel the write, and leave the worker to a driver that does not let go.
    CancelSynchronousIo(worker);
    waited = WaitForSingleObject(worker, 250);
  }
  CloseHandle(worker);
  const WriteResult r = waited == WAIT_OBJECT_0 ? Finished(w->ok, w->written, w->error, size)
                                                : WriteResult{false, 0, kTimedOut};
  LetGo(w);
  return r;
}

std::string SystemText(DWORD code) {
  const std::string text = SystemErrorText(code);
  return text.empty() ? Fmt(_("error %s"), {std::to_string(code)}) : text;
}

HANDLE OpenPortByName(const std::string& name, std::string& why) {
  HANDLE h = CreateFileW(Widen(DevicePathFor(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) why = CannotOpen(name);
  return h;
}

bool IdentifyName(const std::string& name, std::vector<std::string>& keys, std::string& /*why*/) {
  for (const char* port : {"COM", "LPT"}) {
    if (const long n = DeviceNumber(name, port); n >= 0) {
      keys.push_back(port + std::to_string(n));
      return true;
    }
  }
  // A file by its full path, in one case: the file system does not tell cases apart.
  const std::wstring wide = Widen(name);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) {
    keys.push_back("name " + name);
    return true;
  }
  CharUpperBuffW(full.data(), n);
  keys.push_back("path " + Narrow(std::wstring_view(full.data(), n)));
  return true;
}

std::string FileKeyOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return {};
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (n >= path.size()) {
    path.resize(n);
    n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  char self[96];
  std::snprintf(self, sizeof self, "%08lx:%08lx%08lx:%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow),
                static_cast<unsigned long>(info.ftCreationTime.dwHighDateTime),
                static_cast<unsigned long>(info.ftCreationTime.dwLowDateTime));
  return "file " + Narrow(path) + " " + self;
}

bool IdentifyByName(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why) {
  return IdentifyName(request.name, keys, why);
}

std::string CannotOpen(const std::string& name) {
  return Fmt(_("cannot open '%s': %s"), {name, SystemText(GetLastError())});
}

}  // namespace qv
