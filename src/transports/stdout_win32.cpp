// The standard output as a device on Win32 (stdout_portable.cpp describes it),
// written through a copy of the handle, so that the job's end closes the copy,
// not the process's own.
#include "device/handle_win32.hpp"
#include "i18n/i18n.hpp"
#include "transports/stdout.hpp"

namespace qv {

bool IdentifyStandardOutput(const DeviceRequest&, std::vector<std::string>& keys, std::string&) {
  keys.push_back("stdout");
  return true;
}

// A file on a disk as the standard output is that file; a pipe or a console is no lasting device.
void ResolveStandardOutput(const DeviceRequest&, std::vector<std::string>& keys) {
  if (std::string key = FileKeyOf(GetStdHandle(STD_OUTPUT_HANDLE)); !key.empty()) keys.push_back(std::move(key));
}

std::unique_ptr<Channel> OpenStandardOutput(const DeviceRequest&, std::string& why) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    why = Fmt(_("cannot open '%s': %s"), {_("standard output"), SystemText(GetLastError())});
    return nullptr;
  }
  return std::make_unique<HandleChannel>(copy, false);
}

}  // namespace qv
