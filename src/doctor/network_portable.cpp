// The checks of a network peer, on every system: the host resolves, a connection
// is made within the bound, and what the server says first (nothing is sent)
// tells a raw port from an RFC 2217 one, and a port busy with another client.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "doctor/network.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

namespace {

// One deadline for resolving, connecting and hearing together, fixed once in ExamineNetwork, so a
// slow resolver leaves less time to connect; the "within 3 s" in the findings' texts repeats this
// value and must change with it.
constexpr auto kBound = std::chrono::seconds(3);               // the whole check
constexpr auto kFirstWords = std::chrono::milliseconds(800);  // how long a server is let speak first
// The port ParseHostPort falls back to when an RFC 2217 peer names none; a raw peer gets
// kSocketPort instead.
constexpr std::uint16_t kTelnetPort = 23;

// A lookup in a thread of its own: the resolver may take longer than the bound,
// and is then left to end by itself.
struct Lookup {
  // The waiting side and the detached resolver thread share this through a shared_ptr; the mutex
  // guards every field, and finished is written last, so status, said and addresses are read only
  // once it is true.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int status = 0;
  std::string said;
  std::vector<Endpoint> addresses;
};

// What a busy port said, as people read it: its printable ASCII, telnet's commands left out.
std::string Printable(const std::string& said) {
  // Bytes from 0x20 to 0x7E are kept. Any other run of bytes becomes one space, never a leading
  // one. An IAC and the byte after it are dropped, plus one more byte when that next byte is 0xFA
  // or above. Example: "\xFF\xFB\x01Busy\r\n" skips FF FB 01, keeps "Busy", turns \r into a space,
  // skips \n as a second space, and trims to "Busy".
  std::string out;
  for (std::size_t i = 0; i < said.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(said[i]);
    if (c == 0xFF) {
      // IAC: a command of two bytes, or three with an option (WILL, WONT, DO, DONT, SB's).
      if (i + 1 < said.size() && static_cast<unsigned char>(said[i + 1]) >= 0xFA) ++i;
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Refused, TimedOut and Unreachable get their own words and advice; Other breaks out of the switch
// to the generic finding with the system's text and no advice.
Finding ConnectFinding(ConnectFailure how, const std::string& reached, const std::string& evidence,
                       const std::string& systemText) {
  switch (how) {
    case ConnectFailure::Refused:
      return {Severity::Problem, Check::Transport, Fmt(_("nothing listens on %s: the connection was refused"), {reached}),
              evidence,
              _("check the port (raw printing is 9100) and that the printer is on; a printer that takes one "
                "connection at a time refuses while another client holds it")};
    case ConnectFailure::TimedOut:
      return {Severity::Problem, Check::Transport, Fmt(_("%s did not answer within 3 s"), {reached}), evidence,
              _("check that the printer is on and on this network; a firewall may drop the connection")};
    case ConnectFailure::Unreachable:
      return {Severity::Problem, Check::Transport, Fmt(_("there is no route to %s"), {reached}), evidence,
              _("check the address and this machine's network")};
    case ConnectFailure::Other: break;
  }
  return {Severity::Problem, Check::Transport, Fmt(_("cannot connect to %s: %s"), {reached, systemText}), evidence, {}};
}

void FirstWords(const Heard& heard, bool rfc2217, const std::string& reached, const std::string& other,
                Examination& e) {
  // An IAC (0xFF) as the very first byte marks a telnet server.
  const bool telnet = !heard.said.empty() && static_cast<unsigned char>(heard.said[0]) == 0xFF;
  const std::string words = Printable(heard.said);
  // The order matters: a closed connection is judged first, so a busy port's banner becomes a
  // Holders problem rather than "speaks first". Closed with only telnet bytes leaves words empty
  // and falls through to the telnet branch. Silence on a raw port matches no branch: that is how a
  // printer behaves, so there is no finding.
  if (heard.closed && heard.said.empty()) {
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s closed the connection at once: a printer that takes one connection at a time "
                                "may be busy with another client"),
                              {reached}),
                          Fmt("recv %s: end of stream", {reached}), _("try again once the other client is done")});
  } else if (heard.closed && !words.empty()) {
    // A serial device server's port that another client holds says so and closes.
    e.findings.push_back({Severity::Problem, Check::Holders,
                          Fmt(_("%s said \"%s\" and closed the connection: it takes one connection at a time, and "
                                "another client holds it"),
                              {reached, words}),
                          Fmt("recv %s: %s bytes, then end of stream", {reached, std::to_string(heard.said.size())}),
                          _("end the other client's connection, or try again once it is done")});
  } else if (telnet && !rfc2217) {
    // The advice uses other, the host as given with the port, not the resolved address that was
    // reached.
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s speaks telnet first: it is an RFC 2217 port, which would take raw bytes as "
                                "telnet commands"),
                              {reached}),
                          Fmt("recv %s: %s bytes, the first 0xFF", {reached, std::to_string(heard.said.size())}),
                          "-d rfc2217://" + other});
  } else if (!heard.said.empty() && !telnet) {
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s speaks first (\"%s\"): a printer's port says nothing until it is sent a job; this "
                                "may be another service"),
                              {reached, words}),
                          Fmt("recv %s: %s bytes", {reached, std::to_string(heard.said.size())}),
                          _("check the port (raw printing is 9100)")});
  } else if (heard.said.empty() && rfc2217) {
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s says nothing: it is a raw port, not an RFC 2217 server"), {reached}),
                          Fmt("recv %s: nothing within 0.8 s", {reached}), "-d socket://" + other});
  }
}

// Until the first byte, the wait runs to until. After that, each wait is at most 150 ms, so a
// server that pauses ends the listening early. Receive's "nothing yet" (below 0) just loops again.
// The connection is always closed on return.
Heard HearThenClose(Connection& c, Clock::time_point until) {
  constexpr auto kPause = std::chrono::milliseconds(150);  // once it has spoken, how long it may go on
  Heard h;
  while (h.said.size() < kMostHeard && Readable(c, h.said.empty() ? until : std::min(until, Clock::now() + kPause))) {
    // Each read asks for at most kMostHeard minus what is held, so said never grows past 64 bytes.
    char bytes[kMostHeard];
    const long n = Receive(c, bytes, kMostHeard - h.said.size());
    if (n == 0) {
      h.closed = true;
      break;
    }
    if (n > 0) h.said.append(bytes, static_cast<std::size_t>(n));
  }
  Close(c);
  return h;
}

void ExamineNetwork(const std::string& text, bool rfc2217, Examination& e) {
  std::string why;
  const std::optional<HostPort> where = ParseHostPort(text, rfc2217 ? kTelnetPort : kSocketPort, why);
  if (!where) {
    e.findings.push_back({Severity::Problem, Check::Name, why, text, {}});
    return;
  }
  if (!NetworkReady()) {
    e.findings.push_back({Severity::Problem, Check::Transport, _("no Windows Sockets"), "WSAStartup", {}});
    return;
  }
  // Computed once; every later step (the lookup wait, each connect, the hearing) is bounded by
  // this same point.
  const Clock::time_point deadline = Clock::now() + kBound;
  const std::string port = std::to_string(where->port);
  // Shared ownership keeps the Lookup alive for the detached thread after this function returns on
  // a timeout; the thread then writes into an object no one reads.
  auto lookup = std::make_shared<Lookup>();
  // Host and port are captured by value, since where and port go away when this function returns
  // before the resolver ends.
  std::thread([lookup, host = where->host, port] {
    std::vector<Endpoint> found;
    std::string said;
    const int status = LookUp(host, port, found, said);
    const std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->status = status;
    lookup->said = std::move(said);
    lookup->addresses = std::move(found);
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::vector<Endpoint> addresses;
  {
    std::unique_lock<std::mutex> hold(lookup->mutex);
    // The predicate covers a notify that came before the wait and spurious wakeups; false means
    // the deadline passed with finished still unset.
    if (!lookup->done.wait_until(hold, deadline, [&] { return lookup->finished; })) {
      e.findings.push_back({Severity::Problem, Check::Name,
                            Fmt(_("%s did not resolve within 3 s"), {where->host}), "getaddrinfo " + where->host,
                            _("check the name and the name server, or give the printer's address instead")});
      return;
    }
    if (lookup->status != 0) {
      e.findings.push_back({Severity::Problem, Check::Name, Fmt(_("%s does not resolve"), {where->host}),
                            Fmt("getaddrinfo %s: %s", {where->host, lookup->said}),
                            _("check the name and the name server, or give the printer's address instead")});
      return;
    }
    addresses = lookup->addresses;
  }
  // A name, not an address: which address it is.
  const bool named = std::none_of(addresses.begin(), addresses.end(), [&](const Endpoint& a) {
    return a.text == where->host || a.text == "[" + where->host + "]";
  });
  if (named) {
    std::string all;
    for (const Endpoint& a : addresses) all += (all.empty() ? "" : ", ") + a.text;
    e.findings.push_back({Severity::Note, Check::Name,
                          Fmt(_("%s is %s"), {where->host, addresses.empty() ? std::string() : addresses[0].text}),
                          "getaddrinfo " + where->host + ": " + all, {}});
  }
  // The addresses in turn, as the transport tries them, each within what is left of the bound.
  Connection c;
  // Preset so that a deadline already passed before the first attempt is reported as a timeout.
  c.how = ConnectFailure::TimedOut;
  c.said = "timed out";
  std::string reached;
  // Tried in the resolver's order; the first that opens wins, and otherwise the last failure and
  // its address are what gets reported.
  for (const Endpoint& a : addresses) {
    if (Clock::now() >= deadline) break;
    c = ConnectTo(a, deadline);
    reached = a.text + ":" + port;
    if (c.open) break;
  }
  if (!c.open) {
    e.findings.push_back(ConnectFinding(c.how, reached, Fmt("connect %s: %s", {reached, c.said}), c.said));
    return;
  }
  // Hearing ends 800 ms from now or at the overall deadline, whichever is sooner.
  const Heard heard = HearThenClose(c, std::min(deadline, Clock::now() + kFirstWords));
  // An IPv6 literal host is bracketed: "::1" with port 9100 gives "[::1]:9100"; a name stays a
  // name.
  const std::string other = where->host.find(':') != std::string::npos ? "[" + where->host + "]:" + port
                                                                         : where->host + ":" + port;
  FirstWords(heard, rfc2217, reached, other, e);
}

}  // namespace qv::doctor
