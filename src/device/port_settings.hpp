// The port settings and what they become on the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class Interface { Serial = 0, Parallel = 1, Usb = 2 };

// Device names keep up to this many characters.
inline constexpr std::size_t kMaxDeviceName = 63;

// Flow control on a serial line. The desktop program never sets it, so a port
// keeps what it was given by its driver or the last program that set it.
enum class FlowControl { Keep, None, XonXoff, RtsCts };

struct PortSettings {
  std::string parallelName = "lpt1";
  std::int8_t dataBits = 8;
  std::string serialName = "com1";
  std::uint32_t baudRate = 9600;
  std::string parity = "n";
  std::uint32_t stopBits = 1;
  FlowControl flow = FlowControl::Keep;
};

// The serial line as the platform's line-settings record wants it.
struct SerialLine {
  std::uint32_t baudRate;
  std::uint8_t byteSize;
  std::uint8_t parity;    // NOPARITY 0, ODDPARITY 1, EVENPARITY 2, MARKPARITY 3, SPACEPARITY 4
  bool parityCheck;       // fParity: set when there is a parity bit
  std::uint8_t stopBits;  // ONESTOPBIT 0, ONE5STOPBITS 1, TWOSTOPBITS 2
};

SerialLine SerialLineFor(const PortSettings& settings);

// Serial write time-outs: a write gives up after about 3 s plus twice the
// time its bytes need at the set speed.
struct WriteTimeouts {
  std::uint32_t multiplierMs;  // per byte
  std::uint32_t constantMs;
};
WriteTimeouts WriteTimeoutsFor(const PortSettings& settings);

// The name to open: COM<n> and LPT<n> with n >= 10 (any case) become \\.\NAME,
// every other name is opened as it stands.
std::string DevicePathFor(const std::string& name);

// The number of a device name that is prefix (any case) and decimal digits
// ("COM3", "ttyS0", "lp10"), or -1 for any other name or a number above a million.
long DeviceNumber(std::string_view name, std::string_view prefix);

// A name as the port settings keep it: at most kMaxDeviceName characters.
std::string KeptDeviceName(const std::string& name);

}  // namespace qv

namespace qv {
// The parity letter for a line's parity code (0 n, 1 o, 2 e, 3 m, 4 s).
char ParityLetter(std::uint8_t code);
// The stop bits for a line's stop-bits code as people write them: "1" (0), "1.5" (1), "2" (2 and above).
const char* StopBitsText(std::uint8_t code);
}  // namespace qv
