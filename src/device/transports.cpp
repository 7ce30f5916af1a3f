// The registry of transports and the back end made of them.
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "base/text.hpp"
#include "device/transport.hpp"
#include "device/target.hpp"
#include "i18n/i18n.hpp"

namespace qv {

// Every transport. A typed name without a scheme goes to the first that claims
// it, so the printer devices come before the serial lines, which take any other
// name on Linux; qvset devices lists them in this order too. Adding a transport
// is one line here: its Transport is defined, under this name, in its own
// NAME_portable.cpp (transports/, network/), and nothing here or in any header
// of device/ names anything else of it.
#define QV_EACH_TRANSPORT(X) \
  X(kFileTransport)          \
  X(kSocketTransport)        \
  X(kRfc2217Transport)       \
  X(kStdoutTransport)        \
  X(kQueueTransport)         \
  X(kUsbTransport)           \
  X(kParallelTransport)      \
  X(kSerialTransport)

// Each transport is declared extern here, since its definition lives in its own file; the X-macro
// keeps the declarations and the table below in one order.
#define QV_DECLARE(t) extern const Transport t;
QV_EACH_TRANSPORT(QV_DECLARE)
#undef QV_DECLARE

namespace {

#define QV_ENTRY(t) &t,
// Registry order matters: every first-match lookup below (TransportFor, TransportOf) walks this
// array from the front.
const Transport* const kTransports[] = {QV_EACH_TRANSPORT(QV_ENTRY)};
#undef QV_ENTRY

// The back end over the registry: each open channel is kept in open_ under its DeviceId, with its
// line, open time, current press deadline and bytes written, so that Close can bound how long
// Finish may wait.
class TransportBackend : public DeviceBackend {
 public:
  // An address no scheme matches is refused before any open is tried; a port's name that names no
  // port may be created as a file (OrCreate).
  OpenResult Open(const std::string& address, const PortSettings& settings) override {
    const Transport* t = TransportFor(address);
    if (!t) return {kNoDevice, Fmt(_("no transport opens '%s'"), {address})};
    return OpenBy(*t, address, settings, PortOpen::OrCreate);
  }

  OpenResult OpenBy(const Transport& by, const std::string& address, const PortSettings& settings,
                    PortOpen how) override {
    const Transport* t = &by;
    // A noLine transport's bound comes from default settings; the reference stays valid because
    // noLine_ lives as long as the backend.
    const PortSettings& line = t->noLine ? noLine_ : settings;
    std::string why;
    DeviceRequest request = RequestFor(t, address, line);
    request.portOpen = how;
    std::unique_ptr<Channel> channel = t->open(request, why);
    if (!channel) return {kNoDevice, why};
    const DeviceId id = channel->Id();
    // Only transports with a resolve hook report a peer; each open overwrites it, so Reached tells
    // what the latest open reached.
    reached_ = t->resolve ? PeerOf(id) : std::string();
    // An entry under a reused id replaces the old one.
    open_[id] = OpenDevice{std::move(channel), line, Clock::now(), std::nullopt, 0, false};
    return {id, {}};
  }

  bool HeldPerPress(const std::string& address) const override {
    const Transport* t = TransportFor(address);
    return t && t->heldPerPress;
  }

  void BeginPress(DeviceId device, std::size_t bytes) override {
    auto it = open_.find(device);
    // Fixes one deadline for the whole press from its total size; later Writes of the press share
    // it instead of each getting a bound from its own size.
    if (it != open_.end()) it->second.deadline = Clock::now() + WriteBound(it->second.settings, bytes);
  }

  WriteResult Write(DeviceId device, const std::uint8_t* bytes, std::size_t size) override {
    auto it = open_.find(device);
    if (it == open_.end()) return {false, 0, _("not open")};
    OpenDevice& o = it->second;
    const Clock::time_point deadline = o.deadline ? *o.deadline : Clock::now() + WriteBound(o.settings, size);
    WriteResult r = o.channel->Write(bytes, size, deadline);
    o.written += r.written;
    // A failed or short write marks the device as given up, so Close gives Finish no time at all.
    if (!r.ok || r.written != size) o.gaveUp = true;
    return r;
  }

  Delivery Close(DeviceId device) override { return CloseHeld(device, {}); }

  // Worked bound: a device that wrote 960 bytes at 9600 baud, 8N1, has 1 s of wire time, so Finish
  // may run until open time plus the constant part plus 2 s, or the last press's deadline if that
  // is later.
  Delivery CloseHeld(DeviceId device, const std::function<void(const Delivery&)>& held) override {
    auto it = open_.find(device);
    if (it == open_.end()) return {};
    OpenDevice& o = it->second;
    // What the job left queued may go out within the bound of all it wrote
    // (and never before the last press's own); after a give-up nothing more.
    Clock::time_point deadline = Clock::now();
    if (!o.gaveUp) {
      deadline = o.opened + WriteBound(o.settings, o.written);
      if (o.deadline && *o.deadline > deadline) deadline = *o.deadline;
    }
    Delivery d = o.channel->Finish(deadline);
    // The callback sees the delivery while the entry still exists; the entry is erased after it.
    if (held) held(d);
    open_.erase(it);
    return d;
  }

  // Every channel may wait in Finish: a file only when it is a FIFO, but that is not known before it opens.
  bool WaitsToClose(const std::string& /*address*/) const override { return true; }

  std::string Reached() const override { return reached_; }

 private:
  struct OpenDevice {
    std::unique_ptr<Channel> channel;
    PortSettings settings;
    Clock::time_point opened;
    std::optional<Clock::time_point> deadline;
    std::size_t written = 0;
    bool gaveUp = false;
  };

  const PortSettings noLine_{};  // a USB printer has no line: the default speed sets its bound
  std::map<DeviceId, OpenDevice> open_;
  std::string reached_;
};

}  // namespace

const std::vector<const Transport*>& Transports() {
  // Built once from the array, so every caller sees the same order.
  static const std::vector<const Transport*> all(std::begin(kTransports), std::end(kTransports));
  return all;
}

bool NamesAfterScheme(const Transport& t) {
  const std::string_view scheme = t.scheme;
  return !scheme.empty() && (scheme.back() == ':' || scheme.back() == '/');
}

bool OfScheme(const Transport& t, const std::string& address) {
  // A transport with an empty scheme is reached only through claims, never by address.
  if (!*t.scheme) return false;
  // A naming scheme must prefix the address, case-sensitively; a whole-address scheme must equal
  // it ignoring case ("USB" matches "usb").
  return NamesAfterScheme(t) ? StartsWith(address, t.scheme) : SameIgnoringCase(address, t.scheme);
}

const Transport* TransportFor(const std::string& address) {
  for (const Transport* t : kTransports) {
    if (OfScheme(*t, address)) return t;
  }
  return nullptr;
}

const Transport* TransportOf(const std::string& typed, std::string& address) {
  // An address already in some transport's scheme is kept as typed.
  if (const Transport* t = TransportFor(typed)) {
    address = typed;
    return t;
  }
  for (const Transport* t : kTransports) {
    if (t->claims && t->claims(typed)) {
      // The first transport that claims the bare name gives it its scheme; the built address is
      // looked up again so the transport returned is the one every later TransportFor finds.
      address = t->scheme + typed;
      return TransportFor(address);  // the address's own, as every later step finds it
    }
  }
  // No transport takes the name: the address is empty, as AddressFor promises.
  address.clear();
  return nullptr;
}

std::string AddressFor(const std::string& typed) {
  std::string address;
  TransportOf(typed, address);
  return address;
}

std::string AddressFor(Interface i, const PortSettings& s) {
  const Transport* own = nullptr;
  for (const Transport* t : kTransports) {
    // No break: the last transport whose field is this interface wins; a transport with no field
    // never compares equal.
    if (t->field == i) own = t;
  }
  if (!own) return {};
  // USB is the whole scheme; the field's name plays no part.
  if (i == Interface::Usb) return own->scheme;
  const std::string& name = i == Interface::Serial ? s.serialName : s.parallelName;
  // file:, socket:// ... typed in the field are opened as such; any other name by the field's interface.
  const Transport* t = TransportFor(name);
  // "file:/tmp/x" typed in the serial field is opened as a file; "/dev/ttyS0" gets the field's
  // scheme; an address of another field's transport or of standard output also gets it.
  return t && !t->field && !t->standardOutput ? name : own->scheme + name;
}

DeviceRequest RequestFor(const std::string& address, const PortSettings& s) {
  return RequestFor(TransportFor(address), address, s);
}

DeviceRequest RequestFor(const Transport* t, const std::string& address, const PortSettings& s) {
  const std::size_t skip = t && NamesAfterScheme(*t) ? std::strlen(t->scheme) : address.size();
  return {address, address.substr(skip), s};
}

std::string SecondsText(double seconds, int decimals) {
  char text[32];
  // 0.25 with 2 decimals gives "0.25", shown as "0.25 s".
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return Fmt(_("%s s"), {text});
}

// A duration goes to one decimal: 3 seconds reads "3.0 s".
std::string SecondsText(Clock::duration d) { return SecondsText(std::chrono::duration<double>(d).count(), 1); }

std::string InUseText(const std::string& name, const std::string& holder, Clock::duration waited) {
  // An empty holder means the holder is unknown, so the text says "another writer".
  return holder.empty() ? Fmt(_("'%s' is in use by another writer (waited %s)"), {name, SecondsText(waited)})
                        : Fmt(_("'%s' is in use by %s (waited %s)"), {name, holder, SecondsText(waited)});
}

bool DeviceKeys(const std::string& address, const PortSettings& settings, std::vector<std::string>& keys,
                    std::string& why) {
  // A bare address serves as both the target's name and its address.
  return DeviceKeys(DeviceTarget{address, address, settings, TransportFor(address)}, keys, why);
}

bool DeviceKeys(const DeviceTarget& target, std::vector<std::string>& keys, std::string& why) {
  const std::string& address = target.address;
  const PortSettings& settings = target.settings;
  const Transport* t = target.transport;
  // Keys are cleared first, so a failing call never leaves stale keys to the caller.
  keys.clear();
  if (!t) {
    why = Fmt(_("no transport opens '%s'"), {address});
    return false;
  }
  if (!t->identify) {
    // A transport with no identify hook keys its devices by the address text itself.
    keys.push_back(address);
    return true;
  }
  return t->identify(RequestFor(t, address, settings), keys, why);
}

std::vector<std::string> ResolveDevice(const std::string& address, const PortSettings& settings) {
  return ResolveDevice(DeviceTarget{address, address, settings, TransportFor(address)});
}

std::vector<std::string> ResolveDevice(const DeviceTarget& target) {
  const std::string& address = target.address;
  const Transport* t = target.transport;
  std::vector<std::string> keys;
  std::string why;
  // resolve decides alone, and an empty answer stands: such a device is never taken to be
  // unchanged.
  if (t && t->resolve) {
    t->resolve(RequestFor(t, address, target.settings), keys);
    return keys;  // none for a device that stays none (a pipe)
  }
  // The identify reason is dropped; on failure the address is the only key.
  if (t && t->identify) t->identify(RequestFor(t, address, target.settings), keys, why);
  if (keys.empty()) keys.push_back(address);
  return keys;
}

Clock::duration WireTime(const PortSettings& settings, std::size_t bytes) {
  const SerialLine line = SerialLineFor(settings);
  // Start bit, data bits, a parity bit if any, then one stop bit or two: 8N1 gives 10 bits.
  const std::uint64_t bitsPerByte = 1 + line.byteSize + (line.parity ? 1 : 0) + (line.stopBits == 0 ? 1 : 2);
  // A baud rate of 0 counts as 1, so the division below never divides by zero.
  const std::uint64_t baud = settings.baudRate == 0 ? 1 : settings.baudRate;
  // Integer microseconds, rounded down: one 10-bit byte at 115200 baud gives 86 us.
  return std::chrono::microseconds(bitsPerByte * bytes * 1000000 / baud);
}

Clock::duration WriteBound(const PortSettings& settings, std::size_t bytes) {
  // Twice the wire time of the bytes themselves, not of whole milliseconds a
  // byte: at 115200 baud a byte takes 87 us, and 4800 of them well under a second.
  return std::chrono::milliseconds(WriteTimeoutsFor(settings).constantMs) + 2 * WireTime(settings, bytes);
}

std::string AddressForms() {
  std::string out;
  for (const Transport* t : kTransports) {
    // Transports without a form are left out; the rest are translated and joined with ", ".
    if (t->form) out += (out.empty() ? "" : ", ") + std::string(_(t->form));
  }
  return out;
}

std::vector<DeviceInfo> ListDevicesUnder(const DeviceRoots& roots) {
  std::vector<DeviceInfo> found;
  for (const Transport* t : kTransports) {
    // Each transport adds what it finds in registry order, so devices are listed in the order
    // names are claimed.
    if (t->list) t->list(roots, found);
  }
  return found;
}

std::vector<DeviceInfo> ListDevices() { return ListDevicesUnder(DeviceRoots{}); }

HostPortSplit SplitHostPort(const std::string& text, HostPortText& out) {
  // out is reset first, so fields from an earlier call never leak into this one.
  out = {};
  if (StartsWith(text, "[")) {
    out.bracketed = true;
    const std::size_t close = text.find(']');
    // Anything after ']' must begin with ':'; "[::1]x" and "[::1" are refused.
    if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
      return HostPortSplit::BadBrackets;
    }
    out.host = text.substr(1, close - 1);
    // "[::1]:9100" gives host "::1" and port "9100"; "[::1]" has no port; "[::1]:" has an empty
    // one.
    out.hasPort = close + 1 < text.size();
    if (out.hasPort) out.port = text.substr(close + 2);
    return HostPortSplit::Ok;
  }
  // Cut at the last colon: "host:9100" splits there, and "host" (npos) keeps the whole text as
  // host.
  const std::size_t colon = text.rfind(':');
  out.host = text.substr(0, colon);
  out.hasPort = colon != std::string::npos;
  if (out.hasPort) out.port = text.substr(colon + 1);
  // Any colon left in the host means an unbracketed IPv6 address: "::1" leaves host ":".
  return out.host.find(':') == std::string::npos ? HostPortSplit::Ok : HostPortSplit::BareIpv6;
}

std::optional<std::uint16_t> PortNumber(const std::string& text) {
  // At most 5 digits keeps stoul far from overflow; leading zeros pass, so "00080" is 80.
  const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(text) > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoul(text));
}

std::optional<HostPort> ParseHostPort(const std::string& text, std::uint16_t defaultPort, std::string& why) {
  HostPortText split;
  switch (SplitHostPort(text, split)) {
    case HostPortSplit::BadBrackets:
      why = Fmt(_("'%s' is no [IPv6 address]:port"), {text});
      return std::nullopt;
    case HostPortSplit::BareIpv6:
      why = Fmt(_("'%s': an IPv6 address goes in brackets, as [::1]:9100"), {text});
      return std::nullopt;
    case HostPortSplit::Ok:
      break;
  }
  if (split.host.empty()) {
    why = Fmt(_("no host in '%s'"), {text});
    return std::nullopt;
  }
  // Without a colon the given default port applies.
  HostPort out{split.host, defaultPort};
  if (split.hasPort) {
    const std::optional<std::uint16_t> port = PortNumber(split.port);
    // Port 0 and an empty port ("host:") are refused even though PortNumber reads "0".
    if (!port || *port == 0) {
      why = Fmt(_("no port '%s' in '%s': 1 to 65535"), {split.port, text});
      return std::nullopt;
    }
    out.port = *port;
  }
  return out;
}

// Each call makes a fresh back end with no open devices.
std::unique_ptr<DeviceBackend> MakeDeviceBackend() { return std::make_unique<TransportBackend>(); }

}  // namespace qv
