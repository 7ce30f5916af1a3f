// qvset settings: a model's settings, the values each takes, its caption.
#include <memory>
#include <string>
#include <vector>

#include "cli/model_arg.hpp"
#include "cli/output.hpp"
#include "base/text.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "models/settings_text.hpp"

namespace qv::cli {

int RunSettings(const std::string& key, bool json, Io io) {
  const Model* model = ModelOrUsage(key, io);
  if (!model) return kUsage;
  const std::vector<SettingInfo> settings = DescribeSettings(*model);
  if (json) {
    Json list = Json::array();
    for (const SettingInfo& s : settings) {
      Json measured = Json::array();
      // Each pair of a letter and its label becomes an object under "measured".
      for (const auto& [letter, label] : s.letters) measured.push_back({{"letter", letter}, {"label", label}});
      list.push_back({{"setting", s.key},
                      {"values", s.values},
                      {"caption", Trimmed(s.caption)},
                      {"aliases", s.aliases},
                      {"measured", measured}});
    }
    WriteJson(Json{{"model", model->key}, {"settings", list}}, io.out);
    return WroteOut(io) ? kOk : kFailed;
  }
  std::vector<std::vector<std::string>> rows;
  bool directed = false;
  for (const SettingInfo& s : settings) {
    // The accepted values pass through _() as a C string, while the caption is only trimmed.
    rows.push_back({s.key, _(s.values.c_str()), Trimmed(s.caption)});
    // Each alias gets its own indented row that points back to the setting's key.
    for (const std::string& alias : s.aliases) rows.push_back({"  " + alias, "", Fmt(_("same as %s"), {s.key})});
    // The footnote on backward distances is printed once after the table when any key contains
    // "[,back]".
    directed = directed || s.key.find("[,back]") != std::string::npos;
  }
  PrintColumns(rows, io.out);
  if (directed) io.out << '\n' << _("MM[,back]: ',back' after a distance, or 'back:' before it, means backward.") << '\n';
  for (const SettingInfo& s : settings) {
    if (s.letters.empty()) continue;
    // The heading uses the key up to its '='; for example, a key "feed=MM" gives "feed". A key
    // with no '=' is used whole.
    io.out << '\n' << Fmt(_("%s: the distances the wizard asks for, in mm:"), {s.key.substr(0, s.key.find('='))}) << '\n';
    // Each letter is padded to four columns so the labels line up.
    for (const auto& [letter, label] : s.letters) io.out << "  " << letter << std::string(4 - letter.size(), ' ') << label << '\n';
  }
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

class Settings : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb = app.add_subcommand("settings", _("List a model's settings: key, accepted values, caption"));
    verb->add_option("MODEL", model_, _("Model key or name (qvset models)"))->required();
    verb->add_flag("--json", shared.json, _("Write JSON"));
    return verb;
  }
  int Run(const Call& call) override { return RunSettings(model_, call.json, call.io); }

 private:
  std::string model_;
};

}  // namespace

std::unique_ptr<Verb> SettingsVerb() { return std::make_unique<Settings>(); }

}  // namespace qv::cli
