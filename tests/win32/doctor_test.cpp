// The doctor on Windows: the findings judged from the system's answers (a table
// of answers no test machine makes: a paused queue, a processor without RAW, a
// port held by flow control), and against what Wine really has: a port that is
// missing, and COM1 on a pty, free and held by another handle.
#include <gtest/gtest.h>
#include <windows.h>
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

}  // namespace
}  // namespace qv::test
