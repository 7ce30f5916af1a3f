// The verbs of qvset, as functions over streams so that tests run them in process.
//
// Each returns one of the exit statuses below, with a "qvset: ..." line on err
// for every status but 0.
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
inline constexpr int kFailed = 1;      // a device, a write, the input or the output failed
inline constexpr int kUsage = 2;       // bad usage or a bad value; nothing was written
inline constexpr int kSomeFailed = 3;  // of several devices, some failed

// The table of exit statuses as --help shows it.
extern const char* const kExitStatusHelp;

enum class Verbosity { Quiet, Normal, Verbose };

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Verbosity verbosity = Verbosity::Normal;  // -q: errors only; -v: what was written where
};

int RunModels(bool json, Io io);
int RunSettings(const std::string& model, bool json, Io io);
int RunShow(const std::string& model, const std::vector<std::string>& settings, bool json, Io io);

// Where `send` and `apply` write, and the serial line they set.
struct DeviceOptions {
  std::string device;
  PortSettings line;
};

int RunSend(const DeviceOptions& device, const std::string& model, const std::vector<std::string>& settings, Io io);
int RunApply(const DeviceOptions& device, const std::string& profile, Io io);  // "-" reads io.in
// Every line of a profile checked as apply checks it; nothing is written.
int RunCheckProfile(const std::string& profile, Io io);
// The same over a given back end.
int RunSend(DeviceBackend& backend, const DeviceOptions& device, const std::string& model,
            const std::vector<std::string>& settings, Io io);
int RunApply(DeviceBackend& backend, const DeviceOptions& device, const std::string& profile, Io io);

// model empty: decode with every model and say which ones the bytes fit.
// hex: the input is text, hex bytes as show prints them ('#' starts a comment).
// Bytes that are no command of the model are reported with their offsets, status 1.
struct DecodeOptions {
  bool json = false;
  bool hex = false;
};
int RunDecode(const std::string& model, const std::string& file, const DecodeOptions& options,
              Io io);  // "-" reads io.in

struct EmulateOptions {
  std::string link;       // a symbolic link to make to the pty, or empty
  std::string listen;     // [HOST:]PORT: a network printer instead of a pty
  int onceIdleMs = 0;     // stop after this much silence once bytes came; 0 never
  int settleMs = 100;     // a pause this long ends a command that a longer one starts like
};
int RunEmulate(const std::string& model, const EmulateOptions& options, Io io);

int RunDevices(bool json, Io io);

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
