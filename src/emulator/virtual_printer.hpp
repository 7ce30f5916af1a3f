// What a virtual printer makes of the bytes it is sent, whatever carries them:
// each stream decoded as it arrives, one line a command, and the settings the
// printer holds at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "models/decode.hpp"

namespace qv::emulator {

using Clock = std::chrono::steady_clock;

// One stream of bytes (a pty, one network connection) through the model's decoder.
// A command that a longer one starts like is taken as it stands once the stream
// has been quiet for the settle time.
class DecodedStream {
 public:
  DecodedStream(const Model& model, std::chrono::milliseconds settle);
  std::vector<Decoded> Feed(const std::uint8_t* bytes, std::size_t size, Clock::time_point now);
  // When Tick has something to settle; nothing when no command waits for a pause.
  std::optional<Clock::time_point> SettleAt() const;
  std::vector<Decoded> Tick(Clock::time_point now);
  // The stream has ended: everything held comes out.
  std::vector<Decoded> Finish() { return decoder_.Finish(); }

 private:
  Decoder decoder_;
  std::chrono::milliseconds settle_;
  Clock::time_point last_{};
  bool settled_ = true;
};

// One printer: the lines it prints, flushed one by one so that whoever reads
// them sees each as it comes, and the settings its commands leave behind.
class VirtualPrinter {
 public:
  VirtualPrinter(const Model& model, std::ostream& out) : model_(model), state_(model), out_(out) {}
  // Each command a line, after prefix (empty for a printer of one stream).
  void Show(const std::vector<Decoded>& commands, const std::string& prefix = {});
  void Note(const std::string& line) { out_ << line << std::endl; }
  // "# settings of ...", then a profile of what the printer holds.
  void PrintSettings();
  const Model& model() const { return model_; }

 private:
  const Model& model_;
  PrinterState state_;
  std::ostream& out_;
};

}  // namespace qv::emulator

namespace qv::emulator {

// Where a virtual network printer listens: [HOST:]PORT, HOST an IPv4 address, a
// name, or an IPv6 address in brackets ([::1]:9100). An empty host is every address.
struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;  // 0: a free port, chosen by the system
};
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& why);

}  // namespace qv::emulator
