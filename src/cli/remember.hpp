// What send and apply remember: each job that reached a device goes into the
// journal, and with --if-changed a device whose last good job was this very
// one (same model, same bytes, same printer) is not written again. qvset
// remembers what it sent; it cannot see a printer reset by hand.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/fleet.hpp"
#include "cli/io.hpp"
#include "cli/journal.hpp"
#include "cli/press.hpp"

namespace qv::cli {

// A job as the journal keeps it: its models, its settings typed and sent, and its bytes' digest.
struct JobPrint {
  std::string model;  // the models' keys in the order first pressed, joined by ","
  std::vector<std::string> typed, sent;  // at most kMostSettingsKept each, then "… N more"
  std::size_t bytes = 0;
  std::string digest;
};
inline constexpr std::size_t kMostSettingsKept = 256;
JobPrint PrintOf(const PressSource& presses);

class Memory {
 public:
  // Reads the journal when --if-changed asks for it; one that cannot be read
  // is a warning on io.err, and every device is then written. A device is
  // known by what it resolves to (Transport::resolve) and its identity.
  Memory(const FleetOptions& fleet, const std::vector<NamedTarget>& targets, const PressSource& presses,
         const Io& io);
  // Whether targets[i] is to be written: always, but with --if-changed and the same job last time.
  bool Changes(std::size_t i) const { return !last_[i]; }
  // The results of the devices written, with those left unchanged in their places.
  std::vector<DeviceResult> Merged(std::vector<DeviceResult> written) const;
  // Each job that reached a device added to the journal; one that cannot be
  // written is a warning on io.err, never a failed job.
  void Record(const std::vector<DeviceResult>& results, const Io& io) const;
  // --check: which devices would be written, and nothing is; the status.
  int PrintCheck(std::size_t presses, bool json, const Io& io) const;

 private:
  const FleetOptions& fleet_;
  const std::vector<NamedTarget>& targets_;
  JobPrint print_;
  std::vector<std::optional<std::string>> identities_;
  std::vector<std::vector<std::string>> resolved_;  // each device's resolve keys before the job
  std::vector<std::optional<std::string>> last_;  // when the device was given this job last, if it is to be skipped
};

}  // namespace qv::cli
