// qvset help: the help of qvset, or of one verb.
#include <memory>
#include <string>

#include "base/text.hpp"
#include "cli/verb.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

class Help : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions&) override {
    CLI::App* verb = app.add_subcommand("help", _("Show the help of qvset or of one verb"));
    verb->add_option("VERB", verb_, _("The verb to explain"));
    return verb;
  }
  // With no VERB, the whole program's help is printed. Otherwise the first subcommand with exactly
  // that name is printed, and an unknown name is a usage error using UnknownVerb's text, escaped.
  int Run(const Call& call) override {
    if (verb_.empty()) {
      call.io.out << call.app.help();
      return kOk;
    }
    // An empty filter asks CLI11 for every subcommand of the app.
    for (const CLI::App* v : call.app.get_subcommands({})) {
      if (v->get_name() == verb_) {
        call.io.out << v->help();
        return kOk;
      }
    }
    Report(call.io, {ProblemKind::Usage, Escaped(UnknownVerb(verb_, call.app))});
    return kUsage;
  }
  bool WritesJson() const override { return false; }

 private:
  std::string verb_;
};

}  // namespace

std::unique_ptr<Verb> HelpVerb() { return std::make_unique<Help>(); }

}  // namespace qv::cli
