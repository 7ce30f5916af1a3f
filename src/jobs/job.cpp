// A job's sequence: recall, the fleet, merge, record, tell.
#include "jobs/job.hpp"

#include <utility>

#include "device/stop.hpp"
#include "jobs/job_journal.hpp"

namespace qv::jobs {

JobOutcome RunJob(const FleetOptions& fleet, const std::vector<DeviceTarget>& targets, const PressSource& presses,
                  const BackendFactory& backends, JobProgress* progress, Findings found, bool trace) {
  JobOutcome outcome;
  JobJournal journal(fleet, targets, presses, found);
  if (fleet.check) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      outcome.checked.push_back({journal.Changes(i), journal.Last(i), journal.SerialNumber(i)});
    }
    outcome.found = std::move(found);
    return outcome;
  }
  const std::vector<DeviceTarget> writing = journal.Writing();
  FleetWatch* watch = progress ? progress->Writing(writing.size()) : nullptr;
  // Each device's job goes into the journal as it ends, before its device is let go.
  std::vector<DeviceResult> written =
      SendToFleet(writing, presses, backends, fleet.jobs, trace, watch, 0,
                  [&journal](std::size_t i, const DeviceResult& r) { journal.Record(i, r); });
  if (progress) progress->Written();
  outcome.results = journal.Merged(std::move(written));
  journal.Tell(found);
  const int stop = StopSignal();
  outcome.status = stop ? 128 + stop : FleetStatus(outcome.results);
  outcome.found = std::move(found);
  return outcome;
}

}  // namespace qv::jobs
