// The device back end: how the connection opens, writes and closes devices.
// One implementation per platform, and a recording one for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
  virtual WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) = 0;
  virtual void Close(DeviceId device) = 0;
};

}  // namespace qv
