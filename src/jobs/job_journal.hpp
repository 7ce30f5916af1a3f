// What a job remembers: each device's job that may have reached it goes into
// the journal as it ends, and with --if-changed a device whose last job was
// this very one, delivered whole (same model, same bytes, same printer), is not
// written again. qvset remembers what it sent; it cannot see a printer reset by hand.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/fleet.hpp"
#include "jobs/journal.hpp"
#include "jobs/presses.hpp"
#include "jobs/problem.hpp"

namespace qv::jobs {

// The job's fingerprint: its models, its settings typed and sent (capped), and its bytes' digest.
JobFingerprint FingerprintOf(const PressSource& presses);

// This job's part of the journal: what it recalls of each device before the job,
// and each device's job recorded as it ends.
class JobJournal {
 public:
  // Opens the journal (only to read it with fleet.check) and, with --if-changed,
  // reads each device's last job; a journal that cannot be read or is not
  // trusted is a warning, and every device is then written. A device is known
  // by what it resolves to (Transport::resolve) and its printer's serial number.
  JobJournal(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
         Findings& found);
  ~JobJournal();
  // Whether targets[i] is to be written: always, but with --if-changed and the same job last time.
  bool Changes(std::size_t i) const { return !last_[i]; }
  // The targets to be written, in order.
  std::vector<DeviceTarget> Writing() const;
  // When targets[i] was given this job last, if it is left alone.
  const std::optional<std::string>& Last(std::size_t i) const { return last_[i]; }
  // The printer's serial number, where it tells one (the journal's "identity").
  std::optional<std::string> SerialNumber(std::size_t i) const;
  // The results of the devices written, with those left unchanged in their places.
  std::vector<DeviceResult> Merged(std::vector<DeviceResult> written) const;
  // The job of Writing()[i] added to the journal as it ends, while the device
  // is still held, so that the journal has the jobs of one device in the order
  // they were written; nothing when nothing may have reached the device. From
  // the fleet's threads.
  void Record(std::size_t i, const DeviceResult& result);
  // What could not be recorded, said once after the job.
  void Tell(Findings& found) const;

 private:
  // The fingerprint, the serial numbers and, with --if-changed, each device's last job.
  void Recall(const PressSource& presses, Findings& found);

  const FleetOptions& fleet_;
  const std::vector<DeviceTarget>& targets_;
  // Opened before the job with --if-changed, else as the first device's job ends; none when the
  // job is kept nowhere, or the journal did not open.
  std::unique_ptr<Journal> journal_;
  JobFingerprint fingerprint_;  // this job's, as each device's entry keeps it
  std::vector<std::size_t> writing_;  // the targets written (those that change), by their index in targets
  std::vector<std::optional<std::string>> serials_;
  std::vector<std::optional<std::string>> last_;  // when the device was given this job last, if it is to be skipped
  mutable std::mutex mutex_;
  std::string unrecorded_;  // why the first job not recorded was not
  std::size_t unrecordedCount_ = 0;
  std::string openFailed_;   // why the journal did not open for this job's entries
  std::string openWarning_;  // what opening it had to say (read only, an older journal taken in)
};

}  // namespace qv::jobs
