// A wizard step typed as a setting: its forms and their reading (wizard_arguments.hpp).
#include "models/wizard_arguments.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "models/number_text.hpp"

namespace qv {

namespace {

// The positional form's letters: "L,E,L0,L1".
std::string Letters(const WizardStep& w) {
  // For each typed position, this takes the box index from positional, or the position itself when
  // positional is empty. For example, boxes E,L0,L1,L with positional {3,0,1,2} give "L,E,L0,L1".
  std::string out;
  for (std::size_t i = 0; i < w.fields.size(); ++i) {
    out += (i ? "," : "") + std::string(w.fields[w.positional.empty() ? i : w.positional[i]].letter);
  }
  return out;
}

// The named form, in the order of the wizard's boxes: "E=…,L0=…,L1=…,L=…".
std::string NamedForm(const WizardStep& w) {
  std::string out;
  for (const MeasuredField& f : w.fields) out += (out.empty() ? "" : ",") + std::string(f.letter) + "=…";
  return out;
}

// The letters as a list to read: "E, L0, L1, L".
std::string LetterList(const WizardStep& w) {
  std::string out;
  for (const MeasuredField& f : w.fields) out += (out.empty() ? "" : ", ") + std::string(f.letter);
  return out;
}

}  // namespace

// The model's wizards' buttons, each a setting of its own.
std::vector<const WizardStep*> AlignmentStepsOf(const Model& model) {
  std::vector<const WizardStep*> out;
  // A model without wizard steps has no alignment settings, so the list is empty.
  if (!model.wizardSteps) return out;
  // The pointers point into the model's own steps and stay usable only while that container is
  // unchanged.
  for (const WizardStep& w : *model.wizardSteps) out.push_back(&w);
  return out;
}

// The form qvset settings lists: the named one where the positional order is
// not the boxes' own.
std::string ListedForm(const WizardStep& w) { return w.positional.empty() ? Letters(w) : NamedForm(w); }

bool WizardDistances(const WizardStep& w, bool hasValue, std::string_view value, std::vector<std::string>& mm,
                     std::string& why) {
  const std::string count = std::to_string(w.fields.size());
  const std::string positional = std::string(w.key) + "=" + Letters(w), named = std::string(w.key) + "=" + NamedForm(w);
  const std::string usage =
      Fmt(_("takes %s distances in mm: %s, or by name in any order: %s"), {count, positional, named});
  // With no "=VALUE", the reason given is the usage text itself.
  if (!hasValue) {
    why = usage;
    return false;
  }
  std::vector<std::string> parts;
  const std::string folded = FoldFullWidth(value);
  // The value is split at every comma and each part is trimmed. An empty value or a trailing comma
  // leaves an empty part, which later fails the count check or ReadDistance.
  for (std::string_view rest = folded;;) {
    const auto comma = rest.find(',');
    parts.push_back(Trimmed(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // If any part contains '=', the whole value is read by name. Every part must then be named, or
  // the check below rejects it.
  const bool byName =
      std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.find('=') != std::string::npos; });
  const std::string each = Fmt(_("%s takes each of %s once"), {w.key, LetterList(w)});
  // mm is indexed by box, not by typed order, so it comes back in the boxes' order whichever form
  // was used.
  mm.assign(w.fields.size(), "");
  std::vector<bool> given(w.fields.size(), false);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string number, text = parts[i];
    std::size_t field = i;
    if (byName) {
      const auto eq = text.find('=');
      if (eq == std::string::npos) {
        why = Fmt(_("'%s' has no name; name every distance or none: %s"), {text, named});
        return false;
      }
      const std::string letter = Trimmed(text.substr(0, eq));
      text = Trimmed(text.substr(eq + 1));
      // A field value equal to fields.size() is a sentinel meaning no letter matched. Letters are
      // compared ignoring case.
      field = w.fields.size();
      for (std::size_t f = 0; f < w.fields.size(); ++f) {
        if (SameIgnoringCase(letter, w.fields[f].letter)) field = f;
      }
      if (field == w.fields.size()) {
        why = Fmt(_("%s has no distance '%s'; its distances: %s"), {w.key, letter, LetterList(w)});
        return false;
      }
      if (given[field]) {
        why = Fmt(_("%s is given twice; %s"), {w.fields[field].letter, each});
        return false;
      }
    } else if (parts.size() != w.fields.size()) {
      why = usage;
      return false;
    } else if (!w.positional.empty()) {
      field = w.positional[i];
    }
    if (!ReadDistance(text, number)) {
      why = Fmt(_("'%s' is not a distance in millimetres; %s takes %s distances in mm: %s."),
                {text, w.key, count, byName ? named : positional});
      return false;
    }
    mm[field] = number;
    given[field] = true;
  }
  // Only the named form can leave gaps here. For example, "E=10,L=100" on a four-field step fails
  // with "missing: L0, L1".
  std::string missing;
  for (std::size_t f = 0; f < w.fields.size(); ++f) {
    if (!given[f]) missing += (missing.empty() ? "" : ", ") + std::string(w.fields[f].letter);
  }
  if (!missing.empty()) {
    why = Fmt(_("missing: %s; %s"), {missing, each});
    return false;
  }
  return true;
}

}  // namespace qv
