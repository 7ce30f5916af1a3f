// qvset emulate: a virtual printer of a model, on a pty or a TCP port.
#include <limits>
#include <memory>
#include <string>

#include "base/environment.hpp"
#include "cli/model_arg.hpp"
#include "cli/parser_text.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

int RunEmulate(const std::string& key, const EmulateOptions& options, Io io) {
  const Model* model = ModelOrUsage(key, io);
  if (!model) return kUsage;
  const emulator::Output to{io.out, io.err};
  // An empty --listen runs the emulator on a pty; any listen address runs it as a network printer
  // instead.
  switch (options.listen.empty() ? emulator::Emulate(*model, options, to)
                                 : emulator::EmulateListen(*model, options, to)) {
    case emulator::Outcome::Stopped:
      return kOk;
    // BadAddress means the --listen value could not be used, so it is reported as a usage error.
    case emulator::Outcome::BadAddress:
      return kUsage;
    case emulator::Outcome::Failed:
      // Failed leaves the switch and reaches the kFailed return below, as would any outcome not
      // named here.
      break;
  }
  return kFailed;
}

namespace {

class Emulate : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions&) override {
    CLI::App* verb = app.add_subcommand(
        "emulate", _("Run a virtual printer (a pty, or a network printer with --listen) and decode what it is sent"));
    verb->add_option("-m,--model", model_, _("Model key or name"))->required();
    // --link names the pty, which exists only without --listen, hence the exclusion below.
    auto* link = verb->add_option("--link", options_.link, _("Make a symbolic link PATH to the pty"));
    verb->add_option("--listen", options_.listen,
                     _("Be a network printer on [HOST:]PORT instead (raw TCP; this machine only (127.0.0.1) when no HOST, 0.0.0.0 or [::] for every address; port 0 picks one). A connection idle for 60 s is closed; of 512 at once, the one idle longest is closed to take a new one"))
        ->excludes(link);
    // The check accepts whole numbers from 0 up to the largest int.
    verb->add_option("--once-idle", options_.onceIdleMs, _("Stop after MS milliseconds without a byte"))
        ->check(WholeNumberIn(0, std::numeric_limits<int>::max()));
    return verb;
  }
  int Run(const Call& call) override {
    // The tests' own idle time, so that they need not wait a minute; digits only, else the default stands.
    const std::string idle = EnvironmentText("QV_TEST_EMULATE_IDLE_MS");
    // At most nine digits keeps the value under one billion, so it fits an int. For example, "250"
    // builds up as 2, 25, 250. Any other character, or ten digits or more, leaves the default.
    if (!idle.empty() && idle.size() < 10 && idle.find_first_not_of("0123456789") == std::string::npos) {
      options_.idleCloseMs = 0;
      for (const char c : idle) options_.idleCloseMs = options_.idleCloseMs * 10 + (c - '0');
    }
    return RunEmulate(model_, options_, call.io);
  }
  // Emulate has no JSON output, so WritesJson reports false.
  bool WritesJson() const override { return false; }

 private:
  std::string model_;
  EmulateOptions options_;
};

}  // namespace

std::unique_ptr<Verb> EmulateVerb() { return std::make_unique<Emulate>(); }

}  // namespace qv::cli
