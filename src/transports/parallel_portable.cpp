// The parallel transport: a printer port by its name, written as it is. Each
// platform names its ports its own way, said here; opening one is the
// platform's (parallel_posix.cpp, parallel_win32.cpp).
#include <climits>

#include "base/text.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "transports/parallel.hpp"

namespace qv {

namespace {

#ifdef _WIN32
// LPTn, or \\.\LPTn as Win32 writes the ports above 9.
bool Claims(const std::string& typed) {
  return DeviceNumber(typed, "lpt") >= 0 || DeviceNumber(typed, "\\\\.\\lpt") >= 0;
}
#else
bool Claims(const std::string& typed) { return StartsWith(typed, "/dev/usb/lp") || StartsWith(typed, "/dev/lp"); }
#endif

}  // namespace

extern const Transport kParallelTransport = [] {
  Transport t;
  t.name = "parallel";
  t.scheme = "parallel:";
  t.open = OpenParallelPort;
#ifdef _WIN32
  t.form = "LPTn";
  t.help = N_("a parallel port, written as it is");
#else
  // A USB printer's device takes the writes a parallel port's does.
  t.longestName = PATH_MAX - 1;
  t.form = "/dev/lpN, /dev/usb/lpN";
  t.help = N_("a parallel port or a USB printer, written as it is");
  t.resolve = ResolveByName;
#endif
  t.claims = Claims;
  t.identify = IdentifyByName;
  t.list = ListParallelPorts;
  t.opened = N_("opened as a printer device");
  t.field = Interface::Parallel;
  return t;
}();

}  // namespace qv
