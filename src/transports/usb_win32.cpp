// The USB printer transport's device on Win32 (usb_portable.cpp describes it):
// the last present interface of the USB printer class, found by the SetupDi walk.
#include "device/present.hpp"
#include "device/handle_win32.hpp"
#include "transports/usb_host_win32.hpp"
#include "i18n/i18n.hpp"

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

// With several printers present, the one enumerated last is used.
std::unique_ptr<Channel> OpenUsbPrinter(const DeviceRequest&, std::string& why) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    why = _("no USB printer interface present");
    return nullptr;
  }
  HANDLE h = CreateFileA(paths.back().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = CannotOpen(paths.back());
    return nullptr;
  }
  return std::make_unique<HandleChannel>(h, false);
}

// The interface the open takes, so that usb and USB are one device.
bool IdentifyUsbPrinter(const DeviceRequest&, std::vector<std::string>& keys, std::string& why) {
  const std::vector<std::string> paths = UsbPrinterDevices();
  if (paths.empty()) {
    keys.push_back("usb");
    return true;
  }
  return IdentifyName(paths.back(), keys, why);
}

// Windows names its devices by name, not by a number that may change: the identity's keys serve.
void ResolveUsbPrinter(const DeviceRequest& request, std::vector<std::string>& keys) {
  std::string why;
  IdentifyUsbPrinter(request, keys, why);
}

}  // namespace qv
