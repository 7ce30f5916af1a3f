// A transport: one way of reaching a printer (serial line, parallel port, USB
// printer, file, socket). Each lives in a file of its own, per platform where
// they differ, and is registered by one line in transports.cpp; the back end
// asks them in that order which one opens a device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/device.hpp"
#include "connection/port_settings.hpp"

namespace qv {

using Clock = std::chrono::steady_clock;

// What is to be opened: the interface, and the name it opens.
struct DeviceRequest {
  Interface interface = Interface::Serial;
  std::string name;  // the port settings' name for the interface; empty for USB
  const PortSettings& settings;
};

// An open device; closed when destroyed.
class Channel {
 public:
  virtual ~Channel() = default;
  // The platform's handle or descriptor; tests look through it.
  virtual DeviceId Id() const = 0;
  // Writes all of bytes unless deadline passes first. written counts what
  // went out; reason is kTimedOut when the deadline passed, the platform's
  // words when the write failed.
  virtual WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) = 0;
  // Ends the job before closing: a device that queues output waits for it, a
  // network peer is told the end and waited for, until deadline.
  virtual Delivery Finish(Clock::time_point /*deadline*/) { return {}; }
};

// The reason of a write that gave up at its deadline.
inline constexpr const char* kTimedOut = "timed out";

struct Transport {
  const char* name;
  // Whether this transport opens the request.
  bool (*accepts)(const DeviceRequest& request);
  // The open device, or nullptr with the reason ("cannot open 'NAME': ...") in why.
  std::unique_ptr<Channel> (*open)(const DeviceRequest& request, std::string& why);
  // A transport of its own address scheme ("file:", "socket://") takes any name
  // that starts with it, on any interface; how such an address is written, for help.
  const char* scheme = nullptr;
  const char* form = nullptr;
  // What the request reaches, as keys that two spellings of one device share
  // (a file's device and inode, a host's addresses); false, with the reason in
  // why, when the request can name no device it would write. Without it the
  // name is the key.
  bool (*identify)(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why) = nullptr;
  // Held only for a job or a press, never between presses (a network printer).
  bool perJob = false;
};

// The request of an interface: the port settings' name for serial and parallel, none for USB.
DeviceRequest RequestFor(Interface i, const PortSettings& settings);

// "'NAME' is in use by process 12 (qvset) (waited 3.0 s)": a device another writer held past the bound.
std::string InUseText(const std::string& name, const std::string& holder, Clock::duration waited);
// A wait as people read it: "3.0 s".
std::string SecondsText(Clock::duration d);

// The first registered transport that accepts the request, or nullptr.
const Transport* TransportFor(const DeviceRequest& request);
// What the request's device is (see Transport::identify); false with the reason when it names none.
bool IdentifyDevice(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why);
// The transport whose scheme starts name, or nullptr.
const Transport* SchemeTransportFor(const std::string& name);
// The address forms of the scheme transports, in registry order: "file:PATH, socket://HOST[:PORT]".
std::string AddressForms();

// The time a press of this many bytes may take on the settings' line: 3 s
// plus twice its wire time, the serial line's bound, on every transport.
Clock::duration WriteBound(const PortSettings& settings, std::size_t bytes);
// The time the bytes take on the settings' line.
Clock::duration WireTime(const PortSettings& settings, std::size_t bytes);

// How the command line names a plain file, and a raw TCP printer, on every platform.
inline constexpr const char* kFilePrefix = "file:";
inline constexpr const char* kSocketPrefix = "socket://";
inline constexpr std::uint16_t kSocketPort = 9100;  // raw printing, when no port is given
bool HasPrefix(const std::string& name, const char* prefix);

// HOST, HOST:PORT, [V6] or [V6]:PORT, as network transports take it after their scheme.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};
// The host and port, or nothing with the reason in why.
std::optional<HostPort> ParseHostPort(const std::string& text, std::uint16_t defaultPort, std::string& why);
// A socket:// request's keys: every address of its host, with the port (socket_address.cpp).
bool IdentifySocket(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why);

}  // namespace qv
