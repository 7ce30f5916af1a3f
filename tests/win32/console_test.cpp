// What qvset writes on a console: its UTF-8 in UTF-16, bad bytes shown, a split sequence kept.
// The console itself: tests/e2e/console_wine.sh.
#include <gtest/gtest.h>

#include <string>

#include "cli/output.hpp"

namespace qv::test {
namespace {

using cli::AppendUtf16;

TEST(ConsoleText, Utf8ToUtf16EveryKindOfSequenceAndBadByte) {
  struct Case {
    std::string bytes;
    bool last;
    std::u16string text;
    std::size_t taken;
  };
  const Case cases[] = {
      {"rx42 ok\r\n", false, u"rx42 ok\r\n", 9},
      {"\xE4\xB8\xB2\xE5\x8F\xA3", false, u"串口", 6},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xA8", false, u"é€\U0001F5A8", 9},  // two, three and four bytes
      {"\xF4\x8F\xBF\xBF", false, u"\U0010FFFF", 4},
      // A sequence cut short by the end waits for its rest, unless nothing more comes.
      {"ab\xE4\xB8", false, u"ab", 2},
      {"\xF0\x9F\x96", false, u"", 0},
      {"ab\xE4\xB8", true, u"ab\uFFFD", 4},
      // Bad bytes: each longest start of a sequence, and each lone byte, one U+FFFD.
      {"a\xFF" "b", false, u"a\uFFFD" "b", 3},
      {"\x80\xBF", false, u"\uFFFD\uFFFD", 2},
      {"\xE4\xB8" "a", false, u"\uFFFD" "a", 3},
      {"\xE4\xB8\xE4\xB8\xB2", false, u"\uFFFD串", 5},
      {"\xC0\xAF", false, u"\uFFFD\uFFFD", 2},                           // overlong
      {"\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD", 3},                 // overlong
      {"\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD", 3},                 // a surrogate
      {"\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD", 4},       // above U+10FFFF
      {"\xF5\x80", false, u"\uFFFD\uFFFD", 2},
      {"\xE4\xB8\xFF", false, u"\uFFFD\uFFFD", 3},
      {"\xFF\xE4\xB8", false, u"\uFFFD", 1},
  };
  for (const Case& c : cases) {
    std::u16string text;
    const std::size_t taken = AppendUtf16(c.bytes, text, c.last);
    EXPECT_EQ(text, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(taken, c.taken) << testing::PrintToString(c.bytes);
  }
}

TEST(ConsoleText, SequenceSplitBetweenWritesIsWhole) {
  const std::string line = "\xE4\xB8\xB2\xE5\x8F\xA3\n";
  for (std::size_t cut = 0; cut <= line.size(); ++cut) {
    std::string held = line.substr(0, cut);
    std::u16string text;
    held.erase(0, AppendUtf16(held, text, false));
    held += line.substr(cut);
    held.erase(0, AppendUtf16(held, text, false));
    EXPECT_EQ(text, u"串口\n") << cut;
    EXPECT_EQ(held, "") << cut;
  }
}

}  // namespace
}  // namespace qv::test
