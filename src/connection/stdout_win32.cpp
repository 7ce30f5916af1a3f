// The standard output as a device, "-": the presses' bytes and nothing else, to
// be piped on. Written through a copy of the handle, so that the job's end
// closes the copy, not the process's own.
#include "connection/handle_win32.hpp"
#include "i18n/i18n.hpp"

namespace qv {

namespace {

bool Identify(const DeviceRequest&, std::vector<std::string>& keys, std::string&) {
  keys.push_back("stdout");
  return true;
}

std::unique_ptr<Channel> Open(const DeviceRequest&, std::string& why) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    why = Fmt(_("cannot open '%s': %s"), {_("standard output"), SystemText(GetLastError())});
    return nullptr;
  }
  return std::make_unique<HandleChannel>(copy, false);
}

}  // namespace

extern const Transport kStdoutTransport = [] {
  Transport t;
  t.name = "stdout";
  t.scheme = "-";
  t.open = Open;
  t.form = "-";
  t.help = N_("the standard output: the presses' bytes and nothing else, to pipe on; the results go to the "
              "standard error");
  t.identify = Identify;
  t.opened = N_("written to the standard output");
  t.standardOutput = true;
  return t;
}();

}  // namespace qv
