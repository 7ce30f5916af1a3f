// A job on one device or on many at once: every device gets the whole sequence
// of presses in order, through its own back end and connection, at most -j
// devices at a time (kMostAtOnce unless told); one device failing never stops the others.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "device/target.hpp"
#include "device/transport.hpp"
#include "jobs/presses.hpp"
#include "jobs/problem.hpp"

namespace qv::jobs {

// Devices written at the same time; the rest wait for one of them to be written.
// A device written whole waits for its delivery without holding a place.
inline constexpr std::size_t kMostAtOnce = 32;

// A fresh back end for each device; it is used from one thread only.
using BackendFactory = std::function<std::unique_ptr<DeviceBackend>()>;
// A factory that hands out this one back end, which stays the caller's (for a
// single device, as the tests do).
BackendFactory ThisBackendForEach(DeviceBackend& backend);

struct FleetOptions {
  std::vector<std::string> devices;  // as -d names them, in order
  PortSettings line;                 // the serial line, for every serial device
  bool json = false;
  std::size_t jobs = kMostAtOnce;  // -j: devices written at once
  bool progress = false;           // a progress line on err while several devices are written
  std::string journal = {};        // where jobs are recorded (jobs/job_journal.hpp); empty: nowhere
  bool ifChanged = false;          // a device given this very job last time is not written again
  bool check = false;              // nothing written: which devices would change
};

// Told as each device begins and ends, from the fleet's threads.
class FleetWatch {
 public:
  virtual ~FleetWatch() = default;
  virtual void Began() = 0;
  virtual void Ended(bool ok) = 0;
};

// What became of one device.
struct DeviceResult {
  std::string device;
  bool ok = false;
  std::vector<std::string> errors;  // in the user's language, in order
  std::size_t bytes = 0;            // written to the device in all
  std::size_t pressesSent = 0;      // presses written in full
  // The press that failed (its index), with how much of it went out; none when all went.
  std::optional<std::size_t> failedPress;
  std::string failedWhere;  // how that press is named in messages
  std::size_t pressBytesSent = 0, pressBytes = 0;
  // The device took every press but may not have all of it: from failedPress on.
  bool undelivered = false;
  std::string note;  // beside an ok: "the peer did not close; it acknowledged every byte"
  std::vector<std::string> trace;  // with -v: how it was opened, each press's bytes, how it ended
  double seconds = 0;
  bool reached = false;  // the device was opened
  std::string peer;      // the network peer it turned out to be, as the journal remembers it; empty for others
  // false: left alone, as it was given this very job last time (--if-changed), or never reached
  bool changed = true;
};

// Every -d name opened as it will be, each device named once; nothing, with
// the problem found, on the first that is wrong.
std::optional<std::vector<DeviceTarget>> TargetsFor(const FleetOptions& fleet, Findings& found);
// Whether the device is the standard output (the job's bytes go there).
bool WritesStandardOutput(const DeviceTarget& target);

// One device: opened once, every press written on it in order, then ended and
// closed; stops at the first press that fails, and before the next one when a stop is asked.
// trace: say in result.trace what was written where. written: called once every
// press is written, before a delivery that may take a while is waited for.
// ended: told the result as the job ends, while the device is still held (not
// when it could not be opened).
DeviceResult SendToDevice(DeviceBackend& backend, const DeviceTarget& target, const PressSource& presses,
                          bool trace = false, const std::function<void()>& written = {},
                          const std::function<void(const DeviceResult&)>& ended = {});
// Told, from the fleet's threads, of targets[i]'s result as its job ends (SendToDevice's ended).
using DeviceEnded = std::function<void(std::size_t i, const DeviceResult& result)>;
// Every device, at most atOnce being written at a time, and at most mostOpen
// open at a time, written or waiting for their delivery (0: as many as the
// open-file limit allows, at least atOnce); the results in the order of targets.
std::vector<DeviceResult> SendToFleet(const std::vector<DeviceTarget>& targets, const PressSource& presses,
                                      const BackendFactory& backends, std::size_t atOnce = kMostAtOnce,
                                      bool trace = false, FleetWatch* watch = nullptr, std::size_t mostOpen = 0,
                                      const DeviceEnded& ended = {});
// 0 when every device took everything, kFailed when none did, kSomeFailed otherwise.
int FleetStatus(const std::vector<DeviceResult>& results);

// The reason of a failed device in one line: its messages, then which press and how far it got.
// Without messages, only which press and how far.
std::string FailureReason(const DeviceResult& result, std::size_t presses, bool messages = true);

}  // namespace qv::jobs
