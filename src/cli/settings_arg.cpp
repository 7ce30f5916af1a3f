// Settings named on the command line, resolved against the model tables.
#include "cli/settings_arg.hpp"

#include <algorithm>

#include "models/rx77_wizards.hpp"

namespace qv::cli {

namespace {

// substr clamps to the string's length, so a value shorter than prefix compares as a shorter
// string and gives false rather than failing.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
// The size test comes first because s.size() - suffix.size() would wrap around for a value shorter
// than suffix.
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
// Only one occurrence is removed: "5mmmm" becomes "5mm", and a value without the suffix comes back
// as it is.
std::string_view WithoutSuffix(std::string_view s, std::string_view suffix) {
  return EndsWith(s, suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

// The kinds whose value may end in "mm".
bool InMillimetres(ValueKind k) {
  return k == ValueKind::Distance || k == ValueKind::DistanceWithDirection || k == ValueKind::CutPosition;
}
// The kinds that take "back:" or ",back" for the backward direction.
bool WithDirection(ValueKind k) { return k == ValueKind::DistanceWithDirection || k == ValueKind::CutPosition; }

// The RX77 wizards' buttons, each a setting of its own.
struct WizardStep {
  const char* model;
  const char* key;
  // Names are comma-separated and there must be exactly count of them, since ResolveSetting checks
  // the number of values against count and build indexes them.
  const char* fields;  // the measured distances it reads, in order; nullptr when none
  std::size_t count;
  const char* caption;
  BuildResult (*build)(const std::vector<std::string>& mm);
};

// Each build reads exactly count entries of its vector; ResolveSetting calls it only after
// checking the size, and with an empty vector only when fields is nullptr.
const WizardStep kWizardSteps[] = {
    {"rx77", "two-page-step1", nullptr, 0, "第1步: 装纸、联机后点击此按钮",
     [](const std::vector<std::string>&) -> BuildResult { return TwoPageStep1(); }},
    {"rx77", "two-page-step4", "L,E,L0,L1", 4, "第4步:点此按钮,调整为期望格式",
     [](const std::vector<std::string>& v) { return TwoPageStep4(v[0], v[1], v[2], v[3]); }},
    {"rx77", "one-page-step1", nullptr, 0, "第1步: 装纸、联机后点击此按钮",
     [](const std::vector<std::string>&) -> BuildResult { return OnePageStep1(); }},
    {"rx77", "one-page-step3", "A,X", 2, "第3步:点此按钮,调整为期望格式",
     [](const std::vector<std::string>& v) { return OnePageStep3(v[0], v[1]); }},
};

// Steps are matched by the model's key text and kept in table order; the pointers stay valid
// because the table is static.
std::vector<const WizardStep*> WizardStepsOf(const Model& model) {
  std::vector<const WizardStep*> out;
  for (const WizardStep& w : kWizardSteps) {
    if (std::string_view(w.model) == model.key) out.push_back(&w);
  }
  return out;
}

// What follows "key=" in the settings list.
const char* Placeholder(ValueKind k) {
  // The default gives "N" for the whole-number and list kinds; None never reaches here, since
  // fixed rows are listed and refused without a placeholder.
  switch (k) {
    case ValueKind::Distance: return "MM";
    case ValueKind::DistanceWithDirection:
    case ValueKind::CutPosition: return "MM[,back]";
    case ValueKind::Small0to5: return "S";
    default: return "N";
  }
}

// Text for the settings list only: InputFor does not check these ranges.
std::string AcceptedValues(ValueKind k) {
  const std::string backward = ", backward with back: or ,back";
  switch (k) {
    case ValueKind::None: return "";
    case ValueKind::Small0to10: return "0..10";
    case ValueKind::Small0to5: return "0..5 s";
    case ValueKind::Small0to255: return "0..255";
    case ValueKind::Distance: return "0.." + DistanceText(kMaxSteps);
    case ValueKind::DistanceWithDirection: return "0.." + DistanceText(kMaxDirectedSteps) + backward;
    case ValueKind::CutPosition: return "0.." + CutText(kMaxDirectedSteps) + backward;
    case ValueKind::ListIndex: return "list entry 0..15";
  }
  // Reached only for a value outside the enumerators the switch names.
  return "";
}

// The field text (and direction, list entry) a value stands for, as a panel would hold it.
bool InputFor(const Row& row, std::string_view value, RowInput& in, std::string& why) {
  // Digits only, so "", "-1" and "+3" are refused here while "07" is read as 7.
  if (row.kind == ValueKind::ListIndex) {
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      why = "takes a list entry 0..15";
      return false;
    }
    in.listIndex = ReadWholeNumber(value);  // 16 and above are the panel's to refuse
    return true;
  }
  // Only one form is taken off, the prefix being tried first.
  if (WithDirection(row.kind)) {
    if (StartsWith(value, "back:")) {
      in.backward = true;
      value.remove_prefix(5);
    } else if (EndsWith(value, ",back")) {
      in.backward = true;
      value = WithoutSuffix(value, ",back");
    }
  }
  // The direction is removed before the unit: "12mm,back" becomes "12mm", then "12".
  if (InMillimetres(row.kind)) value = WithoutSuffix(value, "mm");
  // "3s" is passed on as "3".
  if (row.kind == ValueKind::Small0to5) value = WithoutSuffix(value, "s");
  // The text goes to BuildRow as a panel field would hold it; a bad number there gives the panel's
  // refusal as the result, not a usage error.
  in.text = std::string(value);
  return true;
}

// "paper-width=57mm" gives "paper-width"; a key without '=' gives the whole key, since find
// returns npos.
std::string SettingName(const Row& row) {
  const std::string key = row.key;
  return key.substr(0, key.find('='));
}

// The separator goes before each part once out has text, so an empty first part makes the second
// follow without one.
std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}

}  // namespace

// Table rows come first, in ModelRows order, then the model's wizard steps.
std::vector<SettingInfo> DescribeSettings(const Model& model) {
  std::vector<SettingInfo> out;
  for (const Row* row : ModelRows(model)) {
    if (row->kind == ValueKind::None) {
      out.push_back({row->key, "", row->caption});
    } else {
      out.push_back({std::string(row->key) + "=" + Placeholder(row->kind), AcceptedValues(row->kind), row->caption});
    }
  }
  for (const WizardStep* w : WizardStepsOf(model)) {
    if (w->fields) {
      out.push_back({std::string(w->key) + "=" + w->fields, "millimetres", w->caption});
    } else {
      out.push_back({w->key, "", w->caption});
    }
  }
  return out;
}

// Fixed keys are tried whole before the argument is split, because their own keys contain '='
// ("paper-width=57mm").
std::variant<Resolved, NotASetting> ResolveSetting(const Model& model, std::string_view arg) {
  const std::vector<const Row*> rows = ModelRows(model);
  for (const Row* row : rows) {
    if (row->kind == ValueKind::None && arg == row->key) return Resolved{row->caption, BuildRow(*row, {})};
  }

  // Split at the first '='; without one, name is the whole argument and value is empty.
  const auto eq = arg.find('=');
  const bool hasValue = eq != std::string_view::npos;
  const std::string name(arg.substr(0, eq));
  const std::string_view value = hasValue ? arg.substr(eq + 1) : std::string_view();

  for (const Row* row : rows) {
    // A valued row matches on the name alone; its key holds no "=VALUE".
    if (row->kind == ValueKind::None || name != row->key) continue;
    if (!hasValue) return NotASetting{"needs a value: " + name + "=" + Placeholder(row->kind)};
    RowInput in;
    std::string why;
    if (!InputFor(*row, value, in, why)) return NotASetting{why};
    return Resolved{row->caption, BuildRow(*row, in)};
  }

  for (const WizardStep* w : WizardStepsOf(model)) {
    if (name != w->key) continue;
    if (!w->fields) {
      if (hasValue) return NotASetting{"takes no value"};
      return Resolved{w->caption, w->build({})};
    }
    std::vector<std::string> mm;
    // An empty value still yields one empty entry, and "A,,X" yields three, so both are refused by
    // the count test below.
    for (std::string_view rest = value;;) {
      const auto comma = rest.find(',');
      // Each distance may end in "mm", which is removed per entry.
      mm.emplace_back(WithoutSuffix(rest.substr(0, comma), "mm"));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Without '=' the loop still produced one entry, so hasValue is tested as well.
    if (!hasValue || mm.size() != w->count) {
      return NotASetting{"takes " + std::to_string(w->count) + " distances in mm: " + name + "=" + w->fields};
    }
    return Resolved{w->caption, w->build(mm)};
  }

  // A known setting with a value its buttons do not have, or an unknown one.
  std::vector<std::string> values, names;
  // No row or step took the argument: gather the fixed keys sharing its name, and every name
  // without repeats, for the message.
  for (const Row* row : rows) {
    const std::string rowName = SettingName(*row);
    if (rowName == name && row->kind == ValueKind::None) {
      const std::string key = row->key;
      // Only keys carrying "=value" are offered; a fixed key equal to the name would already have
      // matched whole.
      if (key.size() > name.size()) values.push_back(key);
    }
    if (std::find(names.begin(), names.end(), rowName) == names.end()) names.push_back(rowName);
  }
  for (const WizardStep* w : WizardStepsOf(model)) names.push_back(w->key);
  // A name that belongs to fixed rows with other values: their full keys are listed as the
  // choices.
  if (!values.empty()) return NotASetting{"one of " + Join(values, ", ")};
  // A known name given a value no row has, as "name=x" for a fixed key that is just "name".
  if (std::find(names.begin(), names.end(), name) != names.end()) return NotASetting{"takes no value"};
  return NotASetting{std::string("no such setting of ") + model.key + "; its settings: " + Join(names, ", ")};
}

std::vector<ExtraCommand> ExtraCommandsFor(const Model& model) {
  std::vector<ExtraCommand> out;
  for (const WizardStep* w : WizardStepsOf(model)) {
    if (w->fields) continue;  // the steps with fields write the table's own rows
    // With no fields the step's result is taken as ByteStrings; std::get throws
    // std::bad_variant_access if build returns the other alternative.
    out.push_back({w->key, w->caption, std::get<ByteStrings>(w->build({}))});
  }
  return out;
}

}  // namespace qv::cli
