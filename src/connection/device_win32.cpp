// Win32 device back end: CreateFileA, the serial line settings, the SetupDi walk.
#include "connection/device_win32.hpp"
#include "connection/usb_host_win32.hpp"

#include <windows.h>
#include <initguid.h>
#include <setupapi.h>
#include <usbprint.h>

namespace qv {

namespace {

// Reads GetLastError, so it must run right after the failing call. A system message has its
// trailing CR, LF and spaces removed; without one, the numeric code is used.
std::string LastErrorText(const std::string& what) {
  const DWORD code = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = "cannot open '" + what + "': ";
  if (text) {
    out += text;
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  } else {
    out += "error " + std::to_string(code);
  }
  return out;
}

DeviceId ToId(HANDLE h) { return reinterpret_cast<DeviceId>(h); }  // INVALID_HANDLE_VALUE is -1, kNoDevice
// Reverses ToId; every handle the back end gives out comes back through here.
HANDLE ToHandle(DeviceId id) { return reinterpret_cast<HANDLE>(id); }

// Time-outs and line settings; a port that refuses them keeps what it had.
void SetUpSerialLine(HANDLE h, const PortSettings& s) {
  COMMTIMEOUTS timeouts{};
  // Starts from the port's current timeouts, and the result is not checked, as the comment above
  // says.
  GetCommTimeouts(h, &timeouts);
  const WriteTimeouts write = WriteTimeoutsFor(s);
  timeouts.ReadIntervalTimeout = 0;
  // A read gives up after 20 ms plus 20 ms per byte requested.
  timeouts.ReadTotalTimeoutMultiplier = 20;
  timeouts.ReadTotalTimeoutConstant = 20;
  // The write total is multiplier times bytes plus constant, the same bound the posix back end
  // puts on each write.
  timeouts.WriteTotalTimeoutMultiplier = write.multiplierMs;
  timeouts.WriteTotalTimeoutConstant = write.constantMs;
  SetCommTimeouts(h, &timeouts);

  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  // Reading the current state keeps every field not set below, such as the flow control, as the
  // port had it.
  GetCommState(h, &dcb);
  const SerialLine line = SerialLineFor(s);
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = line.baudRate;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.wReserved = 0;
  dcb.ByteSize = line.byteSize;
  // The parity code passes straight through, in the Windows numbering (0 none, 1 odd, 2 even, 3
  // mark, 4 space) that the posix back end also maps.
  dcb.Parity = line.parity;
  dcb.fParity = line.parityCheck ? 1 : 0;
  dcb.StopBits = line.stopBits;
  SetCommState(h, &dcb);
}

class Win32Backend : public DeviceBackend {
 public:
  OpenResult OpenSerial(const PortSettings& s) override {
    const std::string path = DevicePathFor(s.serialName);
    // Share mode 0 opens the port exclusively, so a port another program holds fails here with
    // that error's text.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {kNoDevice, LastErrorText(s.serialName)};
    SetUpSerialLine(h, s);
    return {ToId(h), {}};
  }

  OpenResult OpenParallel(const PortSettings& s) override {
    const std::string path = DevicePathFor(s.parallelName);
    // Parallel ports get no line setup and no timeouts, so the port's own settings govern their
    // writes.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {kNoDevice, LastErrorText(s.parallelName)};
    return {ToId(h), {}};
  }

  OpenResult OpenUsb() override {
    std::vector<std::string> paths = UsbPrinterPaths();
    if (paths.empty()) paths = HostUsbPrinterPaths();  // under Wine: the Linux host's /dev/usb/lp*
    if (paths.empty()) return {kNoDevice, "no USB printer interface present"};
    // With several printers present, the one enumerated last is used.
    HANDLE h = CreateFileA(paths.back().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // The error text names the interface path, because a USB printer has no port name.
    if (h == INVALID_HANDLE_VALUE) return {kNoDevice, LastErrorText(paths.back())};
    return {ToId(h), {}};
  }

  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override {
    DWORD written = 0;
    // Failure reports the code together with whatever was written before it.
    if (!WriteFile(ToHandle(device), bytes, static_cast<DWORD>(size), &written, nullptr)) {
      return {false, written, "write failed (error " + std::to_string(GetLastError()) + ")"};
    }
    // Success with fewer bytes than asked means the write timeout ran out. That is reported as ok
    // with "write timed out", as in the posix back end.
    return {true, written, written == size ? std::string() : "write timed out"};
  }

  // There is no drain step and no BeginPress, so each write relies only on the port's timeouts.
  void Close(DeviceId device) override { CloseHandle(ToHandle(device)); }
};

}  // namespace

std::unique_ptr<DeviceBackend> MakeWin32Backend() { return std::make_unique<Win32Backend>(); }

std::vector<std::string> UsbPrinterPaths() {
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // Without a device information set, the result is an empty list.
  if (set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof(iface);
  // The walk stops at the first index the enumeration does not return, which is normally past the
  // last interface.
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &iface);
       ++index) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);  // asks the size; fails by design
    // No size to ask for means the detail cannot be read: the walk ends, as when the detail call fails.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) break;
    // A buffer of the size asked for, so a path of any length fits.
    std::vector<char> buffer(required, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // cbSize must be the size of the fixed structure, not of the buffer, or the detail call
    // rejects it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    // A failed detail call ends the walk; the paths already found are still returned.
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, &info)) break;
    paths.emplace_back(detail->DevicePath);
  }
  // The set is freed on every path after it was created, breaks included.
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

}  // namespace qv
