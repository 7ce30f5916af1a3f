// qvset doctor: what stands between qvset and each device, with the evidence and
// the fix to copy (doctor/ walks; this prints).
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "cli/verbs/verbs.hpp"
#include "doctor/doctor.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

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

void WriteText(const doctor::Examination& e, std::ostream& out) {
  out << e.device;
  if (!e.address.empty() && e.address != e.device) out << " (" << e.address << ")";
  out << '\n';
  bool inTheWay = false;
  for (const doctor::Finding& f : e.findings) {
    inTheWay = inTheWay || f.severity != doctor::Severity::Note;
    out << "  " << Fmt(_("%s (%s): %s"), {_(doctor::SeverityWord(f.severity)), _(doctor::CheckWord(f.check)), f.cause})
        << '\n';
    if (!f.evidence.empty()) out << "    " << Fmt(_("evidence: %s"), {f.evidence}) << '\n';
    if (!f.fix.empty()) out << "    " << Fmt(_("fix: %s"), {f.fix}) << '\n';
  }
  if (!inTheWay) out << "  " << _("nothing stands in the way") << '\n';
}

}  // namespace

int RunDoctor(const std::vector<std::string>& devices, bool json, Io io) {
  const doctor::Root root = doctor::SystemRoot();
  const std::vector<std::string> names = devices.empty() ? doctor::DevicesPresent(root) : devices;
  if (names.empty()) {
    Report(io, {"device", _("no serial, parallel or USB printer device found; name one with -d DEVICE")});
    return kFailed;
  }
  bool problem = false;
  Json list = Json::array();
  for (const std::string& name : names) {
    const doctor::Examination e = doctor::Examine(name, root);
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
  const int status = problem ? kFailed : kOk;
  if (json) WriteJson(Json{{"devices", list}, {"status", status}}, io.out);
  return WroteOut(io) ? status : kFailed;
}

}  // namespace qv::cli
