// The parts of the doctor's checks on Linux, each in a file of its own, put
// together by ExamineNode (node_posix.cpp): who holds a node, what its USB
// device says, ModemManager, how its line answers; and a print server's queue
// (cups_posix.cpp: ExamineQueue of queue.hpp, and what it reads of a queue).
// Each reads under the root (QV_TEST_ROOT), so that tests give a tree of their own.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <string>
#include <vector>

#include "doctor/doctor.hpp"

namespace qv::doctor {

// What the system keeps in files (files_posix.cpp; an attribute's text is
// AttributeText of device/present.hpp).
// The path with "." and ".." and doubled slashes taken out, as a link's folder reads it.
std::string Normal(const std::string& path);
std::string DirName(const std::string& path);   // up to the last "/"
std::string BaseName(const std::string& path);  // after the last "/"
std::string LinkText(const std::string& path);  // empty when it is no link

// Other processes that have the node open, or as their controlling terminal (holders_posix.cpp).
void Processes(const std::string& path, const struct stat& node, const Root& root, Examination& e);
// The UUCP lock files serial programs leave for the node (LCK..ttyUSB0), and the
// locks the kernel keeps on it (/proc/locks): qvset waits for either, then gives up.
void Locks(const std::string& path, const struct stat& node, const Root& root, Examination& e);

// The USB device behind a node (usb_device_posix.cpp).
// The USB adapters and printer interfaces under sysfs that could have given the
// missing node, each with what stands in its way (no driver, a driver that made
// nothing) or the name it has now.
void UsbBehind(const std::string& path, const Root& root, Examination& e);
// The USB interface and device behind a tty or a usbmisc node (rooted paths),
// from its class link: the interface is the nearest folder with bInterfaceClass.
struct UsbPort {
  std::string intf, device;
};
UsbPort UsbPortOf(const std::string& classLink, const Root& root);
// Which driver holds the printer behind /dev/usb/lpN, and whether a program
// (ipp-usb) took the printer's other interface for itself.
void UsbPrinterHolders(const std::string& path, const Root& root, Examination& e);

// Whether ModemManager runs here and would probe the tty (/dev/ttyACM0): a warning
// with the udev rule that keeps it away; nothing for a port it leaves alone
// (modem_manager_posix.cpp).
void ModemManagerProbes(const std::string& path, const Root& root, Examination& e);

// The driver a queue's make-and-model names: none (empty) for a raw queue.
std::string QueueDriver(const std::string& makeAndModel);

// What a tty answers about its line (line_posix.cpp), asked once (AskLine) and
// judged apart (JudgeLine), so that the judging can be given answers no test machine makes:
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
