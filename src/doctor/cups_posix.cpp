// The doctor's check of a print queue (cups:QUEUE, cups://SERVER/QUEUE): is it
// there, started, taking jobs, free of held jobs, and raw. It asks the print
// server and changes nothing; the whole exchange ends within kBound.
#include <cups/cups.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/text.hpp"
#include "device/transport.hpp"
#include "doctor/linux.hpp"
#include "doctor/queue.hpp"
#include "i18n/i18n.hpp"
#include "network/ipp_posix.hpp"

namespace qv::doctor {

namespace {

// The one time allowed for the connect and both requests together. The timeout evidence spells out
// "3 s" on its own, so it has to change along with this value.
constexpr auto kBound = std::chrono::seconds(3);
// The IPP port that a "//SERVER" form falls back to when SERVER names none.
constexpr std::uint16_t kIppPort = 631;

// Builds an IPP request for the printer at uri, sent as the current CUPS user and asking only for
// the listed attributes. cupsDoRequest takes it over and frees it.
ipp_t* Request(ipp_op_t op, const std::string& uri, std::initializer_list<const char*> wanted) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // ippAddStrings wants a count and a contiguous array, and the initializer list is copied into a
  // vector to get both.
  const std::vector<const char*> names(wanted);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                nullptr, names.data());
  return request;
}

}  // namespace

// Yields an empty string for a raw queue and the model otherwise. For example, "" and "Raw Queue"
// give "", while any other model comes back unchanged and counts as a driver.
std::string QueueDriver(const std::string& makeAndModel) {
  // A raw queue: the print server calls its model "Local Raw Printer" (or none) and keeps no PPD for it.
  if (makeAndModel.empty() || makeAndModel == "Local Raw Printer" || makeAndModel == "Raw Queue") return {};
  return makeAndModel;
}

void ExamineQueue(const std::string& text, Examination& e) {
  std::string name, host, server, why;
  std::uint16_t port = kIppPort;
  // Splits "//SERVER/QUEUE". For "//print:8631/lab" the slash after the server is at 12, so server
  // is "print:8631" and name is "lab". For "//print" there is no slash, and the name stays empty.
  if (StartsWith(text, "//")) {
    const std::size_t slash = text.find('/', 2);
    server = text.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    name = slash == std::string::npos ? "" : text.substr(slash + 1);
    const std::optional<HostPort> where = ParseHostPort(server, kIppPort, why);
    if (!where) {
      // A server that does not parse ends the check here, with ParseHostPort's reason as the
      // cause.
      e.findings.push_back({Severity::Problem, Check::Name, why, text, {}});
      return;
    }
    host = where->host;
    port = where->port;
  } else {
    // For a bare queue name, the server and port come from the CUPS client's own settings. server
    // stays empty, so the fix commands carry no -h.
    name = text;
    host = cupsServer();
    port = static_cast<std::uint16_t>(ippPort());
  }
  // cupsServer can name a local socket, which starts with '/'. It is then shown alone; otherwise
  // shown is "host:port", as in "localhost:631".
  const std::string shown = host[0] == '/' ? host : host + ":" + std::to_string(port);
  // The server as the commands of the fix take it: none for the default one.
  const std::string on = server.empty() ? "" : "-h " + server + " ";
  const Clock::time_point deadline = Clock::now() + kBound;
  http_t* http = ConnectBounded(host, port, &deadline);
  if (!http) {
    // The clock, not the error, tells whether the deadline stopped the connect.
    const std::string reason = Clock::now() >= deadline ? _("timed out") : cupsLastErrorString();
    e.findings.push_back({Severity::Problem, Check::Transport,
                          Fmt(_("cannot reach the print server %s: %s"), {shown, reason}), "connect " + shown,
                          server.empty() ? _("sudo systemctl start cups, or set CUPS_SERVER to the print server")
                                         : _("check that the print server runs and lets this host in")});
    return;
  }
  char uri[HTTP_MAX_URI];
  // A socket path cannot stand as the host of an ipp URI, so localhost is named instead. The
  // queue's part of the URI is encoded.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, host[0] == '/' ? "localhost" : host.c_str(),
                   port, "/printers/%s", name.c_str());
  const std::string resource = "/printers/" + name;
  bool cut = false;
  {
    // The scope limits watch to the two requests. cut is read from it after each request, and a
    // cut exchange gets only the timeout finding, after the scope ends.
    IppExchange watch(http, deadline);
    const IppAnswer printer(cupsDoRequest(
        http,
        Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri,
                {"printer-state", "printer-state-message", "printer-state-reasons", "printer-is-accepting-jobs",
                 "printer-make-and-model", "device-uri"}),
        resource.c_str()));
    const ipp_status_t status = cupsLastError();
    cut = watch.WasCut();
    // An unknown queue is a Name problem. Any status up to IPP_STATUS_OK_CONFLICTING is one of
    // IPP's successful statuses, so it counts as an answer.
    if (!cut && status == IPP_STATUS_ERROR_NOT_FOUND) {
      e.findings.push_back({Severity::Problem, Check::Name,
                            Fmt(_("no queue '%s' on the print server %s"), {name, shown}), "printer-uri " + std::string(uri),
                            Fmt(_("lpstat %s-p lists the queues"), {on})});
    } else if (!cut && printer.ipp && status <= IPP_STATUS_OK_CONFLICTING) {
      const std::string message = printer.Text("printer-state-message"), reasons = printer.Text("printer-state-reasons");
      // The state message wins over the reasons. A message of "" with reasons "paused" gives ":
      // paused", and neither gives "".
      const std::string said = message.empty() && reasons.empty() ? "" : ": " + (message.empty() ? reasons : message);
      ipp_attribute_t* state = ippFindAttribute(printer.ipp, "printer-state", IPP_TAG_ENUM);
      // Only a stopped queue is a problem here; an idle or busy one passes.
      if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) {
        e.findings.push_back({Severity::Problem, Check::Transport, Fmt(_("the queue '%s' is stopped%s"), {name, said}),
                              "printer-state: stopped", Fmt("cupsenable %s%s", {on, name})});
      }
      ipp_attribute_t* accepting = ippFindAttribute(printer.ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
      // A missing attribute is read as a queue that takes jobs.
      if (accepting && !ippGetBoolean(accepting, 0)) {
        e.findings.push_back({Severity::Problem, Check::Transport, Fmt(_("the queue '%s' takes no jobs%s"), {name, said}),
                              "printer-is-accepting-jobs: false", Fmt("cupsaccept %s%s", {on, name})});
      }
      const std::string model = printer.Text("printer-make-and-model");
      // A driver is only a warning, because the queue still prints, though the bytes may be
      // changed.
      if (const std::string driver = QueueDriver(model); !driver.empty()) {
        const std::string device = printer.Text("device-uri");
        e.findings.push_back(
            {Severity::Warning, Check::Transport,
             Fmt(_("the queue '%s' prints through a driver (%s), which may change the bytes: a queue for qvset is raw"),
                 {name, driver}),
             "printer-make-and-model: " + model + (device.empty() ? "" : "; device-uri: " + device),
             Fmt(_("lpadmin %s-p %s -m raw, or give qvset the device behind the queue"), {on, name})});
      }
      // Jobs held: they print when released, long after whoever sent them gave up.
      const IppAnswer jobs(cupsDoRequest(http, [&] {
        ipp_t* r = Request(IPP_OP_GET_JOBS, uri, {"job-id", "job-state"});
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
        return r;
      }(), "/"));
      // If this request was cut, the count runs over whatever answer came, possibly none; the
      // timeout finding comes after the scope.
      cut = watch.WasCut();
      int held = 0;
      // Each job's attributes follow in turn, so each held job adds one. Three jobs in the states
      // pending, held, held give 2.
      for (ipp_attribute_t* a = jobs.ipp ? ippFirstAttribute(jobs.ipp) : nullptr; a; a = ippNextAttribute(jobs.ipp)) {
        const char* n = ippGetName(a);
        if (n && std::strcmp(n, "job-state") == 0 && ippGetInteger(a, 0) == IPP_JSTATE_HELD) ++held;
      }
      if (held > 0) {
        e.findings.push_back({Severity::Warning, Check::Transport,
                              Fmt(_("the queue '%s' holds jobs (%s): they print when someone releases them"),
                                  {name, std::to_string(held)}),
                              Fmt("job-state: held (%s)", {std::to_string(held)}),
                              Fmt(_("lpstat %s-o %s lists them; cancel %s-a %s cancels them"), {on, name, on, name})});
      }
    } else if (!cut) {
      // Any other failure, such as another error status or no answer without a cut, is told with
      // CUPS's last error string.
      e.findings.push_back({Severity::Problem, Check::Transport,
                            Fmt(_("cannot reach the print server %s: %s"), {shown, cupsLastErrorString()}),
                            "printer-uri " + std::string(uri), {}});
    }
  }
  // The timeout is reported once, whichever of the two requests was cut.
  if (cut) {
    e.findings.push_back({Severity::Problem, Check::Transport,
                          Fmt(_("cannot reach the print server %s: %s"), {shown, _("timed out")}),
                          Fmt("printer-uri %s: no answer within 3 s", {uri}), {}});
  }
  // Reached on every path after a successful connect, including not-found and cut.
  httpClose(http);
}

}  // namespace qv::doctor
