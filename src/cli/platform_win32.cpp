// qvset on Windows: a UTF-8 console; no virtual printer.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <ostream>

#include "cli/platform.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Windows;

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
}

Language UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Chinese : Language::English;
}

std::string RefusedDevice(const std::string&) { return {}; }

int Emulate(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err) {
  err << "qvset: " << _("emulate needs Linux") << '\n';
  return kFailed;
}

int EmulateListen(const Model&, const EmulateOptions&, std::ostream&, std::ostream& err,
                  const std::function<void(const std::string&)>&) {
  err << "qvset: " << _("emulate needs Linux") << '\n';
  return kFailed;
}

}  // namespace qv::cli
