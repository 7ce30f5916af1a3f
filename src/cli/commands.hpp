// The verbs of qvset, as functions over streams so that tests run them in process.
//
// Each returns the exit status: 0 done, 1 failed (a "qvset: ..." line on err),
// 2 a usage error (an unknown model or setting; the valid ones are listed).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "connection/device.hpp"
#include "connection/port_settings.hpp"
#include "models/decode.hpp"

namespace qv::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

int RunModels(Io io);
int RunSettings(const std::string& model, Io io);
int RunShow(const std::string& model, const std::vector<std::string>& settings, bool json, Io io);

// Where `send` and `apply` write, and the serial line they set.
struct DeviceOptions {
  std::string device;
  PortSettings line;
};

int RunSend(const DeviceOptions& device, const std::string& model, const std::vector<std::string>& settings, Io io);
int RunApply(const DeviceOptions& device, const std::string& profile, Io io);  // "-" reads io.in
// The same over a given back end.
int RunSend(DeviceBackend& backend, const DeviceOptions& device, const std::string& model,
            const std::vector<std::string>& settings, Io io);
int RunApply(DeviceBackend& backend, const DeviceOptions& device, const std::string& profile, Io io);

// model empty: decode with every model and say which ones the bytes fit.
int RunDecode(const std::string& model, const std::string& file, Io io);  // "-" reads io.in

struct EmulateOptions {
  std::string link;       // a symbolic link to make to the pty, or empty
  std::string listen;     // [HOST:]PORT: a network printer instead of a pty
  int onceIdleMs = 0;     // stop after this much silence once bytes came; 0 never
  int settleMs = 100;     // a pause this long ends a command that a longer one starts like
};
int RunEmulate(const std::string& model, const EmulateOptions& options, Io io);

int RunDevices(Io io);

// How a -d name is opened.
enum class Platform { Posix, Windows };
struct DeviceTarget {
  Interface interface = Interface::Serial;
  PortSettings settings;  // the line, with the name set where the interface opens it
};
// On Linux: usb, file:PATH, /dev/usb/lp* and /dev/lp* (written), anything else a
// serial line. On Windows: COMn, LPTn, usb, file:PATH. Nothing when the name is
// none of these, with the reason in why.
std::optional<DeviceTarget> TargetFor(const DeviceOptions& device, Platform platform, std::string& why);

// One line per command: offset, hex, setting, caption, tab-separated.
std::string DecodedLine(const Decoded& d, const Model& model);
// The settings table: "model KEY" and one "setting=value" per line, a profile of its own.
void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out);

}  // namespace qv::cli
