// What Windows answers about a port or a printer queue, asked once by the real
// calls (AskPort, AskQueue) and judged apart (JudgePort, JudgeQueue), so that the
// judging can be given answers no test machine makes: a paused queue, a print
// processor without RAW, a port held by flow control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "doctor/doctor.hpp"

namespace qv::doctor {

struct PortAnswers {
  DWORD queryError = 0;            // QueryDosDevice's error; 0 when it knows the name
  std::string target;              // what the name maps to: "\Device\Serial0"
  std::vector<std::string> ports;  // the COM and LPT names it knows, in number order
  DWORD openError = 0;             // CreateFile's error, read and write without sharing; 0 when it opened
  bool haveLine = false;           // GetCommState answered
  DCB line{};
  bool haveStatus = false;  // ClearCommError answered
  COMSTAT status{};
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

QueueAnswers AskQueue(const std::string& name);
void JudgeQueue(const std::string& name, const QueueAnswers& a, Examination& e);

}  // namespace qv::doctor
