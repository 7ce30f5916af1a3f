// The hint an open failure carries, from the doctor's walk of that one device.
#include "doctor/hint.hpp"

#include <string>

#include "base/text.hpp"
#include "device/target.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// The name as a shell takes it back: unquoted where nothing in it is special.
std::string ForShell(const std::string& name) {
  static const std::string kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:@%+=,"
#ifdef _WIN32
      "\\"
#endif
      ;
  if (!name.empty() && name.find_first_not_of(kPlain) == std::string::npos) return name;
#ifdef _WIN32
  return "\"" + name + "\"";
#else
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
#endif
}

std::string CauseAndFix(const Finding& f, const std::string& device) {
  return f.cause + _("; ") + (f.fix.empty() ? DoctorPointer(device) : f.fix);
}

}  // namespace

std::string DoctorPointer(const std::string& device) {
  return Fmt(_("qvset doctor -d %s tells why"), {ForShell(device)});
}

std::string HintFor(const Examination& e) {
  for (std::size_t i = 0; i < e.findings.size(); ++i) {
    const Finding& f = e.findings[i];
    if (f.severity != Severity::Problem) continue;
    // A node that is not there says no more than the failure did: what the USB bus
    // says of it (a driver missing, the adapter taken, its new name) is the cause.
    if (f.check == Check::Exists && StartsWith(f.evidence, "stat ")) {
      for (std::size_t j = i + 1; j < e.findings.size(); ++j) {
        if (!e.findings[j].fix.empty()) return CauseAndFix(e.findings[j], e.device);
      }
      return DoctorPointer(e.device);
    }
    return CauseAndFix(f, e.device);
  }
  // A walk that ended at a note of what the node is (no device: a plain file; or not
  // checked on this system) has no more to tell than the failure did.
  for (const Finding& f : e.findings) {
    if (f.severity == Severity::Note && f.check == Check::Exists) return {};
  }
  return DoctorPointer(e.device);
}

std::string OpenFailureHint(const std::string& device, const Root& root) {
  std::string why;
  const std::optional<DeviceTarget> target = TargetFor(device, PortSettings{}, why);
  if (!target) return {};
  const std::string transport = target->transport->name;
  if (transport == "socket" || transport == "rfc2217") return DoctorPointer(device);
  if (transport != "serial" && transport != "parallel") return {};
  return HintFor(Examine(device, root));
}

}  // namespace qv::doctor
