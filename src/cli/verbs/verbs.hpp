// The verbs of qvset, one source file each, as functions over streams so that
// tests run them in process. Each returns an exit status (cli/io.hpp), with a
// "qvset: ..." line on err for every status but 0.
#pragma once

#include <string>
#include <vector>

#include "cli/deliver.hpp"
#include "cli/io.hpp"
#include "device/present.hpp"
#include "emulator/emulator.hpp"

namespace qv::cli {

int RunModels(bool json, Io io);
int RunSettings(const std::string& model, bool json, Io io);
int RunShow(const std::string& model, const std::vector<std::string>& settings, bool json, Io io);

// Every device gets every press, in order (jobs/fleet.hpp); backends makes the
// back end of each device, the platform's own when it is not given.
int RunSend(const FleetOptions& fleet, const std::string& model, const std::vector<std::string>& settings, Io io,
            const BackendFactory& backends = {});
int RunApply(const FleetOptions& fleet, const std::string& profile, Io io,
             const BackendFactory& backends = {});  // "-" reads io.in
// Every line of a profile checked as apply checks it; nothing is written.
int RunCheckProfile(const std::string& profile, Io io, bool json = false);

// model empty: decode with every model and say which ones the bytes fit.
// hex: the input is text, hex bytes as show prints them ('#' starts a comment).
// Bytes that are no command of the model are reported with their offsets, status 1.
struct DecodeOptions {
  bool json = false;
  bool hex = false;
};
int RunDecode(const std::string& model, const std::string& file, const DecodeOptions& options,
              Io io);  // "-" reads io.in

// The virtual printer (emulator/) runs as qvset emulate is told, with its own options.
using emulator::EmulateOptions;
int RunEmulate(const std::string& model, const EmulateOptions& options, Io io);

// The last job of each device in the journal at journal (of the devices
// named, when some are): when, what, how many bytes, whether it went well;
// with forgetBefore instead, the jobs that ended before it removed.
int RunHistory(const std::string& journal, const std::vector<std::string>& devices, const std::string& forgetBefore,
               bool json, Io io);

// What qvset devices lists: the devices present (a header row and what "-"
// stands for when the standard output is a terminal); the transports' forms of
// address with what each reaches; or the words completion offers for -d.
enum class DevicesView { Present, Forms, Words };
int RunDevices(DevicesView view, bool json, Io io);
// table: the columns named and "-" explained, for a person; without it the bare
// lines scripts read. --json is the same either way.
int WriteDevices(const std::vector<DeviceInfo>& devices, bool json, bool table, Io io);

// What stands between qvset and each device (every device present when none is
// named): each finding with its evidence and fix; 1 when one is a problem.
// printTest: then a test slip on the one device named (doctor/test_slip.hpp),
// through backends' back end (the platform's own when none is given).
int RunDoctor(const std::vector<std::string>& devices, bool json, Io io, bool printTest = false,
              const BackendFactory& backends = {});

}  // namespace qv::cli
