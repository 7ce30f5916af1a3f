// Which printer stands behind a device, where it says: the journal keeps it
// beside the address, so that another printer on the same port is written again.
#pragma once

#include <optional>
#include <string>

namespace qv {

// The USB device's serial number, or else the SN: field of the printer's
// IEEE 1284 device ID; nothing for a device that tells neither (a serial
// line, a file, a network printer; any device on Windows).
std::optional<std::string> PrinterSerialNumber(const std::string& device);

#ifndef _WIN32
// The same for the USB printer interface lpN, read under another root than /sys.
std::optional<std::string> UsbPrinterSerialNumber(const std::string& sysRoot, const std::string& lp);
// The SN: field of an IEEE 1284 device ID ("MFG:Quorvan;MDL:RX-42;SN:Q42-0001;"); empty when none.
std::string SerialOf1284(const std::string& id);
#endif

}  // namespace qv
