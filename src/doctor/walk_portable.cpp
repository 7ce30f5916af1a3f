// The doctor's walk: a name parsed to its transport, then that transport's checks.
#include <string>
#include <vector>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "device/present.hpp"
#include "device/target.hpp"
#include "device/transport.hpp"
#include "doctor/doctor.hpp"
#include "doctor/queue.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

// Only paths in the six system folders are moved under the prefix. With prefix "/tmp/t",
// "/sys/bus" becomes "/tmp/t/sys/bus", while "/system" and "/home/x" are left as they are, because
// the folder must end the path or be followed by '/'.
std::string Root::operator()(const std::string& path) const {
  if (prefix.empty()) return path;
  static const char* const kUnder[] = {"/sys", "/run", "/var", "/proc", "/dev", "/etc"};
  for (const char* under : kUnder) {
    const std::string u = under;
    if (StartsWith(path, u) && (path.size() == u.size() || path[u.size()] == '/')) return prefix + path;
  }
  return path;
}

std::string Root::Unrooted(const std::string& path) const {
  // The inverse of operator(): with prefix "/tmp/t", "/tmp/t/dev/ttyUSB0" becomes "/dev/ttyUSB0".
  // A path without the prefix comes back unchanged.
  return !prefix.empty() && StartsWith(path, prefix) ? path.substr(prefix.size()) : path;
}

Root SystemRoot() {
  std::string prefix = EnvironmentText("QV_TEST_ROOT");
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return Root{prefix};
}

// The name is parsed with default port settings. A name that does not parse gives one problem,
// with TargetFor's reason, and leaves address and transport empty.
Examination Examine(const std::string& name, const Root& root) {
  Examination e;
  e.device = name;
  std::string why;
  const std::optional<DeviceTarget> target = TargetFor(name, PortSettings{}, why);
  if (!target) {
    e.findings.push_back({Severity::Problem, Check::Name, why, name,
                          _("qvset devices lists the devices present; qvset devices --forms the forms of address")});
    return e;
  }
  e.address = target->address;
  e.transport = target->transport->name;
  const DeviceRequest request = RequestFor(target->transport, target->address, target->settings);
  // Each transport has its own checks. Any transport not listed here still gets a note, so the
  // examination is never left empty.
  if (e.transport == "serial" || e.transport == "parallel") {
    ExamineNode(request.name, root, e);
  } else if (e.transport == "socket" || e.transport == "rfc2217") {
    ExamineNetwork(request.name, e.transport == "rfc2217", e);
  } else if (e.transport == "usb") {
    ExamineUsbPrinter(root, e);
  } else if (e.transport == "printer" || e.transport == "cups") {
    // The system's print queue: the spooler's on Windows, the print server's on Linux.
    ExamineQueue(request.name, e);
  } else {
    e.findings.push_back({Severity::Note, Check::Transport,
                          Fmt(_("qvset doctor does not check %s addresses yet"), {e.transport}), e.address, {}});
  }
  return e;
}

std::vector<std::string> DevicesPresent(const Root& root) {
  // Under a test root the listing reads the rooted /dev and /sys.
  const std::vector<DeviceInfo> found =
      root.prefix.empty() ? ListDevices() : ListDevicesUnder(DeviceRoots{root("/dev"), root("/sys")});
  std::vector<std::string> names;
  // A device listed under a test root is named as the system would name it.
  for (const DeviceInfo& d : found) names.push_back(root.Unrooted(d.address));
  return names;
}

bool HasProblem(const Examination& e) {
  for (const Finding& f : e.findings) {
    if (f.severity == Severity::Problem) return true;
  }
  return false;
}

// N_ only marks the words for translation. The untranslated word is returned, and Note ends up as
// "note".
const char* SeverityWord(Severity s) {
  switch (s) {
    case Severity::Problem: return N_("problem");
    case Severity::Warning: return N_("warning");
    case Severity::Note: break;
  }
  return N_("note");
}

const char* CheckWord(Check c) {
  // The array is indexed by the enum's value, so its order must follow Check's: name, exists,
  // access, holders, line, transport.
  static const char* const kWords[] = {N_("name"), N_("exists"), N_("access"), N_("holders"), N_("line"),
                                       N_("transport")};
  return kWords[static_cast<int>(c)];
}

Finding AccessFinding(const NodeAccess& a) {
  const auto has = [](const std::vector<unsigned>& groups, unsigned g) {
    for (unsigned x : groups) {
      if (x == g) return true;
    }
    return false;
  };
  const bool inSession = has(a.sessionGroups, a.group);
  // The permission bits are picked the way the kernel picks them: the owner's if the user owns the
  // node, otherwise the group's if the node's group is in the session, otherwise the others'. For
  // example, with mode 0660, group dialout and a user outside it, bits = 0 and the user may not
  // write.
  const unsigned bits = a.uid == a.owner ? (a.mode >> 6) & 7u : inSession ? (a.mode >> 3) & 7u : a.mode & 7u;
  // Root, or a write bit in the chosen bits, gives an empty Finding, which means there is nothing
  // to report.
  if (a.uid == 0 || (bits & 2u) != 0) return {};
  Finding f;
  f.severity = Severity::Problem;
  f.check = Check::Access;
  f.evidence = a.modeText + " " + a.groupName + " " + a.path;
  const bool groupMayWrite = (a.mode & 020u) != 0 && a.uid != a.owner;
  // When the group may write and the account is in the group but the session is not, the user was
  // added after logging in.
  if (groupMayWrite && !inSession && has(a.accountGroups, a.group)) {
    f.cause = Fmt(_("%s was added to group %s, which may write %s, but this session began before: log out and in "
                    "again to have it"),
                  {a.userName, a.groupName, a.path});
    f.fix = _("log out and in again");
  } else if (groupMayWrite && !inSession) {
    f.cause = Fmt(_("%s is not in group %s, the group that may write %s"), {a.userName, a.groupName, a.path});
    f.fix = Fmt(_("sudo usermod -aG %s %s, then log out and in again"), {a.groupName, a.userName});
  } else {
    f.cause = Fmt(_("%s may not write %s: its mode lets no group of the user write it"), {a.userName, a.path});
    f.fix = _("give the device to a group of the user with a udev rule (GROUP=\"dialout\", MODE=\"0660\")");
  }
  return f;
}

}  // namespace qv::doctor
