// What became of a job on each device, as qvset says it: aligned lines or one
// JSON document, and the devices --check would change.
#include "cli/deliver.hpp"

#include <algorithm>
#include <cmath>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "device/stop.hpp"
#include "doctor/hint.hpp"
#include "i18n/i18n.hpp"
#include "jobs/job.hpp"

namespace qv::cli {

using jobs::WritesStandardOutput;

namespace {

// --check: which devices would be written, and nothing is; the status.
int PrintCheck(const std::vector<jobs::CheckedDevice>& checked, const std::vector<DeviceTarget>& targets,
               std::size_t presses, bool json, const Io& io) {
  // Counts the devices whose check says they would change; the same count is both the JSON
  // "would_change" and the first number of the text summary.
  const std::size_t changing = std::count_if(checked.begin(), checked.end(),
                                             [](const jobs::CheckedDevice& c) { return c.changes; });
  if (json) {
    Json devices = Json::array();
    // checked is read at the same index as targets, so RunJob must return one checked entry per
    // target in the targets' order.
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // identity and last become JSON null when the check found none.
      devices.push_back({{"device", targets[i].name},
                         {"identity", checked[i].identity ? Json(*checked[i].identity) : Json()},
                         {"changed", checked[i].changes},
                         {"last", checked[i].last ? Json(*checked[i].last) : Json()}});
    }
    WriteJson(Json{{"devices", devices},
                   {"presses", presses},
                   {"check", true},
                   {"would_change", changing},
                   {"status", kOk}},
              io.out);
  } else if (!Quiet(io)) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (checked[i].changes) {
        rows.push_back({Escaped(targets[i].name), _("would change")});
      } else {
        // This row reads *last, so a device that would not change must carry the time it was last
        // given this job.
        rows.push_back({Escaped(targets[i].name), _("unchanged"), Fmt(_("given this job at %s"), {LocalTimeOf(*checked[i].last)})});
      }
    }
    // Rows have two cells for a device that would change and three for one that would not;
    // PrintColumns aligns them.
    PrintColumns(rows, io.out);
    io.out << Fmt(_("%s of %s devices would change; nothing was written."),
                  {std::to_string(changing), std::to_string(targets.size())})
           << '\n';
  }
  // The status turns to kFailed only when the output could not be written; nothing was sent to any
  // device.
  return WroteOut(io) ? kOk : kFailed;
}

// Why each device that could not be opened could not be, as the doctor tells it;
// empty for the others (and for all when a stop was asked).
std::vector<std::string> OpenFailureHints(const std::vector<DeviceResult>& results) {
  std::vector<std::string> hints(results.size());
  // After a stop, no device is looked at and every hint stays empty.
  if (StopSignal()) return hints;
  const doctor::Root root = doctor::SystemRoot();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const DeviceResult& r = results[i];
    // Only a device that failed with nothing reached and no press sent, with a failed press
    // recorded, failed at its opening, so only such a device gets a hint.
    if (!r.ok && !r.reached && r.failedPress && r.pressesSent == 0) hints[i] = doctor::OpenFailureHint(r.device, root);
  }
  return hints;
}

}  // namespace

int Deliver(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
            const BackendFactory& given, Io io) {
  // With no factory given, each device gets the platform's own back end.
  const BackendFactory backends = given ? given : BackendFactory(MakeDeviceBackend);
  JobProgressLine progress(fleet.progress, io.err);
  const jobs::JobOutcome job =
      jobs::RunJob(fleet, targets, presses, backends, &progress, FindingsOnErr(io), io.verbosity == Verbosity::Verbose);
  // --check returns here, before any trace, result or error line is printed.
  if (fleet.check) return PrintCheck(job.checked, targets, presses.size(), fleet.json, io);
  const std::vector<DeviceResult>& results = job.results;
  const int status = job.status;
  // What each device was given, device after device, before the results.
  for (const DeviceResult& r : results) {
    // Each trace line is escaped, so a device's control bytes reach the terminal as text.
    for (const std::string& line : r.trace) io.err << "qvset: " << Escaped(line) << '\n';
  }
  // With the job on the standard output, what became of it goes to the standard error.
  const bool jobOut = std::any_of(targets.begin(), targets.end(),
                                  [](const DeviceTarget& t) { return WritesStandardOutput(t); });
  // Hints run parallel to results; both the JSON and the text output index them the same way.
  const std::vector<std::string> hints = OpenFailureHints(results);
  if (fleet.json) {
    PrintResultsJson(results, presses.size(), io.out, status, hints);
  } else {
    // Results go to stderr when any target is the standard output, so they never mix with the
    // job's bytes; -q lists only failures, and a lone device's messages are left to the lines
    // below.
    PrintResults(results, presses.size(), jobOut ? io.err : io.out, io.verbosity == Verbosity::Quiet,
                 targets.size() > 1, hints);
  }
  // With one target, results[0] is that device; its errors are printed one per line.
  if (targets.size() == 1) {
    // One device speaks as qvset always has, with --json too; the cause of an open failure on its line.
    const std::vector<std::string>& errors = results[0].errors;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      const bool last = i + 1 == errors.size();
      // The hint joins only the last error: errors {"a", "b"} with hint "h" print "qvset: a" and
      // then "qvset: b; h".
      io.err << "qvset: " << Escaped(last && !hints[0].empty() ? errors[i] + _("; ") + hints[0] : errors[i]) << '\n';
    }
  } else if (status != kOk) {
    // For several devices only a tally is printed, e.g. "2 of 5 devices failed".
    const auto failed = std::count_if(results.begin(), results.end(), [](const DeviceResult& r) { return !r.ok; });
    io.err << "qvset: "
           << Fmt(_("%s of %s devices failed"), {std::to_string(failed), std::to_string(results.size())})
           << '\n';
  }
  // The job's status is returned as it is, including 128 plus the signal after a stop.
  return status;
}

void PrintResults(const std::vector<DeviceResult>& results, std::size_t presses, std::ostream& out, bool failedOnly,
                  bool messages, const std::vector<std::string>& hints) {
  // The widths are taken over every result, even those that -q skips, so the columns line up the
  // same either way.
  std::size_t width = 0, bytesWidth = 0;
  bool unchanged = false;  // a column as wide as "unchanged" only where one is
  for (const DeviceResult& r : results) {
    // The outcome column widens for "unchanged" only if some device succeeded without a change.
    unchanged = unchanged || (r.ok && !r.changed);
    width = std::max(width, r.device.size());
    bytesWidth = std::max(bytesWidth, std::to_string(r.bytes).size());
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    const DeviceResult& r = results[i];
    if (failedOnly && r.ok) continue;
    const std::string bytes = std::to_string(r.bytes);
    const std::string outcome = !r.ok ? _("failed") : r.changed ? _("ok") : _("unchanged");
    // The outcome widths are measured with DisplayWidth, while the device and byte columns are
    // measured in bytes.
    const std::size_t outcomeWidth = std::max({DisplayWidth(_("ok")), DisplayWidth(_("failed")),
                                               unchanged ? DisplayWidth(_("unchanged")) : 0});
    // For example, with width 12 and device "/dev/ttyS0" (10), the name gets 4 spaces; with
    // bytesWidth 3, "42" is right-aligned with one leading space.
    std::string line = r.device + std::string(width - r.device.size() + 2, ' ') + outcome +
                       std::string(outcomeWidth - DisplayWidth(outcome), ' ') + "  " +
                       std::string(bytesWidth - bytes.size(), ' ') + Fmt(_("%s bytes"), {bytes}) + "  " +
                       SecondsText(r.seconds, 2);
    std::string reason = r.ok ? std::string() : FailureReason(r, presses, messages);
    // Hints appear only when messages is set; they follow any failure reason after "; ".
    if (messages && i < hints.size() && !hints[i].empty()) reason += (reason.empty() ? "" : _("; ")) + hints[i];
    if (!reason.empty()) line += "  " + reason;
    // A note is shown only for a device that succeeded.
    if (r.ok && !r.note.empty()) line += "  " + r.note;
    out << Escaped(line) << '\n';  // a device's name as typed, control bytes and all
  }
  out.flush();
}

void PrintResultsJson(const std::vector<DeviceResult>& results, std::size_t presses, std::ostream& out, int status,
                      const std::vector<std::string>& hints) {
  std::size_t ok = 0;
  Json devices = Json::array();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const DeviceResult& r = results[i];
    // ok counts the successful devices; the failures are the rest, results.size() - ok.
    ok += r.ok;
    Json failed;
    if (r.failedPress) {
      // index is one-based: the first press, at 0, is reported as 1.
      failed = {{"index", *r.failedPress + 1},
                {"setting", r.failedWhere},
                {"bytes_sent", r.pressBytesSent},
                {"bytes", r.pressBytes}};
    }
    devices.push_back({{"device", r.device},
                       {"ok", r.ok},
                       {"changed", r.changed},
                       {"bytes", r.bytes},
                       {"seconds", std::round(r.seconds * 1000) / 1000},  // to the millisecond
                       {"presses_sent", r.pressesSent},
                       {"error", r.ok ? Json() : Json(FailureReason(r, presses))},
                       {"note", r.ok && !r.note.empty() ? Json(r.note) : Json()},
                       {"failed_press", failed},
                       {"hint", i < hints.size() && !hints[i].empty() ? Json(hints[i]) : Json()}});
  }
  WriteJson(Json{{"devices", devices},
                 {"presses", presses},
                 {"ok", ok},
                 {"failed", results.size() - ok},
                 {"status", status}},
            out);
  out.flush();
}

}  // namespace qv::cli
