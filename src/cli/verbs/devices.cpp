// qvset devices: the serial, parallel and USB printer devices present, one a line.
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "cli/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "connection/devices.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

// The kinds and states the device list reports, as words a person reads; JSON keeps them as they are.
const char* DeviceWord(const std::string& word) {
  static const char* const kWords[] = {N_("serial"), N_("parallel"),  N_("usb-printer"), N_("ready"),
                                       N_("offline"), N_("paper out"), N_("error")};
  for (const char* w : kWords) {
    if (word == w) return w;
  }
  return word.c_str();
}

}  // namespace

int RunDevices(bool json, Io io) {
  const std::vector<DeviceInfo> devices = ListDevices();
  if (json) {
    io.out << "{\"devices\": [";
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const DeviceInfo& d = devices[i];
      io.out << (i ? ",\n  " : "\n  ") << "{\"address\": " << Json(d.address) << ", \"kind\": " << Json(d.kind)
             << ", \"who\": " << (d.who.empty() ? "null" : Json(d.who))
             << ", \"may_open\": " << (d.mayOpen ? "true" : "false")
             << ", \"state\": " << (d.state.empty() ? "null" : Json(d.state)) << "}";
    }
    io.out << (devices.empty() ? "]}\n" : "\n]}\n");
    return WroteOut(io) ? kOk : kFailed;
  }
  std::vector<std::vector<std::string>> rows;
  for (const DeviceInfo& d : devices) {
    rows.push_back({d.address, _(DeviceWord(d.kind)), d.mayOpen ? _("may open") : _("no access"),
                    d.state.empty() ? "-" : _(DeviceWord(d.state)), d.who.empty() ? "-" : d.who});
  }
  PrintColumns(rows, io.out);
  if (devices.empty() && !Quiet(io)) io.err << "qvset: " << _("no serial, parallel or USB printer device found") << '\n';
  return WroteOut(io) ? kOk : kFailed;
}

}  // namespace qv::cli
