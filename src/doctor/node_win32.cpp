// The checks of a port on Windows: not made on this system yet.
#include "doctor/doctor.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

void ExamineNode(const std::string& path, const Root&, Examination& e) {
  e.findings.push_back({Severity::Note, Check::Exists, _("not checked on this system"), path, {}});
}

}  // namespace qv::doctor
