// One button press as qvset makes it, and the presses of show, send and apply,
// checked whole before anything is written.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/input.hpp"
#include "cli/io.hpp"
#include "cli/profile.hpp"
#include "cli/settings_arg.hpp"
#include "models/model.hpp"
#include "protocol/bytes.hpp"

namespace qv::cli {

// One button press: what it writes, for which model, and how to name it in a message.
struct Press {
  std::string where;  // "left-margin=10", "counter.txt:3: left-margin=10"
  std::string setting;
  std::string caption;
  ByteStrings writes;
  std::optional<SentValue> value;
  const Model* model = nullptr;
};

// The presses of a model's settings, each resolved and built, with a note on
// io.err for every value that goes out otherwise than typed; nothing, with the
// message on io.err and the status to exit with, on the first that is wrong.
std::optional<std::vector<Press>> PressesFor(const Model& model, const std::vector<std::string>& settings,
                                             const Io& io, int& status);

// The models of a profile in the order first named, each with its count of settings.
using ModelCounts = std::vector<std::pair<const Model*, std::size_t>>;

// At most this many wrong lines of a profile are said, then how many more there are.
inline constexpr std::size_t kMostWrongLinesSaid = 20;

// Reads a profile through, checking every line as apply would send it. Every
// wrong line is said on io.err as it is found, "NAME:LINE: ...", and reading
// goes on (memory stays bounded); the status is then kUsage. On kOk, counts
// holds the models and their settings; the lines' text is kept, only when held
// is given.
int CheckProfile(Input& input, const Io& io, std::vector<ProfileLine>* held, ModelCounts& counts);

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

// The presses of `send`'s settings; nothing, with the message on io.err and
// the status to exit with, when the model or any setting is wrong.
std::unique_ptr<PressSource> PressesForSettings(const std::string& model, const std::vector<std::string>& settings,
                                                const Io& io, int& status);
// The presses of a profile ("-" reads io.in), the same way. A regular file is
// read again by every walk, so that no size of profile is held in memory;
// anything else (standard input, a pipe) is read once and held. models, when
// given, gets the models and their counts of settings as the check found them.
std::unique_ptr<PressSource> PressesForProfile(const std::string& path, const Io& io, int& status,
                                               ModelCounts* models = nullptr);

}  // namespace qv::cli
