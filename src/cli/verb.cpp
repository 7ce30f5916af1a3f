// What several verbs' command lines share: the unknown verb said, the journal
// found, the options of a job on devices.
#include "cli/verb.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "cli/parser_text.hpp"
#include "cli/progress.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"
#include "jobs/open_files.hpp"

namespace qv::cli {

// An empty filter makes get_subcommands return every verb's subcommand, so all verb names are
// candidates.
std::string UnknownVerb(const std::string& verb, const CLI::App& app) {
  std::vector<std::string> verbs;
  for (const CLI::App* v : app.get_subcommands({})) verbs.push_back(v->get_name());
  const std::string nearest = Nearest(verb, verbs);
  if (nearest.empty()) return Fmt(_("unknown verb '%s'"), {verb});
  return Fmt(_("unknown verb '%s'; did you mean %s?"), {verb, nearest});
}

// An empty $QVSET_JOURNAL counts as unset; the default path may itself be empty, which Fleet
// refuses for --if-changed.
std::string JournalOr(const std::string& given) {
  if (!given.empty()) return given;
  const std::string fromEnvironment = EnvironmentText("QVSET_JOURNAL");
  return fromEnvironment.empty() ? jobs::DefaultJournalPath() : fromEnvironment;
}

namespace {

// The serial speeds qvset sets; any other is refused before anything is opened.
const std::vector<long long> kStandardSpeeds = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
// Checked like the speeds: any other count is a usage error before a port is opened.
const std::vector<long long> kStopBits = {1, 2};

}  // namespace

void DeviceJobOptions::Add(CLI::App& verb, SharedOptions& shared) {
  // TakeAll keeps every -d in the order given, so "-d a -d b" writes two devices.
  verb.add_option("-d,--device", devices_,
                  Fmt(_("%s (qvset devices lists those present); default $QVSET_DEVICE; again for more devices, "
                        "written at the same time"),
                      {qv::AddressForms()}))
      ->allow_extra_args(false)  // -d takes one name; the model and settings follow
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  verb.add_flag("--json", shared.json, _("Write the result of each device as JSON"));
  // The default shown in help is the one PortSettings starts with.
  verb.add_option("--baud", line_.baudRate, _("Serial speed"))
      ->check(WholeNumberOf(kStandardSpeeds))
      ->capture_default_str();
  verb.add_option("--data-bits", dataBits_, _("Serial data bits"))
      ->check(WholeNumberIn(5, 8))
      ->capture_default_str();
  verb.add_option("--parity", line_.parity, _("Serial parity: n, o, e, m or s"))
      ->check(CLI::IsMember({"n", "o", "e", "m", "s"}, CLI::ignore_case))
      ->capture_default_str();
  verb.add_option("--stop-bits", line_.stopBits, _("Serial stop bits"))
      ->check(WholeNumberOf(kStopBits))
      ->capture_default_str();
  // With no default, an empty flow_ means the option was not given, and Fleet leaves the port's
  // own flow control.
  verb.add_option("--flow", flow_, _("Serial flow control: none, xonxoff or rtscts; by default the port keeps its own"))
      ->check(CLI::IsMember({"none", "xonxoff", "rtscts"}, CLI::ignore_case));
  // The option is kept so Fleet can tell a -j given from the default when the open-file limit is
  // too low.
  jobsOption_ = verb.add_option("-j,--jobs", jobs_,
                                _("Devices being written at once; one waiting for its delivery holds no place"))
                    ->check(WholeNumberIn(1, std::numeric_limits<int>::max()))
                    ->capture_default_str();
  auto* changed = verb.add_flag("--if-changed", ifChanged_,
                                _("Leave alone a device whose last job in the journal, delivered whole, was this one"));
  auto* path = verb.add_option("--journal", journal_, _("The journal to keep (default $QVSET_JOURNAL, or the user's)"));
  // --if-changed is excluded with --no-journal because it compares against the last job in the
  // journal.
  verb.add_flag("--no-journal", noJournal_, _("Keep no journal of this job"))->excludes(path)->excludes(changed);
}

int DeviceJobOptions::Fleet(const Call& call, bool deviceNeeded, bool check, FleetOptions& fleet) {
  // $QVSET_DEVICE is read only when no -d was given and the verb needs a device.
  if (deviceNeeded && devices_.empty()) {
    if (const std::string fromEnvironment = EnvironmentText("QVSET_DEVICE"); !fromEnvironment.empty()) {
      devices_.push_back(fromEnvironment);
    }
    if (devices_.empty()) {
      Report(call.io, {ProblemKind::Usage, _("no device given; use -d DEVICE or set QVSET_DEVICE")});
      return kUsage;
    }
  }
  const std::string journal = noJournal_ ? std::string() : JournalOr(journal_);
  fleet.devices = devices_;
  fleet.line = line_;
  // The narrowing is bounded: --data-bits was checked to 5..8.
  fleet.line.dataBits = static_cast<std::int8_t>(dataBits_);
  // After the IsMember check, every value other than the two names is treated as none.
  if (!flow_.empty()) {
    fleet.line.flow = flow_ == "xonxoff" ? qv::FlowControl::XonXoff
                      : flow_ == "rtscts" ? qv::FlowControl::RtsCts
                                          : qv::FlowControl::None;
  }
  fleet.json = call.json;
  // No more at once than there are devices; past the limit of open files an -j
  // given is refused, the default lowered to what the limit allows.
  std::size_t most = 0;
  // At least one, so a job with no devices (a check) is still counted; for example -j 8 with 3
  // devices asks for 3.
  const std::size_t atOnce = std::min(static_cast<std::size_t>(jobs_), std::max<std::size_t>(devices_.size(), 1));
  // AllowJobs fills most with what the open-file limit allows when atOnce is too many.
  if (!jobs::AllowJobs(atOnce, most)) {
    // A -j the user gave is refused rather than silently lowered.
    if (jobsOption_->count() > 0) {
      Report(call.io, {ProblemKind::Usage, Fmt(_("-j %s: the limit of open files allows at most %s devices at once"),
                                               {std::to_string(jobs_), std::to_string(most)})});
      return kUsage;
    }
    jobs_ = static_cast<int>(most);
  }
  if (ifChanged_ && journal.empty()) {
    Report(call.io,
           {ProblemKind::Usage, _("--if-changed needs the journal: neither HOME nor QVSET_JOURNAL is set; use --journal PATH")});
    return kUsage;
  }
  // jobs_ is passed on, not atOnce, so it may exceed the number of devices; only the open-file
  // lowering changes it.
  fleet.jobs = static_cast<std::size_t>(jobs_);
  // Progress is drawn only on a terminal stderr, and never with JSON or -q.
  fleet.progress = !call.json && !Quiet(call.io) && ErrIsTerminal();
  fleet.journal = journal;
  fleet.ifChanged = ifChanged_;
  fleet.check = check;
  return kOk;
}

}  // namespace qv::cli
