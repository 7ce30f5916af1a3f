// Language choice, catalogue look-up and the one formatter of translated texts.
#include "i18n/i18n.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "i18n/catalog.hpp"

namespace qv {

namespace {
Language g_language = Language::English;
}

// Only the first set, non-empty variable counts. LC_ALL=C with LANG=zh_CN gives English.
Language LanguageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::strncmp(value, "zh", 2) == 0 ? Language::Chinese : Language::English;
  }
  return Language::English;
}

void SetLanguage(Language language) { g_language = language; }
Language CurrentLanguage() { return g_language; }

// Null and empty texts come back unchanged. lower_bound with strcmp matches the catalogue's byte
// order, and a miss returns the English text itself.
const char* _(const char* english) {
  if (g_language != Language::Chinese || !english || !*english) return english;
  const CatalogEntry* begin = kChineseCatalog;
  const CatalogEntry* end = kChineseCatalog + kChineseCatalogSize;
  const CatalogEntry* found = std::lower_bound(
      begin, end, english, [](const CatalogEntry& e, const char* key) { return std::strcmp(e.english, key) < 0; });
  return found != end && std::strcmp(found->english, english) == 0 ? found->translated : english;
}

// %N$s takes one digit, 1 to 9, and leaves the %s counter untouched. For example, "%2$s then %1$s"
// with {"a","b"} gives "b then a".
std::string Fmt(const char* format, std::initializer_list<std::string> args) {
  const std::vector<std::string> list(args);
  std::string out;
  std::size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[1] == 's') {
      if (next < list.size()) out += list[next];
      ++next;
      ++p;
    } else if (p[1] >= '1' && p[1] <= '9' && p[2] == '$' && p[3] == 's') {
      const std::size_t n = static_cast<std::size_t>(p[1] - '1');
      if (n < list.size()) out += list[n];
      p += 3;
    } else {
      out += '%';  // a lone percent sign stands for itself
    }
  }
  return out;
}

}  // namespace qv
