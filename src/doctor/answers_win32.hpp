// What Windows answers about a port or a printer queue, asked once by the real
// calls (AskPort, AskQueue) and judged apart (JudgePort, JudgeQueue), so that the
// judging can be given answers no test machine makes: a paused queue, a print
// processor without RAW, a port held by flow control, an adapter without its driver,
// a queue holding jobs for the port.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "doctor/doctor.hpp"

namespace qv::doctor {

// A device node as the configuration manager tells it (CM_Get_DevNode_Status).
struct DeviceNode {
  std::string name;      // its friendly name, else its description, else its instance id
  std::string instance;  // "USB\VID_1A86&PID_7523\5&2C4E1F0&0&2"
  ULONG status = 0;      // DN_ bits; DN_HAS_PROBLEM when problem tells what is wrong
  ULONG problem = 0;     // a CM_PROB_ code: 22 disabled, 28 no driver, ...
  bool printer = false;  // a USB printer interface (compatible id USB\Class_07)
};

// A local printer queue as EnumPrinters tells it.
struct SpoolerQueue {
  std::string name;
  std::string ports;  // pPortName as the spooler keeps it: "COM1:" or "COM1:,COM2:"
  DWORD jobs = 0;     // cJobs
};

struct PortAnswers {
  DWORD queryError = 0;            // QueryDosDevice's error; 0 when it knows the name
  std::string target;              // what the name maps to: "\Device\Serial0"
  std::vector<std::string> ports;  // the COM and LPT names it knows, in number order
  DWORD openError = 0;             // CreateFile's error, read and write without sharing; 0 when it opened
  bool haveLine = false;           // GetCommState answered
  DCB line{};
  bool haveStatus = false;  // ClearCommError answered
  COMSTAT status{};
  bool haveNode = false;  // a present device of the Ports class has this PortName
  DeviceNode node;
  std::vector<DeviceNode> usbProblems;  // present USB devices with a problem; asked when the name is unknown
  std::vector<SpoolerQueue> queues;     // the local queues; asked when the name is known
};

// The answers for a port's name (COMn, LPTn, \\.\COMn), nothing written to it.
PortAnswers AskPort(const std::string& name);
// The findings for the port named so, from its answers.
void JudgePort(const std::string& name, const PortAnswers& a, Examination& e);

struct QueueAnswers {
  DWORD openError = 0;  // OpenPrinter's error; 0 when it opened
  bool haveInfo = false;
  DWORD status = 0, attributes = 0, jobs = 0;  // GetPrinter level 2
  std::string port, processor;
  bool haveDatatypes = false;          // EnumPrintProcessorDatatypes answered
  std::vector<std::string> datatypes;  // what the processor takes: "RAW", "EMF", "TEXT"
};

// What -d usb reaches: the USB printer interfaces the transport sees, and the one it takes.
struct UsbAnswers {
  std::vector<std::string> interfaces;  // UsbPrinterDevices: the last is the one taken
  std::string port;                     // the spooler's port of the one taken ("USB001"); empty when unread
  DWORD openError = 0;                  // CreateFile's error, opened as the transport opens it; 0 when it opened
  std::vector<DeviceNode> usbProblems;  // present USB devices with a problem; asked when there is no interface
  std::vector<SpoolerQueue> queues;     // the local queues
};

UsbAnswers AskUsb();
void JudgeUsb(const UsbAnswers& a, Examination& e);

QueueAnswers AskQueue(const std::string& name);
void JudgeQueue(const std::string& name, const QueueAnswers& a, Examination& e);

// The parts the checks are made of, each asked by the real calls.
// The present device of the Ports class whose PortName is the port's, as its
// hardware key keeps it; a device disabled or without a working driver keeps it too
// (devices_win32.cpp, as the three below).
bool PortNode(const std::string& device, DeviceNode& node);
// The present USB devices that have a problem: an adapter without its driver has no port name to find it by.
std::vector<DeviceNode> UsbNodesWithProblems();
// The finding for a device node with a problem, named by its port or, without one, as a USB device.
Finding NodeFinding(const std::string& port, const DeviceNode& n);
// The spooler's port of the USB printer interface at path ("USB001"), as the interface's key keeps it.
std::string UsbPortOf(const std::string& path);
// The local queues with their ports and jobs; none when the spooler does not answer (spooler_win32.cpp).
std::vector<SpoolerQueue> LocalQueues();
// The queues that print to the port: one with jobs has the spooler open the port for them.
void JudgeQueuesOn(const std::string& port, const std::vector<SpoolerQueue>& queues, Examination& e);

// How evidence says what was read (words_win32.cpp).
// The system's words for an error, without the full stop that ends them.
std::string Said(DWORD code);
std::string Listed(const std::vector<std::string>& names);  // "a, b, c"

}  // namespace qv::doctor
