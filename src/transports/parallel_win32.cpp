// The parallel transport on Win32: a port by its name. A name that is no port
// opens (or creates) a file, which keeps every press.
#include "device/present.hpp"
#include "device/handle_win32.hpp"
#include "i18n/i18n.hpp"

namespace qv {

namespace {

bool Claims(const std::string& typed) { return DeviceNumber(typed, "lpt") >= 0; }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  HANDLE h = OpenPortByName(r.name, why);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleChannel>(h, false);
}

}  // namespace

extern const Transport kParallelTransport = [] {
  Transport t;
  t.name = "parallel";
  t.scheme = "parallel:";
  t.open = Open;
  t.form = "LPTn";
  t.help = N_("a parallel port, written as it is");
  t.claims = Claims;
  t.identify = IdentifyPort;
  t.list = ListParallelPorts;
  t.opened = N_("opened as a printer device");
  t.field = Interface::Parallel;
  return t;
}();

}  // namespace qv
