// The decoding every virtual printer shares.
#include "emulator/virtual_printer.hpp"

#include "i18n/i18n.hpp"

namespace qv::emulator {

DecodedStream::DecodedStream(const Model& model, std::chrono::milliseconds settle)
    : decoder_(model, ExtraCommandsFor(model)), settle_(settle) {}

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

std::vector<Decoded> DecodedStream::Tick(Clock::time_point now) {
  if (settled_ || now < last_ + settle_) return {};
  settled_ = true;  // what is still held waits for its missing bytes
  return decoder_.Settle();
}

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
  ListenAddress a;
  std::string port = text;
  const auto colon = text.rfind(':');
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = Fmt(_("'%s': an IPv6 address takes a port: [::1]:9100"), {text});
      return std::nullopt;
    }
    a.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (colon != std::string::npos) {
    a.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (a.host.find(':') != std::string::npos) {
      why = Fmt(_("'%s': write an IPv6 address in brackets: %s"), {text, "[" + a.host + "]:" + port});
      return std::nullopt;
    }
  }
  const bool digits = !port.empty() && port.size() <= 5 &&
                      port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(port) > 65535) {
    why = Fmt(_("'%s': the port is a number 0..65535 (0 picks a free one)"), {text});
    return std::nullopt;
  }
  if (colon != std::string::npos && a.host.empty() && text[0] == '[') {
    why = Fmt(_("'%s': no address in the brackets"), {text});
    return std::nullopt;
  }
  a.port = static_cast<std::uint16_t>(std::stoul(port));
  // A virtual printer is for this machine unless an address says otherwise (0.0.0.0, [::], a host's).
  if (a.host.empty()) a.host = "127.0.0.1";
  return a;
}

}  // namespace qv::emulator
