// qvset show: the bytes each setting's button writes, nothing sent.
#include <memory>
#include <string>
#include <vector>

#include "cli/model_arg.hpp"
#include "cli/output.hpp"
#include "base/text.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "jobs/presses.hpp"

namespace qv::cli {

// Runs without sending anything. An unknown model key returns kUsage. Otherwise PressesFor turns
// each key=value into a press and reports into found. When it yields nothing, its status is
// returned as it stands.
int RunShow(const std::string& key, const std::vector<std::string>& settings, bool json, Io io) {
  const Model* model = ModelOrUsage(key, io);
  if (!model) return kUsage;
  int status = kOk;
  jobs::Findings found = FindingsOnErr(io);
  const auto presses = jobs::PressesFor(*model, settings, found, status);
  if (!presses) return status;
  if (!json) {
    for (const jobs::Press& p : *presses) {
      if (Verbose(io)) {
        // The verbose header starts with "# " because decode's hex input treats '#' as a comment,
        // so show's output, headers included, can be fed back to decode.
        io.out << "# " << p.setting << ": " << Trimmed(p.caption);
        // A negative steps means the value has no step count. Only what is sent is shown then; for
        // example steps 3 prints "3 steps, ..." and steps -1 prints "sends ...".
        if (p.value && p.value->steps >= 0) {
          io.out << _("; ") << Fmt(_("%s steps, %s"), {std::to_string(p.value->steps), p.value->means});
        } else if (p.value) {
          io.out << _("; ") << Fmt(_("sends %s"), {p.value->means});
        }
        io.out << '\n';
      }
      // Each write of the press goes on its own line as hex, in the order the press makes them.
      for (const ByteString& w : p.writes) io.out << ToHex(w) << '\n';
    }
    return WroteOut(io) ? kOk : kFailed;
  }
  Json list = Json::array();
  for (const jobs::Press& p : *presses) {
    Json writes = Json::array();
    for (const ByteString& w : p.writes) writes.push_back(ToHex(w));
    Json setting = {{"setting", p.setting}, {"caption", Trimmed(p.caption)}, {"writes", writes}};
    if (p.value) {
      Json value = {{"typed", p.value->typed}, {"sent", p.value->means}};
      // Mirrors the text branch: "steps" appears only when it is not negative, while "differs" is
      // present whenever there is a value.
      if (p.value->steps >= 0) value["steps"] = p.value->steps;
      value["differs"] = p.value->differs;
      setting["value"] = value;
    }
    list.push_back(setting);
  }
  // One JSON object for the whole call: the model's key and one entry per setting, in press order.
  WriteJson(Json{{"model", model->key}, {"settings", list}}, io.out);
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

// The verb's positional arguments land in the fields below when parsing binds them, and Run hands
// them to RunShow. The --json flag is stored in shared.json rather than here; Run takes the choice
// from call.json.
class Show : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb = app.add_subcommand("show", _("Show the bytes each setting's button writes, one write a line"));
    verb->add_option("MODEL", model_, _("Model key or name"))->required();
    // Bound to a vector, so the option takes every remaining SETTING, and at least one is
    // required.
    verb->add_option("SETTING", settings_, _("key=value, as qvset settings lists them"))->required();
    verb->add_flag("--json", shared.json, _("Write JSON"));
    return verb;
  }
  int Run(const Call& call) override { return RunShow(model_, settings_, call.json, call.io); }

 private:
  std::string model_;
  std::vector<std::string> settings_;
};

}  // namespace

std::unique_ptr<Verb> ShowVerb() { return std::make_unique<Show>(); }

}  // namespace qv::cli
