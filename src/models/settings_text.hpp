// Settings as the command line names them, resolved against a model's rows.
//
// A fixed row is named by its whole key ("paper-width=57mm"); a valued row by
// "key=VALUE". VALUE is read strictly before the panel's own reading sees it:
// a number and nothing else, full-width digits, sign and full stop taken as
// their ASCII forms; millimetre values may end in "mm", seconds in "s". A
// distance with a direction is backward with "back:" before it or ",back"
// after it (any case). A list row takes the entry's index 0..15. The RX77
// alignment wizards' steps are settings too: two-page-step1,
// two-page-step4=L,E,L0,L1, one-page-step1, one-page-step3=A,X; the measured
// distances may also be named, in any order: two-page-step4=E=10,L0=12,L1=12,L=100.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/decode.hpp"
#include "models/model.hpp"

namespace qv {

// One line of `qvset settings`.
struct SettingInfo {
  std::string key;      // as typed: "paper-width=57mm", "left-margin=MM", "two-page-step4=E=…,L0=…,L1=…,L=…"
  std::string values;   // the accepted values with their units; empty for a fixed row
  std::string caption;  // the button's caption
  std::vector<std::string> aliases;  // older keys that name the same button
  std::vector<std::pair<std::string, std::string>> letters;  // a wizard step's measured values: letter, label
};
std::vector<SettingInfo> DescribeSettings(const Model& model);

// What a typed value becomes on the wire.
struct SentValue {
  std::string typed;  // "10", as typed after "="
  int steps = -1;     // the steps of a distance or cut position; -1 for other values
  std::string means;  // what the sent value stands for, as decode says it: "9.95mm", "10.25mm,back", "2"
  bool differs = false;  // it is not what was typed (10 mm sends 9.95 mm)
};

// A setting named on the command line: its caption and what its button writes
// (or the refusal the panel shows instead, with the values that are accepted).
struct Resolved {
  std::string caption;
  BuildResult writes;
  std::optional<SentValue> value;
  std::string accepted;  // "left-margin takes 0..4623.93mm", for a refusal's message
};

// Why an argument names no setting of the model (a usage error), to follow the argument.
struct NotASetting {
  std::string message;
  bool unknown = false;  // the name is none of the model's settings
  std::string nearest{};  // with unknown: the setting it is likely a slip for, or empty
};

std::variant<Resolved, NotASetting> ResolveSetting(const Model& model, std::string_view arg);

// "left-margin=10 sends 141 steps, which is 9.95 mm." when the value sent is
// not the value typed; empty otherwise.
std::string SentNote(const std::string& setting, const SentValue& value);

}  // namespace qv
