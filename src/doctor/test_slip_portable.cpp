// The test slip's text, the same bytes from qvset and from the desktop program.
#include "doctor/test_slip.hpp"

#include <ctime>

#include "base/environment.hpp"

namespace qv::doctor {

namespace {

// Printable ASCII as it is; any other byte (a control byte, a byte of a UTF-8
// name) as '?', so that the slip puts no command into the printer.
std::string Ascii(const std::string& text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

}  // namespace

std::string SlipLine(const PortSettings& settings) {
  const SerialLine line = SerialLineFor(settings);
  static const char* const kFlow[] = {"flow control as the port had it", "no flow control", "XON/XOFF flow control",
                                      "RTS/CTS flow control"};
  const std::string stop = StopBitsText(line.stopBits);
  return std::to_string(line.baudRate) + " baud, " + std::to_string(line.byteSize) + " data bits, parity " +
         std::string(1, ParityLetter(line.parity)) + ", " + stop + " stop bits, " +
         kFlow[static_cast<int>(settings.flow)];
}

std::string TestSlip(const SlipFacts& f) {
  std::string text = "QUORVAN TEST SLIP\n";
  text += "--------------------------------\n";
  text += "date:   " + Ascii(f.date) + "\n";
  text += "host:   " + Ascii(f.host) + "\n";
  text += "device: " + Ascii(f.device) + "\n";
  text += "line:   " + (f.line.empty() ? std::string("not a serial line") : Ascii(f.line)) + "\n";
  text += "--------------------------------\n";
  text += "The path to this printer works.\n";
  text += std::string(6, '\n');
  return text;
}

std::string SlipNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  if (gmtime_s(&utc, &now) != 0) return {};
#else
  if (!gmtime_r(&now, &utc)) return {};
#endif
  char text[24];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return {};
  return LocalTimeOf(text);
}

}  // namespace qv::doctor
