// The progress line a fleet shows on a terminal while it is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>

#include "jobs/fleet.hpp"
#include "jobs/job.hpp"

namespace qv::cli {

// Whether standard error is a terminal, where a progress line may be redrawn.
bool ErrIsTerminal();

// "12 done, 1 failed, 32 in flight (of 200 devices)" on one line of err, redrawn
// in place at most ten times a second, and erased once the fleet is done.
class Progress : public jobs::FleetWatch {
 public:
  Progress(std::ostream& err, std::size_t devices) : err_(err), devices_(devices) {}
  ~Progress() override { Erase(); }
  void Began() override;
  void Ended(bool ok) override;
  void Erase();

 private:
  void Draw(bool now);
  std::mutex mutex_;
  std::ostream& err_;
  std::size_t devices_, done_ = 0, failed_ = 0, inFlight_ = 0, shown_ = 0;
  std::chrono::steady_clock::time_point drawn_{};
};

// A job's progress line: drawn while more than one device is written (when
// wanted, as --progress asks), erased once they all are.
class JobProgressLine : public jobs::JobProgress {
 public:
  JobProgressLine(bool wanted, std::ostream& err) : wanted_(wanted), err_(err) {}
  jobs::FleetWatch* Writing(std::size_t devices) override;
  void Written() override;

 private:
  bool wanted_;
  std::ostream& err_;
  std::optional<Progress> line_;
};

}  // namespace qv::cli
