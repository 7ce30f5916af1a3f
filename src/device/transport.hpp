// A transport: one way of reaching a printer (serial line, parallel port, USB
// printer, file, socket). Each lives in files of its own (transports/,
// network/): NAME_portable.cpp fills in its Transport, NAME_posix.cpp and
// NAME_win32.cpp hold its system calls, declared in its own NAME.hpp; it is
// registered by one line in transports.cpp, and the back end asks them in that
// order which one opens a device. Nothing here names one transport's functions
// but the two that the back end and the doctor ask of the network (PeerOf,
// NetworkReady).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "device/present.hpp"
#include "device/port_settings.hpp"

namespace qv {

using Clock = std::chrono::steady_clock;

struct DeviceTarget;  // device/target.hpp

// What is to be opened: the whole address, what follows its transport's
// scheme, and the line settings (speed and format where the transport sets a
// line; the write bound on every transport).
struct DeviceRequest {
  std::string address;  // "serial:/dev/ttyS0", "socket://10.0.0.5", "usb"
  std::string name;     // "/dev/ttyS0", "10.0.0.5", ""
  const PortSettings& settings;
  PortOpen portOpen = PortOpen::OrCreate;  // a port's name that names no port: a file, or no such port
};

// What a read brought: size bytes, none when the deadline passed first; ended
// once the peer closed (reason empty) or the connection failed (reason says how).
struct ReadResult {
  std::size_t size = 0;
  bool ended = false;
  std::string reason;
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
  // What the peer sent, waited for until deadline (a network channel's; a telnet
  // server answers). A channel that reads nothing has ended.
  virtual ReadResult Read(std::uint8_t* /*into*/, std::size_t /*size*/, Clock::time_point /*deadline*/) {
    return {0, true, {}};
  }
};

// The reason of a write that gave up at its deadline.
inline constexpr const char* kTimedOut = "timed out";

// A transport owns all that is its own: its scheme and the bare names it takes
// from the command line, how its addresses are written and listed, how it opens.
// Each one is set up field by field where it is defined, so that a field added
// here takes its default everywhere else.
struct Transport {
  const char* name = "";
  // Its addresses start so ("file:", "socket://", "serial:"); a scheme that ends
  // in neither ':' nor '/' is a whole address ("usb", "-"), in any case.
  const char* scheme = "";
  // The open device, or nullptr with the reason ("cannot open 'NAME': ...") in why.
  std::unique_ptr<Channel> (*open)(const DeviceRequest& request, std::string& why) = nullptr;
  // How its addresses are written, and a line saying what they reach (N_ text):
  // for -d's help, the manual and the error that lists every form.
  const char* form = nullptr;
  const char* help = nullptr;
  // A name typed without a scheme that this transport takes (/dev/lp0, COM3);
  // the address is then its scheme and the name.
  bool (*claims)(const std::string& typed) = nullptr;
  // The word completion offers for -d: the scheme, or nothing for names the shell completes as files.
  const char* completion = nullptr;
  // What the request reaches, as keys that two spellings of one device share
  // (a file's device and inode, a host's addresses); false, with the reason in
  // why, when the request can name no device it would write. Without it the
  // address is the key.
  bool (*identify)(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why) = nullptr;
  // What the request reaches as the journal remembers it, so that every
  // spelling of a device finds its jobs and no other device does: a regular
  // file itself (its canonical path, and its inode with its birth, as a file
  // made again is another), a character device's number (its node gets a new
  // inode at each boot), a network peer's address and port, a queue's server
  // and name. None for what has no lasting identity (a pipe, a FIFO, a socket,
  // a file not made yet): it is never left unchanged. A name may stand for
  // several (a host's addresses), the one a job reaches first first. Without
  // it, the identify keys (names on Windows).
  void (*resolve)(const DeviceRequest& request, std::vector<std::string>& keys) = nullptr;
  // Adds the devices of this kind that are present, for qvset devices.
  void (*list)(const DeviceRoots& roots, std::vector<DeviceInfo>& found) = nullptr;
  // How -v says a device was opened (N_ text); "%s" there is the line, when it has one.
  const char* opened = nullptr;
  // The desktop program's interface it is, if it is one: a name typed in that
  // interface's field is opened by it unless it is an address of a transport of
  // no interface (file:, socket://, ...), which is opened as such.
  std::optional<Interface> field;
  // It sets the line the settings describe (--baud, --parity, ... apply to it).
  bool setsLine = false;
  // No line of its own: the default settings, not the port's, set its write bound.
  bool noLine = false;
  // Held only for a job or a press, never between presses (a network printer).
  bool heldPerPress = false;
  // It writes the process's standard output: for the command line only (typed
  // in a desktop field, the name is the field's own), and what qvset says of
  // the job must go elsewhere.
  bool standardOutput = false;
  // The longest name after the scheme that the system takes, in bytes (a path's
  // PATH_MAX); 0 when its own call judges a name (a queue, a host, COMn by its form).
  std::size_t longestName = 0;
};

// Whether the transport's addresses name something after its scheme ("file:",
// "socket://"), rather than being the scheme itself ("usb", "-").
bool NamesAfterScheme(const Transport& t);
// Whether the address is one of the transport's (its scheme starts it, or is it).
bool OfScheme(const Transport& t, const std::string& address);
// The transport an address is of, or nullptr.
const Transport* TransportFor(const std::string& address);
// The address a name typed on the command line stands for: an address as it
// is, or a bare name with the scheme of the transport that claims it; empty
// when none does.
std::string AddressFor(const std::string& typed);
// The same, with the transport of that address (nullptr when none takes it).
const Transport* TransportOf(const std::string& typed, std::string& address);
// The address of the desktop program's interface, rebuilt from the port settings
// at every open: the field's name with its interface's scheme (an address of a
// transport of no interface as it is); "usb" for USB.
std::string AddressFor(Interface i, const PortSettings& settings);
// Every transport, in the order they are asked.
const std::vector<const Transport*>& Transports();
// The request for an address, of the transport given (found by the address when not).
DeviceRequest RequestFor(const std::string& address, const PortSettings& settings);
DeviceRequest RequestFor(const Transport* transport, const std::string& address, const PortSettings& settings);

// "'NAME' is in use by process 12 (qvset) (waited 3.0 s)": a device another writer held past the bound.
std::string InUseText(const std::string& name, const std::string& holder, Clock::duration waited);
// A wait as people read it: "3.0 s".
std::string SecondsText(Clock::duration d);
// Seconds to the decimals asked: "0.25 s" for a job's time, to the hundredth.
std::string SecondsText(double seconds, int decimals);

// What the address's device is (see Transport::identify); false with the reason when it names none.
bool DeviceKeys(const std::string& address, const PortSettings& settings, std::vector<std::string>& keys,
                    std::string& why);
bool DeviceKeys(const DeviceTarget& target, std::vector<std::string>& keys, std::string& why);
// What the address's device is, as the journal remembers it (see Transport::resolve); empty when it has no identity.
std::vector<std::string> ResolveDevice(const std::string& address, const PortSettings& settings);
std::vector<std::string> ResolveDevice(const DeviceTarget& target);
// Every transport's form, in registry order: "serial device, ..., file:PATH, socket://HOST[:PORT]".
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

// HOST, HOST:PORT, [V6] or [V6]:PORT, as network transports take it after their scheme.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};
// The host and port, or nothing with the reason in why.
std::optional<HostPort> ParseHostPort(const std::string& text, std::uint16_t defaultPort, std::string& why);
// HOST[:PORT] or [V6][:PORT] cut where the port begins, for whoever reads an address
// its own way (ParseHostPort, a virtual printer's listen address): the host without
// its brackets; hasPort when a colon stands before the port (which may be empty).
struct HostPortText {
  std::string host, port;
  bool bracketed = false, hasPort = false;
};
// Why a text is no HOST[:PORT]: a bracket not closed or followed by other than ':'
// ("[::1"); an IPv6 address without brackets ("::1:9100", cut at its last colon).
enum class HostPortSplit { Ok, BadBrackets, BareIpv6 };
HostPortSplit SplitHostPort(const std::string& text, HostPortText& out);
// A port's number: 1 to 5 digits, at most 65535; nothing when the text is none.
std::optional<std::uint16_t> PortNumber(const std::string& text);
// The network peer connected on the device as a resolve key; empty when it is
// none (socket_portable.cpp: what the back end says it reached).
std::string PeerOf(DeviceId device);
// Whether names can be looked up and connections made (Windows Sockets started;
// socket_posix.cpp, socket_win32.cpp).
bool NetworkReady();

// What a port's name reaches: a path's device on posix (fd_posix.cpp), the
// name in one case on Windows (handle_win32.cpp).
bool IdentifyByName(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why);
#ifndef _WIN32
// The same as the journal remembers it (ResolvePath). Windows names its ports
// by name, not by a number that may change: there the identify keys serve.
void ResolveByName(const DeviceRequest& request, std::vector<std::string>& keys);
#endif

}  // namespace qv
