// Decoding written bytes back into settings, by the model's own rows.
#include "models/decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "models/rx77_wizards.hpp"

namespace qv {

namespace {

// The bytes every command starts with, whatever its fourth byte.
const ByteString& CommandStart() {
  static const ByteString start = [] {
    const ByteString a = ShortFrame(0, 0, 0x00), b = ShortFrame(0, 0, 0xFF);
    ByteString out;
    for (std::size_t i = 0; i < a.size() && a[i] == b[i]; ++i) out.push_back(a[i]);
    return out;
  }();
  return start;
}

void AppendConstant(Pattern& p, const ByteString& bytes) {
  for (std::uint8_t b : bytes) p.cells.push_back({Step::Bytes, b});
  p.constants += bytes.size();
}

Pattern FromRow(const Row& row) {
  Pattern p;
  p.key = row.key;
  p.caption = row.caption;
  p.row = &row;
  for (const Step& step : row.steps) {
    if (step.kind == Step::Bytes) {
      AppendConstant(p, step.bytes);
    } else {
      p.cells.push_back({step.kind, 0});
    }
  }
  return p;
}

Pattern FromExtra(const ExtraCommand& extra) {
  Pattern p;
  p.key = extra.key;
  p.caption = extra.caption;
  for (const ByteString& write : extra.writes) AppendConstant(p, write);
  return p;
}

// The value bytes a match took; -1 where the pattern has none.
struct Captured {
  int value = -1, high = -1, low = -1;
};

enum class Fit { No, Partly, Fully };

// Whether p matches at the start of data: fully, or as far as data goes.
Fit Match(const Pattern& p, const std::uint8_t* data, std::size_t size, Captured& got) {
  got = {};
  for (std::size_t i = 0; i < p.cells.size(); ++i) {
    if (i == size) return Fit::Partly;
    const std::uint8_t b = data[i];
    int* slot = nullptr;
    switch (p.cells[i].kind) {
      case Step::Bytes:
        if (b != p.cells[i].byte) return Fit::No;
        continue;
      case Step::Value: slot = &got.value; break;
      case Step::High: slot = &got.high; break;
      case Step::Low: slot = &got.low; break;
    }
    if (*slot >= 0 && *slot != b) return Fit::No;  // every copy of the value agrees
    *slot = b;
  }
  return Fit::Fully;
}

std::string ValueText(const Row& row, const Captured& got) {
  const std::int32_t both = got.high * 256 + got.low;
  const std::int32_t magnitude = (got.high & 0x7F) * 256 + got.low;  // bit 80 is the direction
  const char* direction = (got.high & 0x80) ? ",back" : "";
  switch (row.kind) {
    case ValueKind::None: return "";
    case ValueKind::Small0to10:
    case ValueKind::Small0to255:
    case ValueKind::ListIndex: return std::to_string(got.value);
    case ValueKind::Small0to5: return std::to_string(got.value) + "s";
    case ValueKind::Distance: return DistanceText(both);
    case ValueKind::DistanceWithDirection: return DistanceText(magnitude) + direction;
    case ValueKind::CutPosition: return CutText(magnitude) + direction;
  }
  return "";
}

bool Valued(const Pattern& p) { return p.row && p.row->kind != ValueKind::None; }

// "left-margin=9.95mm" for a valued row, the key as it stands otherwise.
std::string SettingText(const Pattern& p, const Captured& got) {
  return Valued(p) ? p.key + "=" + ValueText(*p.row, got) : p.key;
}

// The setting a key names: "paper-width" of "paper-width=57mm"; nothing for an action ("reset").
bool SplitKey(const std::string& key, Setting& out) {
  const auto eq = key.find('=');
  if (eq == std::string::npos) return false;
  out = {key.substr(0, eq), key.substr(eq + 1)};
  return true;
}

std::string SettingName(const Row& row) {
  if (row.kind != ValueKind::None) return row.key;
  Setting s;
  return SplitKey(row.key, s) ? s.name : std::string();
}

// Longer runs of unknown bytes are told in pieces, so that a stream of them is
// neither held without end nor scanned again at every read.
constexpr std::size_t kLongestUnknownRun = 4096;

// What to do with the bytes at the front of a stream.
struct Next {
  enum What { Wait, Command, Unknown } what = Wait;
  std::size_t pattern = 0;
  std::size_t length = 0;
  Captured got;
};

Next Look(const std::vector<Pattern>& patterns, const std::vector<bool>& excluded, const std::uint8_t* data,
          std::size_t size, DrainMode mode) {
  std::size_t best = patterns.size();
  Captured bestGot;
  std::size_t longestPartial = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (excluded[i]) continue;
    const Pattern& p = patterns[i];
    Captured got;
    switch (Match(p, data, size, got)) {
      case Fit::No: break;
      case Fit::Partly: longestPartial = std::max(longestPartial, p.cells.size()); break;
      case Fit::Fully:
        // Longest first, then more constant bytes; on a full tie the earlier row stays.
        if (best == patterns.size() || p.cells.size() > patterns[best].cells.size() ||
            (p.cells.size() == patterns[best].cells.size() && p.constants > patterns[best].constants)) {
          best = i;
          bestGot = got;
        }
        break;
    }
  }
  if (best < patterns.size()) {
    if (mode == DrainMode::Feed && longestPartial > patterns[best].cells.size()) return {};
    return {Next::Command, best, patterns[best].cells.size(), bestGot};
  }
  if (longestPartial > 0 && mode != DrainMode::Finish) return {};

  // Unknown bytes, up to the next command start.
  const ByteString& start = CommandStart();
  std::size_t end = 1;
  for (; end < size && end < kLongestUnknownRun; ++end) {
    const std::size_t n = std::min(start.size(), size - end);
    if (!std::equal(data + end, data + end + n, start.begin())) continue;
    if (n == start.size()) break;
    // The stream ends in what may be the start of a command.
    if (mode == DrainMode::Feed) return {};
    if (mode == DrainMode::Settle) break;
  }
  if (end == size && mode == DrainMode::Feed && end < kLongestUnknownRun) return {};  // the run may go on
  Next next;
  next.what = Next::Unknown;
  next.length = end;
  return next;
}

// What the bytes of pattern `index` set: the settings of the other rows found in
// them, or the row's own setting when they hold none.
std::vector<Setting> Effects(const std::vector<Pattern>& patterns, std::vector<bool> excluded, std::size_t index,
                             const std::uint8_t* bytes, std::size_t size) {
  excluded[index] = true;
  std::vector<Setting> out;
  bool found = false;
  for (std::size_t pos = 0; pos < size;) {
    const Next next = Look(patterns, excluded, bytes + pos, size - pos, DrainMode::Finish);
    if (next.what == Next::Command) {
      found = true;
      for (Setting& s : Effects(patterns, excluded, next.pattern, bytes + pos, next.length)) out.push_back(std::move(s));
    }
    pos += next.length;
  }
  if (found) return out;

  const Pattern& p = patterns[index];
  Captured got;
  Match(p, bytes, size, got);
  Setting own;
  if (Valued(p)) {
    out.push_back({p.key, ValueText(*p.row, got)});
  } else if (SplitKey(p.key, own)) {
    out.push_back(own);
  }
  return out;
}

}  // namespace

std::string DistanceText(std::int32_t steps) {
  // The hundredths nearest above the exact distance that a field (or qvset) reads
  // back as these very steps: a decoded setting, applied again, sends the same bytes.
  // (708 steps are 49.9533 mm; "49.95" would read as 707 steps, "49.96" reads as 708.)
  const long exact = static_cast<long>(std::floor(steps * 2540.0 / 360.0));
  char text[32];
  for (long hundredths = exact; hundredths <= exact + 2; ++hundredths) {
    std::snprintf(text, sizeof text, "%ld.%02ld", hundredths / 100, hundredths % 100);
    if (DistanceSteps(ReadMillimetres(text)) == steps) break;
  }
  return std::string(text) + "mm";
}

std::string CutText(std::int32_t steps) {
  // Eighths are exact in three decimals; the third is dropped when it is 0.
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d", steps / 8, steps % 8 * 125);
  std::string out = text;
  if (out.back() == '0') out.pop_back();
  return out + "mm";
}

Decoder::Decoder(const Model& model, std::vector<ExtraCommand> extra) {
  for (const Row* row : ModelRows(model)) patterns_.push_back(FromRow(*row));
  for (const ExtraCommand& e : extra) patterns_.push_back(FromExtra(e));
}

std::vector<Decoded> Decoder::Feed(const std::uint8_t* bytes, std::size_t size) {
  held_.insert(held_.end(), bytes, bytes + size);
  return Drain(DrainMode::Feed);
}

std::vector<Decoded> Decoder::Settle() { return Drain(DrainMode::Settle); }
std::vector<Decoded> Decoder::Finish() { return Drain(DrainMode::Finish); }

std::vector<Decoded> Decoder::Drain(DrainMode mode) {
  const std::vector<bool> none(patterns_.size(), false);
  std::vector<Decoded> out;
  std::size_t pos = 0;
  while (pos < held_.size()) {
    const std::uint8_t* data = held_.data() + pos;
    const Next next = Look(patterns_, none, data, held_.size() - pos, mode);
    if (next.what == Next::Wait) break;
    Decoded d;
    d.offset = offset_ + pos;
    d.bytes.assign(data, data + next.length);
    if (next.what == Next::Command) {
      const Pattern& p = patterns_[next.pattern];
      d.known = true;
      d.setting = SettingText(p, next.got);
      d.caption = p.caption;
      d.sets = Effects(patterns_, none, next.pattern, data, next.length);
    }
    out.push_back(std::move(d));
    pos += next.length;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(pos));
  offset_ += pos;
  return out;
}

std::vector<Decoded> DecodeAll(const Model& model, const ByteString& bytes, std::vector<ExtraCommand> extra) {
  Decoder decoder(model, std::move(extra));
  std::vector<Decoded> out = decoder.Feed(bytes.data(), bytes.size());
  for (Decoded& d : decoder.Finish()) out.push_back(std::move(d));
  return out;
}

bool Fits(const std::vector<Decoded>& commands) {
  return std::all_of(commands.begin(), commands.end(), [](const Decoded& d) { return d.known; });
}

PrinterState::PrinterState(const Model& model) {
  for (const Row* row : ModelRows(model)) {
    const std::string name = SettingName(*row);
    if (!name.empty() && std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
  }
}

void PrinterState::Apply(const Decoded& command) {
  for (const Setting& s : command.sets) {
    auto it = std::find_if(settings_.begin(), settings_.end(), [&](const Setting& t) { return t.name == s.name; });
    if (it == settings_.end()) {
      settings_.push_back(s);
    } else {
      it->value = s.value;
    }
  }
}

std::vector<Setting> PrinterState::Table() const {
  auto rank = [this](const Setting& s) {
    return static_cast<std::size_t>(std::find(order_.begin(), order_.end(), s.name) - order_.begin());
  };
  std::vector<Setting> out = settings_;
  std::stable_sort(out.begin(), out.end(), [&](const Setting& a, const Setting& b) { return rank(a) < rank(b); });
  return out;
}

std::vector<ExtraCommand> ExtraCommandsFor(const Model& model) {
  std::vector<ExtraCommand> out;
  if (!model.wizardSteps) return out;
  for (const WizardStep& w : *model.wizardSteps) {
    if (!w.fields.empty()) continue;  // the steps with fields write the table's own rows
    out.push_back({w.key, w.caption, std::get<ByteStrings>(w.build({}))});
  }
  return out;
}

std::string DecodedLine(const Decoded& d, const Model& model) {
  const std::string offset = std::to_string(d.offset);
  std::string line = std::string(offset.size() < 6 ? 6 - offset.size() : 0, ' ') + offset + '\t' + ToHex(d.bytes) + '\t';
  if (d.known) return line + d.setting + '\t' + Trimmed(d.caption);
  return line + _("unknown") + '\t' + Fmt(_("no command of %s"), {model.name});
}

}  // namespace qv
