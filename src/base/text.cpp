// Small text helpers that know nothing of printers.
#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace qv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The code point at s[i] and its length, or length 0 when the bytes there are not valid UTF-8.
std::uint32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  length = 0;
  // The lead byte gives the length and its payload bits; min is the least code point that length
  // may carry, so an overlong form such as C0 80 is refused.
  if (b < 0x80) {
    length = 1;
    return b;
  }
  std::size_t n;
  std::uint32_t cp, min;
  if ((b & 0xE0) == 0xC0) {
    n = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of s is invalid rather than read past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  // Surrogates D800 to DFFF and values past 10FFFF are not characters in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  length = n;
  return cp;
}

// Code points that take two columns: Hangul, the CJK and Yi blocks, fullwidth forms and planes 2
// and 3; every other counts one.
bool IsWide(std::uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Edits (insert, delete, replace, swap two neighbours) from a to b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits from a's first i bytes to b's first j; the borders cost i or j
  // inserts.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The swap step: "ab" to "ba" costs 1, not 2 replacements.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Trimmed(std::string_view s) {
  std::size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return std::string(s.substr(first, last - first));
}

// A prefix longer than s makes substr return all of s, which then differs, so false.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool StartsWith(std::wstring_view s, std::wstring_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII A to Z change, so the bytes of Chinese text pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

namespace {

// Marks that turn the direction of what follows on a terminal: a name holding
// one could show another name than it is.
bool IsBidiMark(std::uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string Escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length;
    const std::uint32_t cp = DecodeUtf8(s, i, length);
    // Kept only when valid UTF-8 and neither C0, DEL, C1 nor a direction mark.
    if (length != 0 && cp >= 0x20 && cp != 0x7F && (cp < 0x80 || cp > 0x9F) && !IsBidiMark(cp)) {
      out.append(s.substr(i, length));
      i += length;
      continue;
    }
    // Otherwise each byte of the sequence is escaped, or the single byte when it was invalid:
    // U+0085 (C2 85) becomes \xc2\x85, a lone C3 becomes \xc3 and decoding resumes at the next
    // byte.
    for (const std::size_t end = i + (length ? length : 1); i < end; ++i) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += esc;
    }
  }
  return out;
}

std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    std::size_t length;
    DecodeUtf8(s, i, length);
    // An invalid byte counts as one character and is stepped over, so the loop always advances.
    i += length ? length : 1;
  }
  return n;
}

std::size_t DisplayWidth(std::string_view s) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length;
    const std::uint32_t cp = DecodeUtf8(s, i, length);
    // Invalid bytes take one column, like narrow characters; "中a" is 3.
    width += length && IsWide(cp) ? 2 : 1;
    i += length ? length : 1;
  }
  return width;
}

std::string Nearest(std::string_view typed, const std::vector<std::string>& candidates) {
  const std::string t = Lower(typed);
  std::string best;
  // Up to 4 letters one edit is allowed, longer ones a third of their length but at least 2; the
  // +1 lets d < bestDistance accept exactly that. "color" allows 2, a 12-letter name 4.
  std::size_t bestDistance = (t.size() <= 4 ? 1 : std::max<std::size_t>(2, t.size() / 3)) + 1;
  for (const std::string& c : candidates) {
    const std::size_t d = EditDistance(t, Lower(c));
    // Strictly less, so among candidates at the same distance the first listed wins; an exact
    // match, distance 0, is returned too.
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

}  // namespace qv
