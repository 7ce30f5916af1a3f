// The rfc2217 transport: rfc2217://HOST[:PORT], a serial line at a serial
// server reached over telnet, its speed, format and flow control set with the
// COM-PORT option (port 23 unless given). Every platform's: the connection
// under it is the platform's network channel (ConnectSocket), which also ends
// the job as a network printer's.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "network/rfc2217.hpp"
#include "device/transport.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"
#include "network/socket.hpp"

namespace qv {

namespace telnet {

namespace {

// COM-PORT's stop size for a line's stop-bits code, and back: 1 is one stop bit, 2 two, 3 one and a half.
std::uint8_t StopSize(std::uint8_t code) { return code == 0 ? 1 : code == 1 ? 3 : 2; }
std::uint8_t StopCode(std::uint8_t size) { return size == 1 ? 0 : size == 3 ? 1 : 2; }

}  // namespace

Bytes Escape(const std::uint8_t* data, std::size_t size, bool binary) {
  Bytes out;
  out.reserve(size + size / 16 + 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
    if (data[i] == '\r' && !binary) out.push_back(0);
  }
  return out;
}

std::size_t DataSent(const std::uint8_t* data, std::size_t size, std::size_t wireBytes, bool binary) {
  std::size_t wire = 0, i = 0;
  for (; i < size; ++i) {
    wire += data[i] == kIac || (data[i] == '\r' && !binary) ? 2 : 1;
    if (wire > wireBytes) break;
  }
  return i;
}

std::vector<LineCommand> LineCommands(const PortSettings& settings) {
  const SerialLine line = SerialLineFor(settings);
  const std::uint32_t baud = line.baudRate;
  std::vector<LineCommand> out = {
      {kSetBaud,
       {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
       N_("speed")},
      {kSetDataSize, {line.byteSize}, N_("data bits")},
      {kSetParity, {static_cast<std::uint8_t>(line.parity + 1)}, N_("parity")},  // 1 none ... 5 space
      {kSetStopSize, {StopSize(line.stopBits)}, N_("stop bits")},
  };
  switch (settings.flow) {
    case FlowControl::Keep: break;
    case FlowControl::None: out.push_back({kSetControl, {1}, N_("flow control")}); break;
    case FlowControl::XonXoff: out.push_back({kSetControl, {2}, N_("flow control")}); break;
    case FlowControl::RtsCts: out.push_back({kSetControl, {3}, N_("flow control")}); break;
  }
  return out;
}

Bytes Subnegotiation(std::uint8_t command, const Bytes& value) {
  Bytes out = {kIac, kSb, kComPort, command};
  const Bytes escaped = Escape(value.data(), value.size(), true);
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

std::string ValueText(std::uint8_t command, const Bytes& value) {
  const std::uint8_t v = value.size() == 1 ? value[0] : 0;
  if (command == kSetBaud && value.size() == 4) {
    return std::to_string(std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                          std::uint32_t{value[2]} << 8 | value[3]);
  }
  if (command == kSetDataSize && v >= 5 && v <= 8) return std::to_string(v);
  if (command == kSetParity && v >= 1 && v <= 5) return std::string(1, ParityLetter(static_cast<std::uint8_t>(v - 1)));
  if (command == kSetStopSize && v >= 1 && v <= 3) return StopBitsText(StopCode(v));
  if (command == kSetControl && v >= 1 && v <= 3) return v == 1 ? "none" : v == 2 ? "xonxoff" : "rtscts";
  std::string hex;
  for (const std::uint8_t b : value) {
    char two[4];
    std::snprintf(two, sizeof two, "%s%02x", hex.empty() ? "" : " ", b);
    hex += two;
  }
  return "[" + hex + "]";
}

Reader::Reader() {
  std::fill(std::begin(us_), std::end(us_), State::No);
  std::fill(std::begin(him_), std::end(him_), State::No);
}

Bytes Reader::Greet() {
  us_[kComPort] = us_[kBinary] = him_[kBinary] = State::WantYes;
  return {kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary};
}

void Reader::Feed(const std::uint8_t* bytes, std::size_t size, Bytes& reply) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    switch (mode_) {
      case Mode::Data:
        if (b == kIac) mode_ = Mode::Iac;
        else ++data;
        break;
      case Mode::Iac:
        mode_ = Mode::Data;
        if (b == kIac) ++data;
        else if (b >= kWill && b <= kDont) verb_ = b, mode_ = Mode::Option;
        else if (b == kSb) sub_.clear(), mode_ = Mode::Sub;
        break;  // the other commands (NOP, GA, AYT ...) ask nothing of a writer
      case Mode::Option:
        Negotiate(verb_, b, reply);
        mode_ = Mode::Data;
        break;
      case Mode::Sub:
        if (b == kIac) mode_ = Mode::SubIac;
        else if (sub_.size() < 64) sub_.push_back(b);
        break;
      case Mode::SubIac:
        if (b == kIac) {
          if (sub_.size() < 64) sub_.push_back(b);
          mode_ = Mode::Sub;
        } else {
          if (b == kSe) Subnegotiated();
          mode_ = Mode::Data;
        }
        break;
    }
  }
}

// Each side of an option changes only when asked to, and is answered only
// when it changes, so that two peers never loop on it.
void Reader::Negotiate(std::uint8_t verb, std::uint8_t option, Bytes& reply) {
  const auto say = [&](std::uint8_t v) { reply.insert(reply.end(), {kIac, v, option}); };
  const bool ours = option == kBinary || option == kComPort;              // what we do
  const bool theirs = option == kBinary || option == kSuppressGoAhead;  // what we let the server do
  State& us = us_[option];
  State& him = him_[option];
  switch (verb) {
    case kDo:
      if (option == kComPort) comPort_ = true;
      if (us == State::No) say(ours ? kWill : kWont);
      if (us != State::No || ours) us = State::Yes;
      break;
    case kDont:
      if (option == kComPort) comPort_ = false;
      if (us == State::Yes) say(kWont);
      us = State::No;
      break;
    case kWill:
      if (him == State::No) say(theirs ? kDo : kDont);
      if (him != State::No || theirs) him = State::Yes;
      break;
    case kWont:
      // A server without the option may say so of its own side.
      if (option == kComPort && !comPort_) comPort_ = false;
      if (him == State::Yes) say(kDont);
      him = State::No;
      break;
  }
}

void Reader::Subnegotiated() {
  if (sub_.size() < 2 || sub_[0] != kComPort || sub_[1] <= kServerOffset) return;
  const std::uint8_t command = static_cast<std::uint8_t>(sub_[1] - kServerOffset);
  if (command == kFlowSuspend) suspended_ = true;
  else if (command == kFlowResume) suspended_ = false;
  else if (command <= kSetControl) answers[command] = Bytes(sub_.begin() + 2, sub_.end());
  // The line and modem state notifications say nothing a writer acts on.
}

}  // namespace telnet

namespace {

using namespace telnet;

constexpr std::uint16_t kTelnetPort = 23;
constexpr std::size_t kChunk = 1024;  // data written between two looks at what the server says

class TelnetChannel : public Channel {
 public:
  TelnetChannel(std::unique_ptr<Channel> socket, const PortSettings& line) : socket_(std::move(socket)), line_(line) {}
  DeviceId Id() const override { return socket_->Id(); }

  // Agrees on the option and sets the line; empty when the server took every
  // setting as asked, else why not.
  std::string SetUpLine(Clock::time_point deadline) {
    const auto waited = [&] { return SecondsText(WriteBound(line_, 0)); };
    if (!Send(reader_.Greet(), deadline)) return why_;
    if (!Await(deadline, [&] { return reader_.comPort().has_value(); })) {
      return ended_ ? why_ : Fmt(_("the server did not answer the telnet COM-PORT option in %s"), {waited()});
    }
    if (!*reader_.comPort()) return _("the server does not set serial lines: it refused the telnet COM-PORT option");
    const std::vector<LineCommand> commands = LineCommands(line_);
    Bytes asked;
    for (const LineCommand& c : commands) {
      const Bytes one = Subnegotiation(c.command, c.value);
      asked.insert(asked.end(), one.begin(), one.end());
    }
    reader_.answers.clear();
    if (!Send(asked, deadline)) return why_;
    const auto answered = [&] {
      return std::all_of(commands.begin(), commands.end(),
                         [&](const LineCommand& c) { return reader_.answers.count(c.command) > 0; });
    };
    const bool all = Await(deadline, answered);
    if (ended_) return why_;
    for (const LineCommand& c : commands) {
      const auto got = reader_.answers.find(c.command);
      if (got == reader_.answers.end()) {
        return Fmt(_("the server did not answer the setting of the %s in %s"), {_(c.what), waited()});
      }
      if (got->second != c.value) {
        return Fmt(_("the server set the %s to %s, not %s"),
                   {_(c.what), ValueText(c.command, got->second), ValueText(c.command, c.value)});
      }
    }
    return all ? std::string() : _("the server did not answer every setting");
  }

  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override {
    if (sent_ == 0) firstData_ = Clock::now();
    std::size_t done = 0;
    while (done < size) {
      // Keep up with what the server says, and hold while it has stopped us.
      Await(Clock::now(), [] { return false; });
      if (ended_) return {false, done, why_};
      if (reader_.suspended() && !Await(deadline, [&] { return !reader_.suspended(); })) {
        return {false, done, ended_ ? why_ : kTimedOut};
      }
      const std::size_t n = std::min(kChunk, size - done);
      const bool binary = reader_.binary();
      const Bytes wire = Escape(bytes + done, n, binary);
      const WriteResult r = socket_->Write(wire.data(), wire.size(), deadline);
      const bool whole = r.ok && r.written == wire.size();
      const std::size_t took = whole ? n : DataSent(bytes + done, n, r.written, binary);
      done += took;
      sent_ += took;
      if (!whole) return {false, done, r.reason};
    }
    return {true, done, {}};
  }

  Delivery Finish(Clock::time_point deadline) override {
    // A serial server puts the bytes on its line at the line's speed, and some
    // drop what they still hold when the end arrives: it comes once they are
    // out, and what the server says meanwhile is read so that it never stalls.
    if (sent_ > 0 && !ended_) Await(std::min(deadline, firstData_ + WireTime(line_, sent_)), [] { return false; });
    Delivery d = socket_->Finish(deadline);
    // The channel counts telnet's bytes too; ours are at most the data.
    if (d.unsure) d.unsure = std::min(*d.unsure, sent_);
    return d;
  }

 private:
  bool Send(const Bytes& bytes, Clock::time_point deadline) {
    if (bytes.empty()) return true;
    const WriteResult r = socket_->Write(bytes.data(), bytes.size(), deadline);
    if (r.ok && r.written == bytes.size()) return true;
    ended_ = true;
    why_ = r.reason.empty() ? std::string(kTimedOut) : r.reason;
    return false;
  }

  // Reads and answers what the server says until done() holds (true) or the
  // deadline passes (false); false with ended_ and why_ once the connection ended.
  bool Await(Clock::time_point deadline, const std::function<bool()>& done) {
    std::uint8_t buffer[512];
    for (;;) {
      if (done()) return true;
      const ReadResult r = socket_->Read(buffer, sizeof buffer, deadline);
      if (r.size > 0) {
        Bytes reply;
        reader_.Feed(buffer, r.size, reply);
        if (!Send(reply, deadline)) return false;
        continue;
      }
      if (r.ended) {
        ended_ = true;
        why_ = r.reason.empty() ? _("the server closed the connection")
                                : Fmt(_("the peer ended the connection: %s"), {r.reason});
        return false;
      }
      if (Clock::now() >= deadline || StopSignal()) return false;
    }
  }

  std::unique_ptr<Channel> socket_;
  PortSettings line_;
  Reader reader_;
  bool ended_ = false;
  std::string why_;
  Clock::time_point firstData_;
  std::size_t sent_ = 0;
};

bool Identify(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return IdentifyHost(r.name, kTelnetPort, keys, why);
}

void Resolve(const DeviceRequest& r, std::vector<std::string>& keys) { ResolveHost(r.name, kTelnetPort, keys); }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  const std::optional<HostPort> where = ParseHostPort(r.name, kTelnetPort, why);
  if (!where) return nullptr;
  std::unique_ptr<Channel> socket = ConnectSocket(*where, r.settings, why);
  if (!socket) return nullptr;
  auto channel = std::make_unique<TelnetChannel>(std::move(socket), r.settings);
  const std::string failed = channel->SetUpLine(Clock::now() + WriteBound(r.settings, 0));
  if (!failed.empty()) {
    why = Fmt(_("cannot set up '%s': %s"), {r.address, failed});
    return nullptr;
  }
  return channel;
}

}  // namespace

extern const Transport kRfc2217Transport = [] {
  Transport t;
  t.name = "rfc2217";
  t.scheme = "rfc2217://";
  t.open = Open;
  t.form = "rfc2217://HOST[:PORT]";
  t.help = N_("a serial line at a serial server over telnet (RFC 2217), port 23 unless given; set up with --baud, "
              "--data-bits, --parity, --stop-bits and --flow, each checked against the server's answer; HOST as "
              "for socket://");
  t.completion = "rfc2217://";
  t.identify = Identify;
  t.resolve = Resolve;
  t.opened = N_("opened as a serial line over the network: %s");
  t.setsLine = true;
  t.heldPerPress = true;
  return t;
}();

}  // namespace qv
