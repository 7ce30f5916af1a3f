// What send and apply add to a device's open failure: the cause the doctor finds
// for it, with the fix, or the doctor's command where it cannot tell cheaply.
#pragma once

#include <string>

#include "doctor/doctor.hpp"

namespace qv::doctor {

// For a device node, the doctor's walk (local, well under a second) and its hint;
// for a network peer, no second connection: the doctor's command. Empty for the
// transports the doctor does not check.
std::string OpenFailureHint(const std::string& device, const Root& root);

// The hint a walk gives: its first problem's cause and fix ("the symptom, the node
// is not there" gives way to what the bus says of it); the doctor's command when
// the walk found no problem; nothing when it ended at what the node is (no device,
// or not checked on this system).
std::string HintFor(const Examination& e);

// "qvset doctor -d DEVICE tells why", the name quoted for the shell where it must be.
std::string DoctorPointer(const std::string& device);

}  // namespace qv::doctor
