// The virtual printer: a pty whose bytes are decoded as they arrive.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <thread>

#include "cli/platform.hpp"
#include "cli/settings_arg.hpp"

namespace qv::cli {

namespace {

using Clock = std::chrono::steady_clock;

int gSignalPipe = -1;

void OnSignal(int) {
  const char c = 0;
  const ssize_t n = ::write(gSignalPipe, &c, 1);
  (void)n;
}

// What the emulator holds, given back in every way it can stop.
struct Held {
  int master = -1, slave = -1, pipe[2] = {-1, -1};
  std::string link, target;
  struct sigaction oldInt {}, oldTerm {};
  bool signals = false;

  ~Held() {
    if (signals) {
      ::sigaction(SIGINT, &oldInt, nullptr);
      ::sigaction(SIGTERM, &oldTerm, nullptr);
      gSignalPipe = -1;
    }
    for (int fd : {master, slave, pipe[0], pipe[1]}) {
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

}  // namespace

int Emulate(const Model& model, const EmulateOptions& o, std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& what) {
    err << "qvset: " << what << ": " << std::strerror(errno) << '\n';
    return kFailed;
  };
  Held h;
  h.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (h.master < 0) return fail("cannot open a pty");
  char name[256];
  if (::grantpt(h.master) != 0 || ::unlockpt(h.master) != 0 || ::ptsname_r(h.master, name, sizeof name) != 0) {
    return fail("cannot set up the pty");
  }
  h.target = name;
  // Held open here so that a writer closing its end (after every press) does not hang the pty up.
  h.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (h.slave < 0) return fail("cannot open '" + h.target + "'");
  // Raw on both sides: no byte of a value is taken for a line end.
  MakeRaw(h.slave);
  MakeRaw(h.master);

  if (!o.link.empty()) {
    struct stat st {};
    if (::lstat(o.link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        err << "qvset: '" << o.link << "' exists and is not a symbolic link\n";
        return kFailed;
      }
      ::unlink(o.link.c_str());
    }
    if (::symlink(name, o.link.c_str()) != 0) return fail("cannot make the link '" + o.link + "'");
    h.link = o.link;
  }

  if (::pipe2(h.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot make a pipe");
  gSignalPipe = h.pipe[1];
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &h.oldInt);
  ::sigaction(SIGTERM, &sa, &h.oldTerm);
  h.signals = true;

  err << "qvset: virtual " << model.name << " on " << name;
  if (!o.link.empty()) err << " (link " << o.link << ")";
  err << std::endl;

  Decoder decoder(model, ExtraCommandsFor(model));
  PrinterState state(model);
  auto show = [&](const std::vector<Decoded>& list) {
    for (const Decoded& d : list) {
      out << DecodedLine(d, model) << std::endl;  // whoever reads the lines sees each as it comes
      state.Apply(d);
    }
  };

  bool seen = false, settled = true;
  auto last = Clock::now();
  for (;;) {
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
    int timeout = -1;
    if (!settled) timeout = static_cast<int>(std::max<long long>(0, o.settleMs - quiet));
    if (seen && o.onceIdleMs > 0) {
      const int idle = static_cast<int>(std::max<long long>(0, o.onceIdleMs - quiet));
      timeout = timeout < 0 ? idle : std::min(timeout, idle);
    }
    pollfd fds[2] = {{h.master, POLLIN, 0}, {h.pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return fail("poll");
    if (ready > 0 && fds[1].revents) break;
    if (ready > 0 && fds[0].revents) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(h.master, buffer, sizeof buffer);
      if (n > 0) {
        seen = true;
        last = Clock::now();
        show(decoder.Feed(buffer, static_cast<std::size_t>(n)));
        settled = !decoder.holding();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no writer: nothing to spin for
      }
      continue;
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
    if (!settled && now >= o.settleMs) {
      show(decoder.Settle());
      settled = true;  // what is still held waits for its missing bytes
    }
    if (seen && o.onceIdleMs > 0 && now >= o.onceIdleMs) break;
  }
  show(decoder.Finish());
  PrintSettingsTable(state, model, out);
  out.flush();
  return kOk;
}

}  // namespace qv::cli
