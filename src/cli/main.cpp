// qvset: the verbs and their options; the work is in commands.cpp.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "cli/commands.hpp"
#include "cli/fleet.hpp"
#include "cli/platform.hpp"
#include "cli/text.hpp"

using namespace qv::cli;

namespace {

// The first word that is not an option: the verb, when one is given.
std::string VerbOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (arg.empty() || arg[0] != '-') return arg;
  }
  return "";
}

// Output that could not be written is a failure, whatever the verb said.
int Finished(int status) {
  std::cout.flush();
  if (!std::cout && status == kOk) {
    std::cerr << "qvset: cannot write the output\n";
    return kFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  CLI::App app{"Configure Quorvan receipt and invoice printers.", "qvset"};
  app.require_subcommand(1);
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("qvset ") + QV_VERSION, "Print qvset's version and exit");
  app.footer(std::string("The device for send and apply is -d, or else the environment variable QVSET_DEVICE.\n\n") +
             kExitStatusHelp);

  std::string model, file = "-", profile, helpVerb;
  std::vector<std::string> settings;
  bool json = false, verbose = false, quiet = false, check = false;
  DecodeOptions decodeOptions;
  DeviceOptions device;
  std::vector<std::string> deviceNames;
  int dataBits = device.line.dataBits;  // read as a number, not as a character
  std::string flow;
  EmulateOptions emulate;

  app.add_flag("-v,--verbose", verbose, "Say more: what is sent and what it means");
  app.add_flag("-q,--quiet", quiet, "Say nothing but errors");

  auto* help = app.add_subcommand("help", "Show the help of qvset or of one verb");
  help->add_option("VERB", helpVerb, "The verb to explain");

  auto* models = app.add_subcommand("models", "List the printer models: key, name, how it is attached");
  models->add_flag("--json", json, "Write JSON");
  auto* list = app.add_subcommand("settings", "List a model's settings: key, accepted values, caption");
  list->add_option("MODEL", model, "Model key or name (qvset models)")->required();
  list->add_flag("--json", json, "Write JSON");

  auto* show = app.add_subcommand("show", "Show the bytes each setting's button writes, one write a line");
  show->add_option("MODEL", model, "Model key or name")->required();
  show->add_option("SETTING", settings, "key=value, as qvset settings lists them")->required();
  show->add_flag("--json", json, "Write JSON");

  auto addDevice = [&](CLI::App* verb) {
    verb->add_option("-d,--device", deviceNames,
#ifdef _WIN32
                     "COMn, LPTn, usb (the last USB printer), file:PATH or socket://HOST[:PORT]; default $QVSET_DEVICE"
#else
                     "Serial device, /dev/usb/lpN, /dev/lpN, usb (the last USB printer), file:PATH (appended to) or "
                     "socket://HOST[:PORT]; default $QVSET_DEVICE"
#endif
                     "; again for more devices, written at the same time")
        ->allow_extra_args(false)  // -d takes one name; the model and settings follow
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    verb->add_flag("--json", json, "Write the result of each device as JSON");
    verb->add_option("--baud", device.line.baudRate, "Serial speed")->capture_default_str();
    verb->add_option("--data-bits", dataBits, "Serial data bits")
        ->check(CLI::Range(5, 8))
        ->capture_default_str();
    verb->add_option("--parity", device.line.parity, "Serial parity: n, o, e, m or s")
        ->check(CLI::IsMember({"n", "o", "e", "m", "s"}, CLI::ignore_case))
        ->capture_default_str();
    verb->add_option("--stop-bits", device.line.stopBits, "Serial stop bits")
        ->check(CLI::IsMember({1, 2}))
        ->capture_default_str();
    verb->add_option("--flow", flow, "Serial flow control: none, xonxoff or rtscts; by default the port keeps its own")
        ->check(CLI::IsMember({"none", "xonxoff", "rtscts"}, CLI::ignore_case));
  };
  auto* send = app.add_subcommand("send", "Write settings to a printer, one button press each");
  addDevice(send);
  send->add_option("MODEL", model, "Model key or name")->required();
  send->add_option("SETTING", settings, "key=value")->required();

  auto* apply = app.add_subcommand("apply", "Write a profile to a printer: 'model MODEL', then a setting a line");
  addDevice(apply);
  apply->add_option("PROFILE", profile, "Profile file, - for standard input")->required();
  apply->add_flag("--check", check, "Check every line of the profile; write nothing");

  auto* decode = app.add_subcommand("decode", "Decode written bytes into settings, one command a line");
  decode->add_option("-m,--model", model, "Model key or name; without it, say which models the bytes fit");
  decode->add_option("FILE", file, "Captured bytes, - for standard input")->capture_default_str();
  decode->add_flag("--hex", decodeOptions.hex, "The input is hex text, as qvset show prints it");
  decode->add_flag("--json", decodeOptions.json, "Write JSON");

  auto* emulated = app.add_subcommand(
      "emulate", "Run a virtual printer (a pty, or a network printer with --listen) and decode what it is sent");
  emulated->add_option("-m,--model", model, "Model key or name")->required();
  auto* link = emulated->add_option("--link", emulate.link, "Make a symbolic link PATH to the pty");
  emulated
      ->add_option("--listen", emulate.listen,
                   "Be a network printer on [HOST:]PORT instead (raw TCP; every address when no HOST; port 0 picks one)")
      ->excludes(link);
  emulated->add_option("--once-idle", emulate.onceIdleMs, "Stop after MS milliseconds without a byte")
      ->check(CLI::NonNegativeNumber);

  auto* devices = app.add_subcommand("devices", "List the serial, parallel and USB printer devices present");
  devices->add_flag("--json", json, "Write JSON");

  std::vector<std::string> verbs;
  for (const CLI::App* verb : app.get_subcommands({})) verbs.push_back(verb->get_name());
  const std::string verb = VerbOf(argc, argv);
  if (!verb.empty() && std::find(verbs.begin(), verbs.end(), verb) == verbs.end()) {
    std::cerr << "qvset: unknown verb '" << verb << "'";
    const std::string nearest = Nearest(verb, verbs);
    if (!nearest.empty()) std::cerr << "; did you mean " << nearest << "?";
    std::cerr << "\nRun 'qvset --help' for more.\n";
    return kUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return Finished(app.exit(e));  // --help, --version
    std::cerr << "qvset: " << e.what() << "\nRun 'qvset --help' for more.\n";
    return kUsage;
  }
  if (verbose && quiet) {
    std::cerr << "qvset: -v and -q cannot go together\n";
    return kUsage;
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
    std::cerr << "qvset: unknown verb '" << helpVerb << "'";
    const std::string nearest = Nearest(helpVerb, verbs);
    if (!nearest.empty()) std::cerr << "; did you mean " << nearest << "?";
    std::cerr << '\n';
    return kUsage;
  }
  if ((send->parsed() || (apply->parsed() && !check)) && deviceNames.empty()) {
    if (const char* fromEnvironment = std::getenv("QVSET_DEVICE"); fromEnvironment && *fromEnvironment) {
      deviceNames.push_back(fromEnvironment);
    }
    if (deviceNames.empty()) {
      std::cerr << "qvset: no device given; use -d DEVICE or set QVSET_DEVICE\n";
      return kUsage;
    }
  }
  if (models->parsed()) return Finished(RunModels(json, io));
  if (list->parsed()) return Finished(RunSettings(model, json, io));
  if (show->parsed()) return Finished(RunShow(model, settings, json, io));
  const FleetOptions fleet{deviceNames, device.line, json};
  if (send->parsed()) return Finished(RunSend(fleet, model, settings, io));
  if (apply->parsed()) return Finished(check ? RunCheckProfile(profile, io) : RunApply(fleet, profile, io));
  if (decode->parsed()) return Finished(RunDecode(model, file, decodeOptions, io));
  if (emulated->parsed()) return Finished(RunEmulate(model, emulate, io));
  if (devices->parsed()) return Finished(RunDevices(json, io));
  return kUsage;
}
