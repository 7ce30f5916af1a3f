// What the Win32 transports share: a handle written within a deadline, and
// the words for what the system said.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/environment.hpp"  // Widen: names reach the W calls as typed
#include "device/transport.hpp"

namespace qv {

// An open handle, closed when destroyed. A disk file is written at its end,
// so that it keeps every press; a handle whose driver bounds its own writes
// (a serial port's time-outs) is written directly; any other write runs on a
// worker thread that is given up, and its I/O cancelled, at the deadline, so
// that a driver holding it cannot hold the window.
class HandleChannel : public Channel {
 public:
  HandleChannel(HANDLE handle, bool driverBounded);
  ~HandleChannel() override { CloseHandle(handle_); }
  HandleChannel(const HandleChannel&) = delete;
  HandleChannel& operator=(const HandleChannel&) = delete;
  DeviceId Id() const override { return reinterpret_cast<DeviceId>(handle_); }
  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override;

 private:
  HANDLE handle_;
  bool direct_;
};

// The system's text for an error code, without its line break; "error N" when it has none.
std::string SystemText(DWORD code);
// "cannot open 'NAME': " and the system's text for the last error.
std::string CannotOpen(const std::string& name);

// The keys of a port or file name (see Transport::identify): COM3, com3 and
// \\.\COM3 are one port, C:\\x.bin and c:\\X.BIN one file.
bool IdentifyName(const std::string& name, std::vector<std::string>& keys, std::string& why);
// The journal's key of an open file on a disk: "file PATH VOLUME:INDEX:CREATED",
// the file itself beside its full path in one case, so that a file made again
// is another device; empty for anything else (a pipe, a console, a port).
std::string FileKeyOf(HANDLE handle);

// A serial or parallel port by its name: read and write, no sharing;
// INVALID_HANDLE_VALUE with the reason in why when it cannot be. The desktop
// program's open (PortOpen::OrCreate) opens or creates, so that a name in its
// field that is no port becomes a file; a job's (PortOpen::Existing) opens only
// what is there, COMn and LPTn in the device namespace, so that a port that is
// not there is "no such port" and a file of its name in the folder is not it.
HANDLE OpenPortByName(const std::string& name, PortOpen how, std::string& why);

}  // namespace qv
