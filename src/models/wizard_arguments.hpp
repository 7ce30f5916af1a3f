// A wizard step typed as a setting (key=L,E,L0,L1 or key=E=…,L0=…,L1=…,L=…):
// the forms qvset settings lists, and their reading (wizard_arguments.cpp), for
// the settings reader (settings_text.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/model.hpp"

namespace qv {

// The model's wizards' buttons, each a setting of its own.
std::vector<const WizardStep*> AlignmentStepsOf(const Model& model);
// The form qvset settings lists: the named one where the positional order is
// not the boxes' own.
std::string ListedForm(const WizardStep& w);
// The millimetres of a wizard step's fields, in the boxes' order, from the
// positional form "L,E,L0,L1" or the named one "E=…,L0=…,L1=…,L=…" (names in
// any order and case, each once); false with the reason in why otherwise.
bool WizardDistances(const WizardStep& w, bool hasValue, std::string_view value, std::vector<std::string>& mm,
                     std::string& why);

}  // namespace qv
