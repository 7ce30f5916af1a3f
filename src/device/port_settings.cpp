// Port settings: line settings, write time-outs, device paths.
#include "device/port_settings.hpp"

#include <cctype>

namespace qv {

// Parity goes by the first letter of the setting in any case, so "Even" gives 2 and "odd" gives 1;
// an empty setting or an unknown letter gives no parity.
SerialLine SerialLineFor(const PortSettings& s) {
  SerialLine line{};
  line.baudRate = s.baudRate;
  line.byteSize = static_cast<std::uint8_t>(s.dataBits);
  switch (s.parity.empty() ? 'n' : std::tolower(static_cast<unsigned char>(s.parity[0]))) {
    case 'o': line.parity = 1; break;
    case 'e': line.parity = 2; break;
    case 'm': line.parity = 3; break;
    case 's': line.parity = 4; break;
    default: line.parity = 0; break;
  }
  line.parityCheck = line.parity != 0;
  const std::uint8_t low = static_cast<std::uint8_t>(s.stopBits & 0xFF);
  // 1 -> one stop bit, 2 -> two stop bits; other values keep the old rule (n - 1).
  line.stopBits = low == 2 ? 2 : static_cast<std::uint8_t>(low - 1);
  return line;
}

// Counts the wire bits of one byte: start, data, parity and stop, where any stop-bits code but 0
// counts as two. It then allows twice their time. For 9600 baud 8N1 that is 10 bits, and 20000 /
// 9600 rounded up gives 3 ms per byte. A zero baud rate is taken as 1, and the result is capped at
// 60 s.
WriteTimeouts WriteTimeoutsFor(const PortSettings& s) {
  const SerialLine line = SerialLineFor(s);
  const std::uint32_t stopBits = line.stopBits == 0 ? 1 : 2;
  const std::uint32_t bitsPerByte = 1 + line.byteSize + (line.parity ? 1 : 0) + stopBits;
  const std::uint32_t baud = s.baudRate == 0 ? 1 : s.baudRate;
  // Twice the wire time of one byte, rounded up to whole milliseconds.
  const std::uint64_t twice = 2ull * bitsPerByte * 1000ull;
  std::uint64_t perByte = (twice + baud - 1) / baud;
  if (perByte > 60000) perByte = 60000;
  return {static_cast<std::uint32_t>(perByte), 3000};
}

// The name must be longer than the prefix and continue with digits only: "com12" with "COM" gives
// 12, "COM01" gives 1, and "COM" and "COM1a" give -1.
long DeviceNumber(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size()) return -1;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return -1;
    }
  }
  long n = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9' || n > 100000) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string DevicePathFor(const std::string& name) {
  if (DeviceNumber(name, "COM") >= 10 || DeviceNumber(name, "LPT") >= 10) return "\\\\.\\" + name;
  return name;
}

// Backs off from byte 63 while that byte is a UTF-8 continuation byte, so the kept text stops just
// before a lead byte.
std::string KeptDeviceName(const std::string& name) {
  if (name.size() <= kMaxDeviceName) return name;
  // Cut on a character boundary of the UTF-8 text.
  std::size_t cut = kMaxDeviceName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace qv

namespace qv {
// Codes above 4 read as no parity.
char ParityLetter(std::uint8_t code) { return code < 5 ? "noems"[code] : 'n'; }
const char* StopBitsText(std::uint8_t code) { return code == 0 ? "1" : code == 1 ? "1.5" : "2"; }
}  // namespace qv
