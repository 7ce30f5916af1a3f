// qvset send: settings written to one printer or to many, one button press each.
#include "cli/fleet.hpp"
#include "cli/press.hpp"
#include "cli/verbs/verbs.hpp"

namespace qv::cli {

int RunSend(const FleetOptions& fleet, const std::string& model, const std::vector<std::string>& settings, Io io,
            const BackendFactory& backends) {
  int status = kOk;
  const auto presses = PressesForSettings(model, settings, io, status);
  if (!presses) return status;
  const auto targets = TargetsFor(fleet, io);
  if (!targets) return kUsage;
  return Deliver(fleet, *targets, *presses, backends, io);
}

}  // namespace qv::cli
