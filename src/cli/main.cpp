// qvset: the verbs and their options; each verb's work is in verbs/<verb>.cpp.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>

#include "base/environment.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "cli/platform.hpp"
#include "cli/stops.hpp"
#include "base/text.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "jobs/journal.hpp"
#include "jobs/open_files.hpp"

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

// CLI11's help, its first column padded to the width it takes on screen:
// CLI11 counts bytes, and a Chinese label takes fewer columns than bytes.
class Formatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    const std::string name = "  " + make_option_name(opt, positional) + make_option_opts(opt);
    const std::string description = make_option_desc(opt);
    const std::size_t width = get_column_width(), shown = DisplayWidth(name);
    std::string out = name;
    if (shown < width) {
      out += std::string(width - shown, ' ');
    } else if (!description.empty()) {
      out += '\n' + std::string(width, ' ');
    }
    for (const char c : description) {
      out += c;
      if (c == '\n') out += std::string(width, ' ');
    }
    return out + '\n';
  }

  // A checked option's type reads TYPE:CHECK, which CLI11 does not look up as a label.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out = CLI::Formatter::make_option_opts(opt);
    const std::string type = opt->get_type_name();
    const auto colon = type.find(':');
    const auto at = out.find(' ' + type);
    if (colon != std::string::npos && at != std::string::npos) out.replace(at + 1, colon, get_label(type.substr(0, colon)));
    return out;
  }
};

// Whether text is a whole number as qvset reads every number option: decimal
// digits, without a sign, blanks or a leading zero, at most ten of them. CLI11
// on its own would also read 0x10, 010, +5 and " 5", and refuse 1e3, 08 or 1.0
// in words that name nothing it takes.
bool WholeNumber(const std::string& text) {
  return !text.empty() && text.size() <= 10 && (text[0] != '0' || text.size() == 1) &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// A whole number from min to max, shown in the help as MIN..MAX; a refusal says "TEXT not in MIN..MAX".
CLI::Validator WholeNumberIn(long long min, long long max) {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        if (WholeNumber(text)) {
          const long long value = std::stoll(text);
          if (value >= min && value <= max) return {};
        }
        return text + " not in " + range;
      },
      range);
}

// A whole number of those given, shown as {A,B,...}; a refusal names them all.
template <class Number, std::size_t N>
CLI::Validator WholeNumberOf(const Number (&values)[N]) {
  std::string set;
  for (const Number v : values) set += (set.empty() ? "" : ",") + std::to_string(v);
  set = "{" + set + "}";
  const std::vector<long long> taken(std::begin(values), std::end(values));
  return CLI::Validator(
      [set, taken](std::string& text) -> std::string {
        if (WholeNumber(text) && std::find(taken.begin(), taken.end(), std::stoll(text)) != taken.end()) return {};
        return text + " not in " + set;
      },
      set);
}

// The serial speeds qvset sets; any other is refused before anything is opened.
constexpr std::uint32_t kStandardSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
constexpr int kStopBits[] = {1, 2};

// "unknown verb 'x'", with the verb it is nearest to, if one is near.
std::string UnknownVerb(const std::string& verb, const std::vector<std::string>& verbs) {
  const std::string nearest = Nearest(verb, verbs);
  if (nearest.empty()) return Fmt(_("unknown verb '%s'"), {verb});
  return Fmt(_("unknown verb '%s'; did you mean %s?"), {verb, nearest});
}

// CLI11's own words in the help (labels, the help flag, the groups), in the
// user's language. Called on the app before its options are added, and on
// every verb, whose help flag was copied from the app's under the old group.
void SpeakTheUsersLanguage(CLI::App& app) {
  const std::shared_ptr<CLI::FormatterBase> formatter = app.get_formatter();
  for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("Positionals"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"),
                            N_("REQUIRED"), N_("TEXT"), N_("INT"), N_("UINT"), N_("FLOAT"), N_("Env"), N_("Needs"),
                            N_("Excludes"), N_("DATE")}) {
    formatter->label(label, _(label));
  }
  app.option_defaults()->group(_("Options"));
  if (app.get_parent()) {
    app.group(_("Subcommands"));
    if (CLI::Option* help = app.get_help_ptr()) help->group(_("Options"));  // kept first among the options
  } else {
    app.set_help_flag("-h,--help", _("Print this help message and exit"));
  }
}

// The text after "prefix" and before "suffix" in what, or what itself when it is not so framed.
std::string Between(const std::string& what, const std::string& prefix, const std::string& suffix) {
  if (!StartsWith(what, prefix) || !EndsWith(what, suffix) || what.size() < prefix.size() + suffix.size()) return what;
  return what.substr(prefix.size(), what.size() - prefix.size() - suffix.size());
}

// A command line CLI11 refused, in our words when they are not English (CLI11
// speaks English only). The names and values are taken from CLI11's sentence.
std::string ParseErrorText(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (qv::CurrentLanguage() == qv::Language::English) return what;
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    if (StartsWith(what, "A subcommand")) return _("a verb is needed");
    if (EndsWith(what, " is required")) return Fmt(_("%s is needed"), {Between(what, "", " is required")});
    return _("something that is needed is missing");
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const auto colon = what.find(": ");
    return Fmt(_("not expected: %s"), {colon == std::string::npos ? what : what.substr(colon + 2)});
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e)) {
    if (StartsWith(what, "Could not convert: ")) {
      const std::string rest = what.substr(std::strlen("Could not convert: "));
      const auto eq = rest.find(" = ");
      if (eq != std::string::npos) return Fmt(_("%s: '%s' is not a value it takes"), {rest.substr(0, eq), rest.substr(eq + 3)});
    }
    const auto colon = what.find(':');
    if (colon != std::string::npos) return Fmt(_("%s takes no value"), {what.substr(0, colon)});
    return _("a value is not one its option takes");
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    const auto colon = what.find(": ");
    if (colon == std::string::npos) return _("a value is not one its option takes");
    const std::string name = what.substr(0, colon), why = what.substr(colon + 2);
    if (const auto range = why.find(" not in range "); StartsWith(why, "Value ") && range != std::string::npos) {
      std::string bounds = why.substr(range + 14);  // "5 to 8"
      if (const auto to = bounds.find(" to "); to != std::string::npos) bounds.replace(to, 4, "..");
      return Fmt(_("%s: %s is out of range %s"), {name, why.substr(6, range - 6), bounds});
    }
    if (const auto in = why.find(" not in "); in != std::string::npos && why.find("..", in) != std::string::npos) {
      return Fmt(_("%s: %s is out of range %s"), {name, why.substr(0, in), why.substr(in + 8)});
    }
    if (const auto set = why.find(" not in {"); set != std::string::npos) {
      return Fmt(_("%s: '%s' is not one of %s"), {name, why.substr(0, set), why.substr(set + 8)});
    }
    return Fmt(_("%s: the value is not one it takes"), {name});
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    const auto to = what.find(" arguments to ");
    if (to != std::string::npos) return Fmt(_("%s needs a value"), {what.substr(to + 14, what.find(',', to) - to - 14)});
    const auto colon = what.find(':');
    if (colon != std::string::npos) return Fmt(_("%s: wrong number of values"), {what.substr(0, colon)});
    return _("an option has the wrong number of values");
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    const auto at = what.find(" excludes ");
    if (at != std::string::npos) return Fmt(_("%s and %s cannot go together"), {what.substr(0, at), what.substr(at + 10)});
  }
  if (dynamic_cast<const CLI::RequiresError*>(&e)) {
    const auto at = what.find(" requires ");
    if (at != std::string::npos) return Fmt(_("%s needs %s too"), {what.substr(0, at), what.substr(at + 10)});
  }
  return _("the command line is not one qvset understands");
}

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
  bool json = JsonAsked(argc, argv);
  // A failure before any verb runs: said on err and, with --json, as the error document.
  const auto refuse = [&](const std::string& message, bool hint = false) {
    std::cerr << "qvset: " << message << '\n';
    if (hint) std::cerr << _("Run 'qvset --help' for more.") << '\n';
    if (json) WriteProblem({ProblemKind::Usage, message}, kUsage, std::cout);
    return Finished(kUsage);
  };

  CLI::App app{_("Configure Quorvan receipt and invoice printers."), "qvset"};
  app.formatter(std::make_shared<Formatter>());
  SpeakTheUsersLanguage(app);
  app.require_subcommand(1);
  app.allow_windows_style_options(false);
  app.fallthrough();  // -v, -q and --json after the verb too
  app.set_version_flag("--version", std::string("qvset ") + QV_VERSION, _("Print qvset's version and exit"));
  app.footer(std::string(_("The device for send and apply is -d, or else the environment variable QVSET_DEVICE.")) +
             "\n\n" + _(kExitStatusHelp));

  std::string model, file = "-", profile, helpVerb;
  std::vector<std::string> settings;
  bool verbose = false, quiet = false, check = false;
  DecodeOptions decodeOptions;
  DeviceOptions device;
  std::vector<std::string> deviceNames;
  int dataBits = device.line.dataBits;  // read as a number, not as a character
  std::string flow;
  EmulateOptions emulate;
  int jobs = static_cast<int>(qv::jobs::kMostAtOnce);
  bool ifChanged = false, noJournal = false;
  std::string journal;

  app.add_flag("-v,--verbose", verbose, _("Say more: what is sent and what it means"));
  app.add_flag("-q,--quiet", quiet, _("Say nothing but errors"));
  app.add_flag("--json", json, _("Write JSON, on either side of the verb (every verb but emulate and help)"));

  auto* help = app.add_subcommand("help", _("Show the help of qvset or of one verb"));
  help->add_option("VERB", helpVerb, _("The verb to explain"));

  auto* models = app.add_subcommand("models", _("List the printer models: key, name, how it is attached"));
  models->add_flag("--json", json, _("Write JSON"));
  auto* list = app.add_subcommand("settings", _("List a model's settings: key, accepted values, caption"));
  list->add_option("MODEL", model, _("Model key or name (qvset models)"))->required();
  list->add_flag("--json", json, _("Write JSON"));

  auto* show = app.add_subcommand("show", _("Show the bytes each setting's button writes, one write a line"));
  show->add_option("MODEL", model, _("Model key or name"))->required();
  show->add_option("SETTING", settings, _("key=value, as qvset settings lists them"))->required();
  show->add_flag("--json", json, _("Write JSON"));

  auto addDevice = [&](CLI::App* verb) {
    verb->add_option("-d,--device", deviceNames,
                     Fmt(_("%s (qvset devices lists those present); default $QVSET_DEVICE; again for more devices, "
                           "written at the same time"),
                         {qv::AddressForms()}))
        ->allow_extra_args(false)  // -d takes one name; the model and settings follow
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    verb->add_flag("--json", json, _("Write the result of each device as JSON"));
    verb->add_option("--baud", device.line.baudRate, _("Serial speed"))
        ->check(WholeNumberOf(kStandardSpeeds))
        ->capture_default_str();
    verb->add_option("--data-bits", dataBits, _("Serial data bits"))
        ->check(WholeNumberIn(5, 8))
        ->capture_default_str();
    verb->add_option("--parity", device.line.parity, _("Serial parity: n, o, e, m or s"))
        ->check(CLI::IsMember({"n", "o", "e", "m", "s"}, CLI::ignore_case))
        ->capture_default_str();
    verb->add_option("--stop-bits", device.line.stopBits, _("Serial stop bits"))
        ->check(WholeNumberOf(kStopBits))
        ->capture_default_str();
    verb->add_option("--flow", flow, _("Serial flow control: none, xonxoff or rtscts; by default the port keeps its own"))
        ->check(CLI::IsMember({"none", "xonxoff", "rtscts"}, CLI::ignore_case));
    verb->add_option("-j,--jobs", jobs, _("Devices being written at once; one waiting for its delivery holds no place"))
        ->check(WholeNumberIn(1, std::numeric_limits<int>::max()))
        ->capture_default_str();
    auto* changed = verb->add_flag("--if-changed", ifChanged,
                                   _("Leave alone a device whose last job in the journal, delivered whole, was this one"));
    auto* path = verb->add_option("--journal", journal, _("The journal to keep (default $QVSET_JOURNAL, or the user's)"));
    verb->add_flag("--no-journal", noJournal, _("Keep no journal of this job"))->excludes(path)->excludes(changed);
  };
  auto* send = app.add_subcommand("send", _("Write settings to a printer, one button press each"));
  addDevice(send);
  send->add_flag("--check", check, _("Write nothing; say which devices would change"));
  send->add_option("MODEL", model, _("Model key or name"))->required();
  send->add_option("SETTING", settings, _("key=value"))->required();

  auto* apply = app.add_subcommand("apply", _("Write a profile to a printer: 'model MODEL', then a setting a line"));
  addDevice(apply);
  apply->add_option("PROFILE", profile, _("Profile file, - for standard input"))->required();
  apply->add_flag("--check", check,
                  _("Check every line of the profile; write nothing; with --if-changed, say which devices would change"));

  auto* decode = app.add_subcommand("decode", _("Decode written bytes into settings, one command a line"));
  decode->add_option("-m,--model", model, _("Model key or name; without it, say which models the bytes fit"));
  decode->add_option("FILE", file, _("Captured bytes, - for standard input"))->capture_default_str();
  decode->add_flag("--hex", decodeOptions.hex, _("The input is hex text, as qvset show prints it"));
  decode->add_flag("--json", decodeOptions.json, _("Write JSON"));

  auto* emulated = app.add_subcommand(
      "emulate", _("Run a virtual printer (a pty, or a network printer with --listen) and decode what it is sent"));
  emulated->add_option("-m,--model", model, _("Model key or name"))->required();
  auto* link = emulated->add_option("--link", emulate.link, _("Make a symbolic link PATH to the pty"));
  emulated
      ->add_option("--listen", emulate.listen,
                   _("Be a network printer on [HOST:]PORT instead (raw TCP; this machine only (127.0.0.1) when no HOST, 0.0.0.0 or [::] for every address; port 0 picks one). A connection idle for 60 s is closed; of 512 at once, the one idle longest is closed to take a new one"))
      ->excludes(link);
  emulated->add_option("--once-idle", emulate.onceIdleMs, _("Stop after MS milliseconds without a byte"))
      ->check(WholeNumberIn(0, std::numeric_limits<int>::max()));

  auto* devices = app.add_subcommand("devices", _("List the printer devices present, or the forms of address -d takes"));
  devices->add_flag("--json", json, _("Write JSON"));
  DevicesView view = DevicesView::Present;
  auto* forms = devices->add_flag_callback("--forms", [&] { view = DevicesView::Forms; },
                                           _("The forms of address -d takes, and what each reaches"));
  devices->add_flag_callback("--words", [&] { view = DevicesView::Words; },
                             _("The words -d completes to, one a line: each form's beginning, then the devices present"))
      ->excludes(forms);

  auto* history = app.add_subcommand("history", _("Show what each device was last given and when, from the journal"));
  history->add_option("-d,--device", deviceNames, _("Only this device, as -d named it; again for more"))
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  history->add_option("--journal", journal,
                      _("The journal to read (default $QVSET_JOURNAL, or the user's; root's is one for the whole machine)"));
  history->add_flag("--json", json, _("Write JSON"));
  std::string forgetBefore;
  history
      ->add_option("--forget-before", forgetBefore,
                   _("Remove the jobs that ended before DATE (YYYY-MM-DD, UTC), and every job recorded before them"))
      ->type_name("DATE")
      ->excludes("--device");

  auto* doctor = app.add_subcommand(
      "doctor", _("Say what stands between qvset and each device, with the evidence and the fix; nothing is written"));
  doctor->add_option("-d,--device", deviceNames, _("The device to check; again for more; without it, every device present"))
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  doctor->add_flag("--json", json, _("Write JSON"));
  bool printTest = false;
  doctor->add_flag("--print-test", printTest,
                   _("Then print a short test slip on the device (one -d): the date, the host, the device and its line"));

  std::vector<std::string> verbs;
  for (CLI::App* verb : app.get_subcommands({})) {
    verbs.push_back(verb->get_name());
    SpeakTheUsersLanguage(*verb);
  }
  const std::string verb = VerbOf(argc, argv);
  if (!verb.empty() && std::find(verbs.begin(), verbs.end(), verb) == verbs.end()) {
    return refuse(Escaped(UnknownVerb(verb, verbs)), true);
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
  for (std::string* word : {&model, &file, &profile, &helpVerb}) *word = Unmarked(*word);
  for (std::string& setting : settings) setting = Unmarked(setting);
  json = json || decodeOptions.json;
  decodeOptions.json = json;
  if (verbose && quiet) return refuse(_("-v and -q cannot go together"));
  for (const CLI::App* without : {help, emulated}) {
    if (json && without->parsed()) return refuse(Fmt(_("%s has no JSON output"), {without->get_name()}));
  }

  device.line.dataBits = static_cast<std::int8_t>(dataBits);
  if (!flow.empty()) {
    device.line.flow = flow == "xonxoff" ? qv::FlowControl::XonXoff
                       : flow == "rtscts" ? qv::FlowControl::RtsCts
                                          : qv::FlowControl::None;
  }
  Io io{std::cin, std::cout, std::cerr};
  io.verbosity = verbose ? Verbosity::Verbose : quiet ? Verbosity::Quiet : Verbosity::Normal;

  if (help->parsed()) {
    if (helpVerb.empty()) {
      std::cout << app.help();
      return Finished(kOk);
    }
    for (const CLI::App* v : app.get_subcommands({})) {
      if (v->get_name() == helpVerb) {
        std::cout << v->help();
        return Finished(kOk);
      }
    }
    return refuse(Escaped(UnknownVerb(helpVerb, verbs)));
  }
  if ((send->parsed() || (apply->parsed() && (!check || ifChanged))) && deviceNames.empty()) {
    if (const std::string fromEnvironment = EnvironmentText("QVSET_DEVICE"); !fromEnvironment.empty()) {
      deviceNames.push_back(fromEnvironment);
    }
    if (deviceNames.empty()) return refuse(_("no device given; use -d DEVICE or set QVSET_DEVICE"));
  }
  Problem problem;
  if (json) io.problem = &problem;
  // With --json, a verb that failed before its answer is answered by the error document.
  const auto answered = [&](int status) {
    if (json && status != kOk && counted.written() == 0) {
      if (problem.kind == ProblemKind::None) {
        problem = {status == kUsage ? ProblemKind::Usage : ProblemKind::Input, _("failed; standard error says why")};
      }
      WriteProblem(problem, status, std::cout);
    }
    return Finished(status);
  };
  if (models->parsed()) return answered(RunModels(json, io));
  if (list->parsed()) return answered(RunSettings(model, json, io));
  if (show->parsed()) return answered(RunShow(model, settings, json, io));
  if (!noJournal && journal.empty()) journal = EnvironmentText("QVSET_JOURNAL");
  if (!noJournal && journal.empty()) journal = qv::jobs::DefaultJournalPath();
  if (history->parsed()) return answered(RunHistory(journal, deviceNames, forgetBefore, json, io));
  FleetOptions fleet;
  fleet.devices = deviceNames;
  fleet.line = device.line;
  fleet.json = json;
  if (send->parsed() || apply->parsed()) {
    // No more at once than there are devices; past the limit of open files an -j
    // given is refused, the default lowered to what the limit allows.
    std::size_t most = 0;
    const std::size_t atOnce = std::min(static_cast<std::size_t>(jobs), std::max<std::size_t>(deviceNames.size(), 1));
    if (!qv::jobs::AllowJobs(atOnce, most)) {
      if ((send->parsed() ? send : apply)->count("--jobs") > 0) {
        return refuse(Fmt(_("-j %s: the limit of open files allows at most %s devices at once"),
                          {std::to_string(jobs), std::to_string(most)}));
      }
      jobs = static_cast<int>(most);
    }
    if (ifChanged && journal.empty()) {
      return refuse(_("--if-changed needs the journal: neither HOME nor QVSET_JOURNAL is set; use --journal PATH"));
    }
    fleet.jobs = static_cast<std::size_t>(jobs);
    fleet.progress = !json && !quiet && ErrIsTerminal();
    fleet.journal = journal;
    fleet.ifChanged = ifChanged;
    fleet.check = check;
  }
  if (send->parsed() || apply->parsed()) CatchStops();
  if (send->parsed()) return answered(RunSend(fleet, model, settings, io));
  if (apply->parsed()) {
    return answered(check && !ifChanged ? RunCheckProfile(profile, io, json) : RunApply(fleet, profile, io));
  }
  if (decode->parsed()) return answered(RunDecode(model, file, decodeOptions, io));
  if (emulated->parsed()) {
    // The tests' own idle time, so that they need not wait a minute; digits only, else the default stands.
    const std::string idle = EnvironmentText("QV_TEST_EMULATE_IDLE_MS");
    if (!idle.empty() && idle.size() < 10 && idle.find_first_not_of("0123456789") == std::string::npos) {
      emulate.idleCloseMs = 0;
      for (const char c : idle) emulate.idleCloseMs = emulate.idleCloseMs * 10 + (c - '0');
    }
    return Finished(RunEmulate(model, emulate, io));
  }
  if (devices->parsed()) return answered(RunDevices(view, json, io));
  if (doctor->parsed()) return answered(RunDoctor(deviceNames, json, io, printTest));
  return kUsage;
}
