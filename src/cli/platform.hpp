// What qvset does differently on each platform; one source file per platform.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/io.hpp"
#include "cli/target.hpp"
#include "connection/device.hpp"
#include "i18n/i18n.hpp"
#include "models/model.hpp"

namespace qv::cli {

extern const Platform kPlatform;

// UTF-8 out, bytes in as they are.
void PrepareConsole();

// The arguments, and a variable of the environment, in UTF-8 as every name is
// kept: Windows gives them to main and getenv in the ANSI code page, which
// holds few of the names a user may type (a file named in Chinese).
void Utf8Arguments(int& argc, char**& argv);
std::string EnvironmentText(const char* name);

// The language the user reads: on Linux the locale's (and the C library's own
// messages follow it too), on Windows the user's UI language.
Language UserLanguage();

// Why a device name must not be written to, empty when it may: a symbolic link
// that leads to a pty which is some session's terminal (a virtual printer's pty
// is nobody's) is refused, since presses would land in a person's terminal.
std::string RefusedDevice(const std::string& name);

struct EmulateOptions {
  std::string link;       // a symbolic link to make to the pty, or empty
  std::string listen;     // [HOST:]PORT: a network printer instead of a pty
  int onceIdleMs = 0;     // stop after this much silence once bytes came; 0 never
  int settleMs = 100;     // a pause this long ends a command that a longer one starts like
};

// A virtual printer of the model until a signal or the idle time (see RunEmulate).
int Emulate(const Model& model, const EmulateOptions& options, std::ostream& out, std::ostream& err);
// A virtual network printer on options.listen, the same way; listening is told
// the address once the port is open (where a test learns the port it got).
int EmulateListen(const Model& model, const EmulateOptions& options, std::ostream& out, std::ostream& err,
                  const std::function<void(const std::string& address)>& listening = {});

}  // namespace qv::cli
