// Settings named on the command line, resolved against the model tables.
#include "models/settings_text.hpp"

#include <algorithm>
#include <cstdio>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "models/rx77_wizards.hpp"
#include "models/number_text.hpp"
#include "models/wizard_arguments.hpp"

namespace qv {

namespace {

// Kinds whose field is millimetres converted to steps. CutPosition uses CutSteps, and the other
// two use DistanceSteps.
bool InMillimetres(ValueKind k) {
  return k == ValueKind::Distance || k == ValueKind::DistanceWithDirection || k == ValueKind::CutPosition;
}
// Directed kinds take a back marker and are checked against kMaxDirectedSteps rather than
// kMaxSteps.
bool Directed(ValueKind k) { return k == ValueKind::DistanceWithDirection || k == ValueKind::CutPosition; }

// Matches the whole argument, value included. An alias therefore stands for one exact key, never
// for a name followed by any value.
std::string_view Unaliased(const Model& model, std::string_view arg) {
  for (const SettingAlias& a : model.aliases) {
    if (arg == a.alias) return a.key;
  }
  return arg;
}

// What follows "key=" in the settings list.
const char* Placeholder(ValueKind k) {
  // Small0to10, Small0to255, ListIndex and None all fall to "N".
  switch (k) {
    case ValueKind::Distance: return "MM";
    case ValueKind::DistanceWithDirection:
    case ValueKind::CutPosition: return "MM[,back]";
    case ValueKind::Small0to5: return "S";
    default: return "N";
  }
}

// Two decimals from hundredths: 1234 gives "12.34" and 5 gives "0.05".
std::string Hundredths(long h) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", h / 100, h % 100);
  return text;
}

// The largest millimetres in hundredths that the checked conversion still takes,
// so that the range listed is one that is accepted to its last figure.
std::string LargestMillimetres(ValueKind k) {
  const bool cut = k == ValueKind::CutPosition;
  const std::int32_t max = k == ValueKind::Distance ? kMaxSteps : kMaxDirectedSteps;
  // Starts one hundredth above the millimetres of max + 1 steps. Distance steps are 1/360 inch,
  // which is 2540/360 hundredths of a mm, so the start is (max+1)·2540/360 + 1. Cut positions are
  // 8 steps per mm, so their start is (max+1)·100/8 + 1.
  long h = cut ? static_cast<long>(max + 1) * 100 / 8 + 1 : static_cast<long>((max + 1) * 2540.0 / 360.0) + 1;
  // Counts down until the checked conversion accepts, so rounding in ReadMillimetres cannot list a
  // value that is refused. There is no lower bound: the loop ends only on acceptance.
  for (;; --h) {
    const float mm = ReadMillimetres(Hundredths(h));
    if (cut ? bool(CheckedCutSteps(mm)) : bool(CheckedDistanceSteps(mm, max))) return Hundredths(h);
  }
}

std::string AcceptedValues(ValueKind k) {
  switch (k) {
    case ValueKind::None: return "";
    case ValueKind::Small0to10: return "0..10";
    case ValueKind::Small0to5: return "0..5 s";
    case ValueKind::Small0to255: return "0..255";
    case ValueKind::Distance:
    case ValueKind::DistanceWithDirection:
    case ValueKind::CutPosition: return "0.." + LargestMillimetres(k) + " mm";
    // N_ marks this text for the catalogue but returns it untranslated. AcceptedText translates it
    // when shown, while DescribeSettings lists it as it is.
    case ValueKind::ListIndex: return N_("list entry 0..15");
  }
  return "";
}

// "print-speed=fast" gives "print-speed", and a key without '=' comes back whole.
std::string FirstName(const Row& row) {
  const std::string key = row.key;
  return key.substr(0, key.find('='));
}

// between goes only between parts: {"a", "b"} with ", " gives "a, b".
std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}



// What the values a setting takes read as to a person.
std::string AcceptedText(ValueKind k) { return _(AcceptedValues(k).c_str()); }

// Why a value is not one a setting of this kind takes: a sentence of the value,
// the setting and what it takes.
const char* WhyNot(ValueKind k) {
  // Each format takes the typed text, the setting's name and the accepted values, in the order
  // InputFor passes them.
  switch (k) {
    case ValueKind::Small0to10: return _("'%s' is not a whole number; %s takes %s.");
    case ValueKind::Small0to5: return _("'%s' is not a whole number of seconds; %s takes %s.");
    case ValueKind::Small0to255: return _("'%s' is not a number; %s takes %s.");
    case ValueKind::ListIndex: return _("'%s' is not a list entry; %s takes %s.");
    default: return _("'%s' is not a distance in millimetres; %s takes %s.");
  }
}




// The field text (and direction, list entry) a value stands for, as a panel would
// hold it, or nothing with the reason in why.
bool InputFor(const Row& row, std::string_view typed, RowInput& in, std::string& why) {
  // The markers and number checks run on the folded text. Messages and SentValue keep the text as
  // typed.
  std::string value = FoldFullWidth(typed);
  std::string_view v = value;
  // The marker is recognised in any case, on directed kinds only, as a "back:" prefix or a ",back"
  // suffix. "back:1.5" and "1.5,BACK" both mean 1.5 backward. When both forms appear, only the
  // prefix is removed, and the leftover suffix fails the number check.
  if (Directed(row.kind)) {
    const std::string lower = Lower(v);
    if (StartsWith(lower, "back:")) {
      in.backward = true;
      v.remove_prefix(5);
    } else if (EndsWith(lower, ",back")) {
      in.backward = true;
      v.remove_suffix(5);
    }
  }
  // The marker comes off before the unit, so a unit written before ",back" is still reached.
  if (InMillimetres(row.kind)) v = WithoutMillimetres(v);
  if (row.kind == ValueKind::Small0to5) v = WithoutSuffix(v, "s");
  // Small0to10, Small0to5 and ListIndex need whole numbers. Small0to255 and the millimetre kinds
  // accept decimals.
  const bool whole = row.kind != ValueKind::Small0to255 && !InMillimetres(row.kind);
  // A list entry must also begin with a digit, so a leading sign is refused.
  const bool plain = IsPlainNumber(v, whole) && !(row.kind == ValueKind::ListIndex && !IsDigit(v.front()));
  if (!plain) {
    // An empty value gets its own message. Otherwise the text is quoted as typed, before folding.
    why = typed.empty() ? Fmt(_("no value is given; %s takes %s."), {FirstName(row), AcceptedText(row.kind)})
                        : Fmt(WhyNot(row.kind), {std::string(typed), FirstName(row), AcceptedText(row.kind)});
    return false;
  }
  if (row.kind == ValueKind::ListIndex) {
    // With more than three characters the entry becomes 99, so a long string of digits is never
    // read as a number. 16 to 999 are read as they are.
    in.listIndex = v.size() > 3 ? 99 : ReadWholeNumber(v);  // 16 and above are the panel's to refuse
  }
  // in.text holds the bare number, with no marker or unit, as a panel field would hold it.
  in.text = std::string(v);
  return true;
}

// What a value accepted by InputFor goes out as.
SentValue SentFor(const Row& row, std::string_view typed, const RowInput& in) {
  SentValue s;
  s.typed = std::string(typed);
  const double number = ReadRealNumber(in.text);
  if (InMillimetres(row.kind)) {
    const float mm = ReadMillimetres(in.text);
    const bool cut = row.kind == ValueKind::CutPosition;
    // The steps are turned back into text and reread. differs is set when that text does not read
    // back as the typed millimetres, so SentNote can say what actually goes out.
    s.steps = cut ? CutSteps(mm) : DistanceSteps(mm);
    const std::string sent = cut ? CutText(s.steps) : DistanceText(s.steps);
    s.differs = ReadMillimetres(WithoutSuffix(sent, "mm")) != mm;
    s.means = sent + (in.backward ? ",back" : "");  // as decode says it
  } else if (row.kind == ValueKind::ListIndex) {
    // The index as InputFor read it, 99 for long input.
    s.means = std::to_string(in.listIndex);
  } else {
    const long sent = static_cast<long>(number);  // the panel's truncation toward zero
    s.means = std::to_string(sent);
    // For 0..255, typed 12.7 goes out as 12 and is flagged.
    s.differs = static_cast<double>(sent) != number;
  }
  return s;
}

}  // namespace



// Empty when the value goes out as typed. A negative steps means no step count, and the plain
// value is quoted instead. Otherwise the millimetres come from means with ",back" and "mm"
// removed.
std::string SentNote(const std::string& setting, const SentValue& value) {
  if (!value.differs) return "";
  if (value.steps < 0) return Fmt(_("%s sends %s."), {setting, value.means});
  return Fmt(_("%s sends %s steps, which is %s mm."),
             {setting, std::to_string(value.steps),
              std::string(WithoutSuffix(WithoutSuffix(value.means, ",back"), "mm"))});
}

// Rows first, in table order, then alignment steps. An alias is listed only where its key equals
// the listed key, and for a valued row that key includes the placeholder, such as
// "left-margin=MM".
std::vector<SettingInfo> DescribeSettings(const Model& model) {
  std::vector<SettingInfo> out;
  for (const Row* row : ModelRows(model)) {
    SettingInfo info;
    info.caption = row->caption;
    if (row->kind == ValueKind::None) {
      info.key = row->key;
    } else {
      info.key = std::string(row->key) + "=" + Placeholder(row->kind);
      info.values = AcceptedValues(row->kind);
    }
    for (const SettingAlias& a : model.aliases) {
      if (info.key == a.key) info.aliases.push_back(a.alias);
    }
    out.push_back(std::move(info));
  }
  for (const WizardStep* w : AlignmentStepsOf(model)) {
    SettingInfo info;
    info.caption = w->caption;
    info.key = w->key;
    if (!w->fields.empty()) {
      info.key += "=" + ListedForm(*w);
      info.values = N_("mm each");
      for (const MeasuredField& f : w->fields) info.letters.emplace_back(f.letter, f.label);
    }
    out.push_back(std::move(info));
  }
  return out;
}

// Tried in order: a whole fixed key, a valued row by the name before '=', a wizard step, then
// suggestions. Aliases are resolved once, before any of these.
std::variant<Resolved, NotASetting> ResolveSetting(const Model& model, std::string_view typed) {
  const std::string_view arg = Unaliased(model, typed);
  const std::vector<const Row*> rows = ModelRows(model);
  for (const Row* row : rows) {
    // A fixed row matches only the whole argument. "print-speed" alone falls through to the
    // suggestions.
    if (row->kind == ValueKind::None && arg == row->key) return Resolved{row->caption, BuildRow(*row, {}), {}, {}};
  }

  // Split at the first '=', so a wizard value such as "E=10,L0=12" stays whole.
  const auto eq = arg.find('=');
  const bool hasValue = eq != std::string_view::npos;
  const std::string name(arg.substr(0, eq));
  const std::string_view value = hasValue ? arg.substr(eq + 1) : std::string_view();

  for (const Row* row : rows) {
    if (row->kind == ValueKind::None || name != row->key) continue;
    // "left-margin" gives "needs a value: left-margin=MM". "left-margin=" instead reaches
    // InputFor's empty-value message.
    if (!hasValue) return NotASetting{Fmt(_("needs a value: %s"), {name + "=" + Placeholder(row->kind)})};
    RowInput in;
    std::string why;
    if (!InputFor(*row, value, in, why)) return NotASetting{why};
    return Resolved{row->caption, BuildRow(*row, in), SentFor(*row, value, in),
                    Fmt(_("%s takes %s"), {name, AcceptedText(row->kind)})};
  }

  for (const WizardStep* w : AlignmentStepsOf(model)) {
    if (name != w->key) continue;
    // Field-less steps take no value, and their build ignores its argument.
    if (w->fields.empty()) {
      if (hasValue) return NotASetting{_("takes no value")};
      return Resolved{w->caption, w->build({}), {}, {}};
    }
    std::vector<std::string> mm;
    std::string why;
    if (!WizardDistances(*w, hasValue, value, mm, why)) return NotASetting{why};
    // A wizard's refusal comes back inside Resolved as its writes, not as NotASetting.
    Resolved resolved{w->caption, w->build(mm), {}, {}};
    // The wizard's own box text is the desktop program's; qvset says it in the user's language.
    if (auto* refusal = std::get_if<Refusal>(&resolved.writes)) {
      // Only refusals that FindRx77WizardRefusal recognises are reworded. Any other keeps its
      // message.
      if (const Rx77WizardRefusal* r = FindRx77WizardRefusal(*refusal)) refusal->message = _(r->text);
    }
    return resolved;
  }

  // A known setting with a value its buttons do not have, or an unknown one.
  std::vector<std::string> values, names;
  // values collects a name's fixed keys that have a value part. "print-speed=medium" lists
  // print-speed=fast and print-speed=slow, while a key like "factory-reset" is left out.
  for (const Row* row : rows) {
    const std::string rowName = FirstName(*row);
    if (rowName == name && row->kind == ValueKind::None) {
      const std::string key = row->key;
      if (key.size() > name.size()) values.push_back(key);
    }
    // Row names are listed once each. Wizard keys and aliases are appended after them without this
    // check.
    if (std::find(names.begin(), names.end(), rowName) == names.end()) names.push_back(rowName);
  }
  for (const WizardStep* w : AlignmentStepsOf(model)) names.push_back(w->key);
  for (const SettingAlias& a : model.aliases) names.push_back(a.alias);
  if (!values.empty()) return NotASetting{Fmt(_("one of %s"), {Join(values, ", ")})};
  // A known name reaching here has no value-taking form: "factory-reset=1" gives "takes no value".
  if (std::find(names.begin(), names.end(), name) != names.end()) return NotASetting{_("takes no value")};
  const std::string nearest = Nearest(name, names);
  if (!nearest.empty()) {
    return NotASetting{Fmt(_("no such setting of %s; did you mean %s?"), {model.key, nearest}), true, nearest};
  }
  // With no near name, every name is listed, rows first, then wizard steps, then aliases.
  return NotASetting{Fmt(_("no such setting of %s; its settings: %s"), {model.key, Join(names, ", ")}), true, {}};
}

}  // namespace qv
