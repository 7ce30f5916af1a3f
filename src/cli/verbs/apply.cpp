// qvset apply: a profile written to one printer or to many, or only checked.
#include <memory>
#include <string>

#include "base/text.hpp"
#include "cli/output.hpp"
#include "cli/stops.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "jobs/presses.hpp"

namespace qv::cli {

// Targets, then the profile's presses, are found before anything is delivered; a refusal of either
// returns its status and nothing is written.
int RunApply(const FleetOptions& fleet, const std::string& profile, Io io, const BackendFactory& backends) {
  jobs::Findings found = FindingsOnErr(io);
  const auto targets = jobs::TargetsFor(fleet, found);
  if (!targets) return kUsage;
  int status = kOk;
  const auto standard = StandardInput(io);
  // On failure PressesForProfile sets status, which is returned as it is.
  const auto presses = jobs::PressesForProfile(profile, *standard, found, status);
  if (!presses) return status;
  return Deliver(fleet, *targets, *presses, backends, io);
}

namespace {

// "3 settings for RX-42 and 2 for RX77": each model of the profile with its count.
std::string Counted(const jobs::ModelCounts& counts) {
  // For counts {RX-42: 3, RX77: 2, X: 1} the parts join to "3 settings for RX-42, 2 for RX77 and 1
  // for X"; only the first part names "settings", singular for a count of 1; no counts give "".
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::string n = std::to_string(counts[i].second), model = counts[i].first->name;
    const std::string part = i == 0 ? (counts[i].second == 1 ? Fmt(_("1 setting for %s"), {model})
                                                              : Fmt(_("%s settings for %s"), {n, model}))
                                    : Fmt(_("%s for %s"), {n, model});
    if (i == 0) {
      out = part;
    } else {
      out = Fmt(i + 1 == counts.size() ? _("%s and %s") : _("%s, %s"), {out, part});
    }
  }
  return out;
}

}  // namespace

// Only the profile is read: no device is opened, and CheckProfile is given no device to compare
// with.
int RunCheckProfile(const std::string& path, Io io, bool json) {
  jobs::Findings found = FindingsOnErr(io);
  const auto standard = StandardInput(io);
  jobs::Input input(path, *standard);
  if (!input.Open(found)) return kFailed;
  jobs::ModelCounts counts;
  const int status = jobs::CheckProfile(input, found, nullptr, counts);
  if (status != kOk) return status;
  if (json) {
    Json models = Json::array();
    for (const auto& [model, count] : counts) {
      models.push_back({{"model", model->key}, {"name", model->name}, {"settings", count}});
    }
    WriteJson(Json{{"profile", input.name()}, {"models", models}, {"valid", true}, {"status", kOk}}, io.out);
  } else if (!Quiet(io)) {
    io.out << Fmt(_("%s: %s, all valid; nothing was written."), {Escaped(input.name()), Counted(counts)}) << '\n';
  }
  // Output that could not be written turns a valid profile into kFailed.
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

class Apply : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb =
        app.add_subcommand("apply", _("Write a profile to a printer: 'model MODEL', then a setting a line"));
    devices_.Add(*verb, shared);
    verb->add_option("PROFILE", profile_, _("Profile file, - for standard input"))->required();
    verb->add_flag("--check", check_,
                   _("Check every line of the profile; write nothing; with --if-changed, say which devices would change"));
    return verb;
  }
  int Run(const Call& call) override {
    // --check alone reads the profile only; with --if-changed it asks the journal about each device.
    const bool checkOnly = check_ && !devices_.IfChanged();
    FleetOptions fleet;
    // Options are turned into the job before stops are caught, so a usage refusal ends as usual;
    // CatchStops comes before writing, so a first Ctrl-C lets the current press finish.
    if (const int status = devices_.Fleet(call, !checkOnly, check_, fleet); status != kOk) return status;
    CatchStops();
    return checkOnly ? RunCheckProfile(profile_, call.io, call.json) : RunApply(fleet, profile_, call.io);
  }

 private:
  DeviceJobOptions devices_;
  bool check_ = false;
  std::string profile_;
};

}  // namespace

// The maker listed in QV_EACH_VERB; each call gives a fresh verb with its own options.
std::unique_ptr<Verb> ApplyVerb() { return std::make_unique<Apply>(); }

}  // namespace qv::cli
