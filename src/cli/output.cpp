// How qvset writes what it shows.
#include "cli/output.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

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

std::string DecodedLine(const Decoded& d, const Model& model) {
  std::ostringstream line;
  line << std::setw(6) << d.offset << '\t' << ToHex(d.bytes) << '\t';
  if (d.known) {
    line << d.setting << '\t' << Trimmed(d.caption);
  } else {
    line << _("unknown") << '\t' << Fmt(_("no command of %s"), {model.name});
  }
  return line.str();
}

void PrintSettingsTable(const PrinterState& state, const Model& model, std::ostream& out) {
  out << "# " << Fmt(_("settings of %s"), {model.name}) << "\nmodel " << model.key << '\n';
  for (const Setting& s : state.Table()) out << s.name << '=' << s.value << '\n';
}

}  // namespace qv::cli
