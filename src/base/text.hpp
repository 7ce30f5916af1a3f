// Small text helpers that know nothing of printers: trimming, case,
// terminal widths, escaping and the nearest name for "did you mean".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Without blanks (space, tab, CR, LF, VT, FF) at either end.
std::string Trimmed(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool StartsWith(std::wstring_view s, std::wstring_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
// ASCII letters in lower case; other bytes as they are.
std::string Lower(std::string_view s);
// The same text but for the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Text as it is safe to show on a terminal: control characters (C0, DEL, C1)
// and bytes that are not valid UTF-8 become \xNN, one per byte; everything else,
// Chinese included, stays as it is. Escaping twice changes nothing more.
std::string Escaped(std::string_view s);

// Characters (UTF-8 code points) in s; a byte that is not valid UTF-8 counts as one.
std::size_t CodePoints(std::string_view s);

// Columns a UTF-8 text takes on a terminal: East Asian wide characters take two.
std::size_t DisplayWidth(std::string_view s);

// The candidate nearest to `typed` by edit distance (ignoring case), or empty
// when none is near enough to be a likely typing slip.
std::string Nearest(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace qv
