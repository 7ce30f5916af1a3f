// The spooler's side: the local queues that print to a port, and a queue named
// with -d (a name the spooler knows) as it stands.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/backend.hpp"
#include "device/handle_win32.hpp"
#include "device/port_settings.hpp"
#include "doctor/answers_win32.hpp"
#include "doctor/queue.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// Lowercase hexadecimal without padding, 128 giving "0x80"; a 32-bit value needs at most 11 bytes
// with its NUL.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

// Whether a queue's port list ("COM1:,COM2:") holds the port, or any USB port when port is empty.
bool PrintsTo(const SpoolerQueue& q, const std::string& port) {
  // Splits the list on commas, trims trailing colons and spaces and leading spaces, and compares
  // each piece: "COM1:, COM2:" gives "COM1" and "COM2". The <= bound lets the piece after the last
  // comma be read; start then passes the size and the loop ends.
  std::size_t start = 0;
  while (start <= q.ports.size()) {
    std::size_t end = q.ports.find(',', start);
    if (end == std::string::npos) end = q.ports.size();
    std::string one = q.ports.substr(start, end - start);
    while (!one.empty() && (one.back() == ':' || one.back() == ' ')) one.pop_back();
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    // A named port is compared ignoring case; with no port, any piece DeviceNumber reads as a USB
    // port number matches.
    if (port.empty() ? DeviceNumber(one, "USB") >= 0 : SameIgnoringCase(one, port)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Calls EnumPrintersW twice: first with no buffer to learn the size needed, then to fill it. The
// strings point into the buffer, so each is copied before the buffer goes. Any failure gives an
// empty list.
std::vector<SpoolerQueue> LocalQueues() {
  std::vector<SpoolerQueue> out;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  // Zero means no local queue, or a first call that failed.
  if (needed == 0) return out;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return out;
  const auto* list = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    SpoolerQueue q;
    if (list[i].pPrinterName) q.name = Utf8(list[i].pPrinterName);
    if (list[i].pPortName) q.ports = Utf8(list[i].pPortName);
    q.jobs = list[i].cJobs;
    out.push_back(q);
  }
  return out;
}

// Each queue printing to the port gives one finding: a problem when jobs wait, a note when it is
// idle. With an empty port (the USB case), the message names the queue's own port list.
void JudgeQueuesOn(const std::string& port, const std::vector<SpoolerQueue>& queues, Examination& e) {
  for (const SpoolerQueue& q : queues) {
    if (!PrintsTo(q, port)) continue;
    const std::string evidence = Fmt("EnumPrinters %s: pPortName=%s cJobs=%s", {q.name, q.ports, std::to_string(q.jobs)});
    const std::string open = Fmt("rundll32 printui.dll,PrintUIEntry /o /n \"%s\"", {q.name});
    if (q.jobs > 0) {
      e.findings.push_back(
          {Severity::Problem, Check::Holders,
           Fmt(_("the printer queue '%s' prints to %s and has %s jobs: the spooler opens the port for them, so qvset "
                 "cannot open it or its bytes mix with theirs"),
               {q.name, port.empty() ? q.ports : port, std::to_string(q.jobs)}),
           evidence,
           Fmt(_("open the queue with %s, then Printer, Cancel All Documents (or Pause Printing to keep them)"), {open})});
    } else {
      e.findings.push_back({Severity::Note, Check::Holders,
                            Fmt(_("the printer queue '%s' also prints to %s: while it prints a job, qvset cannot "
                                  "open the port"),
                                {q.name, port.empty() ? q.ports : port}),
                            evidence,
                            Fmt(_("pause the queue while qvset sets the printer up: open it with %s, then Printer, "
                                  "Pause Printing"),
                                {open})});
    }
  }
}

// Opens the queue by name with use access only and reads its level 2 information. The handle is
// closed before the datatypes of its print processor are asked for, which are looked up by name
// alone.
QueueAnswers AskQueue(const std::string& name) {
  QueueAnswers a;
  std::wstring wide = Widen(name);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  // The API takes a pointer to non-const text, hence the copy into wide.
  if (!OpenPrinterW(&wide[0], &h, &defaults)) {
    a.openError = GetLastError();
    return a;
  }
  DWORD size = 0;
  GetPrinterW(h, 2, nullptr, 0, &size);
  // The buffer is never empty, but its contents are read only when the size is nonzero and the
  // second call succeeds.
  std::vector<BYTE> buffer(std::max<DWORD>(size, sizeof(PRINTER_INFO_2W)));
  if (size != 0 && GetPrinterW(h, 2, buffer.data(), size, &size)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    a.haveInfo = true;
    a.status = info->Status;
    a.attributes = info->Attributes;
    a.jobs = info->cJobs;
    if (info->pPortName) a.port = Utf8(info->pPortName);
    if (info->pPrintProcessor) a.processor = Utf8(info->pPrintProcessor);
  }
  ClosePrinter(h);
  // Without a processor name, haveDatatypes stays false and JudgeQueue skips the RAW check.
  if (!a.processor.empty()) {
    std::wstring processor = Widen(a.processor);
    DWORD needed = 0, count = 0;
    // The same two-call pattern as EnumPrintersW, at level 1.
    EnumPrintProcessorDatatypesW(nullptr, &processor[0], 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> types(std::max<DWORD>(needed, 1));
    if (needed != 0 && EnumPrintProcessorDatatypesW(nullptr, &processor[0], 1, types.data(), needed, &needed, &count)) {
      a.haveDatatypes = true;
      const auto* list = reinterpret_cast<const DATATYPES_INFO_1W*>(types.data());
      for (DWORD i = 0; i < count; ++i) a.datatypes.push_back(Utf8(list[i].pName));
    }
  }
  return a;
}

// An open failure gives one finding and returns. Otherwise the status checks are independent, so
// one queue may give several findings.
void JudgeQueue(const std::string& name, const QueueAnswers& a, Examination& e) {
  if (a.openError != 0) {
    const std::string evidence = Fmt("OpenPrinter %s: %s", {name, Said(a.openError)});
    // This RPC error means the spooler service is not running.
    if (a.openError == RPC_S_SERVER_UNAVAILABLE) {
      e.findings.push_back({Severity::Problem, Check::Transport, _("the print spooler service is not running"),
                            evidence,
                            _("start it: sc start spooler (as administrator), or in Services: Print Spooler, Start")});
    } else if (a.openError == ERROR_INVALID_PRINTER_NAME) {
      e.findings.push_back({Severity::Problem, Check::Exists, Fmt(_("there is no printer queue '%s'"), {name}),
                            evidence,
                            _("the queues are in Devices and Printers; give the name exactly as it is shown there")});
    } else {
      e.findings.push_back({Severity::Problem, Check::Access,
                            Fmt(_("cannot open '%s': %s"), {name, SystemText(a.openError)}), evidence, {}});
    }
    return;
  }
  if (a.haveInfo) {
    const std::string evidence = Fmt("GetPrinter %s: Status=%s Attributes=%s",
                                     {name, Hex(a.status), Hex(a.attributes)});
    if (a.status & PRINTER_STATUS_PAUSED) {
      e.findings.push_back({Severity::Problem, Check::Transport,
                            Fmt(_("the printer '%s' is paused"), {name}), evidence,
                            _("resume the printer in Devices and Printers: right-click it, See what's printing, "
                              "Printer, clear Pause Printing")});
    }
    // Offline is read from either the status bits or the Work Offline attribute.
    if ((a.status & PRINTER_STATUS_OFFLINE) || (a.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE)) {
      e.findings.push_back({Severity::Warning, Check::Transport,
                            Fmt(_("the printer '%s' is offline: jobs wait in the queue and nothing prints"), {name}),
                            evidence,
                            _("turn the printer on; in Devices and Printers: right-click it, See what's printing, "
                              "Printer, clear Use Printer Offline")});
    }
    // Every status bit that means the printer waits for someone's hand.
    constexpr DWORD kFaults = PRINTER_STATUS_ERROR | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_OUT |
                              PRINTER_STATUS_PAPER_PROBLEM | PRINTER_STATUS_DOOR_OPEN |
                              PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_NOT_AVAILABLE;
    if (a.status & kFaults) {
      e.findings.push_back({Severity::Warning, Check::Transport,
                            Fmt(_("the printer '%s' reports a fault (paper, cover or error): jobs wait until it is "
                                  "cleared"),
                                {name}),
                            evidence,
                            _("clear the fault on the printer, then restart or cancel the waiting job in See "
                              "what's printing")});
    }
  }
  if (a.haveDatatypes) {
    // The datatype names are compared with RAW ignoring case.
    const bool raw = std::any_of(a.datatypes.begin(), a.datatypes.end(),
                                 [](const std::string& t) { return SameIgnoringCase(t, "RAW"); });
    if (!raw) {
      e.findings.push_back({Severity::Problem, Check::Transport,
                            Fmt(_("the print processor %s of '%s' does not take RAW data: the spooler refuses "
                                  "qvset's jobs"),
                                {a.processor, name}),
                            Fmt("EnumPrintProcessorDatatypes %s: %s", {a.processor, Listed(a.datatypes)}),
                            _("in the printer's Properties, Advanced, Print Processor: choose winprint and RAW")});
    }
  }
}

// The queue is asked about, then judged.
void ExamineQueue(const std::string& name, Examination& e) { JudgeQueue(name, AskQueue(name), e); }

}  // namespace qv::doctor
