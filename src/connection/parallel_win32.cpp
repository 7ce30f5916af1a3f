// The parallel transport on Win32: a port by its name. A name that is no port
// opens (or creates) a file, which keeps every press.
#include "connection/handle_win32.hpp"

namespace qv {

namespace {

bool Accepts(const DeviceRequest& r) { return r.interface == Interface::Parallel; }

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  HANDLE h = OpenPortByName(r.name, why);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleChannel>(h, false);
}

}  // namespace

extern const Transport kParallelTransport{"parallel", Accepts, Open, nullptr, nullptr, IdentifyPort};

}  // namespace qv
