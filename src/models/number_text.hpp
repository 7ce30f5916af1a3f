// Numbers as a person types them into a setting: full-width figures (a Chinese
// input method's), a unit after them, a plain decimal number; for the settings
// reader (settings_text.cpp) and the wizard steps' (wizard_arguments.cpp).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Full-width digits, signs, full stop and comma (as a Chinese input method types them) in ASCII.
std::string FoldFullWidth(std::string_view text);
// s without suffix at its end, or s as it is.
std::string_view WithoutSuffix(std::string_view s, std::string_view suffix);
bool IsDigit(char c);
// A decimal number and nothing else: an optional sign, digits with at most one
// full stop (at least one digit). Whole numbers take no full stop.
bool IsPlainNumber(std::string_view s, bool whole);
// The number in a distance's text: the text without "mm" (one blank before it allowed).
std::string_view WithoutMillimetres(std::string_view v);
// A distance's text read as its number: full-width figures folded, "mm" taken
// off; false when what is left is no plain number.
bool ReadDistance(std::string_view value, std::string& number);

}  // namespace qv
