// The checks of a spooler queue (printer:NAME), where the system has a spooler.
#pragma once

#include <string>

#include "doctor/doctor.hpp"

namespace qv::doctor {

void ExamineQueue(const std::string& name, Examination& e);

}  // namespace qv::doctor
