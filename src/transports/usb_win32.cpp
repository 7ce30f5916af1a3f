// The USB printer transport's devices on Win32 (usb_portable.cpp describes it):
// the present interfaces of the USB printer class, found by the SetupDi walk.
#include "device/backend.hpp"
#include "device/handle_win32.hpp"
#include "i18n/i18n.hpp"
#include "transports/usb.hpp"
#include "transports/usb_host_win32.hpp"

#include <initguid.h>
#include <setupapi.h>
#include <usbprint.h>

#include <vector>

namespace qv {

std::vector<std::string> UsbPrinterDevices() {
  std::vector<std::string> paths;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof(iface);
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &iface);
       ++index) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);  // asks the size; fails by design
    // No size to ask for means the detail cannot be read: the walk ends, as when the detail call fails.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) break;
    // A buffer of the size asked for, so a path of any length fits.
    std::vector<char> buffer(required, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, &info)) break;
    paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  if (paths.empty()) paths = HostUsbPrinterPaths();  // under Wine: the Linux host's /dev/usb/lp*
  return paths;
}

const char* const kNoUsbPrinter = N_("no USB printer interface present");

std::unique_ptr<Channel> OpenUsbDevice(const std::string& path, std::string& why) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = CannotOpen(path);
    return nullptr;
  }
  return std::make_unique<HandleChannel>(h, false);
}

bool IdentifyUsbDevice(const std::string& path, std::vector<std::string>& keys, std::string& why) {
  return IdentifyName(path, keys, why);
}

// Windows names its devices by name, not by a number that may change: the identity's keys serve.
void ResolveUsbDevice(const std::string& path, std::vector<std::string>& keys) {
  std::string why;
  IdentifyName(path, keys, why);
}

// -d usb takes the last of these, as the panels do.
void ListUsbPrinters(const DeviceRoots&, std::vector<DeviceInfo>& found) {
  for (const std::string& path : UsbPrinterDevices()) {
    found.push_back({path, "usb-printer", {}, MayOpenDevice(path), {}});
  }
}

}  // namespace qv
