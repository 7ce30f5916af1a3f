// One button press as a job makes it, and the presses of a list of settings or
// of a profile, checked whole before anything is written.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/input.hpp"
#include "jobs/problem.hpp"
#include "jobs/profile.hpp"
#include "models/model.hpp"
#include "models/settings_text.hpp"
#include "protocol/bytes.hpp"

namespace qv::jobs {

// One button press: what it writes, for which model, and how to name it in a message.
struct Press {
  std::string where;  // "left-margin=10", "counter.txt:3: left-margin=10"
  std::string setting;
  std::string caption;
  ByteStrings writes;
  std::optional<SentValue> value;
  const Model* model = nullptr;
};

// The presses of a model's settings, each resolved and built, with a note for
// every value that goes out otherwise than typed; nothing, with the problem
// and the status to end with, on the first that is wrong.
std::optional<std::vector<Press>> PressesFor(const Model& model, const std::vector<std::string>& settings,
                                             Findings& found, int& status);

// The models of a profile in the order first named, each with its count of settings.
using ModelCounts = std::vector<std::pair<const Model*, std::size_t>>;

// At most this many wrong lines of a profile are said, then how many more there are.
inline constexpr std::size_t kMostWrongLinesSaid = 20;

// A profile is read once and held, the check, the journal's digest and every
// device's presses taken from that one reading: at most this many bytes (a
// regular file's, or standard input's lines as held).
inline constexpr std::size_t kLargestHeldProfile = kLargestReadOnce;

// Reads a profile through, checking every line as apply would send it. Every
// wrong line is a problem, "NAME:LINE: ...", and reading goes on (memory stays
// bounded); the status is then kUsage. On kOk, counts holds the models and
// their settings; the lines' text is kept, only when held is given (input read
// once, up to kLargestHeldProfile: past it the input is refused).
int CheckProfile(Input& input, Findings& found, std::vector<ProfileLine>* held, ModelCounts& counts);

// The presses of send or apply, already checked; every device walks them from
// the first, each on its own thread.
class PressSource {
 public:
  virtual ~PressSource() = default;
  virtual std::size_t size() const = 0;
  // A walk from the first press: each call gives the next press, nullptr after
  // the last or when the source no longer reads as it was checked.
  virtual std::function<const Press*()> Walk() const = 0;
};

// The presses of a model's settings (send's); nothing, with the problem and
// the status to end with, when any setting is wrong.
std::unique_ptr<PressSource> PressesForSettings(const Model& model, const std::vector<std::string>& settings,
                                                Findings& found, int& status);
// The presses of a profile ("-" reads standard), the same way. A profile is
// read once and held (a regular file's bytes, or the lines of input read
// once), and every walk turns what is held into presses. Only a regular file
// larger than kLargestHeldProfile is read again by every walk, so that no size
// of profile is held in memory; a walk that finds it changed since the check
// stops. models, when given, gets the models and their counts of settings as
// the check found them.
std::unique_ptr<PressSource> PressesForProfile(const std::string& path, ByteSource& standard, Findings& found,
                                               int& status, ModelCounts* models = nullptr);

}  // namespace qv::jobs
