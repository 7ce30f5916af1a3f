// The posix device back end: serial lines (termios), USB printer-class and
// parallel devices, and plain files.
//
// OpenSerial opens PortSettings::serialName as a terminal in raw mode with the
// settings' line. OpenParallel opens parallelName for writing; a name
// "file:PATH" is a plain file, created when missing and appended to, so that it
// keeps everything sent like a printer would. OpenUsb opens the USB printer
// device with the highest number, as the Windows back end takes the last one.
// Every write gives up after 3 s plus twice the wire time of its bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "connection/device.hpp"

namespace qv {

// How the command line names a plain file, on every platform.
inline constexpr const char* kFilePrefix = "file:";

std::unique_ptr<DeviceBackend> MakePosixBackend();

// The USB printer devices under devRoot (/dev/usb/lp*), in number order.
std::vector<std::string> UsbPrinterDevices(const std::string& devRoot = "/dev");

}  // namespace qv
