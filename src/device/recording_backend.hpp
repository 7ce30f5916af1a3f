// A device back end that opens nothing: it records every open, write (with
// its bytes) and close in order, and can be told to fail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "protocol/bytes.hpp"

namespace qv {

struct DeviceEvent {
  // An open of an interface's own address, or of another (file:, socket://).
  enum Kind { OpenSerial, OpenParallel, OpenUsb, OpenAddress, Write, Close } kind;
  DeviceId device = kNoDevice;  // the device opened, written or closed (kNoDevice for a failed open)
  std::string name;             // the name opened: an interface's name, or the whole address
  ByteString bytes;             // what a write wrote
};

class RecordingBackend : public DeviceBackend {
 public:
  OpenResult Open(const std::string& address, const PortSettings& settings) override;
  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override;
  Delivery Close(DeviceId device) override;
  bool HeldPerPress(const std::string& address) const override;

  // The writes only, in order.
  ByteStrings Writes() const;
  void Clear() { events.clear(); }

  std::vector<DeviceEvent> events;
  // Faults to inject.
  bool failSerial = false, failParallel = false, failUsb = false, failAddress = false;
  int failWriteAt = -1;   // the index (counted over all writes) of a write that fails
  int shortWriteAt = -1;  // ... or that writes one byte less
  std::optional<Delivery> undelivered;  // what every close says, when not delivered
  const char* heldPerPress = nullptr;   // addresses starting so are held per press
  int openDevices() const { return open_; }

 private:
  OpenResult Opened(DeviceEvent::Kind kind, bool fail, std::string name);
  DeviceId next_ = 100;
  int writes_ = 0;
  int open_ = 0;
};

}  // namespace qv
