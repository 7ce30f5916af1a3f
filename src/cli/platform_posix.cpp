// qvset on Linux: the language, and what the console needs (nothing).
#include <clocale>

#include "cli/platform.hpp"

namespace qv::cli {

void PrepareConsole() {}

void Utf8Arguments(int&, char**&) {}

Language UserLanguage() {
  // Only messages and characters: numbers keep their full stop whatever the locale.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  return LanguageFromEnvironment();
}

}  // namespace qv::cli
