// The print queue transport's platform half, which queue_portable.cpp
// registers: a print server's queues over IPP on posix (cups_posix.cpp), the
// spooler's printers on Win32 (printer_win32.cpp). One raw job a run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/present.hpp"
#include "device/transport.hpp"

namespace qv {

// The job begun on the queue the request names; the channel's Finish follows it.
std::unique_ptr<Channel> OpenQueue(const DeviceRequest& request, std::string& why);
// What the queue is (see Transport::identify).
bool IdentifyQueue(const DeviceRequest& request, std::vector<std::string>& keys, std::string& why);
// The queues present, for qvset devices.
void ListQueues(const DeviceRoots& roots, std::vector<DeviceInfo>& found);
#ifndef _WIN32
// The queue as the journal remembers it, on every address of its server. The
// spooler knows its printers by their names: there the identify keys serve.
void ResolveQueue(const DeviceRequest& request, std::vector<std::string>& keys);
#endif

}  // namespace qv
