// The doctor on Windows: the findings judged from the system's answers (a table
// of answers no test machine makes: a paused queue, a processor without RAW, a
// port held by flow control, an adapter whose driver has a problem, a queue with
// jobs on the port, USB printers none, several or held), and against what Wine
// really has: a port that is missing, and COM1 on a pty, free and held by another handle.
#include <gtest/gtest.h>
#include <windows.h>
#include <cfgmgr32.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "doctor/answers_win32.hpp"
#include "doctor/doctor.hpp"
#include "i18n/i18n.hpp"

namespace qv::test {
namespace {

using doctor::Check;
using doctor::Examination;
using doctor::Finding;
using doctor::Severity;

// A finding as the tables name it: its severity and check, and a piece of its evidence and of its fix.
struct Seen {
  Severity severity;
  Check check;
  std::string evidence;  // found in the evidence
  std::string fix;       // found in the fix
  std::string cause = {};  // found in the cause
};

std::string Shown(const std::vector<Finding>& found) {
  std::string all;
  for (const Finding& f : found) {
    all += std::string(doctor::SeverityWord(f.severity)) + " " + doctor::CheckWord(f.check) + ": " + f.cause + " [" +
           f.evidence + "] -> " + f.fix + "\n";
  }
  return all;
}

void ExpectSeen(const std::vector<Finding>& found, const std::vector<Seen>& want) {
  ASSERT_EQ(found.size(), want.size()) << Shown(found);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(found[i].severity, want[i].severity) << Shown(found);
    EXPECT_EQ(found[i].check, want[i].check) << Shown(found);
    EXPECT_NE(found[i].evidence.find(want[i].evidence), std::string::npos) << Shown(found);
    EXPECT_NE(found[i].fix.find(want[i].fix), std::string::npos) << Shown(found);
    EXPECT_FALSE(found[i].cause.empty());
    EXPECT_NE(found[i].cause.find(want[i].cause), std::string::npos) << Shown(found);
  }
}

doctor::PortAnswers Present(const char* target) {
  doctor::PortAnswers a;
  a.target = target;
  a.ports = {"COM1", "COM3", "COM12", "LPT1"};
  a.haveLine = true;
  a.line.DCBlength = sizeof(DCB);
  a.line.BaudRate = 19200;
  a.line.fRtsControl = RTS_CONTROL_ENABLE;
  a.haveStatus = true;
  return a;
}

TEST(Win32Doctor, PortsJudgedFromTheirAnswers) {
  struct Case {
    const char* name;
    doctor::PortAnswers answers;
    std::vector<Seen> want;
  };
  doctor::PortAnswers missing = Present("");
  missing.queryError = ERROR_FILE_NOT_FOUND;
  doctor::PortAnswers none = missing;
  none.ports.clear();
  doctor::PortAnswers shared = Present("\\Device\\Serial2");
  shared.openError = ERROR_SHARING_VIOLATION;
  doctor::PortAnswers denied = Present("\\Device\\Serial2");
  denied.openError = ERROR_ACCESS_DENIED;
  doctor::PortAnswers gone = Present("\\Device\\VCP0");
  gone.openError = ERROR_FILE_NOT_FOUND;
  doctor::PortAnswers handshake = Present("\\Device\\Serial0");
  handshake.line.fOutxCtsFlow = TRUE;
  handshake.line.fRtsControl = RTS_CONTROL_HANDSHAKE;
  doctor::PortAnswers held = Present("\\Device\\Serial0");
  held.status.fCtsHold = TRUE;
  held.status.cbOutQue = 12;
  const Seen mapped{Severity::Note, Check::Name, "QueryDosDevice ", ""};
  const std::string com12 = "\\\\.\\COM12";
  const Case cases[] = {
      {"COM1", Present("\\Device\\Serial0"), {{Severity::Note, Check::Name, "COM1: \\Device\\Serial0", ""}}},
      {"COM7", missing, {{Severity::Problem, Check::Exists, "QueryDosDevice COM7: ", "COM1, COM3, COM12, LPT1"}}},
      {"COM7", none, {{Severity::Problem, Check::Exists, "QueryDosDevice COM7: ", ""}}},
      // Numbers written otherwise than plainly name no port; the fix names the port meant.
      {"COM010", Present(""), {{Severity::Problem, Check::Name, "COM010", "-d \\\\.\\COM10"}}},
      {"com03", Present(""), {{Severity::Problem, Check::Name, "com03", "-d COM3"}}},
      // COM10 and above live in the device namespace only: said when typed bare.
      {"COM12", Present("\\Device\\Serial11"), {mapped, {Severity::Note, Check::Name, com12, com12}}},
      {"\\\\.\\COM12", Present("\\Device\\Serial11"), {mapped}},
      {"COM3", shared, {mapped, {Severity::Problem, Check::Holders, "CreateFile \\\\.\\COM3: ", "\\Device\\Serial2"}}},
      {"COM3", denied, {mapped, {Severity::Problem, Check::Holders, "CreateFile \\\\.\\COM3: ", "resmon"}}},
      {"LPT1", denied, {mapped, {Severity::Problem, Check::Access, "CreateFile \\\\.\\LPT1: ", ""}}},
      {"COM3", gone, {mapped, {Severity::Problem, Check::Exists, "CreateFile \\\\.\\COM3: ", ""}}},
      {"COM1", handshake,
       {mapped, {Severity::Warning, Check::Line, "fOutxCtsFlow=1 fOutxDsrFlow=0 fRtsControl=handshake", "--flow none"}}},
      {"COM1", held,
       {mapped, {Severity::Warning, Check::Line, "ClearCommError COM1: fCtsHold", "--flow none"},
        {Severity::Warning, Check::Line, "cbOutQue=12", "COM1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Examination e;
    doctor::JudgePort(c.name, c.answers, e);
    ExpectSeen(e.findings, c.want);
  }
}

// The tables below name pieces of English texts: English while one lives, whatever ran before.
struct InEnglish {
  Language was = CurrentLanguage();
  InEnglish() { SetLanguage(Language::English); }
  ~InEnglish() { SetLanguage(was); }
};

doctor::DeviceNode Node(const char* name, const char* instance, ULONG problem, bool printer = false) {
  doctor::DeviceNode n;
  n.name = name;
  n.instance = instance;
  n.status = DN_HAS_PROBLEM;
  n.problem = problem;
  n.printer = printer;
  return n;
}

doctor::SpoolerQueue Queue(const char* name, const char* ports, DWORD jobs) { return {name, ports, jobs}; }

// The device behind a port and the queues that print to it.
TEST(Win32Doctor, PortDevicesAndQueuesJudgedFromTheirAnswers) {
  const InEnglish english;
  struct Case {
    const char* what;
    const char* name;
    doctor::PortAnswers answers;
    std::vector<Seen> want;
  };
  const auto with = [](doctor::PortAnswers a, ULONG problem) {
    a.haveNode = true;
    a.node = Node("USB-SERIAL CH340 (COM3)", "USB\\VID_1A86&PID_7523\\5&1", problem);
    return a;
  };
  const auto queued = [](std::vector<doctor::SpoolerQueue> queues) {
    doctor::PortAnswers a = Present("\\Device\\Serial0");
    a.queues = std::move(queues);
    return a;
  };
  doctor::PortAnswers missing = Present("");
  missing.queryError = ERROR_FILE_NOT_FOUND;
  doctor::PortAnswers working = with(Present("\\Device\\Serial2"), 0);
  working.node.status = DN_STARTED;
  doctor::PortAnswers driverless = missing;
  driverless.usbProblems = {Node("USB Serial", "USB\\VID_067B&PID_2303\\6&2", CM_PROB_FAILED_INSTALL),
                            Node("USB Printer", "USB\\VID_0483&PID_5720\\7&3", CM_PROB_FAILED_INSTALL, true),
                            Node("Hub", "USB\\ROOT_HUB30\\4&1", CM_PROB_FAILED_POST_START)};
  doctor::PortAnswers heldByQueue = queued({Queue("收据", "COM1:", 2)});
  heldByQueue.openError = ERROR_SHARING_VIOLATION;
  const Seen mapped{Severity::Note, Check::Name, "QueryDosDevice ", ""};
  const Seen gone{Severity::Problem, Check::Exists, "QueryDosDevice COM3: ", ""};
  const Seen jobs{Severity::Problem, Check::Holders, "EnumPrinters 收据: pPortName=", "PrintUIEntry /o /n \"收据\""};
  const Case cases[] = {
      {"working", "COM3", working, {mapped}},
      // A disabled port is gone from the names; its device still says why.
      {"disabled", "COM3", with(missing, CM_PROB_DISABLED),
       {gone, {Severity::Problem, Check::Exists, "CM_Get_DevNode_Status COM3: problem 22", "Enable device", "CH340"}}},
      {"cannot start", "COM3", with(Present("\\Device\\Serial2"), CM_PROB_FAILED_START),
       {mapped, {Severity::Problem, Check::Exists, "problem 10", "Device Manager", "code 10"}}},
      {"stopped", "COM3", with(Present("\\Device\\Serial2"), CM_PROB_FAILED_POST_START),
       {mapped, {Severity::Problem, Check::Exists, "problem 43", "without a hub", "code 43"}}},
      {"not connected", "COM3", with(missing, CM_PROB_PHANTOM), {gone, {Severity::Problem, Check::Exists, "problem 45", "plug"}}},
      {"an unknown code", "COM3", with(Present("\\Device\\Serial2"), 99),
       {mapped, {Severity::Problem, Check::Exists, "problem 99", "General tells the problem", "code 99"}}},
      // An adapter without its driver makes no port: the USB devices without one, printers aside.
      {"no driver", "COM3", driverless,
       {gone, {Severity::Problem, Check::Exists, "CM_Get_DevNode_Status USB\\VID_067B&PID_2303\\6&2: problem 28",
               "driver", "USB Serial"}}},
      {"a queue with jobs", "COM1", queued({Queue("收据", "COM1:", 2)}),
       {mapped, {jobs.severity, jobs.check, "pPortName=COM1: cJobs=2", jobs.fix}}},
      {"a queue without jobs", "COM1", queued({Queue("收据", "COM1:", 0)}),
       {mapped, {Severity::Note, Check::Holders, "cJobs=0", "Pause Printing"}}},
      {"a queue on another port", "COM1", queued({Queue("收据", "COM2:", 3), Queue("票据", "COM10:", 1)}), {mapped}},
      {"a queue on several ports", "COM2", queued({Queue("收据", "LPT1:, COM2:,COM3:", 1)}), {mapped, jobs}},
      {"a queue on an LPT port", "LPT1", queued({Queue("收据", "lpt1:", 0)}), {mapped, {Severity::Note, Check::Holders, "", ""}}},
      {"the queue holds it", "COM1", heldByQueue,
       {mapped, jobs, {Severity::Problem, Check::Holders, "CreateFile \\\\.\\COM1: ", "resmon"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Examination e;
    doctor::JudgePort(c.name, c.answers, e);
    ExpectSeen(e.findings, c.want);
  }
}

// -d usb: the interface the transport takes, none, several, held, and the queues on USB ports.
TEST(Win32Doctor, UsbPrintersJudgedFromTheirAnswers) {
  const InEnglish english;
  struct Case {
    const char* what;
    doctor::UsbAnswers answers;
    std::vector<Seen> want;
  };
  const std::string first = "\\\\?\\usb#vid_0483&pid_5720#a1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  const std::string last = "\\\\?\\usb#vid_0483&pid_5720#b2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  const auto usb = [&](std::vector<std::string> interfaces, std::string port, std::vector<doctor::SpoolerQueue> queues) {
    doctor::UsbAnswers a;
    a.interfaces = std::move(interfaces);
    a.port = std::move(port);
    a.queues = std::move(queues);
    return a;
  };
  doctor::UsbAnswers none, broken;
  broken.usbProblems = {Node("USB Printing Support", "USB\\VID_0483&PID_5720&MI_00\\7&3", CM_PROB_FAILED_INSTALL, true),
                        Node("USB Serial", "USB\\VID_067B&PID_2303\\6&2", CM_PROB_FAILED_INSTALL)};
  doctor::UsbAnswers held = usb({last}, "USB001", {});
  held.openError = ERROR_SHARING_VIOLATION;
  doctor::UsbAnswers unplugged = usb({last}, "", {});
  unplugged.openError = ERROR_DEVICE_NOT_CONNECTED;
  const Seen noInterface{Severity::Problem, Check::Exists, "GUID_DEVINTERFACE_USBPRINT: none", "USB Printing Support"};
  const Seen jobs{Severity::Problem, Check::Holders, "EnumPrinters 收据: pPortName=USB002 cJobs=1", "Cancel All Documents"};
  const Case cases[] = {
      {"none", none, {noInterface}},
      {"none, a printer without its driver", broken,
       {noInterface,
        {Severity::Problem, Check::Exists, "USB\\VID_0483&PID_5720&MI_00\\7&3: problem 28", "driver",
         "USB Printing Support"}}},
      {"one", usb({last}, "USB001", {}), {}},
      {"several", usb({first, last}, "USB001", {}), {{Severity::Note, Check::Name, last, "-d printer:", last}}},
      {"held", held, {{Severity::Problem, Check::Holders, "CreateFile " + last + ": ", "See what's printing"}}},
      {"unplugged", unplugged, {{Severity::Problem, Check::Exists, "CreateFile " + last + ": ", "plug"}}},
      {"a queue with jobs on its port", usb({last}, "USB002", {Queue("收据", "USB002", 1)}), {jobs}},
      {"a queue on another USB port", usb({last}, "USB001", {Queue("收据", "USB002", 1)}), {}},
      // The interface's port unread: every queue on a USB port may be the one.
      {"its port unread", usb({last}, "", {Queue("收据", "USB002", 1), Queue("票据", "COM1:", 1)}), {jobs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Examination e;
    doctor::JudgeUsb(c.answers, e);
    ExpectSeen(e.findings, c.want);
  }
}

TEST(Win32Doctor, QueuesJudgedFromTheirAnswers) {
  struct Case {
    const char* what;
    doctor::QueueAnswers answers;
    std::vector<Seen> want;
  };
  const auto queue = [](DWORD status, DWORD attributes, std::vector<std::string> datatypes) {
    doctor::QueueAnswers a;
    a.haveInfo = true;
    a.status = status;
    a.attributes = attributes;
    a.processor = "winprint";
    a.port = "USB001";
    a.haveDatatypes = true;
    a.datatypes = std::move(datatypes);
    return a;
  };
  doctor::QueueAnswers noSpooler, noQueue;
  noSpooler.openError = RPC_S_SERVER_UNAVAILABLE;
  noQueue.openError = ERROR_INVALID_PRINTER_NAME;
  const std::vector<std::string> raw{"RAW", "RAW [FF appended]", "NT EMF 1.008", "TEXT"};
  const Case cases[] = {
      {"ready", queue(0, PRINTER_ATTRIBUTE_LOCAL, raw), {}},
      {"raw in another case", queue(0, 0, {"raw"}), {}},
      {"no spooler", noSpooler, {{Severity::Problem, Check::Transport, "OpenPrinter 收据: ", "sc start spooler"}}},
      {"no such queue", noQueue, {{Severity::Problem, Check::Exists, "OpenPrinter 收据: ", ""}}},
      {"paused", queue(PRINTER_STATUS_PAUSED, 0, raw), {{Severity::Problem, Check::Transport, "Status=0x1 ", ""}}},
      {"offline by the user", queue(0, PRINTER_ATTRIBUTE_WORK_OFFLINE, raw),
       {{Severity::Warning, Check::Transport, "Attributes=0x400", ""}}},
      {"offline", queue(PRINTER_STATUS_OFFLINE, 0, raw), {{Severity::Warning, Check::Transport, "Status=0x80 ", ""}}},
      {"out of paper", queue(PRINTER_STATUS_PAPER_OUT, 0, raw),
       {{Severity::Warning, Check::Transport, "Status=0x10 ", ""}}},
      {"paused and jammed", queue(PRINTER_STATUS_PAUSED | PRINTER_STATUS_PAPER_JAM, 0, raw),
       {{Severity::Problem, Check::Transport, "Status=0x9 ", ""}, {Severity::Warning, Check::Transport, "Status=0x9 ", ""}}},
      {"no RAW", queue(0, 0, {"NT EMF 1.008", "TEXT"}),
       {{Severity::Problem, Check::Transport, "EnumPrintProcessorDatatypes winprint: NT EMF 1.008, TEXT", "RAW"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Examination e;
    doctor::JudgeQueue("收据", c.answers, e);
    ExpectSeen(e.findings, c.want);
  }
}

// A port Wine does not have: a problem that lists the ports it does have.
TEST(Win32Doctor, AMissingPortIsAProblem) {
  const Examination e = doctor::Examine("COM77", doctor::SystemRoot());
  ASSERT_FALSE(e.findings.empty());
  EXPECT_TRUE(doctor::HasProblem(e));
  EXPECT_EQ(e.findings.back().check, Check::Exists) << Shown(e.findings);
  EXPECT_EQ(e.findings.back().cause, Fmt(_("there is no port %s"), {"COM77"}));
}

// COM1 on a pty (QV_COM1_PTY set by the calling script): it opens, nothing stands in the way.
TEST(Win32Doctor, ComOneOnAPty) {
  if (!std::getenv("QV_COM1_PTY")) GTEST_SKIP() << "COM1 is not a pty here";
  const Examination e = doctor::Examine("COM1", doctor::SystemRoot());
  EXPECT_FALSE(doctor::HasProblem(e)) << Shown(e.findings);
}

// The port QV_HELD_PORT names (Wine's Ports mapping it to a file, the one kind of
// port whose sharing Wine keeps), held by a handle of ours opened without sharing:
// another program holds it; let go, it does not.
TEST(Win32Doctor, AHeldPortIsAProblem) {
  const char* port = std::getenv("QV_HELD_PORT");
  if (!port) GTEST_SKIP() << "QV_HELD_PORT not set";
  HANDLE holder = CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const Examination held = doctor::Examine(port, doctor::SystemRoot());
  CloseHandle(holder);
  ASSERT_FALSE(held.findings.empty());
  EXPECT_EQ(held.findings.back().severity, Severity::Problem) << Shown(held.findings);
  EXPECT_EQ(held.findings.back().check, Check::Holders) << Shown(held.findings);
  const Examination free = doctor::Examine(port, doctor::SystemRoot());
  EXPECT_FALSE(doctor::HasProblem(free)) << Shown(free.findings);
}

// Not a test: holds the port QV_HOLD_PORT names without sharing for QV_HOLD_SECONDS,
// so that a script can run qvset.exe doctor against a port another program has open.
TEST(Win32Doctor, HoldPort) {
  const char* port = std::getenv("QV_HOLD_PORT");
  const char* seconds = std::getenv("QV_HOLD_SECONDS");
  if (!port || !seconds) GTEST_SKIP() << "QV_HOLD_PORT or QV_HOLD_SECONDS not set";
  HANDLE holder = CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::printf("holding %s\n", port);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
  CloseHandle(holder);
}

// Not a test: adds the local queue QV_ADD_QUEUE printing to QV_QUEUE_PORT ("COM1:") with
// Wine's PostScript driver, or removes it when QV_QUEUE_PORT is unset, so that a script can
// run qvset.exe doctor against a port a queue prints to.
TEST(Win32Doctor, AddQueue) {
  // Read wide: the queue's name may be one the ANSI code page cannot hold.
  const wchar_t* name = _wgetenv(L"QV_ADD_QUEUE");
  const wchar_t* port = _wgetenv(L"QV_QUEUE_PORT");
  if (!name) GTEST_SKIP() << "QV_ADD_QUEUE not set";
  std::wstring queueName = name;
  PRINTER_DEFAULTSW everything{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE queue = nullptr;
  if (!port) {
    ASSERT_TRUE(OpenPrinterW(&queueName[0], &queue, &everything)) << GetLastError();
    EXPECT_TRUE(DeletePrinter(queue)) << GetLastError();
    ClosePrinter(queue);
    return;
  }
  wchar_t driver[] = L"qvset test driver", file[] = L"wineps.drv", processor[] = L"winprint", raw[] = L"RAW";
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = driver;
  d.pDriverPath = d.pDataFile = d.pConfigFile = file;
  const BOOL added = AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&d), 0);
  ASSERT_TRUE(added || GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) << GetLastError();
  std::wstring ports = port;
  PRINTER_INFO_2W p{};
  p.pPrinterName = &queueName[0];
  p.pPortName = &ports[0];
  p.pDriverName = driver;
  p.pPrintProcessor = processor;
  p.pDatatype = raw;
  queue = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&p));
  ASSERT_NE(queue, nullptr) << GetLastError();
  ClosePrinter(queue);
}

}  // namespace
}  // namespace qv::test
