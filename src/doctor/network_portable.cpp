// What the network checks conclude (network.hpp), on every system.
#include "doctor/network.hpp"

#include "i18n/i18n.hpp"

namespace qv::doctor {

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

void FirstWords(long got, unsigned char first, bool rfc2217, const std::string& reached, const std::string& other,
                Examination& e) {
  if (got == 0) {
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s closed the connection at once: a printer that takes one connection at a time "
                                "may be busy with another client"),
                              {reached}),
                          Fmt("recv %s: end of stream", {reached}), _("try again once the other client is done")});
  } else if (got > 0 && first == 0xFF && !rfc2217) {
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s speaks telnet first: it is an RFC 2217 port, which would take raw bytes as "
                                "telnet commands"),
                              {reached}),
                          Fmt("recv %s: %s bytes, the first 0xFF", {reached, std::to_string(got)}),
                          "-d rfc2217://" + other});
  } else if (got <= 0 && rfc2217) {
    e.findings.push_back({Severity::Warning, Check::Transport,
                          Fmt(_("%s says nothing: it is a raw port, not an RFC 2217 server"), {reached}),
                          Fmt("recv %s: nothing within 0.8 s", {reached}), "-d socket://" + other});
  }
}

}  // namespace qv::doctor
