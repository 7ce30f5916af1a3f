// How a tty's line is set and what its modem lines say, asked once and judged apart.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "base/text.hpp"
#include "doctor/linux.hpp"
#include "i18n/i18n.hpp"

namespace qv::doctor {

LineAnswers AskLine(int fd) {
  LineAnswers a;
  a.haveLine = ::tcgetattr(fd, &a.line) == 0;
  a.haveModem = ::ioctl(fd, TIOCMGET, &a.modem) == 0;
  // A USB adapter opened just now may not have had its device's first status report:
  // a line found low where it matters is asked once more, a moment later.
  const tcflag_t flags = a.line.c_cflag;
  if (a.haveLine && a.haveModem &&
      (((flags & CRTSCTS) && !(a.modem & TIOCM_CTS)) || (!(flags & CLOCAL) && !(a.modem & TIOCM_CAR)))) {
    ::usleep(100000);
    a.haveModem = ::ioctl(fd, TIOCMGET, &a.modem) == 0;
  }
  if (::ioctl(fd, TIOCOUTQ, &a.queued) != 0 || a.queued < 0) a.queued = 0;
  return a;
}

// The line as it is set now, against what qvset keeps of it, and what its modem lines say.
void JudgeLine(const std::string& path, const LineAnswers& a, Examination& e) {
  if (!a.haveLine) return;
  const tcflag_t flags = a.line.c_cflag;
  const std::string modem = "TIOCMGET " + path + ": ";
  if (flags & CRTSCTS) {
    if (a.haveModem && !(a.modem & TIOCM_CTS)) {
      // qvset keeps the line's flow control: with CTS low not one byte goes out.
      e.findings.push_back({Severity::Problem, Check::Line,
                            _("hardware flow control is on and CTS is low: the printer (off, offline or busy), or a "
                              "cable without a CTS wire, holds every write until qvset gives up"),
                            Fmt("tcgetattr %s: crtscts; ", {path}) + modem + "cts off",
                            _("check that the cable carries RTS and CTS and that the printer is on and ready; or: "
                              "qvset send --flow none ...")});
    } else {
      e.findings.push_back({Severity::Warning, Check::Line,
                            _("hardware flow control is on: unless the cable carries RTS and CTS, writes stop until "
                              "qvset gives up"),
                            Fmt("tcgetattr %s: crtscts", {path}) + (a.haveModem ? "; " + modem + "cts on" : ""),
                            Fmt(_("qvset send --flow none ..., or: stty -F %s -crtscts"), {path})});
    }
  }
  // With the carrier present a program that waits for it does not wait.
  if (!(flags & CLOCAL) && !(a.haveModem && (a.modem & TIOCM_CAR))) {
    e.findings.push_back({Severity::Note, Check::Line,
                          _("the line waits for a carrier (CLOCAL is off): qvset sets CLOCAL when it opens it, "
                            "other programs writing there wait for a carrier a printer never raises"),
                          Fmt("tcgetattr %s: -clocal", {path}) + (a.haveModem ? "; " + modem + "dcd off" : ""),
                          Fmt("stty -F %s clocal", {path})});
  }
  if (a.queued > 0) {
    e.findings.push_back({Severity::Warning, Check::Line,
                          Fmt(_("%s bytes written earlier still wait to go out: the other side is not taking them "
                                "(off, offline, out of paper, or held by flow control)"),
                              {std::to_string(a.queued)}),
                          Fmt("TIOCOUTQ %s: %s", {path, std::to_string(a.queued)}),
                          Fmt(_("check that the printer is on and has paper; stty -F %s -a shows the flow control"),
                              {path})});
  }
}

}  // namespace qv::doctor
