// RX77 alignment wizards: the corrections computed from distances measured on printed forms.
//
// Every function takes the fields' texts as typed (millimetres) and returns the
// byte strings its button writes, or the message to show instead. The frames are
// those of the detailed settings table; nothing here writes a command byte of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/model.hpp"

namespace qv {

// Shared with the detailed settings table (defined in rx77.cpp).
// Factory restore, perforated page length on, then the continuous-paper loading
// distance set to `steps`, every write constant.
std::vector<Step> Rx77DefaultsWithContinuousLoading(std::int32_t steps);
// The restore of the factory defaults alone.
Step Rx77FactoryRestore();

// Two-page wizard, step 1: the factory defaults with the continuous-paper loading
// distance at 709 steps (02 C5). Never refused.
ByteStrings TwoPageStep1();
// Two-page wizard, step 4, from the invoice length L, the wanted first-line
// distance E, and the measured first lines of page 1 (L0) and page 2 (L1):
// loading D = E + 50 - L0, page-change error P = L1 - L0 - L (backward when
// P >= 0), feeds F = 46.5 - E + L0. D or F below zero is refused as too small; a
// value that does not fit its bytes as out of range.
BuildResult TwoPageStep4(std::string_view L, std::string_view E, std::string_view L0, std::string_view L1);

// One-page wizard, step 1: factory restore, single-sheet loading distance 40 mm
// (566 steps, 02 36). Never refused.
ByteStrings OnePageStep1();
// One-page wizard, step 3, from the first line as printed (A) and as wanted (X):
// single-sheet loading D = X + 40 - A. A or X of 1 mm or less is refused as
// invalid before anything else; then D below zero as too small, D too large as
// out of range.
BuildResult OnePageStep3(std::string_view A, std::string_view X);

// The steps of the two wizards (WizardStep, in models/model.hpp). qvset's
// positional form of two-page-step4 (L,E,L0,L1) is older than the boxes' order.
const std::vector<WizardStep>& Rx77WizardSteps();

// Why a wizard step sends nothing. The desktop wizards show box, always in
// Chinese, as they always have; qvset says text (English, marked for its
// catalogue) in the user's language. key names it for good.
struct Rx77WizardRefusal {
  const char* key;
  const char* box;
  const char* text;
};
const std::vector<Rx77WizardRefusal>& Rx77WizardRefusals();
// The entry of a refusal a wizard step gave, nullptr for any other refusal.
const Rx77WizardRefusal* FindRx77WizardRefusal(const Refusal& refusal);

}  // namespace qv
