// The decoding every virtual printer shares.
#include "emulator/virtual_printer.hpp"

#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::emulator {

DecodedStream::DecodedStream(const Model& model, std::chrono::milliseconds settle)
    : decoder_(model, ExtraCommandsFor(model)), settle_(settle) {}

// The stream counts as settled only when the decoder holds nothing, so SettleAt gives a deadline
// exactly while bytes wait to see whether a longer command follows.
std::vector<Decoded> DecodedStream::Feed(const std::uint8_t* bytes, std::size_t size, Clock::time_point now) {
  last_ = now;
  std::vector<Decoded> out = decoder_.Feed(bytes, size);
  settled_ = !decoder_.holding();
  return out;
}

std::optional<Clock::time_point> DecodedStream::SettleAt() const {
  if (settled_) return std::nullopt;
  return last_ + settle_;
}

// For example, with a 200 ms settle and the last Feed at t, a Tick at t+150 returns nothing, while
// one at t+200 returns Settle(). Setting settled_ first keeps later Ticks from settling again
// until Feed clears it.
std::vector<Decoded> DecodedStream::Tick(Clock::time_point now) {
  if (settled_ || now < last_ + settle_) return {};
  settled_ = true;  // what is still held waits for its missing bytes
  return decoder_.Settle();
}

// Every printed command is also applied to state_, which PrintSettings reports at the end.
void VirtualPrinter::Show(const std::vector<Decoded>& commands, const std::string& prefix) {
  for (const Decoded& d : commands) {
    out_ << prefix << DecodedLine(d, model_) << std::endl;
    state_.Apply(d);
  }
}

void VirtualPrinter::PrintSettings() {
  PrintSettingsTable(state_, model_, out_);
  out_.flush();
}

}  // namespace qv::emulator

namespace qv::emulator {

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& why) {
  HostPortText split;
  const HostPortSplit how = SplitHostPort(text, split);
  // A bracketed host must carry a port, so "[::1]" alone is refused.
  if (how == HostPortSplit::BadBrackets || (split.bracketed && !split.hasPort)) {
    why = Fmt(_("'%s': an IPv6 address takes a port: [::1]:9100"), {text});
    return std::nullopt;
  }
  if (how == HostPortSplit::BareIpv6) {
    why = Fmt(_("'%s': write an IPv6 address in brackets: %s"), {text, "[" + split.host + "]:" + split.port});
    return std::nullopt;
  }
  // With no colon, the single field is the port: "9100" means port 9100 on 127.0.0.1.
  if (!split.hasPort) {  // a port alone
    split.port = split.host;
    split.host.clear();
  }
  const std::optional<std::uint16_t> port = PortNumber(split.port);
  if (!port) {
    why = Fmt(_("'%s': the port is a number 0..65535 (0 picks a free one)"), {text});
    return std::nullopt;
  }
  // Checked after the port, so "[]:9100" reaches this message.
  if (split.bracketed && split.host.empty()) {
    why = Fmt(_("'%s': no address in the brackets"), {text});
    return std::nullopt;
  }
  // A virtual printer is for this machine unless an address says otherwise (0.0.0.0, [::], a host's).
  return ListenAddress{split.host.empty() ? "127.0.0.1" : split.host, *port};
}

}  // namespace qv::emulator
