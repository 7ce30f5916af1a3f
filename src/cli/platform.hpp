// What qvset does differently on each platform; one source file per platform.
#pragma once

#include <string>
#include <vector>

#include "cli/io.hpp"
#include "cli/target.hpp"
#include "connection/device.hpp"
#include "i18n/i18n.hpp"
#include "models/model.hpp"

namespace qv::cli {

// UTF-8 out, bytes in as they are.
void PrepareConsole();

// The arguments in UTF-8 as every name is kept: Windows gives them to main in
// the ANSI code page, which holds few of the names a user may type (a file named
// in Chinese). The environment's variables: EnvironmentText (base/environment.hpp).
void Utf8Arguments(int& argc, char**& argv);

// The language the user reads: on Linux the locale's (and the C library's own
// messages follow it too), on Windows the user's UI language.
Language UserLanguage();

// Why a device name must not be written to, empty when it may: a symbolic link
// that leads to a pty which is some session's terminal (a virtual printer's pty
// is nobody's) is refused, since presses would land in a person's terminal.
std::string RefusedDevice(const std::string& name);

}  // namespace qv::cli
