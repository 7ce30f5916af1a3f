// What a job remembers: each job that reached a device goes into the
// journal, and with --if-changed a device whose last good job was this very
// one (same model, same bytes, same printer) is not written again. qvset
// remembers what it sent; it cannot see a printer reset by hand.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "jobs/fleet.hpp"
#include "jobs/journal.hpp"
#include "jobs/presses.hpp"
#include "jobs/problem.hpp"

namespace qv::jobs {

// A job as the journal keeps it: its models, its settings typed and sent, and
// its bytes' digest; two jobs alike in these are the same job.
struct JobFingerprint {
  std::string model;  // the models' keys in the order first pressed, joined by ","
  std::vector<std::string> typed, sent;  // at most kMostSettingsKept each, then "… N more"
  std::size_t bytes = 0;
  std::string digest;
};
inline constexpr std::size_t kMostSettingsKept = 256;
JobFingerprint FingerprintOf(const PressSource& presses);

class Memory {
 public:
  // Reads the journal when --if-changed asks for it; one that cannot be read
  // is a warning, and every device is then written. A device is known by what
  // it resolves to (Transport::resolve) and its identity.
  Memory(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
         Findings& found);
  // Whether targets[i] is to be written: always, but with --if-changed and the same job last time.
  bool Changes(std::size_t i) const { return !last_[i]; }
  // The targets to be written, in order.
  std::vector<DeviceTarget> Writing() const;
  // When targets[i] was given this job last, if it is left alone; the printer's serial number, where it
  // tells one (the journal's "identity").
  const std::optional<std::string>& Last(std::size_t i) const { return last_[i]; }
  std::optional<std::string> SerialNumber(std::size_t i) const;
  // The results of the devices written, with those left unchanged in their places.
  std::vector<DeviceResult> Merged(std::vector<DeviceResult> written) const;
  // Each job that reached a device added to the journal; one that cannot be
  // written is a warning, never a failed job.
  void Record(const std::vector<DeviceResult>& results, Findings& found) const;

 private:
  const FleetOptions& fleet_;
  const std::vector<DeviceTarget>& targets_;
  JobFingerprint print_;
  std::vector<std::optional<std::string>> serials_;
  std::vector<std::optional<std::string>> last_;  // when the device was given this job last, if it is to be skipped
};

}  // namespace qv::jobs
