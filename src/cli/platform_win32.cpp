// qvset on Windows: its arguments and language (its console: console_win32.cpp); no virtual printer.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "base/environment.hpp"
#include "cli/platform.hpp"

namespace qv::cli {

void Utf8Arguments(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;  // the ANSI arguments, then
  // Kept for the whole run, as argv is.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) texts.push_back(Utf8(wide[i]));
  LocalFree(wide);
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

Language UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Chinese : Language::English;
}

}  // namespace qv::cli
