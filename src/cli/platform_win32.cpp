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

Language UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Chinese : Language::English;
}

namespace {

// The system's text for an error code, in UTF-8 like everything qvset writes
// (the A call would give the ANSI code page, which the UTF-8 console garbles).
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (!text) return Fmt(_("error %s"), {std::to_string(code)});
  std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  LocalFree(text);
  if (!out.empty()) out.pop_back();  // the terminating NUL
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
      return {kNoDevice, Fmt(_("cannot open '%s': %s"), {path, SystemText(GetLastError())})};
    }
    files_.push_back(reinterpret_cast<DeviceId>(h));
    return {files_.back(), {}};
  }

  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override {
    if (!IsFile(device)) return ports_->Write(device, bytes, size);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(device), bytes, static_cast<DWORD>(size), &written, nullptr)) {
      return {false, written, Fmt(_("write failed: %s"), {SystemText(GetLastError())})};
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
  err << "qvset: " << _("emulate needs Linux") << '\n';
  return kFailed;
}

int EmulateListen(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err,
                  const std::function<void(const std::string&)>&) {
  err << "qvset: " << _("emulate needs Linux") << '\n';
  return kFailed;
}

}  // namespace qv::cli
