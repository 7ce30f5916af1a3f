// What the desktop program sent since it started, kept in memory only, and the
// profile that repeats it: qvset apply takes it unchanged, and so does the
// desktop program's own "apply a profile".
//
// A press that a later one makes pointless is not kept: applying the profile
// leaves a printer as applying every press would, and a long session keeps
// what its printers hold rather than every press. A printer's state is what
// the decoder holds it to be (PrinterState): the last value of each setting.
// An earlier press is let go only when later presses of the same model on the
// same device set again every setting it set, with no barrier anywhere between
// (the profile is applied to one printer as a whole). A barrier is a factory
// reset, or any press the decoder cannot wholly account for as settings: a
// wizard's first step (it restores the factory defaults), bytes no button
// writes. Nothing before a barrier is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/decode.hpp"
#include "models/model.hpp"
#include "models/rx77_wizards.hpp"
#include "protocol/bytes.hpp"

namespace qv {

class Session {
 public:
  // The most presses a session keeps. Past it the session cannot be saved
  // whole, and it lets go of what it holds rather than grow without end.
  static constexpr std::size_t kMostPresses = 1'000'000;

  explicit Session(std::size_t most = kMostPresses) : most_(most) {}

  // A panel button's writes that reached the printer at address, named as the
  // decoder names them: the value as it was sent ("left-margin=9.95mm").
  void Pressed(const Model& model, const ByteStrings& writes, const std::string& address);
  // A wizard step that reached the printer, with its distances as the wizard
  // read them, by name: "two-page-step4=E=10,L0=12,L1=12.5,L=100".
  void Pressed(const Model& model, const WizardStep& step, const std::vector<std::string>& typed,
               const std::string& address);

  // A press applied from a profile that reached the printer: a wizard step as
  // the profile names it (by its distances), any other button as it was sent.
  void Applied(const Model& model, const std::string& setting, const ByteStrings& writes,
               const std::string& address);

  // Nothing reached a printer yet.
  bool empty() const { return kept_ == 0 && !tooLong_; }
  // The presses kept: the lines of the profile but its comment and model lines.
  std::size_t size() const { return kept_; }
  // More than most() presses had to be kept: no profile can repeat the session.
  bool tooLong() const { return tooLong_; }
  std::size_t most() const { return most_; }

  // The profile: a comment line saying when, by which program and to which
  // devices, then a model line at each change of model followed by its settings.
  // Empty when the session is too long.
  std::string Profile(const std::string& when, const std::string& program) const;

 private:
  // A line of the profile.
  struct Entry {
    const Model* model;  // nullptr once a later press made it pointless
    std::string setting;
    std::uint32_t owns;  // the settings it is still the last to have set
  };
  // A line as the press made it: the text, the settings it sets (numbered by
  // settingNumbers_), and whether it is a barrier.
  struct Line {
    std::string setting;
    std::vector<std::uint32_t> sets;
    bool barrier = false;
  };
  struct ModelReader {
    const Model* model;
    Decoder decoder;
    // The bytes each setting's button writes: "paper-width=57mm" (fixed) or "left-margin" (valued).
    std::unordered_map<std::string, std::size_t> lengths;
    // The lines of the bytes read lately: a session presses the same few buttons again and again.
    std::unordered_map<std::string, std::vector<Line>> read;
  };

  // The lines of a press's writes, one for each command the decoder finds in
  // them; good until the next read.
  const std::vector<Line>& Read(const Model& model, const ByteStrings& writes);
  // One line for a wizard step: what its commands set, a barrier when any of them is.
  Line Whole(const Model& model, std::string setting, const ByteStrings& writes);
  ModelReader& ReaderFor(const Model& model);
  void Keep(const Model& model, const Line& line, const std::string& address);
  void Compact();

  std::size_t most_;
  bool tooLong_ = false;
  std::deque<Entry> entries_;  // a deque: no room kept spare as it grows
  std::size_t kept_ = 0;
  std::size_t dropped_ = 0;  // entries_ whose model is nullptr, until they are compacted away
  std::vector<std::string> devices_;  // in the order of their first press
  std::unordered_map<std::string, std::uint32_t> deviceIndex_;
  // A number for each setting of each model read so far ("rx77 left-margin").
  std::unordered_map<std::string, std::uint32_t> settingNumbers_;
  // Which entry last set each setting of a device since the last barrier, by
  // the device's number (high half) and the setting's (low half).
  std::unordered_map<std::uint64_t, std::size_t> owners_;
  std::vector<ModelReader> readers_;
};

// A distance as the wizard read it, in the fewest digits that read back the same: "12.5".
std::string MeasuredText(std::string_view typed);

}  // namespace qv
