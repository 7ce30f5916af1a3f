// How qvset writes what it shows.
#include "cli/output.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

bool WroteOut(const Io& io) {
  // The stream is flushed first, so a buffered write that failed shows in the stream state before
  // it is checked.
  io.out.flush();
  if (io.out) return true;
  io.err << "qvset: " << _("cannot write the output") << '\n';
  return false;
}

// Widths are measured over every column but the last, using display width so wide characters line
// up. Each padded cell is followed by two spaces. Rows {"a","x"} and {"abc","y"} give width 3 and
// print "a    x" and "abc  y".
void PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  std::vector<std::size_t> width;
  for (const auto& r : rows) {
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
      if (width.size() <= i) width.resize(i + 1, 0);
      width[i] = std::max(width[i], DisplayWidth(r[i]));
    }
  }
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(width[i] - DisplayWidth(r[i]) + 2, ' ');
    }
    // Trailing spaces are trimmed. A line made only of spaces gives npos + 1 == 0, so it prints as
    // an empty line.
    out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
}

const char* KindText(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::None: return "";
    case ProblemKind::Usage: return "usage";
    case ProblemKind::Value: return "value";
    case ProblemKind::Input: return "input";
    case ProblemKind::Device: return "device";
  }
  return "";
}

Json ProblemJson(const Problem& problem) {
  Json error = {{"kind", KindText(problem.kind)}, {"message", problem.message}};
  // setting and line are added only when they are set, so a bare problem carries just kind and
  // message.
  if (!problem.setting.empty()) error["setting"] = problem.setting;
  if (problem.line > 0) error["line"] = problem.line;
  return error;
}

void WriteProblem(const Problem& problem, int status, std::ostream& out) {
  WriteJson(Json{{"error", ProblemJson(problem)}, {"status", status}}, out);
}

// The result is the number of bytes consumed. When last is false, an incomplete sequence at the
// very end is left unconsumed for the next call.
std::size_t AppendUtf16(std::string_view utf8, std::u16string& to, bool last) {
  constexpr char16_t kReplacement = 0xFFFD;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      to += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // The bytes that follow the lead, and the range the first of them must lie in: no
    // overlong form, no surrogate, nothing above U+10FFFF.
    std::size_t follow = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // This keeps the lead's payload bits: mask 0x1F for one follow byte, 0x0F for two, 0x07 for
    // three.
    char32_t code = lead & (0x7F >> (follow + 1));
    std::size_t next = i + 1, taken = 0;
    for (; taken < follow && next < utf8.size(); ++taken, ++next) {
      const auto byte = static_cast<unsigned char>(utf8[next]);
      if (byte < low || byte > high) break;
      low = 0x80, high = 0xBF;
      code = code << 6 | (byte & 0x3F);
    }
    if (follow > 0 && taken < follow && next == utf8.size() && !last) return i;  // the rest comes later
    // An invalid lead (0x80 to 0xC1, or 0xF5 and above) or a sequence cut short gives one U+FFFD.
    // Decoding resumes at the byte that broke the sequence, which is then read as a new lead.
    if (follow == 0 || taken < follow) {
      to += kReplacement;
    } else if (code < 0x10000) {
      to += static_cast<char16_t>(code);
    } else {
      // Code points above U+FFFF become a surrogate pair. U+1F600 minus 0x10000 is 0xF600; 0xF600
      // >> 10 is 0x3D, giving 0xD83D, and 0xF600 & 0x3FF is 0x200, giving 0xDE00.
      to += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      to += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
    i = next;
  }
  return i;
}

}  // namespace qv::cli
