// The serial transport: a line set up with the settings' speed, format and flow
// control. Each platform names its lines its own way, said here; opening and
// setting one up is the platform's (serial_posix.cpp, serial_win32.cpp).
#include <climits>

#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "transports/serial.hpp"

namespace qv {

namespace {

#ifdef _WIN32
// COMn, or \\.\COMn as Win32 writes the ports above 9.
bool Claims(const std::string& typed) {
  return DeviceNumber(typed, "com") >= 0 || DeviceNumber(typed, "\\\\.\\com") >= 0;
}
#else
// Any name that no other transport claims is a serial line.
bool Claims(const std::string& typed) { return !typed.empty(); }
#endif

}  // namespace

extern const Transport kSerialTransport = [] {
  Transport t;
  t.name = "serial";
  t.scheme = "serial:";
  t.open = OpenSerialLine;
#ifdef _WIN32
  t.form = "COMn";
  t.help = N_("a serial port, set up with --baud, --data-bits, --parity, --stop-bits and --flow");
#else
  t.longestName = PATH_MAX - 1;
  t.form = N_("SERIAL-DEVICE");
  t.help = N_("a serial line (/dev/ttyS0, /dev/ttyUSB0; any name no other form takes), set up with --baud, "
              "--data-bits, --parity, --stop-bits and --flow");
  t.resolve = ResolveByName;
#endif
  t.claims = Claims;
  t.identify = IdentifyByName;
  t.list = ListSerialLines;
  t.opened = N_("opened as a serial line: %s");
  t.field = Interface::Serial;
  t.setsLine = true;
  return t;
}();

}  // namespace qv
