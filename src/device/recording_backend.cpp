// Recording device back end for tests and dry runs.
#include "device/recording_backend.hpp"

#include "base/text.hpp"
#include "device/transport.hpp"

namespace qv {

// A failed open is recorded with kNoDevice and takes no id; ids count up from 100, and open_
// counts opens not yet closed.
OpenResult RecordingBackend::Opened(DeviceEvent::Kind kind, bool fail, std::string name) {
  DeviceId id = fail ? kNoDevice : next_++;
  events.push_back({kind, id, std::move(name), {}});
  if (fail) return {kNoDevice, "injected open failure"};
  ++open_;
  return {id, {}};
}

// Serial and parallel opens record the name RequestFor gives; a USB open and an address with no
// transport record the whole address.
OpenResult RecordingBackend::Open(const std::string& address, const PortSettings& s) {
  const DeviceRequest r = RequestFor(address, s);
  const Transport* t = TransportFor(address);
  if (t && t->field == Interface::Serial) return Opened(DeviceEvent::OpenSerial, failSerial, r.name);
  if (t && t->field == Interface::Parallel) return Opened(DeviceEvent::OpenParallel, failParallel, r.name);
  if (t && t->field == Interface::Usb) return Opened(DeviceEvent::OpenUsb, failUsb, address);
  return Opened(DeviceEvent::OpenAddress, failAddress, address);
}

// writes_ counts every call across all devices, failed ones included. With shortWriteAt 1, a
// second write of 3 bytes records and reports 2. A failed write records a Write event with no
// bytes and reports 0 written.
WriteResult RecordingBackend::Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) {
  const int index = writes_++;
  if (index == failWriteAt) {
    events.push_back({DeviceEvent::Write, device, {}, {}});
    return {false, 0, "injected write failure"};
  }
  std::size_t n = index == shortWriteAt && size > 0 ? size - 1 : size;
  events.push_back({DeviceEvent::Write, device, {}, ByteString(bytes, bytes + n)});
  return {true, n, {}};
}

Delivery RecordingBackend::Close(DeviceId device) {
  events.push_back({DeviceEvent::Close, device, {}, {}});
  --open_;
  // Every close, of any device, returns the same undelivered result when one is set.
  return undelivered ? *undelivered : Delivery{};
}

bool RecordingBackend::HeldPerPress(const std::string& address) const {
  return heldPerPress && StartsWith(address, heldPerPress);
}

// A failed write shows here as an empty string.
ByteStrings RecordingBackend::Writes() const {
  ByteStrings out;
  for (const auto& e : events) {
    if (e.kind == DeviceEvent::Write) out.push_back(e.bytes);
  }
  return out;
}

}  // namespace qv
