// The checks of a network peer on Windows: not made on this system yet.
#include "doctor/doctor.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

void ExamineNetwork(const std::string& hostPort, bool, Examination& e) {
  e.findings.push_back({Severity::Note, Check::Transport, _("not checked on this system"), hostPort, {}});
}

}  // namespace qv::doctor
