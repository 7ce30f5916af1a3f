// The parallel transport's port on Win32 (parallel_portable.cpp describes it):
// a port by its name. A name that is no port opens a file, which keeps every
// press; the desktop program's open creates it, a job's does not (OpenPortByName).
#include "device/handle_win32.hpp"
#include "transports/parallel.hpp"

namespace qv {

std::unique_ptr<Channel> OpenParallelPort(const DeviceRequest& r, std::string& why) {
  HANDLE h = OpenPortByName(r.name, r.portOpen, why);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleChannel>(h, false);
}

void ListParallelPorts(const DeviceRoots&, std::vector<DeviceInfo>& found) { ListDosDevices("LPT", "parallel", found); }

}  // namespace qv
