// Number reading and value encodings.
#include "protocol/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// These are the six ASCII white-space characters, fixed so that no locale can change them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(std::string_view t, std::size_t i) {
  while (i < t.size() && IsSpace(t[i])) ++i;
  return i;
}

// The power of ten of the first significant digit of "digits[.digits][e[-]digits]"
// with at least one digit that is not 0.
long long LeadingPower(const std::string& number) {
  const std::size_t e = number.find('e');
  const std::string_view mantissa = std::string_view(number).substr(0, e);
  long long exponent = 0;
  if (e != std::string::npos) {
    // ReadRealNumber appends 'e' only with at least one digit after it, so e + 1 is within the
    // string.
    const bool negative = number[e + 1] == '-';
    for (std::size_t j = e + 1 + (negative ? 1 : 0); j < number.size(); ++j) {
      // The exponent is capped at 10^12 so that a long run of exponent digits cannot overflow the
      // count.
      exponent = std::min(exponent * 10 + (number[j] - '0'), 1000000000000LL);
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return -1;  // zero; from_chars does not call it out of range
  // Worked: "123.4" has point 3, first 0 and lead 2 (1.234e2); "0.005" has point 1, first 4 and
  // lead -3 (5e-3).
  const long long lead = first < point ? static_cast<long long>(point - first) - 1
                                       : -static_cast<long long>(first - point);
  return lead + exponent;
}

}  // namespace

std::int32_t ReadWholeNumber(std::string_view text) {
  std::size_t i = SkipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t n = 0;
  // Capping at 2^31 rather than 2^31 - 1 lets "-2147483648" reach the minimum; a positive value at
  // the cap is cut back to the maximum below.
  const std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  // Reading stops at the first non-digit: "  -12x" gives -12, and no digits give 0.
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > cap) n = cap;
  }
  if (negative) return static_cast<std::int32_t>(-n);
  return static_cast<std::int32_t>(n > cap - 1 ? cap - 1 : n);
}

double ReadRealNumber(std::string_view text) {
  std::size_t i = SkipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Copy the accepted characters into a plain "digits[.digits][e[-]digits]" form.
  std::string number;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      digits = true;
      number += c;
    } else if (c == '.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  // A lone point or sign with no digits reads as 0.
  if (!digits) return 0.0;
  // d and D are taken as exponent letters as well as e and E; the exponent's sign is kept only
  // when it is a minus.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      if (text[j] == '-') exponent += '-';
      ++j;
    }
    std::size_t first = j;
    while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
    if (j > first) number += exponent;  // a letter without digits ends the number before it
  }

  double value = 0.0;
  const char* begin = number.data();
  const char* end = begin + number.size();
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the power of ten of the first
    // significant digit tells which ("1000…0e-1" is large, "0.000…1e5" tiny).
    value = LeadingPower(number) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  (void)ptr;
  // The sign is applied last, so "-0" gives negative zero.
  return negative ? -value : value;
}

float ReadMillimetres(std::string_view text) { return static_cast<float>(ReadRealNumber(text)); }

std::uint8_t SmallKindLimit(SmallKind kind) {
  switch (kind) {
    case SmallKind::Upto10: return 10;
    case SmallKind::Upto5: return 5;
    case SmallKind::Upto255: return 255;
  }
  // This is reached only by a value outside the three kinds.
  return 0;
}

const char* SmallKindMessage(SmallKind kind) {
  switch (kind) {
    case SmallKind::Upto10: return "数字在０~１０之间";
    case SmallKind::Upto5: return "时间(S)在０~５之间";
    case SmallKind::Upto255: return "数字在０~２５５之间";
  }
  return "";
}

Checked<std::uint8_t> ReadSmallNumber(std::string_view text, SmallKind kind) {
  const double limit = SmallKindLimit(kind);
  double n;
  if (kind == SmallKind::Upto255) {
    // Upto255 reads a real number, rounds it through float and truncates it, so "12.9" gives 12;
    // the other kinds stop at the point, so "3.5" gives 3.
    n = std::trunc(static_cast<double>(static_cast<float>(ReadRealNumber(text))));
  } else {
    n = ReadWholeNumber(text);
  }
  // Negative numbers fail, as they would compared unsigned; NaN cannot come from a field.
  if (!(n >= 0.0 && n <= limit)) {
    // Both bounds are inclusive; this refusal asks with OK and Cancel, while the step refusals
    // below show OK alone.
    return Checked<std::uint8_t>::Refused({SmallKindMessage(kind), kPanelTitle, true});
  }
  return Checked<std::uint8_t>::Ok(static_cast<std::uint8_t>(n));
}

namespace {

// Converts millimetres to inches times 360: 0.5 mm gives 7.0866, which is later truncated to 7
// steps.
double DistanceProduct(float mm) { return static_cast<double>(mm) * 360.0 / 25.4; }
// The rate is eight per millimetre, so 2.5 mm gives 20.
double CutProduct(float mm) { return static_cast<double>(mm) * 8.0; }

// Truncation toward zero that never leaves the 32-bit range.
std::int32_t TruncateSteps(double n) {
  // Only NaN differs from itself.
  if (!(n == n)) return 0;
  if (n >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (n <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

Checked<std::int32_t> CheckSteps(float mm, double product, std::int32_t maxSteps, const char* title) {
  // Written as "!(a >= b)" so that NaN is refused too.
  if (!(mm >= 0.0f)) return Checked<std::int32_t>::Refused({kRangeMessage, title, false});
  // The product must be below maxSteps + 1, so the truncated count is at most maxSteps: with 100,
  // a product of 100.9 passes as 100 and 101.0 is refused; infinity is refused too.
  if (!(product < static_cast<double>(maxSteps) + 1.0)) {
    return Checked<std::int32_t>::Refused({kRangeMessage, title, false});
  }
  return Checked<std::int32_t>::Ok(TruncateSteps(product));
}

}  // namespace

std::int32_t DistanceSteps(float mm) { return TruncateSteps(DistanceProduct(mm)); }
std::int32_t CutSteps(float mm) { return TruncateSteps(CutProduct(mm)); }

Checked<std::int32_t> CheckedDistanceSteps(float mm, std::int32_t maxSteps, const char* title) {
  return CheckSteps(mm, DistanceProduct(mm), maxSteps, title);
}

Checked<std::int32_t> CheckedCutSteps(float mm, const char* title) {
  return CheckSteps(mm, CutProduct(mm), kMaxDirectedSteps, title);
}

// For the non-negative counts that CheckSteps lets through, 300 gives high byte 0x01 and low byte
// 0x2C.
std::uint8_t HighByte(std::int32_t n) { return static_cast<std::uint8_t>((n / 256) & 0xFF); }
std::uint8_t LowByte(std::int32_t n) { return static_cast<std::uint8_t>((n % 256) & 0xFF); }

std::uint8_t WithDirection(std::uint8_t high, bool backward) {
  // The direction takes bit 7 of the high byte, so only counts below 32768 keep it apart from the
  // number.
  return backward ? static_cast<std::uint8_t>(high | 0x80) : high;
}

}  // namespace qv
