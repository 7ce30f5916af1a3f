// The doctor's checks of what Linux puts around a port besides the node itself:
// ModemManager, the driver that holds a USB printer; and a print server's queue
// (cups_posix.cpp: ExamineQueue of queue.hpp, and what it reads of a queue).
// Each reads under the root (QV_TEST_ROOT), so that tests give a tree of their own.
#pragma once

#include <string>

#include "doctor/doctor.hpp"

namespace qv::doctor {

// Whether ModemManager runs here and would probe the tty (/dev/ttyACM0): a
// warning with the udev rule that keeps it away; nothing for a port it leaves alone.
void ModemManagerProbes(const std::string& path, const Root& root, Examination& e);

// Which driver holds the printer behind /dev/usb/lpN, and whether a program
// (ipp-usb) took the printer's other interface for itself.
void UsbPrinterHolders(const std::string& path, const Root& root, Examination& e);

// The driver a queue's make-and-model names: none (empty) for a raw queue.
std::string QueueDriver(const std::string& makeAndModel);

}  // namespace qv::doctor
