// The USB printer transport's platform half (usb_posix.cpp, usb_win32.cpp):
// one printer device by its path. usb_portable.cpp takes the last of the
// platform's list (UsbPrinterDevices, device/backend.hpp) and registers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/present.hpp"
#include "device/transport.hpp"

namespace qv {

// The printer device at path, opened for writing.
std::unique_ptr<Channel> OpenUsbDevice(const std::string& path, std::string& why);
// What the device at path is (see Transport::identify).
bool IdentifyUsbDevice(const std::string& path, std::vector<std::string>& keys, std::string& why);
// The same as the journal remembers it (see Transport::resolve).
void ResolveUsbDevice(const std::string& path, std::vector<std::string>& keys);
// Why there is none to open, when the list is empty (N_ text).
extern const char* const kNoUsbPrinter;
// The USB printers present, for qvset devices.
void ListUsbPrinters(const DeviceRoots& roots, std::vector<DeviceInfo>& found);

}  // namespace qv
