// The progress line of a fleet.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "cli/progress.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

bool ErrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

void Progress::Began() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++inFlight_;
  Draw(false);
}

void Progress::Ended(bool ok) {
  const std::lock_guard<std::mutex> lock(mutex_);
  --inFlight_;
  // When the last device ends, the line is drawn whatever the 100 ms limit, so the final counts
  // always show.
  ++(ok ? done_ : failed_);
  Draw(done_ + failed_ == devices_);
}

void Progress::Draw(bool now) {
  const auto time = std::chrono::steady_clock::now();
  // Draws closer than 100 ms to the last one are skipped; the counts still change under the lock,
  // and a later draw shows them.
  if (!now && time - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = time;
  const std::string line =
      Fmt(_("%s done, %s failed, %s in flight (of %s devices)"),
          {std::to_string(done_), std::to_string(failed_), std::to_string(inFlight_), std::to_string(devices_)});
  const std::size_t width = DisplayWidth(line);
  // Blanks over what is left of a longer line before: no terminal control is needed.
  err_ << '\r' << line << std::string(shown_ > width ? shown_ - width : 0, ' ') << std::flush;
  shown_ = width;
}

void Progress::Erase() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // If nothing is drawn there is nothing to erase, so a second call (Written, then the destructor)
  // writes nothing.
  if (shown_ == 0) return;
  err_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
}

jobs::FleetWatch* JobProgressLine::Writing(std::size_t devices) {
  // Nothing is drawn for a single device, so nullptr is returned.
  if (!wanted_ || devices < 2) return nullptr;
  // emplace destroys any earlier line, whose destructor erases it first.
  line_.emplace(err_, devices);
  return &*line_;
}

void JobProgressLine::Written() {
  if (line_) line_->Erase();
}

}  // namespace qv::cli
