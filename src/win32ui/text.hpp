// UTF-8 <-> UTF-16: texts live in UTF-8 and reach Windows through the W calls.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace qv
