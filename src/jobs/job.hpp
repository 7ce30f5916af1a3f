// A job from start to end, as both programs run it on the devices qvset names:
// what the journal recalls (--if-changed, --check), the fleet written, the
// devices left alone put back in their places, each device's job recorded, and
// what the journal has to say. Nothing here prints: a front end is handed the outcome.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "jobs/fleet.hpp"
#include "jobs/presses.hpp"
#include "jobs/problem.hpp"

namespace qv::jobs {

// How a job goes, for a front end to show it while it runs.
class JobProgress {
 public:
  virtual ~JobProgress() = default;
  // Once, before the first device, with how many are written (--if-changed may
  // leave some alone): the watch told of each device as it begins and ends,
  // from the fleet's threads; none to be told nothing.
  virtual FleetWatch* Writing(std::size_t devices) = 0;
  // Once every device is written, before anything the journal has to say is said.
  virtual void Written() {}
};

// What --check found of one target.
struct CheckedDevice {
  bool changes = true;                  // it would be written
  std::optional<std::string> last;      // when it was given this job last, where it is left alone
  std::optional<std::string> identity;  // its printer's serial number, where it tells one
};

// What a job came to.
struct JobOutcome {
  std::vector<DeviceResult> results;   // one a target, in order; none with --check
  std::vector<CheckedDevice> checked;  // with --check, one a target, in order; nothing was written
  // What the job had to say: kept here in order, unless the Findings given say each as it is found.
  Findings found;
  // FleetStatus of the results; 128 plus the signal when a stop was asked; kOk with --check.
  int status = kOk;
};

// The presses to every target, through a fresh back end from backends for each,
// as fleet asks (-j, -v's trace, the journal, --if-changed, --check).
JobOutcome RunJob(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
                  const BackendFactory& backends, JobProgress* progress = nullptr, Findings found = {},
                  bool trace = false);

}  // namespace qv::jobs
