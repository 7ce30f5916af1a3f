// RX77 alignment wizards: corrections computed from measured distances, sent
// through the detailed settings table's own rows.
#include "models/rx77_wizards.hpp"

#include <cstdlib>

#include "i18n/i18n.hpp"
#include "models/rows.hpp"
#include "resource.h"

namespace qv {

namespace {

// Step 1 of the two-page wizard leaves the continuous-paper loading distance one
// step above the 50 mm (708 steps) that step 4 corrects from; the printers in the
// field have always been aligned this way, so it stays.
constexpr std::int32_t kTwoPageStartLoading = 709;
// D = E + 50 - L0, P = L1 - L0 - L, F = 46.5 - E + L0. For example, E = 10, L0 = 12, L1 = 113 and
// L = 100 give D = 48, P = 1 (backward) and F = 48.5 mm.
constexpr double kTwoPageLoadingBase = 50.0;
constexpr double kTwoPageFeedBase = 46.5;

// At 1/360 inch per step, 40 mm is 566.9 steps.
constexpr std::int32_t kOnePageStartLoading = 566;  // 40 mm
constexpr double kOnePageLoadingBase = 40.0;
// A measurement must be strictly above this, so 1.0 itself is refused. The negated comparison also
// refuses any value for which the comparison is false, such as NaN.
constexpr float kOnePageMinimum = 1.0f;

// A refusal carries these texts, and FindRx77WizardRefusal matches it against the refusal list by
// them. Changing one changes both.
constexpr const char* kTooSmall = "距离过小,建议使用高级设置";
constexpr const char* kInvalid = "参数无效,请再测量一次";

// A linear search by button id. The wizards send through the table's own rows, so their frames are
// those of the panel's buttons. An id the table lacks aborts.
const Row& TableRow(int id) {
  for (const Row& row : Rx77Rows()) {
    if (row.id == id) return row;
  }
  std::abort();  // the wizards only name buttons the table has
}

// A row's writes with a two-byte value the wizard computed.
void AppendWithValue(ByteStrings& out, const Row& row, std::uint8_t high, std::uint8_t low) {
  // Each step becomes exactly one byte string, in the row's order. A row with High and Low steps
  // gets the wizard's two bytes in their places.
  for (const Step& step : row.steps) {
    switch (step.kind) {
      case Step::Bytes: out.push_back(step.bytes); break;
      case Step::High: out.push_back({high}); break;
      case Step::Low: out.push_back({low}); break;
      case Step::Value: break;  // no distance row has one
    }
  }
}

void AppendWithValue(ByteStrings& out, const Row& row, std::int32_t steps) {
  AppendWithValue(out, row, HighByte(steps), LowByte(steps));
}

// Copies each step's bytes without looking at its kind. Callers therefore pass only sequences
// whose steps are all fixed writes.
ByteStrings Constant(const std::vector<Step>& steps) {
  ByteStrings out;
  for (const Step& step : steps) out.push_back(step.bytes);
  return out;
}

// Every wizard refusal carries kWizardTitle, which FindRx77WizardRefusal checks before matching
// the text.
Refusal WizardRefusal(const char* message) { return Refusal{message, kWizardTitle, false}; }

}  // namespace

ByteStrings TwoPageStep1() { return Constant(Rx77DefaultsWithContinuousLoading(kTwoPageStartLoading)); }

BuildResult TwoPageStep4(std::string_view L, std::string_view E, std::string_view L0, std::string_view L1) {
  const float l = ReadMillimetres(L);
  const float e = ReadMillimetres(E);
  const float l0 = ReadMillimetres(L0);
  const float l1 = ReadMillimetres(L1);

  // Each value is computed in double against the double bases, then narrowed to float once.
  const float d = static_cast<float>((e + kTwoPageLoadingBase) - l0);
  const float p = static_cast<float>((static_cast<double>(l1) - l0) - l);
  const float f = static_cast<float>((kTwoPageFeedBase - e) + l0);

  // Only D and F are checked for sign. P may take either sign, because its sign picks the
  // direction.
  if (d < 0.0f || f < 0.0f) return WizardRefusal(kTooSmall);

  // Page 2's first line lower than page 1's (or level with it) is corrected backward.
  const bool backward = !(p < 0.0f);
  const auto nd = CheckedDistanceSteps(d, kMaxSteps, kWizardTitle);
  // P is converted as a magnitude, against the directed limit, since the high byte also carries
  // the direction.
  const auto np = CheckedDistanceSteps(backward ? p : -p, kMaxDirectedSteps, kWizardTitle);
  const auto nf = CheckedDistanceSteps(f, kMaxSteps, kWizardTitle);
  // All three conversions run first. The first failure in D, P, F order is the one returned.
  if (!nd) return nd.refusal;
  if (!np) return np.refusal;
  if (!nf) return nf.refusal;

  ByteStrings out;
  // F goes out through the page-change-feed row, which also turns page-change feed on and writes F
  // as both the before and the after feed.
  AppendWithValue(out, TableRow(IDC_RX77_CONT_LOADING), *nd);
  AppendWithValue(out, TableRow(IDC_RX77_PAGE_ERROR), WithDirection(HighByte(*np), backward), LowByte(*np));
  AppendWithValue(out, TableRow(IDC_RX77_PAGE_FEED), *nf);
  return out;
}

ByteStrings OnePageStep1() {
  // The restore is a fixed write, so Constant can copy it. The loading row has High/Low steps and
  // must go through AppendWithValue.
  ByteStrings out = Constant({Rx77FactoryRestore()});
  AppendWithValue(out, TableRow(IDC_RX77_SHEET_LOADING), kOnePageStartLoading);
  return out;
}

BuildResult OnePageStep3(std::string_view A, std::string_view X) {
  const float a = ReadMillimetres(A);
  const float x = ReadMillimetres(X);
  if (!(x > kOnePageMinimum) || !(a > kOnePageMinimum)) return WizardRefusal(kInvalid);

  // For example, A = 45 and X = 40 give D = 40 + 40 - 45 = 35 mm.
  const float d = static_cast<float>((x + kOnePageLoadingBase) - a);
  if (d < 0.0f) return WizardRefusal(kTooSmall);
  const auto nd = CheckedDistanceSteps(d, kMaxSteps, kWizardTitle);
  if (!nd) return nd.refusal;

  ByteStrings out;
  AppendWithValue(out, TableRow(IDC_RX77_SHEET_LOADING), *nd);
  return out;
}

const std::vector<WizardStep>& Rx77WizardSteps() {
  // Each closure receives the typed texts in the order its fields are listed. Two-page step 4
  // lists E, L0, L1, L, but TwoPageStep4 takes L first, hence v[3] first.
  static const std::vector<WizardStep> steps = {
      {IDD_RX77_TWO_PAGE, IDC_TWO_PAGE_STEP1, "two-page-step1", "第1步: 装纸、联机后点击此按钮", {},
       [](const std::vector<std::string>&) -> BuildResult { return TwoPageStep1(); }, {}},
      {IDD_RX77_TWO_PAGE, IDC_TWO_PAGE_STEP4, "two-page-step4", "第4步:点此按钮,调整为期望格式",
       {{"E", IDC_TWO_PAGE_E, "期望第1页第1行距离"},
        {"L0", IDC_TWO_PAGE_L0, "第1页第1行实际距离"},
        {"L1", IDC_TWO_PAGE_L1, "第2页第1行实际距离"},
        {"L", IDC_TWO_PAGE_L, "发票的实际长度"}},
       [](const std::vector<std::string>& v) { return TwoPageStep4(v[3], v[0], v[1], v[2]); },
       {3, 0, 1, 2}},
      {IDD_RX77_ONE_PAGE, IDC_ONE_PAGE_STEP1, "one-page-step1", "第1步: 装纸、联机后点击此按钮", {},
       [](const std::vector<std::string>&) -> BuildResult { return OnePageStep1(); }, {}},
      {IDD_RX77_ONE_PAGE, IDC_ONE_PAGE_STEP3, "one-page-step3", "第3步:点此按钮,调整为期望格式",
       {{"A", IDC_ONE_PAGE_A, "首行实际打印距离"}, {"X", IDC_ONE_PAGE_X, "首行期望打印距离"}},
       [](const std::vector<std::string>& v) { return OnePageStep3(v[0], v[1]); }, {}},
  };
  return steps;
}

const std::vector<Rx77WizardRefusal>& Rx77WizardRefusals() {
  // The out-of-range entry is matched by kRangeMessage. It is found only when a conversion's
  // refusal carries that text together with kWizardTitle.
  static const std::vector<Rx77WizardRefusal> refusals = {
      {"too-small", kTooSmall,
       N_("a distance computed from these comes out below zero; check the measurements, or use the "
          "detailed settings instead")},
      {"invalid", kInvalid, N_("A and X must each be more than 1 mm; measure again")},
      {"out-of-range", kRangeMessage, N_("a distance computed from these is out of range; check the values")},
  };
  return refusals;
}

const Rx77WizardRefusal* FindRx77WizardRefusal(const Refusal& refusal) {
  // The title is checked first, so a refusal from elsewhere with the same text is not taken for a
  // wizard's.
  if (refusal.title != kWizardTitle) return nullptr;
  for (const Rx77WizardRefusal& r : Rx77WizardRefusals()) {
    if (refusal.message == r.box) return &r;
  }
  return nullptr;
}

}  // namespace qv
