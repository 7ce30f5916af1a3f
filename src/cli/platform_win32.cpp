// qvset on Windows: the Win32 device back end, COM/LPT names and USB printer interfaces.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "cli/platform.hpp"
#include "connection/device_posix.hpp"  // kFilePrefix
#include "connection/device_win32.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Windows;

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
}

namespace {

std::string SystemText(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (!text) return "error " + std::to_string(code);
  std::string out = text;
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

// file:PATH is appended to, as on Linux, so that a file keeps every press (the
// panels' back end writes each open from the start); the rest is the panels' back end.
class Backend : public DeviceBackend {
 public:
  OpenResult OpenSerial(const PortSettings& s) override { return ports_->OpenSerial(s); }
  OpenResult OpenUsb() override { return ports_->OpenUsb(); }

  OpenResult OpenParallel(const PortSettings& s) override {
    if (s.parallelName.rfind(kFilePrefix, 0) != 0) return ports_->OpenParallel(s);
    const std::string path = s.parallelName.substr(std::strlen(kFilePrefix));
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return {kNoDevice, "cannot open '" + path + "': " + SystemText(GetLastError())};
    }
    files_.push_back(reinterpret_cast<DeviceId>(h));
    return {files_.back(), {}};
  }

  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override {
    if (!IsFile(device)) return ports_->Write(device, bytes, size);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(device), bytes, static_cast<DWORD>(size), &written, nullptr)) {
      return {false, written, "write failed: " + SystemText(GetLastError())};
    }
    return {true, written, {}};
  }

  void Close(DeviceId device) override {
    if (!IsFile(device)) return ports_->Close(device);
    files_.erase(std::find(files_.begin(), files_.end(), device));
    CloseHandle(reinterpret_cast<HANDLE>(device));
  }

 private:
  bool IsFile(DeviceId device) const { return std::find(files_.begin(), files_.end(), device) != files_.end(); }

  std::unique_ptr<DeviceBackend> ports_ = MakeWin32Backend();
  std::vector<DeviceId> files_;
};

// The number after COM or LPT, or -1.
long PortNumber(const std::string& name, const char* prefix) {
  if (name.size() <= 3 || name.size() > 8 || _strnicmp(name.c_str(), prefix, 3) != 0) return -1;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
  }
  return std::stol(name.substr(3));
}

}  // namespace

std::unique_ptr<DeviceBackend> MakeDeviceBackend() { return std::make_unique<Backend>(); }

std::vector<DeviceEntry> ListDevices() {
  // Every DOS device name, NUL-separated; the buffer grows until they fit.
  std::vector<char> names(1 << 16);
  DWORD size = 0;
  while ((size = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::pair<std::pair<int, long>, DeviceEntry>> found;
  for (const char* p = names.data(); p < names.data() + size && *p; p += std::strlen(p) + 1) {
    const std::string name = p;
    if (const long n = PortNumber(name, "COM"); n >= 0) found.push_back({{0, n}, {name, "serial"}});
    if (const long n = PortNumber(name, "LPT"); n >= 0) found.push_back({{1, n}, {name, "parallel"}});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DeviceEntry> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  // -d usb takes the last of these, as the panels do.
  for (const std::string& path : UsbPrinterPaths()) out.push_back({path, "usb-printer"});
  return out;
}

int Emulate(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err) {
  err << "qvset: emulate needs Linux\n";
  return kFailed;
}

int EmulateListen(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err,
                  const std::function<void(const std::string&)>&) {
  err << "qvset: emulate needs Linux\n";
  return kFailed;
}

}  // namespace qv::cli
