// qvset on Linux: the language and what the console needs (nothing).
#include <clocale>
#include <cstdlib>

#include "cli/platform.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Posix;

void PrepareConsole() {}

void Utf8Arguments(int&, char**&) {}

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Language UserLanguage() {
  // Only messages and characters: numbers keep their full stop whatever the locale.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  return LanguageFromEnvironment();
}

}  // namespace qv::cli
