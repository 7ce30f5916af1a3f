// qvset send: settings written to one printer or to many, one button press each.
#include "cli/model_arg.hpp"
#include "cli/verbs/verbs.hpp"
#include "jobs/presses.hpp"

namespace qv::cli {

int RunSend(const FleetOptions& fleet, const std::string& model, const std::vector<std::string>& settings, Io io,
            const BackendFactory& backends) {
  const Model* chosen = ModelOrUsage(model, io);
  if (!chosen) return kUsage;
  jobs::Findings found = FindingsOnErr(io);
  int status = kOk;
  const auto presses = jobs::PressesForSettings(*chosen, settings, found, status);
  if (!presses) return status;
  const auto targets = jobs::TargetsFor(fleet, found);
  if (!targets) return kUsage;
  return Deliver(fleet, *targets, *presses, backends, io);
}

}  // namespace qv::cli
