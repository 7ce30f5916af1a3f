// Reading numbers from field texts and turning them into value bytes.
//
// Every number a user types goes through these functions; nothing else in the
// program parses user text. A field is read in full. Millimetres are held in
// single precision once read, computed in double precision and truncated
// toward zero. A value that does not fit its bytes is refused, never wrapped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// What a button shows instead of sending: a message box text and its title.
struct Refusal {
  std::string message;
  std::string title;
  bool okCancel = false;  // MB_OKCANCEL (the small-number messages) or MB_OK
};

// A value, or the refusal that stands in its place.
template <class T>
struct Checked {
  std::optional<T> value;
  Refusal refusal;

  static Checked Ok(T v) { return Checked{v, {}}; }
  static Checked Refused(Refusal r) { return Checked{std::nullopt, std::move(r)}; }
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

// Leading white space, an optional sign, decimal digits up to the first other
// character. No digits gives 0. Saturates at the 32-bit limits.
std::int32_t ReadWholeNumber(std::string_view text);

// Leading white space, an optional sign, digits with at most one '.', then an
// optional exponent (e, E, d or D, an optional sign, at least one digit).
// No digits gives 0; "0x5" gives 0; an exponent too large gives infinity.
double ReadRealNumber(std::string_view text);

// A millimetre field's number as the panels hold it: single precision.
float ReadMillimetres(std::string_view text);

// The small-number kinds and their range checks.
enum class SmallKind { Upto10, Upto5, Upto255 };
std::uint8_t SmallKindLimit(SmallKind kind);
const char* SmallKindMessage(SmallKind kind);
// 0~10 and 0~5 read whole numbers; 0~255 reads a real number truncated toward
// zero. A result outside 0..limit is refused with the kind's message.
Checked<std::uint8_t> ReadSmallNumber(std::string_view text, SmallKind kind);

// Steps of 1/360 inch and of 1/8 mm, truncated toward zero. The raw
// conversions: callers that take user input use the checked forms below.
std::int32_t DistanceSteps(float mm);
std::int32_t CutSteps(float mm);

inline constexpr std::int32_t kMaxSteps = 65535;          // a plain two-byte value
inline constexpr std::int32_t kMaxDirectedSteps = 32767;  // bit 80 of the high byte is the direction

inline constexpr const char* kRangeMessage = "距离超出范围,请重新输入";
inline constexpr const char* kPanelTitle = "提醒";
inline constexpr const char* kWizardTitle = "输入提醒";

// The steps of a distance (or cut position) in millimetres, or the refusal
// "距离超出范围,请重新输入" with the given title when the millimetres are below
// zero or the steps exceed maxSteps. Compared in double before truncating.
Checked<std::int32_t> CheckedDistanceSteps(float mm, std::int32_t maxSteps,
                                           const char* title = kPanelTitle);
Checked<std::int32_t> CheckedCutSteps(float mm, const char* title = kPanelTitle);

// The two value bytes of n, high first (the low 16 bits for 0 <= n).
std::uint8_t HighByte(std::int32_t n);
std::uint8_t LowByte(std::int32_t n);
// The high byte with bit 80 set when backward.
std::uint8_t WithDirection(std::uint8_t high, bool backward);

}  // namespace qv
