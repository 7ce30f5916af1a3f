// qvset devices: the serial, parallel and USB printer devices present, one a line.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/output.hpp"
#include "base/text.hpp"
#include "cli/verb.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/present.hpp"
#include "device/transport.hpp"
#include "doctor/hint.hpp"
#include "i18n/i18n.hpp"

namespace qv::cli {

namespace {

// The kinds and states the device list reports, as words a person reads; JSON keeps them as they are.
const char* DeviceWord(const std::string& word) {
  // The words are marked with N_ so they are gathered for translation but left as they are here. A
  // match returns the table's own pointer, so the caller's _() can look that exact text up in the
  // catalogue.
  static const char* const kWords[] = {N_("serial"), N_("parallel"),  N_("usb-printer"), N_("ready"),
                                       N_("offline"), N_("paper out"), N_("error")};
  for (const char* w : kWords) {
    if (word == w) return w;
  }
  // A word not in the table comes back unchanged, as a pointer into word's own buffer. The pointer
  // is good only while word lives. The caller still passes it through _().
  return word.c_str();
}

// Only the process's own standard output can be a terminal; a test's stream never is.
bool OutIsTerminal(const Io& io) {
  // Only the address of the stream is compared. An Io writing to any other stream, such as a
  // test's string stream, counts as no terminal without asking the system.
  if (&io.out != &std::cout) return false;
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return ::isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace

// Present passes WriteDevices whether standard output is a terminal, and that decides the header
// and the footnotes. Words and Forms are answered here from the transport table.
int RunDevices(DevicesView view, bool json, Io io) {
  if (view == DevicesView::Present) return WriteDevices(ListDevices(), json, OutIsTerminal(io), io);
  if (view == DevicesView::Words) {
    // Each transport's completion beginning comes first, then the address of each device present.
    // This view has no JSON form, so the json flag plays no part in it.
    for (const Transport* t : Transports()) {
      if (t->completion) io.out << t->completion << '\n';
    }
    for (const DeviceInfo& d : ListDevices()) io.out << d.address << '\n';
    return WroteOut(io) ? kOk : kFailed;
  }
  // Transports with no form are skipped. The JSON keeps the transport's own name untranslated,
  // while the form and what it reaches pass through _() in both outputs.
  Json list = Json::array();
  std::vector<std::vector<std::string>> rows;
  for (const Transport* t : Transports()) {
    if (!t->form) continue;
    list.push_back({{"form", _(t->form)}, {"transport", t->name}, {"reaches", _(t->help)}});
    rows.push_back({_(t->form), _(t->help)});
  }
  if (json) {
    WriteJson(Json{{"forms", list}}, io.out);
  } else {
    PrintColumns(rows, io.out);
  }
  // Every branch ends the same way: a failed write to io.out turns the status into kFailed.
  return WroteOut(io) ? kOk : kFailed;
}

int WriteDevices(const std::vector<DeviceInfo>& devices, bool json, bool table, Io io) {
  if (json) {
    Json list = Json::array();
    for (const DeviceInfo& d : devices) {
      // An empty maker/model or state becomes JSON null rather than an empty string, so a reader
      // can tell "not known" apart from a value.
      list.push_back({{"address", d.address},
                      {"kind", d.kind},
                      {"who", d.who.empty() ? Json() : Json(d.who)},
                      {"may_open", d.mayOpen},
                      {"state", d.state.empty() ? Json() : Json(d.state)}});
    }
    WriteJson(Json{{"devices", list}}, io.out);
    return WroteOut(io) ? kOk : kFailed;
  }
  std::vector<std::vector<std::string>> rows;
  // Scripts read the bare lines; a person at a terminal gets the columns named.
  if (table && !devices.empty()) rows.push_back({_("DEVICE"), _("KIND"), _("ACCESS"), _("STATE"), _("MAKER/MODEL")});
  bool unknown = false;
  std::vector<std::string> closed;  // listed as not openable
  for (const DeviceInfo& d : devices) {
    if (!d.mayOpen) closed.push_back(d.address);
    rows.push_back({d.address, _(DeviceWord(d.kind)), d.mayOpen ? _("may open") : _("no access"),
                    d.state.empty() ? "-" : _(DeviceWord(d.state)), d.who.empty() ? "-" : d.who});
    // One device without a state or a maker is enough to set unknown, which prints the footnote
    // explaining "-" once, after the table.
    unknown = unknown || d.state.empty() || d.who.empty();
  }
  PrintColumns(rows, io.out);
  if (table && unknown && !Quiet(io)) io.out << _("-: not known for this device") << '\n';
  // Where the doctor says why: the device by name when it is the only one.
  if (table && !closed.empty() && !Quiet(io)) {
    // With one closed device the doctor pointer names it. For example, closed holding only the
    // serial port gives that port's name. With two or more, the pointer uses the placeholder
    // "DEVICE".
    io.out << Fmt(_("no access: %s"), {doctor::DoctorPointer(closed.size() == 1 ? closed[0] : "DEVICE")}) << '\n';
  }
  // Finding no device is said on the error stream, and the status stays kOk as long as the write
  // succeeded.
  if (devices.empty() && !Quiet(io)) io.err << "qvset: " << _("no serial, parallel or USB printer device found") << '\n';
  return WroteOut(io) ? kOk : kFailed;
}

namespace {

// The flag callbacks set view_ while the command line is parsed, and Run then reads it. This
// object must therefore live from Add through Run.
class Devices : public Verb {
 public:
  CLI::App* Add(CLI::App& app, SharedOptions& shared) override {
    CLI::App* verb =
        app.add_subcommand("devices", _("List the printer devices present, or the forms of address -d takes"));
    verb->add_flag("--json", shared.json, _("Write JSON"));
    // --forms and --words exclude each other, so view_ is set by at most one of them. --json is
    // shared with the other verbs through SharedOptions.
    auto* forms = verb->add_flag_callback("--forms", [this] { view_ = DevicesView::Forms; },
                                          _("The forms of address -d takes, and what each reaches"));
    verb->add_flag_callback("--words", [this] { view_ = DevicesView::Words; },
                            _("The words -d completes to, one a line: each form's beginning, then the devices present"))
        ->excludes(forms);
    return verb;
  }
  int Run(const Call& call) override { return RunDevices(view_, call.json, call.io); }

 private:
  // With neither flag given, the devices present are listed.
  DevicesView view_ = DevicesView::Present;
};

}  // namespace

std::unique_ptr<Verb> DevicesVerb() { return std::make_unique<Devices>(); }

}  // namespace qv::cli
