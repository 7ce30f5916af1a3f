// Number reading, range checks and value encodings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "protocol/frames.hpp"
#include "protocol/numbers.hpp"

namespace qv {
namespace {

// Each frame builder starts with the same three bytes and a flag byte, then appends its own
// arguments in order. ShortFrame's optional third argument sets that flag byte to 01 instead of
// 00. Block joins frames end to end, and ToHex prints upper-case bytes separated by single spaces.
TEST(Frames, LayoutsAndPrefixes) {
  EXPECT_EQ(ToHex(ShortFrame(0x05, 0x01)), "1B 7C 77 00 05 01");
  EXPECT_EQ(ToHex(ShortFrame(0x07, 0x01, 0x01)), "1B 7C 77 01 07 01");
  EXPECT_EQ(ToHex(GroupedFrame(0xA0, 0x13, 0x00)), "1B 7C 77 00 A0 13 00");
  EXPECT_EQ(ToHex(WideGroupedFrame(0xAA, 0x63, 0x00, 0x00)), "1B 7C 77 00 AA 63 00 00");
  EXPECT_EQ(ToHex(GroupOnlyFrame(0xAA)), "1B 7C 77 00 AA");
  EXPECT_EQ(ToHex(CommandPrefix(0x08)), "1B 7C 77 00 08");
  EXPECT_EQ(ToHex(CommandPrefix(0xA1, 0x02)), "1B 7C 77 00 A1 02");
  EXPECT_EQ(ToHex(Block({GroupedFrame(0xAA, 0x73, 0x02), WideGroupedFrame(0xAA, 0x63, 0, 0)})),
            "1B 7C 77 00 AA 73 02 1B 7C 77 00 AA 63 00 00");
}

// Reading stops at the first character that cannot continue a number, so "1.2.3" gives 1.2 and a
// dangling exponent such as "3e" or "4d-" keeps the value read so far. d or D marks an exponent
// just as e or E does. Hex, inf, nan and range hints like "0~10" give 0, overflow gives a signed
// infinity, and underflow gives 0.
TEST(ReadRealNumber, ReadingRules) {
  struct Case { const char* text; double expected; };
  const Case cases[] = {
      {"", 0}, {"abc", 0}, {".", 0}, {"-", 0}, {"0x5", 0}, {"inf", 0}, {"nan", 0},
      {"12.75", 12.75}, {"  \t12", 12}, {"+3", 3}, {"-1.5", -1.5}, {".25", 0.25}, {"7.", 7},
      {"1.2.3", 1.2}, {"5e3", 5000}, {"5E-1", 0.5}, {"2d2", 200}, {"2D+1", 20},
      {"3e", 3}, {"3e+", 3}, {"3ex", 3}, {"4d-", 4}, {"0~10", 0}, {"40.00", 40}, {"10mm", 10},
      {"1e999", INFINITY}, {"-1e999", -INFINITY}, {"1e-999", 0}, {"1e300", 1e300},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadRealNumber(c.text), c.expected) << "text: \"" << c.text << '"';
}

// Beyond a double's range, the digits count as much as the exponent: a huge
// number with a negative exponent is no 0 that a distance field would accept.
TEST(ReadRealNumber, OutOfRangeByItsFirstDigit) {
  // A 1 followed by 400 zeros is about 10^400, far past a double's largest value of about 1.8e308.
  // Even after e-1 or e-50 it still reads as infinity, not 0.
  const std::string zeros(400, '0');
  struct Case { std::string text; double expected; };
  const Case cases[] = {
      {"1" + zeros + "e-1", INFINITY}, {"-1" + zeros + "e-50", -INFINITY},
      {"0." + zeros + "1", 0},         {"0." + zeros + "1e5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadRealNumber(c.text), c.expected) << "text: \"" << c.text << '"';
  // The infinite millimetre value must be refused rather than passed through as 0 steps.
  EXPECT_FALSE(CheckedDistanceSteps(ReadMillimetres("1" + zeros + "e-1"), kMaxSteps));
}

// Parsing stops at the first non-digit, so "2.9" gives 2 and "1e3" gives 1. Values beyond 32 bits
// clamp to INT32_MAX or INT32_MIN.
TEST(ReadWholeNumber, ReadingRules) {
  struct Case { const char* text; std::int32_t expected; };
  const Case cases[] = {
      {"", 0}, {"x1", 0}, {"0~10", 0}, {"0~5", 0}, {" 42", 42}, {"-1", -1}, {"+7", 7}, {"2.9", 2},
      {"0x5", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}, {"1e3", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadWholeNumber(c.text), c.expected) << "text: \"" << c.text << '"';
}

// The cases show the text read as a real number, with its fraction dropped toward zero before the
// range check. So 2.9 gives 2, "-.5" gives 0 and passes, and 1e300 is refused rather than read as
// 1. A refusal carries its kind's message in an OK/Cancel box.
TEST(ReadSmallNumber, KindsAndRefusals) {
  struct Case { const char* text; SmallKind kind; int expected; const char* message; };
  const Case cases[] = {
      {"0~10", SmallKind::Upto10, 0, nullptr},
      {"10", SmallKind::Upto10, 10, nullptr},
      {"11", SmallKind::Upto10, -1, "数字在０~１０之间"},
      {"-1", SmallKind::Upto10, -1, "数字在０~１０之间"},
      {"2.9", SmallKind::Upto10, 2, nullptr},
      {"0~5", SmallKind::Upto5, 0, nullptr},
      {"5", SmallKind::Upto5, 5, nullptr},
      {"6", SmallKind::Upto5, -1, "时间(S)在０~５之间"},
      {"0~255", SmallKind::Upto255, 0, nullptr},
      {"2.9", SmallKind::Upto255, 2, nullptr},
      {"255", SmallKind::Upto255, 255, nullptr},
      {"256", SmallKind::Upto255, -1, "数字在０~２５５之间"},
      {"-.5", SmallKind::Upto255, 0, nullptr},
      {"-1", SmallKind::Upto255, -1, "数字在０~２５５之间"},
      {"1e300", SmallKind::Upto255, -1, "数字在０~２５５之间"},
      {"99999999999", SmallKind::Upto10, -1, "数字在０~１０之间"},
  };
  for (const auto& c : cases) {
    auto r = ReadSmallNumber(c.text, c.kind);
    if (c.message) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.refusal.message, c.message);
      EXPECT_EQ(r.refusal.title, "提醒");
      EXPECT_TRUE(r.refusal.okCancel);
    } else {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, c.expected) << c.text;
    }
  }
}

// Field text -> millimetres -> steps -> bytes, the whole field read.
TEST(DistanceValue, WorkedValues) {
  // 10 mm gives 141 steps and 40 mm gives 566, so there are about 14.17 steps per millimetre with
  // the fraction dropped (40 × 14.17 ≈ 566.9, kept as 566). hi and lo are the two bytes of the
  // count, e.g. 566 = 0x0236.
  struct Case { const char* text; int steps; std::uint8_t hi, lo; };
  const Case cases[] = {
      {"10.00", 141, 0x00, 0x8D}, {"40.00", 566, 0x02, 0x36}, {"50.00", 708, 0x02, 0xC4},
      {"00.00", 0, 0x00, 0x00},   {"0.1", 1, 0x00, 0x01},     {"1.5", 21, 0x00, 0x15},
      {"12.75", 180, 0x00, 0xB4}, {"1234", 17489, 0x44, 0x51}, {"999", 14159, 0x37, 0x4F},
      {"", 0, 0x00, 0x00},        {"-0", 0, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    // Empty text and "-0" both read as 0 mm and are accepted as 0 steps.
    auto steps = CheckedDistanceSteps(ReadMillimetres(c.text), kMaxSteps);
    ASSERT_TRUE(steps) << c.text;
    EXPECT_EQ(*steps, c.steps) << c.text;
    EXPECT_EQ(HighByte(*steps), c.hi) << c.text;
    EXPECT_EQ(LowByte(*steps), c.lo) << c.text;
  }
  // A computed 25.4 mm is 359 steps: its single-precision value is a hair below 25.4.
  EXPECT_EQ(DistanceSteps(25.4f), 359);
}

// Refusals show the caller's title in a plain OK box. A count above the limit is refused whole,
// never cut to its low 16 bits: 5000 mm is 70866 = 0x114D2 steps. kMaxSteps accepts 65534.2 and
// refuses 65537.0, and kMaxDirectedSteps stops at 32767.
TEST(DistanceValue, RefusedNeverWrapped) {
  struct Case { const char* text; std::int32_t max; bool accepted; };
  const Case cases[] = {
      {"5e3", kMaxSteps, false},            // 70866 steps would have wrapped to 14 D2
      {"-0.01", kMaxSteps, false}, {"-5", kMaxSteps, false},
      {"9e9", kMaxSteps, false}, {"1e300", kMaxSteps, false}, {"1e999", kMaxSteps, false},
      {"4623.8", kMaxSteps, true},          // 65534.2 steps
      {"4624", kMaxSteps, false},           // 65537.0 steps
      {"2311.9", kMaxDirectedSteps, true},  // 32767.1 steps, truncated to 32767
      {"2312", kMaxDirectedSteps, false},   // 32768.5 steps
      {"2312", kMaxSteps, true},
  };
  for (const auto& c : cases) {
    auto steps = CheckedDistanceSteps(ReadMillimetres(c.text), c.max, "输入提醒");
    EXPECT_EQ(static_cast<bool>(steps), c.accepted) << c.text;
    if (!steps) {
      EXPECT_EQ(steps.refusal.message, "距离超出范围,请重新输入");
      EXPECT_EQ(steps.refusal.title, "输入提醒");
      EXPECT_FALSE(steps.refusal.okCancel);
    }
  }
}

// Cut steps are 8 per millimetre with the fraction dropped, so 1.5 mm gives 12 and 0.1 mm gives 0.
// 4095.875 mm is exactly 32767 steps and is accepted, while 4096 mm (32768) is refused, as are
// negative and huge values.
TEST(CutValue, StepsAndLimits) {
  struct Case { const char* text; int steps; };  // -1: refused
  const Case cases[] = {
      {"10", 80}, {"1.5", 12}, {"0.1", 0}, {"0.2", 1}, {"999", 7992}, {"25", 200}, {"12.5", 100},
      {"4095.875", 32767}, {"4096", -1}, {"-1", -1}, {"1e300", -1},
  };
  for (const auto& c : cases) {
    auto steps = CheckedCutSteps(ReadMillimetres(c.text));
    if (c.steps < 0) {
      EXPECT_FALSE(steps) << c.text;
    } else {
      ASSERT_TRUE(steps) << c.text;
      EXPECT_EQ(*steps, c.steps) << c.text;
    }
  }
}

// WithDirection ORs 0x80 into a high byte when backward is true and leaves it unchanged otherwise.
TEST(Bytes, HighLowAndDirection) {
  EXPECT_EQ(HighByte(0x02C4), 0x02);
  EXPECT_EQ(LowByte(0x02C4), 0xC4);
  EXPECT_EQ(HighByte(65535), 0xFF);
  EXPECT_EQ(LowByte(65535), 0xFF);
  EXPECT_EQ(WithDirection(0x00, true), 0x80);
  EXPECT_EQ(WithDirection(0x00, false), 0x00);
  EXPECT_EQ(WithDirection(0x03, true), 0x83);
  EXPECT_EQ(WithDirection(HighByte(21), true), 0x80);  // 1.5 mm backward: 80 15
}

}  // namespace
}  // namespace qv
