// How qvset writes what it shows.
#include "cli/output.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

bool WroteOut(const Io& io) {
  io.out.flush();
  if (io.out) return true;
  io.err << "qvset: " << _("cannot write the output") << '\n';
  return false;
}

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
    out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
}

Json ProblemJson(const Problem& problem) {
  Json error = {{"kind", problem.kind}, {"message", problem.message}};
  if (!problem.setting.empty()) error["setting"] = problem.setting;
  if (problem.line > 0) error["line"] = problem.line;
  return error;
}

void WriteProblem(const Problem& problem, int status, std::ostream& out) {
  WriteJson(Json{{"error", ProblemJson(problem)}, {"status", status}}, out);
}

}  // namespace qv::cli
