// What the device manager tells of a port's or a USB printer's device: found by
// its port name or its interface, its problem code and what to do about it.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "device/handle_win32.hpp"
#include "doctor/answers_win32.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// The device setup classes and interfaces asked here, written out so that no other unit has to define them.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// The interface class whose present interfaces UsbPortOf walks.
constexpr GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// A device's registry property: its strings (one, or each of a REG_MULTI_SZ), none when it has none.
std::vector<std::string> Strings(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  // The first call has no buffer and only learns the size in bytes. A size of 0 means the device
  // has no such property.
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, nullptr, 0, &size);
  if (size == 0) return {};
  // Two extra zero characters keep the text terminated even if the stored value lacks its
  // terminators. For example, 10 bytes give 5 + 2 = 7 wide characters.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, nullptr, reinterpret_cast<BYTE*>(text.data()), size,
                                         nullptr)) {
    return {};
  }
  std::vector<std::string> out;
  // Walks the zero-separated strings, stopping at an empty one or at the buffer's end, so a REG_SZ
  // gives one string.
  for (const wchar_t* p = text.data(); p < text.data() + text.size() && *p; p += std::wcslen(p) + 1) {
    out.push_back(Utf8(p));
  }
  return out;
}

DeviceNode NodeOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
  DeviceNode n;
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = L"";
  // Left empty when the id cannot be read, and then the name may end up empty too.
  if (SetupDiGetDeviceInstanceIdW(set, &info, id, MAX_DEVICE_ID_LEN, nullptr)) n.instance = Utf8(id);
  // Both properties are asked, but only the first that has a string is kept: the friendly name
  // before the description.
  for (const DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC}) {
    const std::vector<std::string> name = Strings(set, info, property);
    if (n.name.empty() && !name.empty()) n.name = name.front();
  }
  if (n.name.empty()) n.name = n.instance;
  // When the status cannot be read, both values are zeroed, so the node carries no DN_HAS_PROBLEM
  // and reads as working.
  if (CM_Get_DevNode_Status(&n.status, &n.problem, info.DevInst, 0) != CR_SUCCESS) n.status = n.problem = 0;
  // Any one compatible id is enough, compared in lower case, so "USB\Class_07&SubClass_01" marks a
  // printer.
  for (const std::string& compatible : Strings(set, info, SPDRP_COMPATIBLEIDS)) {
    n.printer = n.printer || StartsWith(Lower(compatible), "usb\\class_07");
  }
  return n;
}

// What a problem code means and what to do, for the codes an adapter or a printer shows.
struct ProblemRow {
  ULONG code;
  const char* meaning;
  // When this is nullptr, NodeFinding gives the general steps in its place.
  const char* fix;  // nullptr: the general steps
};
// NodeFinding looks codes up here. A code missing from this table still gets a finding, with its
// number.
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

}  // namespace

bool PortNode(const std::string& device, DeviceNode& node) {
  // Asks only for devices that are present now, of the Ports setup class.
  HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // A device without a hardware key cannot have a PortName and is skipped.
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = L"";
    // One character is held back, so the name stays terminated when the value fills the buffer. A
    // longer value fails to read and does not match.
    DWORD size = sizeof(name) - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
        type == REG_SZ && SameIgnoringCase(Utf8(name), device)) {
      node = NodeOf(set, info);
      found = true;
    }
    RegCloseKey(key);
  }
  // The list is freed whether or not a device matched. The loop stops at the first match.
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

std::vector<DeviceNode> UsbNodesWithProblems() {
  std::vector<DeviceNode> out;
  // The USB enumerator together with DIGCF_ALLCLASSES covers every present USB device, so an
  // adapter outside the Ports class is covered too.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    const DeviceNode n = NodeOf(set, info);
    // Only nodes flagged DN_HAS_PROBLEM are kept. A node whose status could not be read has status
    // 0 and is left out.
    if (n.status & DN_HAS_PROBLEM) out.push_back(n);
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

Finding NodeFinding(const std::string& port, const DeviceNode& n) {
  const ProblemRow* row = nullptr;
  for (const ProblemRow& r : kProblems) {
    // There is no break, so the last row with the code wins; each code appears once in the table.
    if (r.code == n.problem) row = &r;
  }
  const std::string code = std::to_string(n.problem);
  // An unknown code keeps its number: problem 19 gives "Windows reports problem code 19 for it".
  const std::string meaning = row ? _(row->meaning) : Fmt(_("Windows reports problem code %s for it"), {code});
  const char* general = N_("in Device Manager open the device's Properties: General tells the problem; Driver, Update "
                           "Driver or Uninstall Device, then unplug it and plug it in again");
  // Without a port, the wording names a USB device and the evidence carries the instance id. The
  // fix is the row's own when it has one, otherwise the general steps.
  return {Severity::Problem, Check::Exists,
          port.empty() ? Fmt(_("the USB device '%s' does not work: %s"), {n.name, meaning})
                       : Fmt(_("the device of %s, '%s', does not work: %s"), {port, n.name, meaning}),
          Fmt("CM_Get_DevNode_Status %s: problem %s", {port.empty() ? n.instance : port, code}),
          _(row && row->fix ? row->fix : general)};
}

std::string UsbPortOf(const std::string& path) {
  std::string port;
  // Enumerates the present interfaces, not devices, so each entry has a device path to compare
  // with path.
  HDEVINFO set = SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return port;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof(iface);
  // The loop stops once a port is found.
  for (DWORD i = 0; port.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrintInterface, i, &iface); ++i) {
    DWORD required = 0;
    // This call only learns the detail's size. Any failure below a match ends the whole search
    // with an empty port.
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) break;
    std::vector<BYTE> buffer(required, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize must be the fixed size of the structure, not the size of the buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr)) break;
    // Device paths are compared without regard to case.
    if (!SameIgnoringCase(Utf8(detail->DevicePath), path)) continue;
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &iface, 0, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) break;
    DWORD number = 0, size = sizeof(number), type = 0;
    wchar_t base[32] = L"USB";
    DWORD baseSize = sizeof(base) - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Base Name", nullptr, &type, reinterpret_cast<BYTE*>(base), &baseSize) != ERROR_SUCCESS ||
        type != REG_SZ) {
      // A failed read may have written over the buffer, so the default base is restored.
      std::wcscpy(base, L"USB");
    }
    if (RegQueryValueExW(key, L"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
      char digits[16];
      // The number is padded to three digits: base "USB" and number 1 give "USB001", and 1234
      // gives "USB1234".
      std::snprintf(digits, sizeof digits, "%03lu", static_cast<unsigned long>(number));
      // Without a Port Number, port stays empty and the search goes on.
      port = Utf8(base) + digits;
    }
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
  return port;
}

}  // namespace qv::doctor
