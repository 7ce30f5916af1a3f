// USB printers of the Linux host, for the program running under Wine, which lists no USB printer interface.
#pragma once

#include <string>
#include <vector>

namespace qv {

// True when the program runs under Wine (its ntdll exports wine_get_version).
bool RunningUnderWine();

// The printer devices lp0, lp1, ... found in folder, as folder\lpN, in numeric order.
std::vector<std::string> PrinterDevicesIn(const std::string& folder);

// Under Wine: the host's /dev/usb/lp* devices reached through drive Z:, in numeric
// order, so the last is the one a USB printer interface would be. Elsewhere: none.
std::vector<std::string> HostUsbPrinterPaths();

}  // namespace qv
