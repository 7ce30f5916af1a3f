// What the process is given by the system, in UTF-8 as every name is kept; one
// source file per platform.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A variable of the environment in UTF-8, empty when it is not set: Windows
// gives getenv the ANSI code page, which holds few of the names a user may type
// (a folder named in Chinese).
std::string EnvironmentText(const char* name);

// A time as the journal keeps it ("2025-03-01T09:30:00Z", UTC) in the system's
// time zone, as people read it: "2025-03-01 17:30:00 +0800". Any other text as it is.
std::string LocalTimeOf(const std::string& utc);

#ifdef _WIN32
// UTF-8 as the W calls take it, so that a name reaches the system as typed
// whatever the ANSI code page; and what they give back, in UTF-8.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// A text the system gives in UTF-16 (NUL-terminated), in UTF-8; empty for none.
std::string Utf8(const wchar_t* text);
// The system's words for an error code, in UTF-8 without their line break;
// empty when it has none.
std::string SystemErrorText(unsigned long code);
#endif

}  // namespace qv
