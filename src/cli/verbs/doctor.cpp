// qvset doctor: what stands between qvset and each device, with the evidence and
// the fix to copy (doctor/ walks; this prints); with --print-test, a test slip after.
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cli/output.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "doctor/doctor.hpp"
#include "doctor/slip_job.hpp"
#include "doctor/test_slip.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

// Produces one object per finding. The severity and check words stay untranslated for scripts, and
// an empty fix becomes null.
Json FindingsJson(const doctor::Examination& e) {
  Json findings = Json::array();
  for (const doctor::Finding& f : e.findings) {
    findings.push_back({{"severity", doctor::SeverityWord(f.severity)},
                        {"check", doctor::CheckWord(f.check)},
                        {"cause", f.cause},
                        {"evidence", f.evidence},
                        {"fix", f.fix.empty() ? Json() : Json(f.fix)}});
  }
  return findings;
}

// The header names the device, with its address in parentheses only when the address is known and
// differs from the name. Each finding follows, indented, with its evidence and fix below it when
// present.
void WriteText(const doctor::Examination& e, std::ostream& out) {
  out << e.device;
  if (!e.address.empty() && e.address != e.device) out << " (" << e.address << ")";
  out << '\n';
  bool inTheWay = false;
  for (const doctor::Finding& f : e.findings) {
    // Only a finding that is not a Note counts. A device with notes alone still ends with "nothing
    // stands in the way".
    inTheWay = inTheWay || f.severity != doctor::Severity::Note;
    out << "  " << Fmt(_("%s (%s): %s"), {_(doctor::SeverityWord(f.severity)), _(doctor::CheckWord(f.check)), f.cause})
        << '\n';
    if (!f.evidence.empty()) out << "    " << Fmt(_("evidence: %s"), {f.evidence}) << '\n';
    if (!f.fix.empty()) out << "    " << Fmt(_("fix: %s"), {f.fix}) << '\n';
  }
  if (!inTheWay) out << "  " << _("nothing stands in the way") << '\n';
}

// --print-test: the slip on the one device named, said before it is sent, and
// what became of it as send says it; the status of the delivery.
int PrintTestSlip(const std::string& name, bool json, Json* answer, Io io, const BackendFactory& given) {
  // A fleet of this one name is built so that TargetsFor resolves it the same way delivery does.
  // Its findings go to the error stream.
  FleetOptions fleet;
  fleet.devices = {name};
  fleet.json = json;
  jobs::Findings found = FindingsOnErr(io);
  const auto targets = jobs::TargetsFor(fleet, found);
  // A name that does not resolve to a target is a usage error, and nothing is sent.
  if (!targets) return kUsage;
  const DeviceTarget& target = targets->front();
  doctor::SlipFacts facts{doctor::SlipNow(), doctor::SlipHostName(), name, {}};
  // The line facts on the slip are filled in only for transports that set a line. They come from
  // the target's settings.
  if (target.transport && target.transport->setsLine) facts.line = doctor::SlipLine(target.settings);
  // The slip itself on the standard output: what is said goes to the standard error.
  std::ostream& said = json || jobs::WritesStandardOutput(target) ? io.err : io.out;
  if (!json) said << Escaped(Fmt(_("printing a test slip on %s"), {name})) << '\n';
  // The flush makes sure the announcement appears before the slip's bytes are sent.
  said.flush();
  // A factory that was given, such as a test's, takes precedence; otherwise the device backend is
  // made as usual.
  const std::unique_ptr<DeviceBackend> backend = given ? given() : MakeDeviceBackend();
  const DeviceResult r = doctor::SendTestSlip(*backend, target, doctor::TestSlip(facts));
  // Fills the answer that RunDoctor places under "test_slip". The error is null on success, and a
  // note appears only when the send succeeded and gave one.
  if (json) {
    *answer = {{"device", name},
               {"ok", r.ok},
               {"bytes", r.bytes},
               {"error", r.ok ? Json() : Json(jobs::FailureReason(r, 1))},
               {"note", r.ok && !r.note.empty() ? Json(r.note) : Json()}};
  } else {
    PrintResults({r}, 1, said);
  }
  // Every error the send gave is written escaped to the error stream, whatever the output form.
  for (const std::string& e : r.errors) io.err << "qvset: " << Escaped(e) << '\n';
  return r.ok ? kOk : kFailed;
}

}  // namespace

int RunDoctor(const std::vector<std::string>& devices, bool json, Io io, bool printTest,
              const BackendFactory& backends) {
  // The count is checked before anything is examined. No -d, which would mean every device
  // present, is refused just like two -d.
  if (printTest && devices.size() != 1) {
    Report(io, {ProblemKind::Usage, _("--print-test prints on one device: name it with -d DEVICE, once")});
    return kUsage;
  }
  const doctor::Root root = doctor::SystemRoot();
  // With no -d, every device present under the system root is examined.
  const std::vector<std::string> names = devices.empty() ? doctor::DevicesPresent(root) : devices;
  if (names.empty()) {
    Report(io, {ProblemKind::Device, _("no serial, parallel or USB printer device found; name one with -d DEVICE")});
    return kFailed;
  }
  bool problem = false;
  Json list = Json::array();
  for (const std::string& name : names) {
    const doctor::Examination e = doctor::Examine(name, root);
    // problem is sticky, and the examination goes on over every name even after a device shows a
    // problem.
    problem = problem || doctor::HasProblem(e);
    if (json) {
      list.push_back({{"device", e.device},
                      {"address", e.address.empty() ? Json() : Json(e.address)},
                      {"transport", e.transport.empty() ? Json() : Json(e.transport)},
                      {"findings", FindingsJson(e)},
                      {"problem", doctor::HasProblem(e)}});
    } else {
      WriteText(e, io.out);
    }
  }
  // The status comes from the examinations. A slip that does not print replaces it with its own
  // status.
  int status = problem ? kFailed : kOk;
  Json slip;
  if (printTest) {
    // The report is flushed first so the examination text comes before anything the slip sends or
    // says.
    if (!json) io.out.flush();
    // names.front() is the single -d device, because the check at the top allows no other count.
    const int printed = PrintTestSlip(names.front(), json, &slip, io, backends);
    if (printed != kOk) status = printed;
  }
  if (json) {
    Json answer{{"devices", list}, {"status", status}};
    if (printTest) answer["test_slip"] = slip;
    WriteJson(answer, io.out);
  }
  // A failed write to standard output overrides every other status.
  return WroteOut(io) ? status : kFailed;
}

namespace {

class Doctor : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb = app.add_subcommand(
        "doctor", _("Say what stands between qvset and each device, with the evidence and the fix; nothing is written"));
    // TakeAll keeps each repeated -d in order, instead of only the last.
    verb->add_option("-d,--device", devices_, _("The device to check; again for more; without it, every device present"))
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    verb->add_flag("--json", shared.json, _("Write JSON"));
    verb->add_flag("--print-test", printTest_,
                   _("Then print a short test slip on the device (one -d): the date, the host, the device and its line"));
    return verb;
  }
  int Run(const Call& call) override { return RunDoctor(devices_, call.json, call.io, printTest_); }

 private:
  std::vector<std::string> devices_;
  bool printTest_ = false;
};

}  // namespace

std::unique_ptr<Verb> DoctorVerb() { return std::make_unique<Doctor>(); }

}  // namespace qv::cli
