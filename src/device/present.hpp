// The printer devices present, each explaining itself: where it is, what kind,
// who made it, whether this user may open it and, where the driver says, its state.
// Each transport lists its own (Transport::list) with what the platform tells
// of devices, which is here (present_posix.cpp, present_win32.cpp).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace qv {

struct DeviceInfo {
  std::string address;  // what qvset's -d takes
  std::string kind;     // serial, parallel, usb-printer
  std::string who;      // maker and model, or vendor and product; empty when the system does not say
  bool mayOpen = false;  // the current user may open it for writing
  std::string state;    // ready, paper out, offline, error; empty when the driver does not say
};

// Where the system shows its devices; tests give other roots.
struct DeviceRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

// Every transport's devices, in the registry's order.
std::vector<DeviceInfo> ListDevices();
std::vector<DeviceInfo> ListDevicesUnder(const DeviceRoots& roots);

#ifdef _WIN32

// The DOS device names that are prefix and a number (COM3, LPT1), in number
// order (COM3 before COM10), as devices of kind.
void ListDosDevices(const char* prefix, const char* kind, std::vector<DeviceInfo>& found);
// Whether this user may open the device for writing now (it may be in use).
bool MayOpenDevice(const std::string& name);

#else

// The devices under roots.dev that are one of prefixes and a number, as
// devices of kind, by prefix and then in number order: a 8250 port only where
// a UART answers, a USB serial adapter with its vendor and product, a printer
// port with the state its driver tells.
void ListDevicesNamed(const DeviceRoots& roots, std::initializer_list<const char*> prefixes, const char* kind,
                      std::vector<DeviceInfo>& found);
// A USB printer's device (/dev/usb/lpN) as it is listed: the maker and model its
// driver read from the printer, and the state it tells.
DeviceInfo UsbPrinterInfo(const DeviceRoots& roots, const std::string& path);

// The first value (without the blanks around it) of the fields of an IEEE 1284
// device ID ("MFG:Acme;MDL:P1;CMD:ESC;SN:A-1;") whose key is one of keys, in
// any case; empty when none has one.
std::string Ieee1284Field(const std::string& deviceId, std::initializer_list<const char*> keys);
// The maker and model in an IEEE 1284 device ID, or empty.
std::string MakerAndModel(const std::string& deviceId);

// The state a parallel-port status byte (LPGETSTATUS) tells.
std::string ParallelState(int status);

// A small sysfs attribute's text (a page at most, all sysfs gives of one),
// without the blanks around it or the NULs some drivers pad it with; empty
// when it cannot be read.
std::string AttributeText(const std::string& path);
// The path with every link resolved; empty when it cannot be.
std::string RealPath(const std::string& path);
#endif

}  // namespace qv
