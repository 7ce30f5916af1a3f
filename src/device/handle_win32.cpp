// Bounded writes shared by the Win32 transports.
#include "device/handle_win32.hpp"

#include <cstdio>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.hpp"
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

// Where Win32 keeps its devices by their own names: \\.\COM10 is COM10, never a file.
constexpr std::string_view kDeviceNamespace = "\\\\.\\";

// A port's name as typed: COMn or LPTn, bare or in the device namespace, in any case.
struct TypedPort {
  std::string device;  // the port itself, "COM10": its key
  std::string meant;   // as typed with its number written plainly: "COM010" means "COM10"
  bool plain = false;  // the number is written plainly: COM010 names no port
};

std::optional<TypedPort> PortNamed(const std::string& name) {
  const std::size_t skip = StartsWith(name, kDeviceNamespace) ? kDeviceNamespace.size() : 0;
  const std::string_view bare = std::string_view(name).substr(skip);
  for (const std::string_view family : {"COM", "LPT"}) {
    if (const long n = DeviceNumber(bare, family); n >= 0) {
      const std::string number = std::to_string(n);
      return TypedPort{std::string(family) + number, name.substr(0, skip + family.size()) + number,
                       bare.size() == family.size() + number.size()};
    }
  }
  return std::nullopt;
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

HANDLE OpenPortByName(const std::string& name, PortOpen how, std::string& why) {
  if (how == PortOpen::OrCreate) {
    HANDLE h = CreateFileW(Widen(DevicePathFor(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) why = CannotOpen(name);
    return h;
  }
  // COM0 bare would be looked for in the current folder; in the device namespace only the port answers.
  const bool bare = PortNamed(name) && !StartsWith(name, kDeviceNamespace);
  const std::string path = bare ? std::string(kDeviceNamespace) + name : name;
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
              ? Fmt(_("cannot open '%s': no such port; a file is written with file:PATH"), {name})
              : CannotOpen(name);
  }
  return h;
}

bool IdentifyName(const std::string& name, std::vector<std::string>& keys, std::string& /*why*/) {
  if (const std::optional<TypedPort> port = PortNamed(name)) {
    keys.push_back(port->device);
    return true;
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
  if (StartsWith(path, L"\\\\?\\")) path.erase(0, 4);
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  char self[96];
  std::snprintf(self, sizeof self, "%08lx:%08lx%08lx:%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow),
                static_cast<unsigned long>(info.ftCreationTime.dwHighDateTime),
                static_cast<unsigned long>(info.ftCreationTime.dwLowDateTime));
  return "file " + Narrow(path) + " " + self;
}

// A port's number is written plainly: the system has a COM10, and no COM010 to open.
bool IdentifyByName(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why) {
  if (const std::optional<TypedPort> port = PortNamed(request.name); port && !port->plain) {
    why = Fmt(_("no port is named '%s'; did you mean %s?"), {request.name, port->meant});
    return false;
  }
  return IdentifyName(request.name, keys, why);
}

std::string CannotOpen(const std::string& name) {
  return Fmt(_("cannot open '%s': %s"), {name, SystemText(GetLastError())});
}

}  // namespace qv
