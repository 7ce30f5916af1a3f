// The doctor's checks of what Linux puts around a port besides the node itself:
// ModemManager, the driver that holds a USB printer; and a print server's queue
// (cups_posix.cpp: ExamineQueue of queue.hpp, and what it reads of a queue).
// Each reads under the root (QV_TEST_ROOT), so that tests give a tree of their own.
// And how a tty's line answers, judged apart from the asking.
#pragma once

#include <termios.h>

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

// What a tty answers about its line, asked once (AskLine) and judged apart
// (JudgeLine), so that the judging can be given answers no test machine makes:
// CTS held low, a carrier that is off, bytes the other side does not take.
struct LineAnswers {
  bool haveLine = false;  // tcgetattr answered
  termios line{};
  bool haveModem = false;  // TIOCMGET answered: a pty has no modem lines (ENOTTY), nor have some adapters
  int modem = 0;           // TIOCM_CTS, TIOCM_CAR, ...
  int queued = 0;          // TIOCOUTQ: bytes written and not yet sent; 0 when it does not answer
};

// The answers of the tty open as fd, nothing written to it nor changed.
LineAnswers AskLine(int fd);
// The findings for the line of the node at path, from its answers.
void JudgeLine(const std::string& path, const LineAnswers& a, Examination& e);

}  // namespace qv::doctor
