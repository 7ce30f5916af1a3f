// Number reading against independent readings of the same text.
//
// ReadWholeNumber against a digit count and strtoll; ReadRealNumber against
// strtod on a copy of the text in which strtod's own extras (hexadecimal,
// inf, nan) cannot start and the d/D exponent is an e. The first bytes, taken
// as a float, also go straight into the checked step conversions, so that NaN,
// infinities and subnormals are tried even though no field text gives them.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.hpp"
#include "protocol/numbers.hpp"

namespace {

using qv::fuzz::Shown;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

std::int64_t WholeReference(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && Space(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  while (i < t.size() && t[i] == '0') ++i;
  const std::size_t first = i;
  while (i < t.size() && Digit(t[i])) ++i;
  const std::string digits(t.substr(first, i - first));
  // Eleven significant digits are beyond either limit.
  const long long magnitude = digits.empty() ? 0 : digits.size() > 10 ? LLONG_MAX : std::strtoll(digits.c_str(), nullptr, 10);
  if (negative) return magnitude > 2147483648LL ? INT32_MIN : -magnitude;
  return magnitude > INT32_MAX ? INT32_MAX : magnitude;
}

double RealReference(std::string_view t) {
  std::string copy(t);  // strtod stops at the first NUL, as the reader stops at any non-digit
  for (char& c : copy) {
    if (c == 'd' || c == 'D') c = 'e';
    if (std::strchr("xXiInNpP", c) && c != '\0') c = '#';
  }
  return std::strtod(copy.c_str(), nullptr);
}

std::string Story(std::string_view text, double got, double want) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " -> %.17g, reference %.17g", got, want);
  return "text \"" + Shown(text) + "\"" + numbers;
}

// A checked conversion's answer for mm against the definition: refused when mm
// is below zero (or NaN) or its steps reach max + 1; else the steps truncated.
void CheckSteps(const qv::Checked<std::int32_t>& got, float mm, double product, std::int32_t max) {
  const bool accept = mm >= 0.0f && product < static_cast<double>(max) + 1.0;
  char story[128];
  std::snprintf(story, sizeof story, "mm %.9g (%a), steps %.17g, max %d", static_cast<double>(mm),
                static_cast<double>(mm), product, max);
  CHECK(static_cast<bool>(got) == accept, story);
  if (!got) {
    CHECK(got.refusal.message == qv::kRangeMessage, story);
    return;
  }
  CHECK(*got >= 0 && *got <= max, story);
  CHECK(static_cast<double>(*got) == std::floor(product), story);
  // Two bytes, high first, hold exactly the steps.
  CHECK(qv::HighByte(*got) * 256 + qv::LowByte(*got) == *got, story);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::int32_t whole = qv::ReadWholeNumber(text);
  CHECK(whole == WholeReference(text), Story(text, whole, static_cast<double>(WholeReference(text))));

  const double real = qv::ReadRealNumber(text);
  const double want = RealReference(text);
  CHECK(!std::isnan(real), Story(text, real, want));
  // The reader takes a result too small for a double as 0; strtod may give a subnormal.
  CHECK(real == want || (real == 0.0 && std::fabs(want) < DBL_MIN), Story(text, real, want));
  CHECK(qv::ReadMillimetres(text) == static_cast<float>(real), Story(text, qv::ReadMillimetres(text), real));

  for (float mm : {qv::ReadMillimetres(text), [&] {
         float raw = 0;
         std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
         return raw;
       }()}) {
    // Steps of 1/360 inch and of 1/8 mm, in double.
    const double inch360 = static_cast<double>(mm) * 360.0 / 25.4, eighths = static_cast<double>(mm) * 8.0;
    CheckSteps(qv::CheckedDistanceSteps(mm, qv::kMaxSteps), mm, inch360, qv::kMaxSteps);
    CheckSteps(qv::CheckedDistanceSteps(mm, qv::kMaxDirectedSteps), mm, inch360, qv::kMaxDirectedSteps);
    CheckSteps(qv::CheckedCutSteps(mm), mm, eighths, qv::kMaxDirectedSteps);
  }
  return 0;
}
