// qvset history: what each device was last given and when, from the journal;
// and, for an administrator, the jobs of long ago forgotten.
#include <cctype>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "cli/output.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/target.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"

namespace qv::cli {

using jobs::Journal;
using jobs::JournalEntry;

namespace {

// The time a DATE (YYYY-MM-DD) or an entry's time (YYYY-MM-DDThh:mm:ssZ) begins, as entries say it; empty when it is neither.
std::string TimeOf(const std::string& date) {
  // The pattern is chosen by length. A ten-character DATE is matched against the short form and
  // anything else against the long one.
  const std::string form = date.size() == 10 ? "dddd-dd-dd" : "dddd-dd-ddTdd:dd:ddZ";
  // Any length other than 10 or 20 fails here, since the long form is 20 characters.
  if (date.size() != form.size()) return {};
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(date[i])) != 0;
    // A 'd' position needs a digit, and every other position must equal the form's own character,
    // such as '-', 'T', ':' or 'Z'.
    if (form[i] == 'd' ? !digit : date[i] != form[i]) return {};
  }
  // std::stoi cannot throw here, because each of these places was checked to be a digit. The check
  // below accepts any day from 1 to 31 in every month.
  const int month = std::stoi(date.substr(5, 2)), day = std::stoi(date.substr(8, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};
  // A DATE becomes midnight UTC of that day by appending "T00:00:00Z", and a full entry time is
  // returned unchanged.
  return date.size() == 10 ? date + "T00:00:00Z" : date;
}

// The entries that ended before time ("YYYY-MM-DDThh:mm:ssZ") forgotten, and said.
int Forget(Journal& journal, const std::string& time, bool json, Io io) {
  std::uint64_t forgotten = 0;
  std::string why;
  // If the journal refuses, its reason is reported as an input problem and nothing is printed on
  // standard output.
  if (!journal.ForgetBefore(time, forgotten, why)) {
    Report(io, {ProblemKind::Input, why});
    return kFailed;
  }
  if (json) {
    // The JSON names the journal, the number forgotten and the cutoff time as it was applied, not
    // the DATE as typed.
    WriteJson(Json{{"journal", journal.path()}, {"forgotten", forgotten}, {"before", time}, {"status", kOk}}, io.out);
  } else if (!Quiet(io)) {
    io.out << Fmt(_("%s jobs that ended before %s were forgotten"), {std::to_string(forgotten), time}) << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

}  // namespace

int RunHistory(const std::string& path, const std::vector<std::string>& devices, const std::string& forgetBefore,
               bool json, Io io) {
  // An empty path means no --journal was given and no default could be found.
  if (path.empty()) {
    Report(io, {ProblemKind::Usage, _("no journal: neither HOME nor QVSET_JOURNAL is set; use --journal PATH")});
    return kUsage;
  }
  // An empty forgetTime means either the option was absent or its date was bad. The check below
  // tells the two apart.
  const std::string forgetTime = forgetBefore.empty() ? std::string() : TimeOf(forgetBefore);
  if (!forgetBefore.empty() && forgetTime.empty()) {
    Report(io, {ProblemKind::Value, Fmt(_("'%s' is no date: give it as YYYY-MM-DD"), {Escaped(forgetBefore)})});
    return kUsage;
  }
  Journal journal(path);
  std::string why, warning;
  // The journal is opened for writing only when forgetting; listing only reads it.
  if (!journal.Open(forgetBefore.empty() ? Journal::Use::Read : Journal::Use::Write, why, &warning)) {
    Report(io, {ProblemKind::Input, why});
    return kFailed;
  }
  // A warning is passed on to the error stream without stopping the run.
  if (!warning.empty()) io.err << "qvset: " << warning << '\n';
  // Forgetting ends the run here with no listing. The parser already refuses --forget-before
  // together with --device.
  if (!forgetBefore.empty()) return Forget(journal, forgetTime, json, io);
  // Each device as it resolves now: another spelling of it finds its jobs; one
  // without a key (a pipe) finds those given to it by this name.
  std::vector<std::string> keys, none;
  for (const std::string& d : devices) {
    std::string wrong;
    // Each name is resolved with default port settings. A name that cannot be a device stops the
    // run as a usage error before the journal is read.
    const std::optional<DeviceTarget> target = TargetFor(d, PortSettings{}, wrong);
    if (!target) {
      Report(io, {ProblemKind::Device, Escaped(wrong)});
      return kUsage;
    }
    // Every key the device resolves to now is kept, together with the key for the name as typed.
    // Entries written under another spelling, or under this name, then match.
    const std::vector<std::string> its = ResolveDevice(*target);
    // A name that resolves to no key and does not write to standard output is remembered. It is
    // mentioned only if no job is found.
    if (its.empty() && !target->transport->standardOutput) none.push_back(d);
    keys.insert(keys.end(), its.begin(), its.end());
    keys.push_back(jobs::NamedKey(d));
  }
  std::vector<std::vector<std::string>> rows;
  Json list = Json::array();
  std::size_t found = 0;
  // A null key list means no -d was given, so the last entry of every device is reported.
  const bool read = journal.LastOfEach(
      devices.empty() ? nullptr : &keys,
      [&](const JournalEntry& e) {
        ++found;
        if (json) {
          list.push_back(EntryJson(e));
          return;
        }
        std::string settings;
        // The typed settings are joined with single spaces, with no leading space.
        for (const std::string& s : e.job.typed) settings += (settings.empty() ? "" : " ") + s;
        // Every field as the journal holds it, escaped: a journal made elsewhere may hold anything.
        rows.push_back({Escaped(e.device), e.identity ? Escaped(*e.identity) : "-", Escaped(e.job.model),
                        e.ok ? _("ok") : _("failed"), Fmt(_("%s bytes"), {std::to_string(e.job.bytes)}),
                        Escaped(LocalTimeOf(e.time)), Escaped(settings)});
      },
      why);
  if (!read) {
    Report(io, {ProblemKind::Input, why});
    return kFailed;
  }
  if (json) {
    WriteJson(Json{{"journal", path}, {"devices", list}, {"status", kOk}}, io.out);
    return WroteOut(io) ? kOk : kFailed;
  }
  PrintColumns(rows, io.out);
  // Nothing found is said on the error stream; standard output gets only the empty table.
  if (found == 0 && !Quiet(io)) {
    io.err << "qvset: "
           << (devices.empty() ? Fmt(_("the journal '%s' holds no job yet"), {Escaped(path)})
                               : Fmt(_("the journal '%s' holds no job for these devices"), {Escaped(path)}))
           << '\n';
    // A name that reaches nothing here now, said as such rather than only as never written.
    for (const std::string& d : none) {
      io.err << "qvset: " << Fmt(_("'%s' is no device qvset can tell again here: nothing is there, or it is a FIFO"), {Escaped(d)}) << '\n';
    }
  }
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

class History : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb =
        app.add_subcommand("history", _("Show what each device was last given and when, from the journal"));
    verb->add_option("-d,--device", devices_, _("Only this device, as -d named it; again for more"))
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    verb->add_option("--journal", journal_,
                     _("The journal to read (default $QVSET_JOURNAL, or the user's; root's is one for the whole machine)"));
    verb->add_flag("--json", shared.json, _("Write JSON"));
    verb->add_option("--forget-before", forgetBefore_,
                     _("Remove the jobs that ended before DATE (YYYY-MM-DD, UTC), and every job recorded before them"))
        ->type_name("DATE")
        ->excludes("--device");
    return verb;
  }
  int Run(const Call& call) override {
    // JournalOr picks --journal when it is given, or the default journal. An empty result is
    // reported by RunHistory.
    return RunHistory(JournalOr(journal_), devices_, forgetBefore_, call.json, call.io);
  }

 private:
  std::vector<std::string> devices_;
  std::string journal_, forgetBefore_;
};

}  // namespace

std::unique_ptr<Verb> HistoryVerb() { return std::make_unique<History>(); }

}  // namespace qv::cli
