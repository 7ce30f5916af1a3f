// qvset on Windows: the Win32 device back end.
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

}  // namespace

std::unique_ptr<DeviceBackend> MakeDeviceBackend() { return std::make_unique<Backend>(); }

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
