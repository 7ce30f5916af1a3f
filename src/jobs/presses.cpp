// The presses of settings and of profiles, checked whole before anything is written.
#include "jobs/presses.hpp"

#include <algorithm>
#include <utility>

#include "base/text.hpp"
#include "device/stop.hpp"
#include "i18n/i18n.hpp"

namespace qv::jobs {

namespace {

// The press for a setting, or the message why there is none and the status to exit with.
struct PressOrError {
  std::optional<Press> press;
  std::string message;
  int status = kOk;
  bool unknown = false;  // the setting is none of the model's
  std::string nearest{};
};

PressOrError PressFor(const Model& model, const std::string& setting, const std::string& where) {
  auto r = ResolveSetting(model, setting);
  if (auto* n = std::get_if<NotASetting>(&r)) {
    return {std::nullopt, where + ": " + n->message, kUsage, n->unknown, n->nearest};
  }
  auto& resolved = std::get<Resolved>(r);
  if (auto* refusal = std::get_if<Refusal>(&resolved.writes)) {
    // A value out of its range is said in qvset's own words, with what the
    // setting takes; a wizard's refusal of its result is the wizard's own text.
    const std::string message = resolved.accepted.empty()
                                    ? where + ": " + refusal->message
                                    : Fmt(_("%s: out of range; %s"), {where, resolved.accepted});
    return {std::nullopt, message, kUsage};
  }
  return {Press{where, setting, resolved.caption, std::get<ByteStrings>(resolved.writes), resolved.value, &model}, {},
          kOk};
}

// Says what goes out where it is not what was typed (10 mm is sent as 9.95 mm).
void Note(const Press& p, Findings& found) {
  if (!p.value) return;
  const std::string note = SentNote(p.setting, *p.value);
  if (!note.empty()) found.Note(Fmt(_("note: %s"), {Escaped(note)}));
}

}  // namespace

// Every setting resolved and built before anything is written; nothing on the first that fails.
std::optional<std::vector<Press>> PressesFor(const Model& model, const std::vector<std::string>& settings,
                                             Findings& found, int& status) {
  std::vector<Press> presses;
  for (const std::string& s : settings) {
    PressOrError p = PressFor(model, s, Escaped(s));
    if (!p.press) {
      found.Add({ProblemKind::Value, Escaped(p.message), s});
      status = p.status;
      return std::nullopt;
    }
    presses.push_back(std::move(*p.press));
  }
  for (const Press& p : presses) Note(p, found);
  return presses;
}

namespace {

// Presses held in memory: the settings of send.
class PressList : public PressSource {
 public:
  explicit PressList(std::vector<Press> presses) : presses_(std::move(presses)) {}
  std::size_t size() const override { return presses_.size(); }
  std::function<const Press*()> Walk() const override {
    return [this, i = std::size_t{0}]() mutable { return i < presses_.size() ? &presses_[i++] : nullptr; };
  }

 private:
  std::vector<Press> presses_;
};

}  // namespace

int CheckProfile(Input& input, Findings& found, std::vector<ProfileLine>* held, ModelCounts& counts) {
  ProfileReader reader(input.bytes());
  std::size_t heldBytes = 0, wrong = 0;
  const std::string name = Escaped(input.name());
  // Said as found, a compiler's way; past the first few only counted.
  const auto say = [&](Problem problem) {
    if (++wrong <= kMostWrongLinesSaid) found.Add(std::move(problem));
  };
  // A read that failed ends the check: past the input's bound it is a usage error (nothing was sent).
  const auto readFailed = [&] { return input.TooLong() ? kUsage : StopSignal() ? 128 + StopSignal() : kFailed; };
  counts.clear();
  ProfileLine line;
  for (ProfileReader::Read read; (read = reader.Next(line)) != ProfileReader::End;) {
    if (StopSignal()) {
      found.Add({ProblemKind::Input, input.StoppedText()});
      return 128 + StopSignal();
    }
    if (read == ProfileReader::Error) {
      if (!input.ReadWell(found)) return readFailed();  // the line may be cut short by the error
      const ProfileError& e = *reader.error();
      const std::string where = input.name() + (e.line ? ":" + std::to_string(e.line) : std::string());
      say({ProblemKind::Input, Escaped(where + ": " + e.message), "", static_cast<int>(e.line)});
      continue;
    }
    PressOrError p =
        PressFor(*line.model, line.setting, name + ":" + std::to_string(line.number) + ": " + Escaped(line.setting));
    if (!p.press) {
      if (!input.ReadWell(found)) return readFailed();
      Problem problem{ProblemKind::Value, Escaped(p.message), line.setting, static_cast<int>(line.number)};
      if (p.unknown) {
        problem.unknownTo = line.model;
        problem.nearest = p.nearest;
      }
      say(std::move(problem));
      continue;
    }
    Note(*p.press, found);
    if (wrong) continue;  // nothing will go out: nothing more is held
    auto count = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == line.model; });
    if (count == counts.end()) count = counts.insert(counts.end(), {line.model, 0});
    ++count->second;
    if (held) {
      heldBytes += line.setting.size() + sizeof line;
      if (heldBytes > kLargestHeldProfile) {
        found.Add({ProblemKind::Input, input.TooLargeText()});
        return kUsage;
      }
      held->push_back(std::move(line));
    }
  }
  if (!input.ReadWell(found)) return readFailed();
  if (!input.Unchanged()) {
    // Written to while it was checked: what would go out is not what was checked.
    found.Add({ProblemKind::Input, Fmt(_("'%s' changed while it was read; nothing was written"), {name})});
    return kUsage;
  }
  if (wrong > kMostWrongLinesSaid) {
    const std::size_t more = wrong - kMostWrongLinesSaid;
    found.Summary(more == 1 ? Fmt(_("%s: and 1 more wrong line"), {name})
                          : Fmt(_("%s: and %s more wrong lines"), {name, std::to_string(more)}));
  }
  if (wrong) {
    if (held) held->clear();
    return kUsage;
  }
  if (counts.empty()) counts.push_back({reader.model(), 0});
  return kOk;
}

namespace {

// A checked profile: its lines as the check kept them, the file's bytes as
// they were read for the check, or, for a file too large to hold, the file
// read again by each walk.
class ProfilePresses : public PressSource {
 public:
  ProfilePresses(std::string path, std::size_t count, std::vector<ProfileLine> held,
                 std::shared_ptr<const std::string> text, std::optional<FileStamp> checked)
      : path_(std::move(path)),
        shownPath_(Escaped(path_)),
        count_(count),
        held_(std::move(held)),
        text_(std::move(text)),
        checked_(text_ ? std::nullopt : checked) {}
  std::size_t size() const override { return count_; }

  std::function<const Press*()> Walk() const override {
    struct State {
      FdSource file;
      std::optional<MemorySource> memory;
      ByteStream in;
      std::optional<ProfileReader> reader;
      std::size_t next = 0;
      Press press;
    };
    auto state = std::make_shared<State>();
    const bool held = !text_ && !checked_;  // the lines, as the check kept them
    if (text_) {
      state->memory.emplace(*text_);
      state->in.Use(&*state->memory);
      state->reader.emplace(state->in);
    } else if (checked_) {
      // A file gone or replaced since it was checked gives nothing; a FIFO in its place is not waited for.
      const int fd = OpenAgainForReading(path_);
      if (fd >= 0) {
        state->file.Use(fd, true);
        state->in.Use(&state->file);
        if (StampOf(fd) == checked_) state->reader.emplace(state->in);
      }
    }
    return [this, state, held]() -> const Press* {
      if (state->next == count_) return nullptr;
      ProfileLine line;
      if (held) {
        line = held_[state->next];
      } else if (!state->reader || state->reader->Next(line) != ProfileReader::Setting) {
        return nullptr;
      } else if (checked_ && (state->file.error() != 0 || StampOf(state->file.fd()) != checked_)) {
        // A file read again is looked at after each line is read: one written to
        // since the check stops the walk, whatever its lines say now.
        return nullptr;
      }
      ++state->next;
      PressOrError p = PressFor(*line.model, line.setting, shownPath_ + ":" + std::to_string(line.number));
      if (!p.press) return nullptr;  // changed since it was checked: nothing more goes out
      state->press = std::move(*p.press);
      return &state->press;
    };
  }

 private:
  std::string path_, shownPath_;
  std::size_t count_;
  std::vector<ProfileLine> held_;
  std::shared_ptr<const std::string> text_;  // a file's bytes as checked, when it was held
  std::optional<FileStamp> checked_;      // a file read again by each walk, as it was checked
};

}  // namespace

std::unique_ptr<PressSource> PressesForSettings(const Model& model, const std::vector<std::string>& settings,
                                                Findings& found, int& status) {
  auto presses = PressesFor(model, settings, found, status);
  if (!presses) return nullptr;
  return std::make_unique<PressList>(std::move(*presses));
}

std::unique_ptr<PressSource> PressesForProfile(const std::string& path, ByteSource& standard, Findings& found,
                                               int& status, ModelCounts* models) {
  Input input(path, standard);
  if (!input.Open(found)) {
    status = kFailed;
    return nullptr;
  }
  std::vector<ProfileLine> held;
  ModelCounts counts;
  // A regular file is held as its bytes (no more memory than its size), anything read once as its lines.
  const std::shared_ptr<const std::string> text = input.Hold(kLargestHeldProfile);
  status = CheckProfile(input, found, input.once() ? &held : nullptr, counts);
  if (status != kOk) return nullptr;
  std::size_t count = 0;
  for (const auto& c : counts) count += c.second;
  if (models) *models = counts;
  return std::make_unique<ProfilePresses>(path, count, std::move(held), text, input.stamp());
}

}  // namespace qv::jobs
