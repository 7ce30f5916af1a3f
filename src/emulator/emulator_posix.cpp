// The virtual printer: a pty whose bytes are decoded as they arrive.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>

#include "base/text.hpp"
#include "emulator/emulator.hpp"
#include "emulator/emulator_posix.hpp"
#include "emulator/virtual_printer.hpp"
#include "i18n/i18n.hpp"

namespace qv::emulator {

namespace {

int gSignalPipe = -1;

void OnSignal(int) {
  const char c = 0;
  const ssize_t n = ::write(gSignalPipe, &c, 1);
  (void)n;
}

// What the emulator holds, given back in every way it can stop.
struct Held {
  int master = -1, slave = -1;
  std::string link, target;

  ~Held() {
    for (int fd : {master, slave}) {
      if (fd >= 0) ::close(fd);
    }
    // The link goes with the pty, unless someone has pointed it elsewhere since.
    char to[256];
    const ssize_t n = link.empty() ? -1 : ::readlink(link.c_str(), to, sizeof to - 1);
    if (n > 0 && std::string(to, static_cast<std::size_t>(n)) == target) ::unlink(link.c_str());
  }
};

void MakeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

// The path as one word for the shell.
std::string ShellWord(const std::string& path) {
  const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./+,:=@%-";
  if (!path.empty() && path.find_first_not_of(plain) == std::string::npos) return path;
  std::string word = "'";
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Why --link cannot take an existing path: a link whose end is gone (a killed
// virtual printer's) is named as such, with what to do; it stays, as the user's.
std::string LinkInTheWay(const std::string& link) {
  struct stat st {};
  char to[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), to, sizeof to - 1);
  if (n > 0 && ::stat(link.c_str(), &st) != 0 && errno == ENOENT) {
    const std::string target(to, static_cast<std::size_t>(n));
    return Fmt(StartsWith(target, "/dev/pts/")
                   ? _("'%s' is a link left by a virtual printer that has ended (it leads to %s, which is gone): "
                       "remove it (rm %s) or give --link another path")
                   : _("'%s' is a link to %s, which is gone: remove it (rm %s) or give --link another path"),
               {link, target, ShellWord(link)});
  }
  return Fmt(_("'%s' already exists; give --link a path that does not"), {link});
}

}  // namespace

StopSignals::~StopSignals() {
  if (installed_) {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    ::sigaction(SIGQUIT, &oldQuit_, nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    gSignalPipe = -1;
  }
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

bool StopSignals::Start() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gSignalPipe = pipe_[1];
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &oldInt_);
  ::sigaction(SIGTERM, &sa, &oldTerm_);
  ::sigaction(SIGHUP, &sa, &oldHup_);
  ::sigaction(SIGQUIT, &sa, &oldQuit_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &oldPipe_);
  installed_ = true;
  return true;
}

Outcome Emulate(const Model& model, const EmulateOptions& o, const Output& to) {
  auto fail = [&](const std::string& what) {
    to.Say() << Fmt(_("%s: %s"), {what, std::strerror(errno)}) << '\n';
    return Outcome::Failed;
  };
  // Caught before the link is made, and given back only after it is gone.
  StopSignals stop;
  if (!stop.Start()) return fail(_("cannot make a pipe"));
  Held h;
  h.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (h.master < 0) return fail(_("cannot open a pty"));
  char name[256];
  if (::grantpt(h.master) != 0 || ::unlockpt(h.master) != 0 || ::ptsname_r(h.master, name, sizeof name) != 0) {
    return fail(_("cannot set up the pty"));
  }
  h.target = name;
  // Held open here so that a writer closing its end (after every press) does not hang the pty up.
  h.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (h.slave < 0) return fail(Fmt(_("cannot open '%s'"), {h.target}));
  // Raw on both sides: no byte of a value is taken for a line end.
  MakeRaw(h.slave);
  MakeRaw(h.master);

  if (!o.link.empty()) {
    // Whatever is there (a user's file, another emulator's link, a stale one) is
    // left alone: replacing it would lose the file or lead presses astray.
    if (::symlink(name, o.link.c_str()) != 0) {
      if (errno == EEXIST) {
        to.Say() << LinkInTheWay(o.link) << '\n';
        return Outcome::Failed;
      }
      return fail(Fmt(_("cannot make the link '%s'"), {o.link}));
    }
    h.link = o.link;
  }

  to.Say() << (o.link.empty() ? Fmt(_("virtual %s on %s"), {model.name, name})
                         : Fmt(_("virtual %s on %s (link %s)"), {model.name, name, o.link}))
           << std::endl;

  VirtualPrinter printer(model, to.out);
  DecodedStream stream(model, std::chrono::milliseconds(o.settleMs));
  auto last = Clock::now();  // --once-idle counts from the start too, when no byte ever comes
  for (;;) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> wake = stream.SettleAt();
    if (o.onceIdleMs > 0) {
      const auto idle = last + std::chrono::milliseconds(o.onceIdleMs);
      if (!wake || idle < *wake) wake = idle;
    }
    const int timeout =
        wake ? static_cast<int>(std::max<long long>(
                   0, std::chrono::duration_cast<std::chrono::milliseconds>(*wake - now + std::chrono::microseconds(999))
                          .count()))
             : -1;
    pollfd fds[2] = {{h.master, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return fail(_("poll failed"));
    if (ready > 0 && fds[1].revents) break;
    if (ready > 0 && fds[0].revents) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(h.master, buffer, sizeof buffer);
      if (n > 0) {
        last = Clock::now();
        printer.Show(stream.Feed(buffer, static_cast<std::size_t>(n), last));
        if (!to.out) break;
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no writer: nothing to spin for
      }
      continue;
    }
    printer.Show(stream.Tick(Clock::now()));
    if (!to.out) break;  // nobody reads what it prints any more: main says so
    if (o.onceIdleMs > 0 && Clock::now() >= last + std::chrono::milliseconds(o.onceIdleMs)) break;
  }
  printer.Show(stream.Finish());
  printer.PrintSettings();
  return Outcome::Stopped;
}

}  // namespace qv::emulator
