// qvset send: settings written to one printer or to many, one button press each.
#include <memory>
#include <string>
#include <vector>

#include "cli/model_arg.hpp"
#include "cli/stops.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "jobs/presses.hpp"

namespace qv::cli {

// The steps run in order: the model, then the presses built from the settings, then the targets,
// then delivery. Each failing step returns before the next.
int RunSend(const FleetOptions& fleet, const std::string& model, const std::vector<std::string>& settings, Io io,
            const BackendFactory& backends) {
  const Model* chosen = ModelOrUsage(model, io);
  if (!chosen) return kUsage;
  jobs::Findings found = FindingsOnErr(io);
  int status = kOk;
  // When no presses come back, PressesForSettings has set status, and that status is what is
  // returned.
  const auto presses = jobs::PressesForSettings(*chosen, settings, found, status);
  if (!presses) return status;
  // Targets are resolved only after every setting was accepted, so a bad setting fails before any
  // device is looked up.
  const auto targets = jobs::TargetsFor(fleet, found);
  if (!targets) return kUsage;
  return Deliver(fleet, *targets, *presses, backends, io);
}

namespace {

class Send : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb = app.add_subcommand("send", _("Write settings to a printer, one button press each"));
    devices_.Add(*verb, shared);
    verb->add_flag("--check", check_, _("Write nothing; say which devices would change"));
    verb->add_option("MODEL", model_, _("Model key or name"))->required();
    verb->add_option("SETTING", settings_, _("key=value"))->required();
    return verb;
  }
  int Run(const Call& call) override {
    FleetOptions fleet;
    // Fleet fills in the fleet from the device options and --check, and returns a status other
    // than kOk to stop here. CatchStops is set up only once the run will go ahead.
    if (const int status = devices_.Fleet(call, true, check_, fleet); status != kOk) return status;
    CatchStops();
    return RunSend(fleet, model_, settings_, call.io);
  }

 private:
  DeviceJobOptions devices_;
  bool check_ = false;
  std::string model_;
  std::vector<std::string> settings_;
};

}  // namespace

std::unique_ptr<Verb> SendVerb() { return std::make_unique<Send>(); }

}  // namespace qv::cli
