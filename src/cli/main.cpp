// qvset: the verbs and their options; the work is in commands.cpp.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.hpp"
#include "cli/platform.hpp"

using namespace qv::cli;

int main(int argc, char** argv) {
  PrepareConsole();
  CLI::App app{"Configure Quorvan receipt and invoice printers.", "qvset"};
  app.require_subcommand(1);
  app.allow_windows_style_options(false);

  std::string model, file = "-", profile;
  std::vector<std::string> settings;
  bool json = false;
  DeviceOptions device;
  int dataBits = device.line.dataBits;  // read as a number, not as a character
  EmulateOptions emulate;

  auto* models = app.add_subcommand("models", "List the printer models: key, name, how it is attached");
  auto* list = app.add_subcommand("settings", "List a model's settings: key, accepted values, caption");
  list->add_option("MODEL", model, "Model key (qvset models)")->required();

  auto* show = app.add_subcommand("show", "Show the bytes each setting's button writes, one write a line");
  show->add_option("MODEL", model, "Model key")->required();
  show->add_option("SETTING", settings, "key=value, as qvset settings lists them")->required();
  show->add_flag("--json", json, "Write JSON");

  auto addDevice = [&](CLI::App* verb) {
    verb->add_option("-d,--device", device.device,
#ifdef _WIN32
                     "COMn, LPTn, usb (the last USB printer), file:PATH or socket://HOST[:PORT]"
#else
                     "Serial device, /dev/usb/lpN, /dev/lpN, usb (the last USB printer), file:PATH (appended to) or socket://HOST[:PORT]"
#endif
                     )
        ->required();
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
  };
  auto* send = app.add_subcommand("send", "Write settings to a printer, one button press each");
  addDevice(send);
  send->add_option("MODEL", model, "Model key")->required();
  send->add_option("SETTING", settings, "key=value")->required();

  auto* apply = app.add_subcommand("apply", "Write a profile to a printer: 'model MODEL', then a setting a line");
  addDevice(apply);
  apply->add_option("PROFILE", profile, "Profile file, - for standard input")->required();

  auto* decode = app.add_subcommand("decode", "Decode written bytes into settings, one command a line");
  decode->add_option("-m,--model", model, "Model key; without it, say which models the bytes fit");
  decode->add_option("FILE", file, "Captured bytes, - for standard input")->capture_default_str();

  auto* emulated = app.add_subcommand("emulate", "Run a virtual printer on a pty and decode what it is sent");
  emulated->add_option("-m,--model", model, "Model key")->required();
  emulated->add_option("--link", emulate.link, "Make a symbolic link PATH to the pty");
  emulated->add_option("--once-idle", emulate.onceIdleMs, "Stop after MS milliseconds without a byte")
      ->check(CLI::NonNegativeNumber);

  auto* devices = app.add_subcommand("devices", "List the serial, parallel and USB printer devices present");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "qvset: " << e.what() << "\nRun 'qvset --help' for more.\n";
    return kUsage;
  }

  device.line.dataBits = static_cast<std::int8_t>(dataBits);
  const Io io{std::cin, std::cout, std::cerr};
  if (models->parsed()) return RunModels(io);
  if (list->parsed()) return RunSettings(model, io);
  if (show->parsed()) return RunShow(model, settings, json, io);
  if (send->parsed()) return RunSend(device, model, settings, io);
  if (apply->parsed()) return RunApply(device, profile, io);
  if (decode->parsed()) return RunDecode(model, file, io);
  if (emulated->parsed()) return RunEmulate(model, emulate, io);
  if (devices->parsed()) return RunDevices(io);
  return kUsage;
}
