// What qvset does differently on each platform; one source file per platform.
#pragma once

#include <string>
#include <vector>

#include "i18n/i18n.hpp"

namespace qv::cli {

// The standard input's bytes as they are. On Windows, standard output and error that are a
// console are written in UTF-16, so that every character shows whatever its code page (which
// is left as the user set it); a pipe or a file gets UTF-8.
void PrepareConsole();

// The arguments in UTF-8 as every name is kept: Windows gives them to main in
// the ANSI code page, which holds few of the names a user may type (a file named
// in Chinese). The environment's variables: EnvironmentText (base/environment.hpp).
void Utf8Arguments(int& argc, char**& argv);

// The language the user reads: on Linux the locale's (and the C library's own
// messages follow it too), on Windows the user's UI language.
Language UserLanguage();

}  // namespace qv::cli
