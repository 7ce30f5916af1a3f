// qvset on Linux: the posix device back end.
#include <clocale>

#include "cli/platform.hpp"
#include "connection/device_posix.hpp"

namespace qv::cli {

const Platform kPlatform = Platform::Posix;

void PrepareConsole() {}

Language UserLanguage() {
  // Only messages and characters: numbers keep their full stop whatever the locale.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  return LanguageFromEnvironment();
}

std::unique_ptr<DeviceBackend> MakeDeviceBackend() { return MakePosixBackend(); }

}  // namespace qv::cli
