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
    Json list = Json::array();
    for (const DeviceInfo& d : devices) {
      list.push_back({{"address", d.address},
                      {"kind", d.kind},
                      {"who", d.who.empty() ? Json() : Json(d.who)},
                      {"may_open", d.mayOpen},
                      {"state", d.state.empty() ? Json() : Json(d.state)}});
    }
    WriteJson(Json{{"devices", list}}, io.out);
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
