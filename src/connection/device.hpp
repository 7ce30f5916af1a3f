// The device back end: how the connection opens, writes and closes devices.
// The platform's is made of its transports (transport.hpp); tests record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/port_settings.hpp"

namespace qv {

// An open device as the back end knows it; kNoDevice when none.
using DeviceId = std::intptr_t;
inline constexpr DeviceId kNoDevice = -1;

struct OpenResult {
  DeviceId device = kNoDevice;
  std::string reason;  // why the open failed, in the platform's words (may be empty)
};

struct WriteResult {
  bool ok = false;        // the call succeeded
  std::size_t written = 0;
  std::string reason;
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  virtual OpenResult OpenSerial(const PortSettings& settings) = 0;
  virtual OpenResult OpenParallel(const PortSettings& settings) = 0;
  virtual OpenResult OpenUsb() = 0;
  // A press of this many bytes starts on device: its writes share one bound,
  // the close after them included. Without it each write is bounded alone.
  virtual void BeginPress(DeviceId /*device*/, std::size_t /*bytes*/) {}
  virtual WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) = 0;
  virtual void Close(DeviceId device) = 0;
};

// The platform's back end: every registered transport.
std::unique_ptr<DeviceBackend> MakeDeviceBackend();

// The USB printer devices present, in the platform's order; the USB interface
// opens the last of them.
std::vector<std::string> UsbPrinterDevices();
#ifndef _WIN32
// The same under another root than /dev (/dev/usb/lp*), in number order.
std::vector<std::string> UsbPrinterDevicesUnder(const std::string& devRoot);
#endif

}  // namespace qv
