// The standard output as a device, "-": the presses' bytes and nothing else, to
// be piped on (to a spooler, to ssh). The descriptor or handle is the
// platform's (stdout_posix.cpp, stdout_win32.cpp).
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "transports/stdout.hpp"

namespace qv {

extern const Transport kStdoutTransport = [] {
  Transport t;
  t.name = "stdout";
  t.scheme = "-";
  t.open = OpenStandardOutput;
  t.form = "-";
  t.help = N_("the standard output: the presses' bytes and nothing else, to pipe on; the results go to the "
              "standard error");
  t.identify = IdentifyStandardOutput;
  t.resolve = ResolveStandardOutput;
  t.opened = N_("written to the standard output");
  t.standardOutput = true;
  return t;
}();

}  // namespace qv
