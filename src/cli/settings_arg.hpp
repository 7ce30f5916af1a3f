// Settings as the command line names them, resolved against a model's rows.
//
// A fixed row is named by its whole key ("paper-width=57mm"); a valued row by
// "key=VALUE", VALUE going to BuildRow as the panel's field text. Millimetre
// values may end in "mm", seconds in "s"; a distance with a direction is
// backward with "back:" before it or ",back" after it. A list row takes the
// entry's index 0..15. The RX77 alignment wizards' steps are settings too:
// two-page-step1, two-page-step4=L,E,L0,L1, one-page-step1, one-page-step3=A,X.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/decode.hpp"
#include "models/model.hpp"

namespace qv::cli {

// One line of `qvset settings`.
struct SettingInfo {
  std::string key;      // as typed: "paper-width=57mm", "left-margin=MM", "two-page-step4=L,E,L0,L1"
  std::string values;   // the accepted values with their units; empty for a fixed row
  std::string caption;  // the button's caption
};
std::vector<SettingInfo> DescribeSettings(const Model& model);

// A setting named on the command line: its caption and what its button writes
// (or the refusal the panel shows instead).
struct Resolved {
  std::string caption;
  BuildResult writes;
};

// Why an argument names no setting of the model (a usage error), to follow the argument.
struct NotASetting {
  std::string message;
};

std::variant<Resolved, NotASetting> ResolveSetting(const Model& model, std::string_view arg);

// The wizards' constant first steps, for the decoder to recognise.
std::vector<ExtraCommand> ExtraCommandsFor(const Model& model);

}  // namespace qv::cli
