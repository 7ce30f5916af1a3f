// The telnet side of rfc2217://: the bytes that set a serial line at a serial
// server over telnet (the COM-PORT option), and the reading of what the server
// says. No input or output here, so that every byte of it can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/port_settings.hpp"

namespace qv::telnet {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44;
// The COM-PORT commands we send; the server answers each with the command plus 100.
inline constexpr std::uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kFlowSuspend = 8, kFlowResume = 9;  // from the server, plus 100

// The data as it goes on the wire: IAC doubled, and, while the server has not
// agreed to binary, a CR followed by NUL so that it stays a CR.
Bytes Escape(const std::uint8_t* data, std::size_t size, bool binary);
// How many of the data's bytes went out whole in the first wireBytes of Escape's output.
std::size_t DataSent(const std::uint8_t* data, std::size_t size, std::size_t wireBytes, bool binary);

// One COM-PORT command: what it sets (N_ text), its value, and the bytes that carry it.
struct LineCommand {
  std::uint8_t command;
  Bytes value;
  const char* what;
};
// The commands that set the line the settings describe: speed, data bits,
// parity and stop bits, and the flow control unless the port keeps its own.
// Modem lines (DTR, RTS) are left alone: some servers never answer them.
std::vector<LineCommand> LineCommands(const PortSettings& settings);
// IAC SB COM-PORT command value IAC SE, the value's IAC doubled.
Bytes Subnegotiation(std::uint8_t command, const Bytes& value);
// A value as people read it ("19200", "e", "1.5", "xonxoff"); its bytes in hex when unknown.
std::string ValueText(std::uint8_t command, const Bytes& value);

// Reads what the server sends, byte by byte as it comes: answers its
// negotiation (agreeing to the options we do, refusing the others) and keeps
// its COM-PORT answers and flow control; its data is dropped.
class Reader {
 public:
  Reader();
  // What we ask first: we use the COM-PORT option, and binary both ways.
  Bytes Greet();
  // Takes the bytes read; what they call for is added to reply.
  void Feed(const std::uint8_t* bytes, std::size_t size, Bytes& reply);

  // The server's word on our COM-PORT option: nothing yet, agreed, or refused.
  std::optional<bool> comPort() const { return comPort_; }
  // Whether the server takes our data as binary.
  bool binary() const { return us_[kBinary] == State::Yes; }
  // The server asked us to stop sending until it resumes.
  bool suspended() const { return suspended_; }
  // The last answer to each COM-PORT command (by the command we sent).
  std::map<std::uint8_t, Bytes> answers;
  // Data bytes the server sent.
  std::size_t data = 0;

 private:
  enum class State { No, WantYes, Yes };
  enum class Mode { Data, Iac, Option, Sub, SubIac };
  void Negotiate(std::uint8_t verb, std::uint8_t option, Bytes& reply);
  void Subnegotiated();

  State us_[256];
  State him_[256];
  Mode mode_ = Mode::Data;
  std::uint8_t verb_ = 0;
  Bytes sub_;
  std::optional<bool> comPort_;
  bool suspended_ = false;
};

}  // namespace qv::telnet
