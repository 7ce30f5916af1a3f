// qvset models: the printer models, key, name and how each is attached; with --json also
// where the desktop program keeps each model's panel and wizards.
#include <memory>
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "base/text.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"
#include "models/model.hpp"

namespace qv::cli {

int RunModels(bool json, Io io) {
  if (json) {
    Json models = Json::array();
    for (const Model& m : AllModels()) {
      Json panels = Json::array();
      for (const PanelCommand& c : m.commands) {
        // A command on the menu bar is just "bar". Others are "system" and also carry their menu
        // caption.
        Json panel = {{"menu", c.onMenuBar ? "bar" : "system"}};
        if (!c.onMenuBar) panel["caption"] = c.menuCaption;
        panels.push_back(panel);
      }
      // "attached" keeps the model's port hint untranslated in JSON; the text table translates it.
      models.push_back({{"key", m.key}, {"name", m.name}, {"attached", m.portHint}, {"panels", panels}});
    }
    WriteJson(Json{{"models", models}}, io.out);
  } else {
    std::vector<std::vector<std::string>> rows;
    // One row per model with three columns: the key, the name and the translated port hint.
    for (const Model& m : AllModels()) rows.push_back({m.key, m.name, _(m.portHint)});
    PrintColumns(rows, io.out);
  }
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

class Models : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb = app.add_subcommand("models", _("List the printer models: key, name, how it is attached"));
    verb->add_flag("--json", shared.json, _("Write JSON"));
    return verb;
  }
  int Run(const Call& call) override { return RunModels(call.json, call.io); }
};

}  // namespace

std::unique_ptr<Verb> ModelsVerb() { return std::make_unique<Models>(); }

}  // namespace qv::cli
