// The checks of the system's print queue: the spooler's on Windows (printer:NAME,
// node_win32.cpp), the print server's on Linux (cups:QUEUE or cups://SERVER/QUEUE,
// cups_posix.cpp): stopped or paused, taking no jobs, holding jobs, offline, or
// changing the bytes with a driver. Every request ends within 3 seconds.
#pragma once

#include <string>

#include "doctor/doctor.hpp"

namespace qv::doctor {

void ExamineQueue(const std::string& name, Examination& e);

}  // namespace qv::doctor
