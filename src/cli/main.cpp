// qvset: the verbs assembled, the command line parsed, the verb parsed run.
// Each verb, its options and its work are in verbs/NAME.cpp; CLI11's words in
// ours are in parser_text.cpp.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cli/output.hpp"
#include "cli/parser_text.hpp"
#include "cli/platform.hpp"
#include "cli/verb.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

// The verbs, in the order the help lists them: one line each, made in verbs/NAME.cpp.
#define QV_EACH_VERB(X) \
  X(HelpVerb)           \
  X(ModelsVerb)         \
  X(SettingsVerb)       \
  X(ShowVerb)           \
  X(SendVerb)           \
  X(ApplyVerb)          \
  X(DecodeVerb)         \
  X(EmulateVerb)        \
  X(DevicesVerb)        \
  X(HistoryVerb)        \
  X(DoctorVerb)

#define QV_DECLARE(v) std::unique_ptr<Verb> v();
QV_EACH_VERB(QV_DECLARE)
#undef QV_DECLARE

}  // namespace qv::cli

using namespace qv;
using namespace qv::cli;

namespace {

const char* const kExitStatusHelp = N_(
    "Exit status:\n"
    "  0  done\n"
    "  1  failed: a device or a write, reading the input or writing the output;\n"
    "     decode: bytes that are no command of the model\n"
    "  2  bad usage or a bad value (nothing was written)\n"
    "  3  of several devices, some failed\n"
    "  129, 130, 143  send, apply: stopped by a hang-up (SIGHUP, not on Windows),\n"
    "     Ctrl-C or SIGTERM (the press being written was finished, every wait was\n"
    "     cut short, every device is reported)\n");

// The first word that is not an option: the verb, when one is given.
std::string VerbOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (arg.empty() || arg[0] != '-') return arg;
  }
  return "";
}

// What marks a word that followed "--" while CLI11 parses: such a word is a
// positional (a setting, a file name) even when it starts with '-' or is a
// verb's name, and CLI11 would otherwise take it as an option once the verb's
// positionals are satisfied. Taken off again after the parse.
constexpr char kAfterMark[] = "\x01--\x01";

// The words to parse: the words after the verb's "--" marked, the "--" dropped.
std::vector<std::string> MarkedArguments(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  const std::string verb = VerbOf(argc, argv);
  bool verbSeen = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!verbSeen) {
      verbSeen = !verb.empty() && words[i] == verb;
      continue;
    }
    if (words[i] == "--") {
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
      for (std::size_t j = i; j < words.size(); ++j) words[j] = kAfterMark + words[j];
      break;
    }
  }
  return words;
}

// The word as it was typed, without the mark.
std::string Unmarked(std::string word) {
  for (std::size_t at; (at = word.find(kAfterMark)) != std::string::npos;) word.erase(at, sizeof kAfterMark - 1);
  return word;
}

// Whether --json is asked for, before or after the verb: known before the
// command line is parsed, so that a line CLI11 refuses is answered in JSON too.
bool JsonAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--json" || StartsWith(arg, "--json=")) return true;
  }
  return false;
}

// Standard output, counted: --json answers a failure with the error document
// only when the verb wrote nothing of its own.
class CountedOutput : public std::streambuf {
 public:
  explicit CountedOutput(std::streambuf* to) : to_(to) {}
  std::size_t written() const { return written_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::eq_int_type(to_->sputc(traits_type::to_char_type(c)), traits_type::eof())) return traits_type::eof();
    ++written_;
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize put = to_->sputn(s, n);
    written_ += static_cast<std::size_t>(std::max<std::streamsize>(put, 0));
    return put;
  }
  int sync() override { return to_->pubsync(); }

 private:
  std::streambuf* to_;
  std::size_t written_ = 0;
};

// Output that could not be written is a failure, whatever the verb said.
int Finished(int status) {
  std::cout.flush();
  if (!std::cout && status == kOk) {
    std::cerr << "qvset: " << _("cannot write the output") << '\n';
    return kFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  Utf8Arguments(argc, argv);
  qv::SetLanguage(UserLanguage());
  CountedOutput counted(std::cout.rdbuf());
  // Given back before counted is gone: standard output is flushed once more at exit.
  const std::unique_ptr<std::streambuf, void (*)(std::streambuf*)> restored(std::cout.rdbuf(&counted),
                                                                            [](std::streambuf* b) { std::cout.rdbuf(b); });
  SharedOptions shared;
  shared.json = JsonAsked(argc, argv);
  // A failure before any verb runs: said on err and, with --json, as the error document.
  const auto refuse = [&](const std::string& message, bool hint = false) {
    std::cerr << "qvset: " << message << '\n';
    if (hint) std::cerr << _("Run 'qvset --help' for more.") << '\n';
    if (shared.json) WriteProblem({ProblemKind::Usage, message}, kUsage, std::cout);
    return Finished(kUsage);
  };

  CLI::App app{_("Configure Quorvan receipt and invoice printers."), "qvset"};
  app.formatter(HelpFormatter());
  SpeakTheUsersLanguage(app);
  app.require_subcommand(1);
  app.allow_windows_style_options(false);
  app.fallthrough();  // -v, -q and --json after the verb too
  app.set_version_flag("--version", std::string("qvset ") + QV_VERSION, _("Print qvset's version and exit"));
  app.footer(std::string(_("The device for send and apply is -d, or else the environment variable QVSET_DEVICE.")) +
             "\n\n" + _(kExitStatusHelp));

  app.add_flag("-v,--verbose", shared.verbose, _("Say more: what is sent and what it means"));
  app.add_flag("-q,--quiet", shared.quiet, _("Say nothing but errors"));
  app.add_flag("--json", shared.json, _("Write JSON, on either side of the verb (every verb but emulate and help)"));

#define QV_MAKE(v) v(),
  std::unique_ptr<Verb> made[] = {QV_EACH_VERB(QV_MAKE)};
#undef QV_MAKE
  std::vector<CLI::App*> commands;
  for (const std::unique_ptr<Verb>& verb : made) commands.push_back(verb->Add(app, shared));
  for (CLI::App* command : commands) {
    SpeakTheUsersLanguage(*command);
    // A word that followed "--" reaches the verb as it was typed.
    for (CLI::Option* option : command->get_options({})) {
      if (option->get_positional()) option->transform([](std::string word) { return Unmarked(std::move(word)); });
    }
  }
  const std::string typed = VerbOf(argc, argv);
  const auto named = [&](const CLI::App* c) { return c->get_name() == typed; };
  if (!typed.empty() && std::none_of(commands.begin(), commands.end(), named)) {
    return refuse(Escaped(UnknownVerb(typed, app)), true);
  }

  try {
    std::vector<std::string> words = MarkedArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return Finished(app.exit(e));  // --help, --version
    return refuse(Escaped(Unmarked(ParseErrorText(e))), true);
  }
  if (shared.verbose && shared.quiet) return refuse(_("-v and -q cannot go together"));
  const auto parsed = std::find_if(commands.begin(), commands.end(), [](const CLI::App* c) { return c->parsed(); });
  if (parsed == commands.end()) return kUsage;
  Verb& verb = *made[parsed - commands.begin()];
  if (shared.json && !verb.WritesJson()) return refuse(Fmt(_("%s has no JSON output"), {(*parsed)->get_name()}));

  Io io{std::cin, std::cout, std::cerr};
  io.verbosity = shared.verbose ? Verbosity::Verbose : shared.quiet ? Verbosity::Quiet : Verbosity::Normal;
  Problem problem;
  if (shared.json) io.problem = &problem;
  // With --json, a verb that failed before its answer is answered by the error document.
  const int status = verb.Run({app, io, shared.json});
  if (shared.json && status != kOk && counted.written() == 0) {
    if (problem.kind == ProblemKind::None) {
      problem = {status == kUsage ? ProblemKind::Usage : ProblemKind::Input, _("failed; standard error says why")};
    }
    WriteProblem(problem, status, std::cout);
  }
  return Finished(status);
}
