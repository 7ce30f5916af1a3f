// The progress line a fleet shows on a terminal while it is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>

#include "jobs/fleet.hpp"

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

}  // namespace qv::cli
