// qvset's own words in the user's language. The source holds them in English;
// po/zh_CN.po holds their Chinese, compiled in, so the static Windows build
// needs no library and no files beside it.
#pragma once

#include <initializer_list>
#include <string>

namespace qv {

enum class Language { English, Chinese };

// Chinese when a locale variable (LC_ALL, else LC_MESSAGES, else LANG: the
// first that is set and not empty) starts with "zh"; English otherwise.
Language LanguageFromEnvironment();

// The language every later _() answers in; English until set.
void SetLanguage(Language language);
Language CurrentLanguage();

// The text in the current language: its translation when the language is
// Chinese and the catalogue has one, the English text itself otherwise.
const char* _(const char* english);

// Marks a text for the catalogue where a table holds it; _() translates it later.
#define N_(text) text

// The format with %s (the next argument), %N$s (argument N, counted from 1)
// and %% replaced. Nothing else is read from the format, so a translation
// cannot make it read what is not there: a missing argument reads as empty.
std::string Fmt(const char* format, std::initializer_list<std::string> args);

}  // namespace qv
