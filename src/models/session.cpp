// The session's presses, those a later press made pointless let go, and the
// profile made of them.
#include "models/session.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/text.hpp"
#include "protocol/numbers.hpp"

namespace qv {

namespace {

// Every table names its resets so, whatever the button's caption; a reset may
// set more than the decoder can name, so nothing before it is let go. The
// printer's own serial speed changes how it hears every press after it: kept
// where it stands too.
constexpr std::string_view kFactoryReset = "factory-reset";
constexpr std::string_view kPrinterSpeed = "printer-baud";

// Entries let go are compacted away once they outnumber those kept, and no sooner
// than this many: a long session moves each entry a bounded number of times.
constexpr std::size_t kFewestToCompact = 1024;

// The different presses a model's reader remembers before it starts afresh.
constexpr std::size_t kMostRemembered = 4096;

std::size_t BytesOf(const Row& row) {
  std::size_t n = 0;
  for (const Step& step : row.steps) n += step.kind == Step::Bytes ? step.bytes.size() : 1;
  return n;
}

}  // namespace

Session::ModelReader& Session::ReaderFor(const Model& model) {
  for (ModelReader& reader : readers_) {
    if (reader.model == &model) return reader;
  }
  ModelReader reader{&model, Decoder(model, ExtraCommandsFor(model)), {}, {}};
  for (const Row* row : ModelRows(model)) reader.lengths.emplace(row->key, BytesOf(*row));
  readers_.push_back(std::move(reader));
  return readers_.back();
}

const std::vector<Session::Line>& Session::Read(const Model& model, const ByteStrings& writes) {
  ModelReader& reader = ReaderFor(model);
  std::string bytes;
  for (const ByteString& w : writes) bytes.append(w.begin(), w.end());
  if (const auto known = reader.read.find(bytes); known != reader.read.end()) return known->second;
  if (reader.read.size() >= kMostRemembered) reader.read.clear();
  // A button's bytes decode as that button: a value as sent, a reset as one command.
  std::vector<Decoded> commands =
      reader.decoder.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  for (Decoded& d : reader.decoder.Finish()) commands.push_back(std::move(d));
  std::vector<Line> lines;
  for (const Decoded& d : commands) {
    Line line{d.known ? d.setting : "# " + ToHex(d.bytes), {}, false};
    // Harmless only when its bytes are, every one, those of the settings the
    // decoder names in it: a frame of a block that no button writes sets
    // something nobody can say.
    bool accounted = d.known && !d.sets.empty();
    std::size_t covered = 0;
    for (const Setting& s : d.sets) {
      auto it = reader.lengths.find(s.name + "=" + s.value);
      if (it == reader.lengths.end()) it = reader.lengths.find(s.name);
      if (it == reader.lengths.end()) {
        accounted = false;
      } else {
        covered += it->second;
      }
      const auto number = static_cast<std::uint32_t>(settingNumbers_.size());
      line.sets.push_back(settingNumbers_.try_emplace(std::string(model.key) + ' ' + s.name, number).first->second);
    }
    const std::string key = line.setting.substr(0, line.setting.find('='));
    const bool reset = key == kFactoryReset || key == kPrinterSpeed;
    line.barrier = !accounted || covered != d.bytes.size() || reset;
    lines.push_back(std::move(line));
  }
  return reader.read.emplace(std::move(bytes), std::move(lines)).first->second;
}

Session::Line Session::Whole(const Model& model, std::string setting, const ByteStrings& writes) {
  Line whole{std::move(setting), {}, false};
  const std::vector<Line>& lines = Read(model, writes);
  whole.barrier = lines.empty();
  for (const Line& line : lines) {
    whole.barrier = whole.barrier || line.barrier;
    whole.sets.insert(whole.sets.end(), line.sets.begin(), line.sets.end());
  }
  return whole;
}

void Session::Keep(const Model& model, const Line& line, const std::string& address) {
  if (tooLong_) return;
  const auto [device, first] = deviceIndex_.try_emplace(address, static_cast<std::uint32_t>(devices_.size()));
  if (first) devices_.push_back(address);
  const std::size_t index = entries_.size();
  std::uint32_t owns = 0;
  if (line.barrier) {
    // What came before it stays, whatever comes after. A fresh map: a cleared
    // one would keep its buckets, and each barrier would walk them again.
    if (!owners_.empty()) decltype(owners_)().swap(owners_);
  } else {
    for (const std::uint32_t setting : line.sets) {
      const auto [owner, fresh] = owners_.try_emplace(std::uint64_t{device->second} << 32 | setting, index);
      if (!fresh) {
        if (owner->second == index) continue;  // set twice by the one command
        Entry& before = entries_[owner->second];
        if (--before.owns == 0) {
          before.model = nullptr;
          before.setting = std::string();
          --kept_;
          ++dropped_;
        }
        owner->second = index;
      }
      ++owns;
    }
  }
  entries_.push_back({&model, line.setting, owns});
  ++kept_;
  if (kept_ > most_) {
    // It can no longer be saved whole: nothing it holds is of use any more.
    // Each is swapped with an empty one, which gives its memory back; the
    // readers stay (a press's lines may be being walked), bounded as they are.
    tooLong_ = true;
    kept_ = dropped_ = 0;
    decltype(entries_)().swap(entries_);
    decltype(devices_)().swap(devices_);
    decltype(deviceIndex_)().swap(deviceIndex_);
    decltype(owners_)().swap(owners_);
  } else if (dropped_ >= kFewestToCompact && dropped_ > kept_) {
    Compact();
  }
}

void Session::Compact() {
  std::vector<std::size_t> moved(entries_.size());
  std::deque<Entry> live;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].model) continue;
    moved[i] = live.size();
    live.push_back(std::move(entries_[i]));
  }
  for (auto& owner : owners_) owner.second = moved[owner.second];
  entries_.swap(live);  // the old entries go with live
  dropped_ = 0;
}

void Session::Pressed(const Model& model, const ByteStrings& writes, const std::string& address) {
  for (const Line& line : Read(model, writes)) Keep(model, line, address);
}

void Session::Pressed(const Model& model, const WizardStep& step, const std::vector<std::string>& typed,
                      const std::string& address) {
  std::string setting = step.key;
  for (std::size_t i = 0; i < step.fields.size() && i < typed.size(); ++i) {
    setting += (i ? "," : "=") + std::string(step.fields[i].letter) + "=" + MeasuredText(typed[i]);
  }
  const BuildResult built = step.build(typed);
  if (const auto* writes = std::get_if<ByteStrings>(&built)) {
    Keep(model, Whole(model, std::move(setting), *writes), address);
  } else {
    Keep(model, Line{std::move(setting), {}, true}, address);  // what it sent is not known here
  }
}

void Session::Applied(const Model& model, const std::string& setting, const ByteStrings& writes,
                      const std::string& address) {
  const std::string key = setting.substr(0, setting.find('='));
  if (model.wizardSteps) {
    for (const WizardStep& step : *model.wizardSteps) {
      if (SameIgnoringCase(key, step.key)) {
        Keep(model, Whole(model, setting, writes), address);
        return;
      }
    }
  }
  Pressed(model, writes, address);
}

std::string MeasuredText(std::string_view typed) {
  const float mm = ReadMillimetres(typed);
  char text[64];
  for (int decimals = 0; decimals <= 9; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(mm));
    if (std::strtof(text, nullptr) == mm) break;
  }
  return text;
}

std::string Session::Profile(const std::string& when, const std::string& program) const {
  if (tooLong_) return {};
  std::string devices;
  for (const std::string& d : devices_) devices += (devices.empty() ? "" : "、") + d;
  std::string out = "# " + when + " 由 " + program + " 保存；设备：" + devices + "\n";
  const Model* model = nullptr;
  for (const Entry& e : entries_) {
    if (!e.model) continue;
    if (e.model != model) out += std::string("model ") + e.model->key + "\n";
    model = e.model;
    out += e.setting + "\n";
  }
  return out;
}

}  // namespace qv
