// qvset show: the bytes each setting's button writes, nothing sent.
#include <string>
#include <vector>

#include "cli/model_arg.hpp"
#include "cli/output.hpp"
#include "cli/press.hpp"
#include "cli/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

int RunShow(const std::string& key, const std::vector<std::string>& settings, bool json, Io io) {
  const Model* model = ModelOrUsage(key, io.err);
  if (!model) return kUsage;
  int status = kOk;
  const auto presses = PressesFor(*model, settings, io, status);
  if (!presses) return status;
  if (!json) {
    for (const Press& p : *presses) {
      if (Verbose(io)) {
        io.out << "# " << p.setting << ": " << Trimmed(p.caption);
        if (p.value && p.value->steps >= 0) {
          io.out << "; " << Fmt(_("%s steps, %s"), {std::to_string(p.value->steps), p.value->means});
        } else if (p.value) {
          io.out << "; " << Fmt(_("sends %s"), {p.value->means});
        }
        io.out << '\n';
      }
      for (const ByteString& w : p.writes) io.out << ToHex(w) << '\n';
    }
    return WroteOut(io) ? kOk : kFailed;
  }
  io.out << "{\"model\": " << Json(model->key) << ", \"settings\": [";
  for (std::size_t i = 0; i < presses->size(); ++i) {
    const Press& p = (*presses)[i];
    io.out << (i ? ",\n  " : "\n  ") << "{\"setting\": " << Json(p.setting) << ", \"caption\": " << Json(Trimmed(p.caption))
           << ", \"writes\": [";
    for (std::size_t j = 0; j < p.writes.size(); ++j) io.out << (j ? ", " : "") << Json(ToHex(p.writes[j]));
    io.out << "]";
    if (p.value) {
      io.out << ", \"value\": {\"typed\": " << Json(p.value->typed) << ", \"sent\": " << Json(p.value->means);
      if (p.value->steps >= 0) io.out << ", \"steps\": " << p.value->steps;
      io.out << ", \"differs\": " << (p.value->differs ? "true" : "false") << "}";
    }
    io.out << "}";
  }
  io.out << "\n]}\n";
  return WroteOut(io) ? kOk : kFailed;
}

}  // namespace qv::cli
