// The checks of a port on Windows: its name, that the system knows it, that it
// opens (nobody else holding it), and how its line is set. Nothing is written:
// the port is opened as qvset opens it, read, and closed.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/handle_win32.hpp"
#include "device/port_settings.hpp"
#include "doctor/answers_win32.hpp"
#include "doctor/doctor.hpp"
#include "doctor/queue.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

constexpr char kDeviceNamespace[] = "\\\\.\\";

// A port's name as typed: COMn or LPTn, bare or in the device namespace, in any case.
struct TypedPort {
  std::string family;  // "COM" or "LPT"
  long number = -1;
  std::string device;  // the name the system knows: "COM10"
  bool spaced = false;  // typed in the device namespace
  bool plain = false;   // its number written plainly: COM010 names no port
};

TypedPort PortOf(const std::string& name) {
  TypedPort p;
  p.spaced = StartsWith(name, kDeviceNamespace);
  const std::string bare = p.spaced ? name.substr(std::strlen(kDeviceNamespace)) : name;
  for (const char* family : {"COM", "LPT"}) {
    if (const long n = DeviceNumber(bare, family); n >= 0) {
      p.family = family;
      p.number = n;
      p.device = p.family + std::to_string(n);
      p.plain = bare.size() == p.device.size();
    }
  }
  return p;
}

// The names QueryDosDevice knows, NUL-separated; the buffer grows until they fit.
std::vector<std::string> DosNames() {
  std::vector<wchar_t> names(1 << 15);
  DWORD size = 0;
  while ((size = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::string> out;
  for (const wchar_t* p = names.data(); p < names.data() + size && *p; p += std::wcslen(p) + 1) out.push_back(Utf8(p));
  return out;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
  return all;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

// The flow control fields of a DCB, as the evidence shows them.
std::string FlowText(const DCB& d) {
  static const char* const kRts[] = {"disable", "enable", "handshake", "toggle"};
  return Fmt("fOutxCtsFlow=%s fOutxDsrFlow=%s fRtsControl=%s fOutX=%s",
             {std::to_string(d.fOutxCtsFlow), std::to_string(d.fOutxDsrFlow), kRts[d.fRtsControl & 3],
              std::to_string(d.fOutX)});
}

// The system's words for an error, without the full stop that ends them, as evidence reads them.
std::string Said(DWORD code) {
  std::string text = SystemText(code);
  for (const std::string stop : {".", "\xE3\x80\x82"}) {
    if (text.size() > stop.size() && text.compare(text.size() - stop.size(), stop.size(), stop) == 0) {
      text.erase(text.size() - stop.size());
    }
  }
  return text;
}

}  // namespace

PortAnswers AskPort(const std::string& name) {
  PortAnswers a;
  const TypedPort port = PortOf(name);
  std::vector<std::pair<long, std::string>> known;
  for (const std::string& n : DosNames()) {
    const TypedPort p = PortOf(n);
    if (p.number >= 0 && p.plain) known.emplace_back((p.family == "LPT" ? 1000000 : 0) + p.number, p.device);
  }
  std::sort(known.begin(), known.end());
  for (const auto& k : known) a.ports.push_back(k.second);
  if (port.number < 0 || !port.plain) return a;
  std::vector<wchar_t> target(4096);
  if (QueryDosDeviceW(Widen(port.device).c_str(), target.data(), static_cast<DWORD>(target.size())) == 0) {
    a.queryError = GetLastError();
    return a;
  }
  a.target = Utf8(target.data());
  // Opened as qvset opens it: read and write, no sharing, only what is there.
  HANDLE h = CreateFileW(Widen(kDeviceNamespace + port.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    a.openError = GetLastError();
    return a;
  }
  a.line.DCBlength = sizeof(DCB);
  a.haveLine = port.family == "COM" && GetCommState(h, &a.line);
  DWORD errors = 0;
  a.haveStatus = port.family == "COM" && ClearCommError(h, &errors, &a.status);
  CloseHandle(h);
  return a;
}

void JudgePort(const std::string& name, const PortAnswers& a, Examination& e) {
  const TypedPort port = PortOf(name);
  if (port.number < 0) {
    e.findings.push_back({Severity::Note, Check::Exists, Fmt(_("%s is not a device: there is no port to check"), {name}),
                          name, {}});
    return;
  }
  const std::string spaced = kDeviceNamespace + port.device;
  if (!port.plain) {
    const std::string meant = port.number >= 10 ? spaced : port.device;
    e.findings.push_back({Severity::Problem, Check::Name, Fmt(_("no port is named '%s'; did you mean %s?"), {name, meant}),
                          name, "-d " + meant});
    return;
  }
  if (a.queryError != 0) {
    const std::string known = Listed(a.ports);
    e.findings.push_back(
        {Severity::Problem, Check::Exists, Fmt(_("there is no port %s"), {port.device}),
         Fmt("QueryDosDevice %s: %s", {port.device, Said(a.queryError)}) +
             (known.empty() ? std::string() : "; QueryDosDevice: " + known),
         known.empty() ? _("plug the adapter in and look for the port in Device Manager under Ports (COM & LPT); "
                           "the system knows no COM or LPT port now")
                       : Fmt(_("plug the adapter in, or use a port the system has (qvset devices lists them): %s"),
                             {known})});
    return;
  }
  e.findings.push_back({Severity::Note, Check::Name, Fmt(_("%s is %s"), {port.device, a.target}),
                        Fmt("QueryDosDevice %s: %s", {port.device, a.target}), {}});
  // Said of a port that is there: of a missing one, that it is missing is what matters.
  if (port.number >= 10 && !port.spaced) {
    e.findings.push_back(
        {Severity::Note, Check::Name,
         Fmt(_("%s is numbered 10 or above: Windows knows it only as %s, the name qvset opens and other programs "
               "need where they ask for a path; the desktop program's port field holds COM1 to COM9 only"),
             {name, spaced}),
         "\\\\.\\" + port.device,
         Fmt(_("renumber the port to COM1 to COM9 in Device Manager (the port's Properties, Port Settings, Advanced, "
               "COM Port Number), or use qvset with %s"),
             {spaced})});
  }
  if (a.openError != 0) {
    const std::string evidence = Fmt("CreateFile %s: %s", {spaced, Said(a.openError)});
    if (a.openError == ERROR_SHARING_VIOLATION || (a.openError == ERROR_ACCESS_DENIED && port.family == "COM")) {
      // A serial port is opened by one program at a time; the driver says "access denied" to the next.
      e.findings.push_back({Severity::Problem, Check::Holders,
                            Fmt(_("another program has %s open: a port is opened by one program at a time"),
                                {port.device}),
                            evidence,
                            Fmt(_("close the program that holds it (a terminal, another qvsetup, a printer queue on "
                                  "the port); Resource Monitor (resmon) names it: CPU, Associated Handles, search "
                                  "for %s"),
                                {a.target.empty() ? port.device : a.target})});
    } else if (a.openError == ERROR_FILE_NOT_FOUND || a.openError == ERROR_PATH_NOT_FOUND ||
               a.openError == ERROR_GEN_FAILURE || a.openError == ERROR_NOT_READY) {
      e.findings.push_back({Severity::Problem, Check::Exists,
                            Fmt(_("%s is there, but no hardware answers behind it"), {port.device}), evidence,
                            _("look at the port in Device Manager: a yellow mark means its driver has a problem; "
                              "plug the adapter in again or reinstall its driver")});
    } else if (a.openError == ERROR_ACCESS_DENIED) {
      e.findings.push_back({Severity::Problem, Check::Access,
                            Fmt(_("the system refuses to open %s to this user"), {port.device}), evidence,
                            _("ask the administrator to let this user open the port, or close the program that "
                              "holds it")});
    } else {
      e.findings.push_back({Severity::Problem, Check::Access,
                            Fmt(_("cannot open '%s': %s"), {port.device, SystemText(a.openError)}), evidence, {}});
    }
    return;
  }
  if (a.haveLine) {
    const DCB& d = a.line;
    if (d.fOutxCtsFlow || d.fOutxDsrFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) {
      e.findings.push_back({Severity::Warning, Check::Line,
                            _("hardware flow control is on: unless the cable carries RTS and CTS, writes stop until "
                              "qvset gives up"),
                            Fmt("GetCommState %s: %s", {port.device, FlowText(d)}),
                            Fmt(_("qvset send --flow none ..., or set Flow control to None in Device Manager: %s's "
                                  "Properties, Port Settings"),
                                {port.device})});
    }
  }
  if (a.haveStatus) {
    const COMSTAT& s = a.status;
    std::string held;
    if (s.fCtsHold) held += " fCtsHold";
    if (s.fDsrHold) held += " fDsrHold";
    if (s.fRlsdHold) held += " fRlsdHold";
    if (s.fXoffHold) held += " fXoffHold";
    if (!held.empty()) {
      e.findings.push_back({Severity::Warning, Check::Line,
                            Fmt(_("writes to %s are held by flow control: the printer is busy, offline or out of "
                                  "paper, or the cable does not carry the handshake line"),
                                {port.device}),
                            Fmt("ClearCommError %s:%s", {port.device, held}),
                            _("check that the printer is on, online and has paper; with a cable without RTS and CTS "
                              "wires: qvset send --flow none ...")});
    }
    if (s.cbOutQue > 0) {
      e.findings.push_back({Severity::Warning, Check::Line,
                            Fmt(_("%s bytes written earlier still wait to go out: the other side is not taking them "
                                  "(off, offline, out of paper, or held by flow control)"),
                                {std::to_string(s.cbOutQue)}),
                            Fmt("ClearCommError %s: cbOutQue=%s", {port.device, std::to_string(s.cbOutQue)}),
                            Fmt(_("check that the printer is on and has paper; the port's flow control is in Device "
                                  "Manager: %s's Properties, Port Settings"),
                                {port.device})});
    }
  }
}

void ExamineNode(const std::string& path, const Root&, Examination& e) { JudgePort(path, AskPort(path), e); }

void ExamineUsbPrinter(const Root&, Examination& e) {
  e.findings.push_back({Severity::Note, Check::Transport, Fmt(_("qvset doctor does not check %s addresses yet"), {"usb"}),
                        e.address, {}});
}

QueueAnswers AskQueue(const std::string& name) {
  QueueAnswers a;
  std::wstring wide = Widen(name);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  if (!OpenPrinterW(&wide[0], &h, &defaults)) {
    a.openError = GetLastError();
    return a;
  }
  DWORD size = 0;
  GetPrinterW(h, 2, nullptr, 0, &size);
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
  if (!a.processor.empty()) {
    std::wstring processor = Widen(a.processor);
    DWORD needed = 0, count = 0;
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

void JudgeQueue(const std::string& name, const QueueAnswers& a, Examination& e) {
  if (a.openError != 0) {
    const std::string evidence = Fmt("OpenPrinter %s: %s", {name, Said(a.openError)});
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
    if ((a.status & PRINTER_STATUS_OFFLINE) || (a.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE)) {
      e.findings.push_back({Severity::Warning, Check::Transport,
                            Fmt(_("the printer '%s' is offline: jobs wait in the queue and nothing prints"), {name}),
                            evidence,
                            _("turn the printer on; in Devices and Printers: right-click it, See what's printing, "
                              "Printer, clear Use Printer Offline")});
    }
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
    const bool raw = std::any_of(a.datatypes.begin(), a.datatypes.end(), [](const std::string& t) {
      return t.size() == 3 && std::toupper(static_cast<unsigned char>(t[0])) == 'R' &&
             std::toupper(static_cast<unsigned char>(t[1])) == 'A' && std::toupper(static_cast<unsigned char>(t[2])) == 'W';
    });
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

void ExamineQueue(const std::string& name, Examination& e) { JudgeQueue(name, AskQueue(name), e); }

}  // namespace qv::doctor
