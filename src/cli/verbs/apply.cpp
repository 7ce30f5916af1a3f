// qvset apply: a profile written to one printer or to many, or only checked.
#include <string>

#include "cli/fleet.hpp"
#include "cli/input.hpp"
#include "cli/output.hpp"
#include "cli/press.hpp"
#include "cli/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

int RunApply(const FleetOptions& fleet, const std::string& profile, Io io, const BackendFactory& backends) {
  const auto targets = TargetsFor(fleet, io);
  if (!targets) return kUsage;
  int status = kOk;
  const auto presses = PressesForProfile(profile, io, status);
  if (!presses) return status;
  return Deliver(fleet, *targets, *presses, backends, io);
}

int RunCheckProfile(const std::string& path, Io io, bool json) {
  Input input(path, io.in);
  if (!input.Open(io)) return kFailed;
  std::size_t count = 0;
  const Model* model = nullptr;
  const int status = CheckProfile(input, io, [&](const Press&) { ++count; }, nullptr, &model);
  if (status != kOk) return status;
  if (json) {
    Json models = Json::array();
    models.push_back({{"model", model->key}, {"name", model->name}, {"settings", count}});
    WriteJson(Json{{"profile", input.name()}, {"models", models}, {"valid", true}, {"status", kOk}}, io.out);
  } else if (!Quiet(io)) {
    io.out << Fmt(count == 1 ? _("%s: 1 setting for %s, all valid; nothing was written.")
                             : _("%s: %s settings for %s, all valid; nothing was written."),
                  count == 1 ? std::initializer_list<std::string>{Escaped(input.name()), model->name}
                             : std::initializer_list<std::string>{Escaped(input.name()), std::to_string(count), model->name})
           << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

}  // namespace qv::cli
