// The checks of a port on Windows: its name, that the system knows it and its
// device works (devices_win32.cpp), that it opens (nobody else holding it, no
// queue printing to it: spooler_win32.cpp), and how its line is set; and the same
// for the USB printer -d usb takes. Nothing is written: the port is opened as
// qvset opens it, read, and closed.
#include <windows.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/backend.hpp"
#include "device/handle_win32.hpp"
#include "device/port_settings.hpp"
#include "doctor/answers_win32.hpp"
#include "doctor/doctor.hpp"
#include "doctor/queue.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// Every CreateFile on a port here goes through this prefix, and a typed name that starts with it
// is marked spaced.
constexpr char kDeviceNamespace[] = "\\\\.\\";

// A port's name as typed: COMn or LPTn, bare or in the device namespace, in any case.
struct TypedPort {
  std::string family;  // "COM" or "LPT"
  // Stays -1 when the name matches neither family; every later check tests this first.
  long number = -1;
  std::string device;  // the name the system knows: "COM10"
  bool spaced = false;  // typed in the device namespace
  bool plain = false;   // its number written plainly: COM010 names no port
};

// Strips the namespace prefix, then tries COM and then LPT with DeviceNumber. plain compares the
// typed length with the name rebuilt from the number, so if DeviceNumber reads "COM010" as 10, the
// rebuilt "COM10" has five characters against six typed, and plain is false.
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
  // Starts at 32768 wide characters and doubles on each ERROR_INSUFFICIENT_BUFFER, stopping below
  // 16M.
  std::vector<wchar_t> names(1 << 15);
  DWORD size = 0;
  while ((size = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::string> out;
  // Each name ends with a NUL and the list ends at an empty name. If every call failed, size is 0
  // and the list is empty.
  for (const wchar_t* p = names.data(); p < names.data() + size && *p; p += std::wcslen(p) + 1) out.push_back(Utf8(p));
  return out;
}

// The flow control fields of a DCB, as the evidence shows them.
std::string FlowText(const DCB& d) {
  // fRtsControl is a two-bit field whose values 0 to 3 are the RTS_CONTROL_ constants in this
  // order; the & 3 keeps the index in range.
  static const char* const kRts[] = {"disable", "enable", "handshake", "toggle"};
  return Fmt("fOutxCtsFlow=%s fOutxDsrFlow=%s fRtsControl=%s fOutX=%s",
             {std::to_string(d.fOutxCtsFlow), std::to_string(d.fOutxDsrFlow), kRts[d.fRtsControl & 3],
              std::to_string(d.fOutX)});
}

}  // namespace

// Gathers the facts about a port without judging them, so that JudgePort can be fed answers from
// anywhere. The steps run as: known port names, device node, the name's target, queues, then the
// open. A failing step returns early and leaves the later fields at their defaults.
PortAnswers AskPort(const std::string& name) {
  PortAnswers a;
  const TypedPort port = PortOf(name);
  std::vector<std::pair<long, std::string>> known;
  for (const std::string& n : DosNames()) {
    const TypedPort p = PortOf(n);
    // Only plain COM and LPT names are listed. Adding 1000000 to LPT numbers sorts every COM port
    // before every LPT port, each family by number: COM2, COM10, LPT1.
    if (p.number >= 0 && p.plain) known.emplace_back((p.family == "LPT" ? 1000000 : 0) + p.number, p.device);
  }
  std::sort(known.begin(), known.end());
  for (const auto& k : known) a.ports.push_back(k.second);
  // A name that is not a port, or not written plainly, gets only the list; JudgePort reports the
  // name itself.
  if (port.number < 0 || !port.plain) return a;
  // The device node is looked up before the name is queried, because a disabled port keeps its
  // node after its name is gone.
  a.haveNode = PortNode(port.device, a.node);
  std::vector<wchar_t> target(4096);
  // A failed query means the system knows no such name. The USB devices with problems are gathered
  // here only, to explain a port that is missing.
  if (QueryDosDeviceW(Widen(port.device).c_str(), target.data(), static_cast<DWORD>(target.size())) == 0) {
    a.queryError = GetLastError();
    a.usbProblems = UsbNodesWithProblems();
    return a;
  }
  a.target = Utf8(target.data());
  a.queues = LocalQueues();
  // Opened as qvset opens it: read and write, no sharing, only what is there.
  HANDLE h = CreateFileW(Widen(kDeviceNamespace + port.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // The open error tells JudgePort why the port would not open; the line and status stay unread.
  if (h == INVALID_HANDLE_VALUE) {
    a.openError = GetLastError();
    return a;
  }
  // GetCommState needs DCBlength set to the size of the structure before the call.
  a.line.DCBlength = sizeof(DCB);
  // Only COM ports have a line to read, so for an LPT port haveLine and haveStatus stay false.
  a.haveLine = port.family == "COM" && GetCommState(h, &a.line);
  DWORD errors = 0;
  a.haveStatus = port.family == "COM" && ClearCommError(h, &errors, &a.status);
  CloseHandle(h);
  return a;
}

// Judges in a fixed order: the name, whether the system knows it, the device node, the queues, the
// open, then the line. Each stage that fails adds its finding and returns, so no later finding
// speaks of a port that is not there or did not open.
void JudgePort(const std::string& name, const PortAnswers& a, Examination& e) {
  const TypedPort port = PortOf(name);
  // A name that is no COM or LPT port (a file, say) gets a note, not a problem.
  if (port.number < 0) {
    e.findings.push_back({Severity::Note, Check::Exists, Fmt(_("%s is not a device: there is no port to check"), {name}),
                          name, {}});
    return;
  }
  const std::string spaced = kDeviceNamespace + port.device;
  if (!port.plain) {
    // Suggests the namespace form from 10 up: a typed "COM010" is offered "\\.\COM10", a typed
    // "COM03" is offered "COM3".
    const std::string meant = port.number >= 10 ? spaced : port.device;
    e.findings.push_back({Severity::Problem, Check::Name, Fmt(_("no port is named '%s'; did you mean %s?"), {name, meant}),
                          name, "-d " + meant});
    return;
  }
  if (a.queryError != 0) {
    // When the system knows no port at all, the evidence and the advice change to say so.
    const std::string known = Listed(a.ports);
    e.findings.push_back(
        {Severity::Problem, Check::Exists, Fmt(_("there is no port %s"), {port.device}),
         Fmt("QueryDosDevice %s: %s", {port.device, Said(a.queryError)}) +
             (known.empty() ? std::string() : "; QueryDosDevice: " + known),
         known.empty() ? _("plug the adapter in and look for the port in Device Manager under Ports (COM & LPT); "
                           "the system knows no COM or LPT port now")
                       : Fmt(_("plug the adapter in, or use a port the system has (qvset devices lists them): %s"),
                             {known})});
    // A disabled port, or one whose driver failed, keeps its name in its device but is gone from the names.
    if (a.haveNode && (a.node.status & DN_HAS_PROBLEM)) e.findings.push_back(NodeFinding(port.device, a.node));
    for (const DeviceNode& n : a.usbProblems) {
      // Skips devices whose problem is not a failed install, printers, and the port's own node,
      // which was reported just above.
      if (n.problem != CM_PROB_FAILED_INSTALL || n.printer || (a.haveNode && n.instance == a.node.instance)) continue;
      // A USB serial adapter without its driver has no port name: such a device is likely the adapter.
      Finding f = NodeFinding({}, n);
      f.cause = Fmt(_("the USB device '%s' has no driver installed (code 28), so it has no port: if it is the "
                      "printer's adapter, that is why there is no %s"),
                    {n.name, port.device});
      e.findings.push_back(f);
    }
    return;
  }
  // States what the name leads to, from QueryDosDevice, before any problem is judged.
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
  // A device with a problem says more than an open would, so the checks stop here.
  if (a.haveNode && (a.node.status & DN_HAS_PROBLEM)) {
    e.findings.push_back(NodeFinding(port.device, a.node));
    return;
  }
  // Queues are judged before the open result, because a queue printing to the port is one reason
  // the open fails.
  JudgeQueuesOn(port.device, a.queues, e);
  if (a.openError != 0) {
    const std::string evidence = Fmt("CreateFile %s: %s", {spaced, Said(a.openError)});
    // ERROR_ACCESS_DENIED counts as a holder only for COM; on LPT it falls to the access finding
    // below.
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
    // No handle was opened, so there is no line or status to judge.
    return;
  }
  if (a.haveLine) {
    const DCB& d = a.line;
    // Output flow on CTS or DSR, or RTS in handshake mode, all count as hardware flow control.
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
    // Each flag is added with a leading space, so the evidence reads, for example, "ClearCommError
    // COM1: fCtsHold fXoffHold".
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
    // cbOutQue counts the bytes still in the driver's output queue.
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

// The root is not used on Windows: the port is asked about and then judged.
void ExamineNode(const std::string& path, const Root&, Examination& e) { JudgePort(path, AskPort(path), e); }

// Gathers the USB interfaces and the local queues. Only the last interface is opened, the one -d
// usb takes.
UsbAnswers AskUsb() {
  UsbAnswers a;
  a.interfaces = UsbPrinterDevices();
  a.queues = LocalQueues();
  // With no interface present, the problem devices are gathered so that JudgeUsb can name a
  // printer whose driver failed.
  if (a.interfaces.empty()) {
    a.usbProblems = UsbNodesWithProblems();
    return a;
  }
  const std::string& path = a.interfaces.back();
  // The spooler port of the interface, so that JudgeQueuesOn can match the queues printing to it.
  a.port = UsbPortOf(path);
  // Opened as the transport opens it, but only what is there: a Wine path to the host must not be made.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    a.openError = GetLastError();
  } else {
    // Closed at once: only whether it opens matters.
    CloseHandle(h);
  }
  return a;
}

// Judges the USB printer's answers: presence, more than one printer, queues on its port, then the
// open error.
void JudgeUsb(const UsbAnswers& a, Examination& e) {
  if (a.interfaces.empty()) {
    e.findings.push_back({Severity::Problem, Check::Exists, _("no USB printer interface present"),
                          "SetupDiGetClassDevs GUID_DEVINTERFACE_USBPRINT: none",
                          _("plug the printer in by USB and switch it on; Device Manager shows it under Universal "
                            "Serial Bus controllers as USB Printing Support once Windows has taken it")});
    for (const DeviceNode& n : a.usbProblems) {
      // Only printer devices among those with problems are reported.
      if (n.printer) e.findings.push_back(NodeFinding({}, n));
    }
    return;
  }
  const std::string& path = a.interfaces.back();
  if (a.interfaces.size() > 1) {
    e.findings.push_back({Severity::Note, Check::Name,
                          Fmt(_("%s USB printers are present; -d usb takes %s, the last"),
                              {std::to_string(a.interfaces.size()), path}),
                          path,
                          _("unplug the other USB printers while this one is set up, or reach one through its "
                            "printer queue: -d printer:NAME")});
  }
  // The port may be empty; PrintsTo then matches a queue on any USB port.
  JudgeQueuesOn(a.port, a.queues, e);
  // An interface that opened has nothing more to report.
  if (a.openError == 0) return;
  const std::string evidence = Fmt("CreateFile %s: %s", {path, Said(a.openError)});
  // Unlike for a COM port, ERROR_ACCESS_DENIED and ERROR_BUSY always count as a holder here.
  if (a.openError == ERROR_SHARING_VIOLATION || a.openError == ERROR_ACCESS_DENIED || a.openError == ERROR_BUSY) {
    e.findings.push_back({Severity::Problem, Check::Holders,
                          _("another program or the print spooler has the USB printer open: it is opened by one "
                            "program at a time"),
                          evidence,
                          _("close the program that holds it (another qvsetup, the printer's own tool); when a "
                            "printer queue is printing to it, let the job end or cancel it in See what's printing")});
  } else if (a.openError == ERROR_FILE_NOT_FOUND || a.openError == ERROR_PATH_NOT_FOUND ||
             a.openError == ERROR_GEN_FAILURE || a.openError == ERROR_NOT_READY ||
             a.openError == ERROR_DEVICE_NOT_CONNECTED) {
    e.findings.push_back({Severity::Problem, Check::Exists, Fmt(_("%s is there, but no hardware answers behind it"), {path}),
                          evidence, _("plug the printer in again and switch it on; qvset devices lists the devices present")});
  } else {
    e.findings.push_back({Severity::Problem, Check::Access,
                          Fmt(_("cannot open '%s': %s"), {path, SystemText(a.openError)}), evidence, {}});
  }
}

// The root is not used on Windows: the USB printer is asked about and then judged.
void ExamineUsbPrinter(const Root&, Examination& e) { JudgeUsb(AskUsb(), e); }

}  // namespace qv::doctor
