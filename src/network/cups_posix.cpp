// The print queue transport's calls on posix (queue_portable.cpp describes it):
// cups:QUEUE on the default print server
// (CUPS_SERVER or the client configuration), cups://SERVER/QUEUE on another.
// Each run is one raw job, followed until the server ends it: "ok" only when
// the job completed within the bound. A job given up is cancelled, so that
// what was reported failed never prints later. Every exchange with the server
// ends by qvset's own clock, or at once when a stop is asked.
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/text.hpp"
#include "device/present.hpp"
#include "device/stop.hpp"
#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "network/ipp_posix.hpp"
#include "network/queue.hpp"
#include "network/socket.hpp"

namespace qv {

namespace {

constexpr std::uint16_t kIppPort = 631;
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A server starts a job once the queue comes to it: time for that beyond the bytes' own bound.
constexpr auto kJobStart = std::chrono::seconds(10);
constexpr auto kListTimeout = std::chrono::seconds(3);
// What a job given up after a stop may take to be cancelled: the stop itself must not wait.
constexpr auto kCancelAfterStop = std::chrono::milliseconds(500);
// What a print server takes for a queue's name.
constexpr std::size_t kLongestQueueName = 127;

// libcups writes to its socket without MSG_NOSIGNAL: a server that has gone is
// an error, not a signal that ends the process.
class NoPipeSignal {
 public:
  NoPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoPipeSignal() {
    if (!sigismember(&old_, SIGPIPE)) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) >= 0 || errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoPipeSignal(const NoPipeSignal&) = delete;
  NoPipeSignal& operator=(const NoPipeSignal&) = delete;

 private:
  sigset_t pipe_, old_;
};

// A queue as an address names it.
struct Queue {
  std::string server;  // as written after cups://, or the default server's name
  std::string host;    // a name, an address or the path of the server's local socket
  std::uint16_t port = kIppPort;
  std::string name;
  bool byDefault = false;
};

std::string WithPort(const std::string& host, std::uint16_t port) {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

// QUEUE or //SERVER/QUEUE, as they follow "cups:".
std::optional<Queue> ParseQueue(const std::string& text, std::string& why) {
  Queue q;
  if (StartsWith(text, "//")) {
    const std::size_t slash = text.find('/', 2);
    q.server = text.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    q.name = slash == std::string::npos ? "" : text.substr(slash + 1);
    const std::optional<HostPort> where = ParseHostPort(q.server, kIppPort, why);
    if (!where) return std::nullopt;
    q.host = where->host;
    q.port = where->port;
  } else {
    q.name = text;
    q.host = cupsServer();
    q.port = static_cast<std::uint16_t>(ippPort());
    q.server = q.host[0] == '/' ? q.host : WithPort(q.host, q.port);
    q.byDefault = true;
  }
  if (q.name.empty()) {
    why = Fmt(_("no queue in 'cups:%s'; use cups:QUEUE or cups://SERVER/QUEUE"), {text});
    return std::nullopt;
  }
  // The characters a print server keeps out of queue names.
  const bool plain = q.name.size() <= kLongestQueueName &&
                     std::none_of(q.name.begin(), q.name.end(), [](char c) {
                       const auto u = static_cast<unsigned char>(c);
                       return u <= ' ' || u == 0x7F || std::strchr("/\\?#'\"", c);
                     });
  if (!plain) {
    why = Fmt(_("'%s' is no queue name: at most %s bytes, none of them a space, / \\ ? # ' or \""),
              {q.name, std::to_string(kLongestQueueName)});
    return std::nullopt;
  }
  return q;
}

// A queue is known by its name (in any case, as the server takes it) on each address of its server.
bool Identify(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  const std::optional<Queue> q = ParseQueue(r.name, why);
  if (!q) return false;
  std::vector<std::string> servers;
  if (q->host[0] == '/') {
    // The local socket is the server that listens on localhost too.
    servers.push_back("unix " + q->host);
    if (!IdentifyHost(WithPort("localhost", q->port), q->port, servers, why)) return false;
  } else if (!IdentifyHost(WithPort(q->host, q->port), q->port, servers, why)) {
    return false;
  }
  for (const std::string& s : servers) keys.push_back("queue " + Lower(q->name) + " on " + s);
  return true;
}

// A queue as the journal remembers it: its name, in one case, on each address of its server.
void Resolve(const DeviceRequest& r, std::vector<std::string>& keys) {
  std::string why;
  const std::optional<Queue> q = ParseQueue(r.name, why);
  if (!q) return;
  std::vector<std::string> servers;
  if (q->host[0] == '/') servers.push_back("unix " + q->host);
  ResolveHost(WithPort(q->host[0] == '/' ? "localhost" : q->host, q->port), q->port, servers);
  for (const std::string& s : servers) keys.push_back("queue " + Lower(q->name) + " on " + s.substr(s.find(' ') + 1));
}

// ": what the server says", or nothing when it says nothing.
std::string Said(const std::string& message, const std::string& reasons = {}) {
  const std::string& s = message.empty() ? reasons : message;
  return s.empty() ? "" : ": " + s;
}

std::string LastError() {
  const char* s = cupsLastErrorString();
  return s && *s ? s : ippErrorString(cupsLastError());
}

// Connects with every request bounded by *deadline (the caller moves it on).
http_t* Connect(const Queue& q, const Clock::time_point* deadline, std::string& why) {
  errno = 0;
  http_t* http = ConnectBounded(q.host, q.port, deadline);
  if (!http) {
    // The library keeps no reason worth reading (a refused connection is "host is down"): ask again plainly.
    if (Clock::now() >= *deadline) {
      why = Fmt(_("cannot reach the print server %s: %s"), {q.server, _("timed out")});
    } else if (q.host[0] == '/') {
      why = Fmt(_("cannot reach the print server %s: %s"),
                {q.server, ::access(q.host.c_str(), F_OK) != 0 ? std::strerror(errno) : LastError()});
    } else if (ConnectSocket({q.host, q.port}, PortSettings{}, why)) {
      why = Fmt(_("cannot reach the print server %s: %s"), {q.server, LastError()});
    }
  }
  return http;
}

ipp_t* Request(ipp_op_t op, const Queue& q, int job, std::initializer_list<const char*> wanted) {
  ipp_t* request = ippNewRequest(op);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                   q.host[0] == '/' ? "localhost" : q.host.c_str(), q.port, "/printers/%s", q.name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  if (job) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  const std::vector<const char*> names(wanted);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                nullptr, names.data());
  return request;
}

bool Failed(const IppAnswer& a) { return !a.ipp || cupsLastError() > IPP_STATUS_OK_CONFLICTING; }

class QueueChannel : public Channel {
 public:
  QueueChannel(Queue q) : q_(std::move(q)) {}
  ~QueueChannel() override {
    if (http_) httpClose(http_);
  }
  QueueChannel(const QueueChannel&) = delete;
  QueueChannel& operator=(const QueueChannel&) = delete;
  DeviceId Id() const override { return httpGetFd(http_); }

  // The queue must be there and taking jobs; a stopped one would only hold the job.
  bool Start(std::string& why) {
    NoPipeSignal quiet;
    Bound(Clock::now() + kConnectTimeout);
    if (StopSignal()) {
      why = _("stopped on request before anything was written");
      return false;
    }
    http_ = Connect(q_, &deadline_, why);
    if (!http_) return false;
    IppExchange exchange(http_, deadline_);
    const IppAnswer printer(cupsDoRequest(
        http_, Request(IPP_OP_GET_PRINTER_ATTRIBUTES, q_, 0, {"printer-state", "printer-state-message",
                                                               "printer-state-reasons", "printer-is-accepting-jobs"}),
        ("/printers/" + q_.name).c_str()));
    const IppExchange::Cut cut = exchange.End();
    if (cut == IppExchange::None && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      why = Fmt(_("no queue '%s' on the print server %s"), {q_.name, q_.server});
      return false;
    }
    if (Failed(printer)) {
      broken_ = true;
      why = Trouble(exchange, printer);
      if (why.empty()) why = Fmt(_("cannot reach the print server %s: %s"), {q_.server, LastError()});
      return false;
    }
    const std::string said = Said(printer.Text("printer-state-message"), printer.Text("printer-state-reasons"));
    if (printer.Integer("printer-state") == IPP_PSTATE_STOPPED) {
      why = Fmt(_("the queue '%s' is stopped%s"), {q_.name, said});
      return false;
    }
    ipp_attribute_t* accepting = ippFindAttribute(printer.ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0)) {
      why = Fmt(_("the queue '%s' takes no jobs%s"), {q_.name, said});
      return false;
    }
    IppExchange creating(http_, deadline_);
    job_ = cupsCreateJob(http_, q_.name.c_str(), "qvset", 0, nullptr);
    if (job_ == 0) {
      broken_ = true;
      why = Trouble(creating);
      if (why.empty()) why = Fmt(_("the print server refused the job: %s"), {LastError()});
      return false;
    }
    IppExchange starting(http_, deadline_);
    if (cupsStartDocument(http_, q_.name.c_str(), job_, "qvset", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
      why = Trouble(starting);
      if (why.empty()) why = Fmt(_("the print server refused the job: %s"), {LastError()});
      Cancel();
      return false;
    }
    return true;
  }

  WriteResult Write(const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) override {
    if (broken_) return {false, 0, _("the job is given up")};
    NoPipeSignal quiet;
    Bound(deadline);
    IppExchange exchange(http_, deadline_);
    if (cupsWriteRequestData(http_, reinterpret_cast<const char*>(bytes), size) != HTTP_STATUS_CONTINUE) {
      broken_ = true;
      const IppExchange::Cut cut = exchange.End();
      if (cut == IppExchange::Stop) return {false, 0, Trouble(exchange)};
      return {false, 0, cut == IppExchange::Time || Clock::now() >= deadline
                            ? kTimedOut
                            : Fmt(_("the print server stopped taking the job: %s"), {LastError()})};
    }
    written_ += size;
    return {true, size, {}};
  }

  // The document ends and the job is followed until the server says how it ended.
  Delivery Finish(Clock::time_point deadline) override {
    NoPipeSignal quiet;
    Bound(std::max(deadline, Clock::now()) + kJobStart);
    if (broken_) return Given(_("the job was not sent whole"), written_);
    if (StopSignal()) return Given(_("stopped on request before the print server had the whole job"), written_);
    // One watch for the job's whole end: the document's close, and following the job.
    IppExchange exchange(http_, deadline_);
    // A job given up is cancelled on this connection only if the watch left it whole.
    const auto given = [&](const std::string& reason, std::optional<std::size_t> unsure) {
      if (exchange.End() != IppExchange::None) broken_ = true;
      return Given(reason, unsure);
    };
    if (cupsFinishDocument(http_, q_.name.c_str()) > IPP_STATUS_OK_CONFLICTING) {
      broken_ = true;
      std::string trouble = Trouble(exchange);
      if (trouble.empty()) trouble = Fmt(_("the print server did not take the job: %s"), {LastError()});
      return given(trouble, written_);
    }
    for (auto pause = std::chrono::milliseconds(50);; pause = std::min(pause * 2, std::chrono::milliseconds(400))) {
      const IppAnswer job(cupsDoRequest(http_,
                                     Request(IPP_OP_GET_JOB_ATTRIBUTES, q_, job_,
                                             {"job-state", "job-state-reasons", "job-printer-state-message",
                                              "time-at-processing"}),
                                     "/"));
      if (Failed(job)) {
        broken_ = true;
        std::string trouble = Trouble(exchange, job);
        if (trouble.empty()) trouble = Fmt(_("the print server could not say how the job ended: %s"), {LastError()});
        return given(trouble, std::nullopt);
      }
      const int state = job.Integer("job-state");
      const std::string said = Said(job.Text("job-printer-state-message"), job.Text("job-state-reasons"));
      // Bytes of a job that never started surely did not arrive.
      const std::optional<std::size_t> unsure =
          job.Integer("time-at-processing") > 0 ? std::nullopt : std::optional<std::size_t>(written_);
      if (state == IPP_JSTATE_COMPLETED) return {};
      if (state == IPP_JSTATE_CANCELED) return {false, Fmt(_("the job was cancelled on the print server%s"), {said}), unsure};
      if (state == IPP_JSTATE_ABORTED) return {false, Fmt(_("the print server aborted the job%s"), {said}), unsure};
      if (state == IPP_JSTATE_STOPPED) return given(Fmt(_("the print server stopped the job%s"), {said}), unsure);
      // A job held, once it is whole, waits for someone to release it: after a failed try, or as the queue holds every job.
      if (state == IPP_JSTATE_HELD && job.Text("job-state-reasons").find("job-incoming") == std::string::npos) {
        return given(Fmt(_("the print server holds the job%s"), {said}), unsure);
      }
      // A queue stopped by its printer's failure, or by hand, keeps the job pending.
      const IppAnswer printer(cupsDoRequest(
          http_, Request(IPP_OP_GET_PRINTER_ATTRIBUTES, q_, 0, {"printer-state", "printer-state-message", "printer-state-reasons"}),
          ("/printers/" + q_.name).c_str()));
      if (!Failed(printer) && printer.Integer("printer-state") == IPP_PSTATE_STOPPED) {
        return given(Fmt(_("the queue '%s' stopped%s"),
                         {q_.name, Said(printer.Text("printer-state-message"), printer.Text("printer-state-reasons"))}),
                     unsure);
      }
      if (Clock::now() + pause >= deadline_ || !SleepUntil(Clock::now() + pause)) {
        const std::string still = state == IPP_JSTATE_PROCESSING ? _("still printing") : _("still queued");
        if (StopSignal()) {
          return given(Fmt(_("stopped on request while the job was followed (%s%s)"), {still, said}), unsure);
        }
        return given(Fmt(_("the job did not end in time (%s%s)"), {still, said}), unsure);
      }
    }
  }

 private:
  // A job given up is cancelled, on a new connection when this one broke mid-request.
  Delivery Given(const std::string& reason, std::optional<std::size_t> unsure) {
    std::string why;
    if (!Cancel(why)) return {false, Fmt(_("%s; cancelling the job failed: %s"), {reason, why}), unsure};
    return {false, Fmt(_("%s; the job is cancelled"), {reason}), unsure};
  }
  // A stop leaves the job a short while to be cancelled, not cut by the stop itself.
  bool Cancel(std::string& why) {
    const bool stopped = StopSignal() != 0;
    Bound(Clock::now() + (stopped ? std::chrono::duration_cast<Clock::duration>(kCancelAfterStop)
                                  : std::chrono::duration_cast<Clock::duration>(kConnectTimeout)));
    if (broken_) {
      httpClose(http_);
      http_ = Connect(q_, &deadline_, why);
      if (!http_) return false;
      broken_ = false;
    }
    IppExchange exchange(http_, deadline_, !stopped);
    if (cupsCancelJob2(http_, q_.name.c_str(), job_, 0) > IPP_STATUS_OK_CONFLICTING) {
      broken_ = true;
      why = Trouble(exchange);
      if (why.empty()) why = LastError();
      return false;
    }
    return true;
  }

  // The phase's deadline, and how long it is, for what qvset says when it passes.
  void Bound(Clock::time_point deadline) {
    deadline_ = deadline;
    bound_ = deadline - Clock::now();
  }

  // What went wrong with an exchange when the server is to blame: too slow (or
  // never done answering), a stop, an answer that is not IPP; empty otherwise.
  std::string Trouble(IppExchange& exchange, const IppAnswer& answer = IppAnswer(nullptr)) const {
    const IppExchange::Cut cut = exchange.End();
    if (cut == IppExchange::Stop) return Fmt(_("stopped on request while waiting for the print server at %s"), {q_.server});
    if (cut == IppExchange::Time || Clock::now() >= deadline_) {
      return Fmt(_("the print server at %s did not answer in %s"), {q_.server, SecondsText(bound_)});
    }
    // An answer whose first line is no HTTP, or whose body is no IPP message.
    const http_status_t status = httpGetStatus(http_);
    if ((status == HTTP_STATUS_ERROR && exchange.Heard()) || (status == HTTP_STATUS_OK && !answer.ipp)) {
      return Fmt(_("the print server at %s answered something that is not IPP"), {q_.server});
    }
    if (status == HTTP_STATUS_ERROR) return Fmt(_("the print server at %s closed the connection without an answer"), {q_.server});
    return {};
  }
  void Cancel() {
    std::string ignored;
    broken_ = true;  // the document request is still open on this connection
    Cancel(ignored);
  }

  Queue q_;
  http_t* http_ = nullptr;
  Clock::time_point deadline_;
  Clock::duration bound_{};
  int job_ = 0;
  std::size_t written_ = 0;
  bool broken_ = false;
};

std::unique_ptr<Channel> Open(const DeviceRequest& r, std::string& why) {
  std::optional<Queue> q = ParseQueue(r.name, why);
  if (!q) return nullptr;
  auto channel = std::make_unique<QueueChannel>(std::move(*q));
  if (!channel->Start(why)) return nullptr;
  return channel;
}

// The queues of the default print server; none when it cannot be reached in time.
void ListPrintServerQueues(const DeviceRoots&, std::vector<DeviceInfo>& found) {
  NoPipeSignal quiet;
  Queue server;
  server.host = cupsServer();
  server.port = static_cast<std::uint16_t>(ippPort());
  const Clock::time_point deadline = Clock::now() + kListTimeout;
  std::string why;
  http_t* http = Connect(server, &deadline, why);
  if (!http) return;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kWanted[] = {"printer-name", "printer-state", "printer-is-accepting-jobs",
                                        "printer-make-and-model"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kWanted);
  IppExchange exchange(http, deadline);
  const IppAnswer answer(cupsDoRequest(http, request, "/"));
  exchange.End();
  httpClose(http);
  if (Failed(answer)) return;
  DeviceInfo queue;
  for (ipp_attribute_t* a = ippFirstAttribute(answer.ipp);; a = ippNextAttribute(answer.ipp)) {
    if (!a || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      if (!queue.address.empty()) found.push_back(queue);
      queue = {};
      if (!a) break;
      continue;
    }
    const std::string name = ippGetName(a) ? ippGetName(a) : "";
    if (name == "printer-name") {
      queue.address = std::string("cups:") + ippGetString(a, 0, nullptr);
      queue.kind = "queue";
    } else if (name == "printer-make-and-model") {
      queue.who = ippGetString(a, 0, nullptr);
    } else if (name == "printer-is-accepting-jobs") {
      queue.mayOpen = ippGetBoolean(a, 0) != 0;
    } else if (name == "printer-state") {
      const int s = ippGetInteger(a, 0);
      queue.state = s == IPP_PSTATE_IDLE ? "ready" : s == IPP_PSTATE_PROCESSING ? "printing" : "stopped";
    }
  }
}

}  // namespace

std::unique_ptr<Channel> OpenQueue(const DeviceRequest& r, std::string& why) { return Open(r, why); }
bool IdentifyQueue(const DeviceRequest& r, std::vector<std::string>& keys, std::string& why) {
  return Identify(r, keys, why);
}
void ResolveQueue(const DeviceRequest& r, std::vector<std::string>& keys) { Resolve(r, keys); }
void ListQueues(const DeviceRoots& roots, std::vector<DeviceInfo>& found) { ListPrintServerQueues(roots, found); }

}  // namespace qv
