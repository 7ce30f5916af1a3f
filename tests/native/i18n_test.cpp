// Language choice from the environment and the formatter of translated texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/i18n.hpp"

namespace qv {
namespace {

// One row of the language table: each locale variable holds either a string to set or nullptr to
// remove it, and expected is what LanguageFromEnvironment must return.
struct EnvCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  Language expected;
};

// Overwrite is 1 so that each row replaces whatever value the previous row left.
void SetOrUnset(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(Language, FirstSetLocaleVariableDecides) {
  // The rows show the precedence LC_ALL, then LC_MESSAGES, then LANG: "C" in LC_ALL outranks a
  // Chinese LC_MESSAGES, while empty strings fall through to LANG.
  const EnvCase cases[] = {
      {nullptr, nullptr, nullptr, Language::English},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
      {nullptr, nullptr, "zh_TW.UTF-8", Language::Chinese},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::Chinese},
      {"C", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::English},
      {"", "", "zh_CN", Language::Chinese},  // empty counts as not set
      {"en_GB.UTF-8", nullptr, "zh_CN.UTF-8", Language::English},
      {nullptr, nullptr, "C.UTF-8", Language::English},
  };
  // All rows share the process environment, so each row sets or clears all three variables itself.
  for (const EnvCase& c : cases) {
    SetOrUnset("LC_ALL", c.lcAll);
    SetOrUnset("LC_MESSAGES", c.lcMessages);
    SetOrUnset("LANG", c.lang);
    // An unset variable prints as "-" so that a failing row can be told apart.
    EXPECT_EQ(LanguageFromEnvironment(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << ' ' << (c.lcMessages ? c.lcMessages : "-") << ' ' << (c.lang ? c.lang : "-");
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
}

TEST(Fmt, ReplacesOnlyWhatItKnows) {
  struct Case {
    const char* format;
    std::initializer_list<std::string> args;
    const char* expected;
  };
  // Only %s, %N$s and %% are replaced: "%9$s" with one argument yields empty text, and other
  // conversions stay as written.
  const Case cases[] = {
      {"cannot open '%s': %s", {"/dev/lp0", "busy"}, "cannot open '/dev/lp0': busy"},
      {"%2$s：无法打开 %1$s", {"/dev/lp0", "忙"}, "忙：无法打开 /dev/lp0"},
      {"100%% sure", {}, "100% sure"},
      {"%s and %s", {"one"}, "one and "},    // a missing argument reads as empty
      {"%d %x %n %5s", {"a"}, "%d %x %n %5s"},  // nothing else is read
      {"ends with %", {}, "ends with %"},
      {"%9$s", {"a"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.args), c.expected) << c.format;
}

// The language is global state, so the test ends on English for the tests that follow.
TEST(Catalogue, EnglishUntilChineseIsChosen) {
  SetLanguage(Language::English);
  EXPECT_STREQ(_("Usage"), "Usage");
  SetLanguage(Language::Chinese);
  EXPECT_STREQ(_("Usage"), "用法");
  EXPECT_STREQ(_("a text nobody translated"), "a text nobody translated");
  SetLanguage(Language::English);
}

}  // namespace
}  // namespace qv
