// The device back end: how the connection opens, writes and closes devices.
// The platform's is made of its transports (transport.hpp); tests record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/port_settings.hpp"

namespace qv {

struct Transport;

// An open device as the back end knows it; kNoDevice when none.
using DeviceId = std::intptr_t;
inline constexpr DeviceId kNoDevice = -1;

// What an open makes of a serial or parallel port's name that names no port.
// The desktop program opens the name in its field as its documents say: a
// name that is no device becomes a file of that name. A qvset job opens only
// a port that is there; a file is named file:PATH.
enum class PortOpen { OrCreate, Existing };

struct OpenResult {
  DeviceId device = kNoDevice;
  std::string reason;  // why the open failed, in the platform's words (may be empty)
};

struct WriteResult {
  bool ok = false;        // the call succeeded
  std::size_t written = 0;
  std::string reason;
};

// How a device's job ended once it was closed: whether the device has every
// byte written to it. A network peer has them when it has closed its side
// after taking them; a serial line when its queue has drained.
struct Delivery {
  bool ok = true;
  std::string reason;  // why not, or what is worth saying beside an ok
  // Of the bytes written, how many may not have arrived; none when the platform cannot tell.
  std::optional<std::size_t> unsure;
  // When unsure counts what a network peer's system did not acknowledge: the
  // bytes it was sent. Its system took the others; its printer may have read fewer.
  std::optional<std::size_t> sentToPeer = {};
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // Opens the device at the address (transport.hpp) with the line settings.
  virtual OpenResult Open(const std::string& address, const PortSettings& settings) = 0;
  // The same, by the transport the address was found to be of when the device
  // was named (device/target.hpp): it is not looked up again. how is what a
  // port's name that names no port becomes (Open's is PortOpen::OrCreate).
  virtual OpenResult OpenBy(const Transport& /*transport*/, const std::string& address, const PortSettings& settings,
                            PortOpen /*how*/) {
    return Open(address, settings);
  }
  // Whether the address's device is held only for the writes of one press (a
  // network printer serves one connection at a time and drops idle ones): the
  // desktop program then opens it at each press, not beforehand.
  virtual bool HeldPerPress(const std::string& /*address*/) const { return false; }
  // A press of this many bytes starts on device: its writes share one bound,
  // the close after them included. Without it each write is bounded alone.
  virtual void BeginPress(DeviceId /*device*/, std::size_t /*bytes*/) {}
  virtual WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) = 0;
  // Ends the device's job within the bound of what was written, and closes it.
  virtual Delivery Close(DeviceId device) = 0;
  // The same, with held told how the job ended while the device is still held
  // (its lock not yet released), so that what is recorded of the job comes
  // before another writer's. Without a lock of its own, told after the close.
  virtual Delivery CloseHeld(DeviceId device, const std::function<void(const Delivery&)>& held) {
    Delivery d = Close(device);
    if (held) held(d);
    return d;
  }
  // Whether closing the address's device may wait on the device (a network peer
  // confirming delivery, a line or a reader draining) rather than return at once:
  // a fleet then writes the next device meanwhile.
  virtual bool WaitsToClose(const std::string& /*address*/) const { return false; }
  // The network peer the last device opened turned out to be (Transport::resolve's
  // form); empty when it is no network peer or none was reached.
  virtual std::string Reached() const { return {}; }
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
