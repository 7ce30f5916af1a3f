// What the process is given by the system, in UTF-8 as every name is kept; one
// source file per platform.
#pragma once

#include <string>

namespace qv {

// A variable of the environment in UTF-8, empty when it is not set: Windows
// gives getenv the ANSI code page, which holds few of the names a user may type
// (a folder named in Chinese).
std::string EnvironmentText(const char* name);

#ifdef _WIN32
// A text the system gives in UTF-16 (NUL-terminated), in UTF-8.
std::string Utf8(const wchar_t* text);
#endif

}  // namespace qv
