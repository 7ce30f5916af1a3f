// The checks of a port on Windows: its name, that the system knows it and its
// device works, that it opens (nobody else holding it, no queue printing to it),
// and how its line is set; and the same for the USB printer -d usb takes. Nothing
// is written: the port is opened as qvset opens it, read, and closed.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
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

// The device setup classes and interfaces asked here, written out so that no other unit has to define them.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// A device's registry property: its strings (one, or each of a REG_MULTI_SZ), none when it has none.
std::vector<std::string> Strings(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, reinterpret_cast<BYTE*>(text.data()), size,
                                         nullptr)) {
    return {};
  }
  std::vector<std::string> out;
  for (const wchar_t* p = text.data(); p < text.data() + text.size() && *p; p += std::wcslen(p) + 1) {
    out.push_back(Utf8(p));
  }
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

DeviceNode NodeOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
  DeviceNode n;
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = L"";
  if (SetupDiGetDeviceInstanceIdW(set, &info, id, MAX_DEVICE_ID_LEN, nullptr)) n.instance = Utf8(id);
  for (const DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC}) {
    const std::vector<std::string> name = Strings(set, info, property);
    if (n.name.empty() && !name.empty()) n.name = name.front();
  }
  if (n.name.empty()) n.name = n.instance;
  if (CM_Get_DevNode_Status(&n.status, &n.problem, info.DevInst, 0) != CR_SUCCESS) n.status = n.problem = 0;
  for (const std::string& compatible : Strings(set, info, SPDRP_COMPATIBLEIDS)) {
    n.printer = n.printer || StartsWith(Lower(compatible), "usb\\class_07");
  }
  return n;
}

// The present device of the Ports class whose PortName is the port's, as its
// hardware key keeps it; a device disabled or without a working driver keeps it too.
bool PortNode(const std::string& device, DeviceNode& node) {
  HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = L"";
    DWORD size = sizeof(name) - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
        type == REG_SZ && SameName(Utf8(name), device)) {
      node = NodeOf(set, info);
      found = true;
    }
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

// The present USB devices that have a problem: an adapter without its driver has no port name to find it by.
std::vector<DeviceNode> UsbNodesWithProblems() {
  std::vector<DeviceNode> out;
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    const DeviceNode n = NodeOf(set, info);
    if (n.status & DN_HAS_PROBLEM) out.push_back(n);
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

// The local queues with their ports and jobs; none when the spooler does not answer.
std::vector<SpoolerQueue> LocalQueues() {
  std::vector<SpoolerQueue> out;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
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

// What a problem code means and what to do, for the codes an adapter or a printer shows.
struct ProblemRow {
  ULONG code;
  const char* meaning;
  const char* fix;  // nullptr: the general steps
};
constexpr ProblemRow kProblems[] = {
    {CM_PROB_FAILED_START, N_("it cannot start (code 10)"), nullptr},
    {CM_PROB_NEED_RESTART, N_("it works only after the computer restarts (code 14)"), N_("restart the computer")},
    {CM_PROB_REINSTALL, N_("its driver must be installed again (code 18)"), nullptr},
    {CM_PROB_DISABLED, N_("it is disabled (code 22)"),
     N_("enable it: in Device Manager right-click the device, Enable device")},
    {CM_PROB_DEVICE_NOT_THERE, N_("it is not there or not working, or its driver is missing (code 24)"), nullptr},
    {CM_PROB_FAILED_INSTALL, N_("no driver is installed for it (code 28)"),
     N_("install its driver (a USB serial adapter's from the adapter's maker, or in Device Manager right-click the "
        "device, Update driver, Search automatically for drivers), then plug it in again")},
    {CM_PROB_FAILED_ADD, N_("Windows cannot load its driver (code 31)"), nullptr},
    {CM_PROB_DRIVER_FAILED_LOAD, N_("its driver could not be loaded, it may be damaged or missing (code 39)"), nullptr},
    {CM_PROB_FAILED_POST_START, N_("Windows stopped it after it reported problems (code 43)"),
     N_("unplug it and plug it in again, in another USB socket and without a hub; if it stays so, install its "
        "driver again or try another adapter or cable")},
    {CM_PROB_PHANTOM, N_("it is not connected (code 45)"), N_("plug it in again")},
    {CM_PROB_UNSIGNED_DRIVER, N_("Windows cannot verify its driver's signature (code 52)"),
     N_("install a signed driver from the device's maker")},
};

// The finding for a device node with a problem, named by its port or, without one, as a USB device.
Finding NodeFinding(const std::string& port, const DeviceNode& n) {
  const ProblemRow* row = nullptr;
  for (const ProblemRow& r : kProblems) {
    if (r.code == n.problem) row = &r;
  }
  const std::string code = std::to_string(n.problem);
  const std::string meaning = row ? _(row->meaning) : Fmt(_("Windows reports problem code %s for it"), {code});
  const char* general = N_("in Device Manager open the device's Properties: General tells the problem; Driver, Update "
                           "Driver or Uninstall Device, then unplug it and plug it in again");
  return {Severity::Problem, Check::Exists,
          port.empty() ? Fmt(_("the USB device '%s' does not work: %s"), {n.name, meaning})
                       : Fmt(_("the device of %s, '%s', does not work: %s"), {port, n.name, meaning}),
          Fmt("CM_Get_DevNode_Status %s: problem %s", {port.empty() ? n.instance : port, code}),
          _(row && row->fix ? row->fix : general)};
}

// Whether a queue's port list ("COM1:,COM2:") holds the port, or any USB port when port is empty.
bool PrintsTo(const SpoolerQueue& q, const std::string& port) {
  std::size_t start = 0;
  while (start <= q.ports.size()) {
    std::size_t end = q.ports.find(',', start);
    if (end == std::string::npos) end = q.ports.size();
    std::string one = q.ports.substr(start, end - start);
    while (!one.empty() && (one.back() == ':' || one.back() == ' ')) one.pop_back();
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    if (port.empty() ? DeviceNumber(one, "USB") >= 0 : SameName(one, port)) return true;
    start = end + 1;
  }
  return false;
}

// The queues that print to the port: one with jobs has the spooler open the port for them.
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

// The spooler's port of the USB printer interface at path ("USB001"), as the interface's key keeps it.
std::string UsbPortOf(const std::string& path) {
  std::string port;
  HDEVINFO set = SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return port;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof(iface);
  for (DWORD i = 0; port.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrintInterface, i, &iface); ++i) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) break;
    std::vector<BYTE> buffer(required, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr)) break;
    if (!SameName(Utf8(detail->DevicePath), path)) continue;
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &iface, 0, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) break;
    DWORD number = 0, size = sizeof(number), type = 0;
    wchar_t base[32] = L"USB";
    DWORD baseSize = sizeof(base) - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Base Name", nullptr, &type, reinterpret_cast<BYTE*>(base), &baseSize) != ERROR_SUCCESS ||
        type != REG_SZ) {
      std::wcscpy(base, L"USB");
    }
    if (RegQueryValueExW(key, L"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%03lu", static_cast<unsigned long>(number));
      port = Utf8(base) + digits;
    }
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return port;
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
  a.haveNode = PortNode(port.device, a.node);
  std::vector<wchar_t> target(4096);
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
    // A disabled port, or one whose driver failed, keeps its name in its device but is gone from the names.
    if (a.haveNode && (a.node.status & DN_HAS_PROBLEM)) e.findings.push_back(NodeFinding(port.device, a.node));
    for (const DeviceNode& n : a.usbProblems) {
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
  if (a.haveNode && (a.node.status & DN_HAS_PROBLEM)) {
    e.findings.push_back(NodeFinding(port.device, a.node));
    return;
  }
  JudgeQueuesOn(port.device, a.queues, e);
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

UsbAnswers AskUsb() {
  UsbAnswers a;
  a.interfaces = UsbPrinterDevices();
  a.queues = LocalQueues();
  if (a.interfaces.empty()) {
    a.usbProblems = UsbNodesWithProblems();
    return a;
  }
  const std::string& path = a.interfaces.back();
  a.port = UsbPortOf(path);
  // Opened as the transport opens it, but only what is there: a Wine path to the host must not be made.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    a.openError = GetLastError();
  } else {
    CloseHandle(h);
  }
  return a;
}

void JudgeUsb(const UsbAnswers& a, Examination& e) {
  if (a.interfaces.empty()) {
    e.findings.push_back({Severity::Problem, Check::Exists, _("no USB printer interface present"),
                          "SetupDiGetClassDevs GUID_DEVINTERFACE_USBPRINT: none",
                          _("plug the printer in by USB and switch it on; Device Manager shows it under Universal "
                            "Serial Bus controllers as USB Printing Support once Windows has taken it")});
    for (const DeviceNode& n : a.usbProblems) {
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
  JudgeQueuesOn(a.port, a.queues, e);
  if (a.openError == 0) return;
  const std::string evidence = Fmt("CreateFile %s: %s", {path, Said(a.openError)});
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

void ExamineUsbPrinter(const Root&, Examination& e) { JudgeUsb(AskUsb(), e); }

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
