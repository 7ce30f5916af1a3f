// Numbers as a person types them into a setting (number_text.hpp).
#include "models/number_text.hpp"

#include "base/text.hpp"

namespace qv {

// Normalises a distance as a person types it. FoldFullWidth turns full-width figures into ASCII,
// WithoutMillimetres drops a trailing "mm", and IsPlainNumber checks what is left. ReadDistance
// chains the three in that order, so full-width input is folded before the suffix and the number
// are checked.
std::string FoldFullWidth(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+FF0B..U+FF19 are EF BC 8B..99: + , - . / 0..9
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xBC) {
      const unsigned char c = static_cast<unsigned char>(text[i + 2]);
      if ((c >= 0x8B && c <= 0x8E) || (c >= 0x90 && c <= 0x99)) {
        // The full-width range keeps the ASCII order, so the offset carries over: EF BC 90 becomes
        // 0x90 - 0x8B + '+' = '0'.
        out += static_cast<char>(c - 0x8B + '+');
        i += 2;
        continue;
      }
    }
    // Any other byte, including a sequence cut short at the end, is copied unchanged.
    out += text[i];
  }
  return out;
}

std::string_view WithoutSuffix(std::string_view s, std::string_view suffix) {
  return EndsWith(s, suffix) ? s.substr(0, s.size() - suffix.size()) : s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPlainNumber(std::string_view s, bool whole) {
  std::size_t i = 0, digits = 0;
  bool point = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point && !whole) {
      point = true;
    } else {
      return false;
    }
  }
  // A sign or a full stop alone gives false; "5." and ".5" both pass.
  return digits > 0;
}

std::string_view WithoutMillimetres(std::string_view v) {
  if (!EndsWith(v, "mm")) return v;
  v = WithoutSuffix(v, "mm");
  // Only one blank goes, so "5  mm" leaves "5 ", which IsPlainNumber refuses.
  return EndsWith(v, " ") ? v.substr(0, v.size() - 1) : v;
}

bool ReadDistance(std::string_view value, std::string& number) {
  number = FoldFullWidth(value);
  number = std::string(WithoutMillimetres(number));
  return IsPlainNumber(number, false);
}

}  // namespace qv
