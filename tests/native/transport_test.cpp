// The posix transports against real files, FIFOs and sockets on this machine:
// a plain file keeps every press, every write gives up at its bound, and the
// socket transport reaches a listener on the loopback addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "native/cli_fixture.hpp"
#include "cli/verbs/verbs.hpp"
#include "jobs/fleet.hpp"
#include "cli/stops.hpp"
#include "device/printer_connection.hpp"
#include "device/transport.hpp"

namespace qv {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

namespace fs = std::filesystem;
using namespace ::qv::cli::fixture;
using cli::Io;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Sent {
  int status;
  std::string err;
  double seconds;
};

Sent Send(const std::string& device, const std::vector<std::string>& settings,
          FlowControl flow = FlowControl::Keep) {
  std::istringstream in;
  std::ostringstream out, err;
  cli::FleetOptions fleet;
  fleet.devices = {device};
  fleet.line.flow = flow;
  Io io{in, out, err};
  io.verbosity = cli::Verbosity::Quiet;  // no note on what 10 mm sends: the failures are what is looked at
  const auto start = Clock::now();
  const int status = cli::RunSend(fleet, "rx77", settings, io);
  return {status, err.str(), std::chrono::duration<double>(Clock::now() - start).count()};
}

// A TCP listener on a loopback address; it accepts only when asked, and reads only when asked.
// A network printer on loopback. Serving, it takes one connection at a time,
// reads it to its end and then closes it, as printers and serial servers do;
// passive, it lets connections wait in its backlog, read by nobody.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int family, int receiveBuffer = 0, bool serve = true) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_storage a{};
    socklen_t size;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      size = sizeof *v6;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    if (serve) server_ = std::thread([this] { Serve(); });
  }
  ~Listener() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (fd >= 0) ::close(fd);
  }
  // Everything the connections sent, in order, and how many there were.
  std::string Received() const {
    std::lock_guard<std::mutex> lock(m_);
    return got_;
  }
  int Connections() const {
    std::lock_guard<std::mutex> lock(m_);
    return connections_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      std::string got;
      char buf[4096];
      for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard<std::mutex> lock(m_);
        got_ += got;
        ++connections_;
      }
      ::close(c);
    }
  }

  std::thread server_;
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  std::string got_;
  int connections_ = 0;
};

const char* const kLeftMargin10 = "\x1B\x7C\x77\x00\xA0\x1B\x00\x1B\x7C\x77\x00\xA0\x1C\x8D";

TEST(Transports, APlainFileKeepsEveryPress) {
  TempDir dir;
  const fs::path file = dir.path / "lp0";
  std::ofstream(file) << "old";
  PortSettings settings;
  settings.parallelName = file.string();
  auto backend = MakeDeviceBackend();
  PrinterConnection c(*backend, settings, nullptr);
  c.SelectInterface(Interface::Parallel);
  // A longer press, then a shorter one: the second must not land on the first.
  EXPECT_TRUE(c.SendAndReopen({{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x14, 0x00}}));
  EXPECT_TRUE(c.SendAndReopen({{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x15}, {0x07}}));
  EXPECT_TRUE(c.SendAndReopen({{0x77}}));
  c.CloseAll();
  EXPECT_EQ(ReadAll(file), std::string("old\x1B\x7C\x77\x00\xA0\x14\x00\x1B\x7C\x77\x00\xA0\x15\x07\x77", 18));
}

TEST(Transports, OpenFailuresSayWhatHappened) {
  TempDir dir;
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Listener closed(AF_INET, 0, false);
  const std::string refused = "127.0.0.1:" + std::to_string(closed.port);
  ::close(closed.fd);  // nothing listens there any more
  closed.fd = -1;
  const std::string longName = "file:" + (dir.path / std::string(PATH_MAX, 'x')).string();
  struct Case {
    std::string device;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"file:" + fifo.string(), 1, "qvset: cannot open '" + fifo.string() + "': no reader on the FIFO\n"},
      {"socket://" + refused, 1,
       "qvset: cannot connect to 127.0.0.1 port " + refused.substr(10) + ": connection refused; qvset doctor -d socket://" +
           refused + " tells why\n"},
      {"socket://[::1", 2, ""},
      {"socket://::1:9100", 2, ""},
      {"socket://127.0.0.1:70000", 2, ""},
      {longName, 2,
       "qvset: '" + longName + "' is longer than " + std::to_string(PATH_MAX - 1) +
           " bytes, the longest path the system takes\n"},
  };
  for (const Case& c : cases) {
    const Sent r = Send(c.device, {"left-margin=10"});
    if (c.status == 2) {
      // A malformed address is bad usage, refused before anything is opened.
      EXPECT_EQ(r.status, 2) << c.device;
      if (!c.err.empty()) {
        EXPECT_EQ(r.err, c.err);
      }
      continue;
    }
    EXPECT_EQ(r.status, c.status) << c.device;
    EXPECT_EQ(r.err, c.err);
    EXPECT_LT(r.seconds, 1.0) << c.device;  // no open waits
  }
  // Nothing made of a name the system would not take whole: the FIFO is all there is.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(Transports, HostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    int port;  // 0: refused
  };
  const Case cases[] = {
      {"printer", "printer", 9100},       {"10.0.0.7:515", "10.0.0.7", 515}, {"[::1]", "::1", 9100},
      {"[fe80::1]:9101", "fe80::1", 9101}, {"::1", "", 0},                   {"[::1]x", "", 0},
      {"host:", "", 0},                    {"host:0", "", 0},                {"host:65536", "", 0},
      {":9100", "", 0},                    {"host:91a", "", 0},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto got = ParseHostPort(c.text, kSocketPort, why);
    ASSERT_EQ(got.has_value(), c.port != 0) << c.text << ": " << why;
    if (!got) continue;
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

TEST(Transports, SocketCarriesEveryPressInOrder) {
  for (int family : {AF_INET, AF_INET6}) {
    Listener printer(family);
    if (printer.fd < 0) continue;  // no IPv6 loopback here
    const std::string host = family == AF_INET ? "127.0.0.1" : "[::1]";
    const Sent r = Send("socket://" + host + ":" + std::to_string(printer.port), {"left-margin=10", "left-margin=10"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printer.Received(), std::string(kLeftMargin10, 14) + std::string(kLeftMargin10, 14)) << host;
    EXPECT_EQ(printer.Connections(), 1) << host;  // one job, one connection, none after it
    EXPECT_LT(r.seconds, 1.0) << host;  // the printer's close ends the job, not the bound
  }
}

// A device that takes nothing more: the press gives up at its bound (3 s and
// twice the wire time of its bytes), once, and the next press goes through.
TEST(Transports, EveryWriteGivesUpAtTheBound) {
  const double bound = 3.0 + 2 * 14 * 10 / 9600.0;  // left-margin=10: 14 bytes at 9600 baud
  // A FIFO whose reader never reads, its buffer filled first.
  {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    Sent r = Send("file:" + fifo.string(), {"left-margin=10", "left-margin=10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvset: left-margin=10: write timed out after 0 of 14 bytes\n");
    EXPECT_GE(r.seconds, 3.0);
    EXPECT_LE(r.seconds, bound + 0.3);
    std::printf("FIFO never read: gave up after %.3f s, bound %.3f s\n", r.seconds, bound);
    // Read the FIFO empty: the next press goes through whole, once the reader has it.
    char buf[4096];
    while (::read(reader, buf, sizeof buf) > 0) {
    }
    std::string got;
    std::thread reading([&] {
      for (int i = 0; i < 200 && got.size() < 14; ++i) {
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    r = Send("file:" + fifo.string(), {"left-margin=10"});
    reading.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, std::string(kLeftMargin10, 14));
    ::close(reader);
  }
  // A TCP peer that never reads: the connection's buffers filled first, then one press's writes.
  {
    Listener printer(AF_INET, 4096, false);
    PortSettings settings;
    settings.parallelName = "socket://127.0.0.1:" + std::to_string(printer.port);
    const DeviceRequest request = RequestFor(settings.parallelName, settings);
    std::string why;
    auto channel = TransportFor(request.address)->open(request, why);
    ASSERT_TRUE(channel) << why;
    const std::string block(1 << 20, 'x');
    const auto bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    while (channel->Write(bytes, block.size(), Clock::now() + std::chrono::milliseconds(300)).ok) {
    }
    const auto start = Clock::now();
    const WriteResult w = channel->Write(bytes, 14, Clock::now() + WriteBound(settings, 14));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.reason, kTimedOut);
    EXPECT_GE(seconds, 3.0);
    EXPECT_LE(seconds, bound + 0.3);
    std::printf("TCP peer never reading: gave up after %.3f s, bound %.3f s\n", seconds, bound);
  }
}

TEST(Transports, AFullDeviceSaysWhichPressAndHowFar) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Sent r = Send("file:/dev/full", {"paper-detection=off", "left-margin=10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: paper-detection=off: write failed after 0 of 7 bytes: No space left on device\n");
}

// A pty standing for a serial printer: the master is the printer's side.
struct PrinterPty {
  int master = -1;
  std::string line;
  PrinterPty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    char name[128];
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0) {
      line = name;
    }
  }
  ~PrinterPty() {
    if (master >= 0) ::close(master);
  }
  // The line's flags as a program that opens it next finds them.
  termios Line() const {
    termios t{};
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
  }
  void SetLine(tcflag_t iflag, tcflag_t cflag) const {
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    t.c_iflag = (t.c_iflag & ~static_cast<tcflag_t>(IXON | IXOFF | IXANY)) | iflag;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CRTSCTS)) | cflag;
    ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
  }
  std::string Received() const {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
};

// By default the line keeps the flow control it was given; --flow sets it.
TEST(Transports, SerialFlowControlKeptOrSet) {
  const tcflag_t kSoftware = IXON | IXOFF | IXANY;
  struct Case {
    FlowControl flow;
    tcflag_t iflagBefore, cflagBefore;
    tcflag_t iflagAfter, cflagAfter;  // of IXON|IXOFF|IXANY and CRTSCTS
  };
  const Case cases[] = {
      {FlowControl::Keep, IXON | IXANY, 0, IXON | IXANY, 0},
      {FlowControl::Keep, 0, CRTSCTS, 0, CRTSCTS},
      {FlowControl::Keep, 0, 0, 0, 0},
      {FlowControl::None, IXON | IXOFF, CRTSCTS, 0, 0},
      {FlowControl::XonXoff, IXANY, CRTSCTS, IXON | IXOFF, 0},
      {FlowControl::RtsCts, IXON | IXOFF, 0, 0, CRTSCTS},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(&c - cases);
    PrinterPty printer;
    ASSERT_FALSE(printer.line.empty());
    printer.SetLine(c.iflagBefore, c.cflagBefore);
    const Sent r = Send(printer.line, {"left-margin=10"}, c.flow);
    EXPECT_EQ(r.status, 0) << n << ": " << r.err;
    EXPECT_EQ(printer.Received(), std::string(kLeftMargin10, 14)) << n;
    const termios after = printer.Line();
    EXPECT_EQ(after.c_iflag & kSoftware, c.iflagAfter) << n;
    EXPECT_EQ(after.c_cflag & CRTSCTS, c.cflagAfter) << n;
    EXPECT_EQ(after.c_iflag & (ICRNL | INLCR | ISTRIP), 0u) << n;  // raw all the same
    if (c.flow == FlowControl::XonXoff) {
      EXPECT_EQ(after.c_cc[VSTOP], 0x13);
      EXPECT_EQ(after.c_cc[VSTART], 0x11);
    }
  }
}

// A printer that has sent XOFF on a line that obeys it holds the press, which
// gives up at its bound with nothing sent; with --flow none it goes through.
TEST(Transports, SerialXoffHoldsThePressUnlessFlowIsNone) {
  for (const FlowControl flow : {FlowControl::Keep, FlowControl::None}) {
    PrinterPty printer;
    ASSERT_FALSE(printer.line.empty());
    printer.SetLine(IXON, 0);
    // The line must be open for the XOFF to be taken in; this one stays open meanwhile.
    const int held = ::open(printer.line.c_str(), O_RDWR | O_NOCTTY);
    const char xoff = 0x13;
    ASSERT_EQ(::write(printer.master, &xoff, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Sent r = Send(printer.line, {"left-margin=10"}, flow);
    if (flow == FlowControl::Keep) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "qvset: left-margin=10: write timed out after 0 of 14 bytes\n");
      EXPECT_GE(r.seconds, 3.0);
      EXPECT_EQ(printer.Received(), "");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(printer.Received(), std::string(kLeftMargin10, 14));
    }
    ::close(held);
  }
}

// A network peer that behaves as it is told with the one connection it takes,
// on a thread of its own; what it read is counted.
struct OddPeer {
  enum Way {
    ClosesAtOnce,
    ReadsThreeThenResets,
    ReadsAllNeverCloses,
    EndsFirstReadsFiftyThenResets,  // its end before it reads: then a part, and a reset
    EndsFirstReadsAll,              // its end before it reads: then everything, and no close
    ReadsAllResetsLater,            // everything, then a reset 0.7 s later
  };
  Listener listener{AF_INET, 0, false};
  std::thread peer;
  std::atomic<std::size_t> read{0};
  std::atomic<bool> done{false};
  explicit OddPeer(Way way) {
    peer = std::thread([this, way] {
      pollfd p{listener.fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const int c = ::accept(listener.fd, nullptr, nullptr);
      char buf[4096];
      const auto readUpTo = [&](std::size_t most) {
        while (read < most) {
          const ssize_t n = ::read(c, buf, std::min(sizeof buf, most - read));
          if (n <= 0) break;
          read += static_cast<std::size_t>(n);
        }
      };
      const auto readAll = [&] {
        while (!done) {
          pollfd q{c, POLLIN, 0};
          if (::poll(&q, 1, 50) > 0) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            read += static_cast<std::size_t>(n);
          }
        }
      };
      const linger reset{1, 0};
      if (way == EndsFirstReadsFiftyThenResets || way == EndsFirstReadsAll) {
        ::shutdown(c, SHUT_WR);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writer's job is in our buffer by now
      }
      if (way == ReadsThreeThenResets || way == EndsFirstReadsFiftyThenResets) {
        readUpTo(way == ReadsThreeThenResets ? 3 : 50);
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      } else if (way == ReadsAllResetsLater) {
        const auto start = Clock::now();
        while (!done && Clock::now() - start < std::chrono::milliseconds(700)) {
          pollfd q{c, POLLIN, 0};
          if (::poll(&q, 1, 20) > 0 && ::read(c, buf, sizeof buf) > 0) read += 1;
        }
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      } else if (way == ReadsAllNeverCloses || way == EndsFirstReadsAll) {
        readAll();
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::close(c);
    });
  }
  ~OddPeer() {
    done = true;
    peer.join();
  }
};

// The device said "ok" only when the peer has the bytes: a peer that closes at
// once, or resets after a few bytes, fails the device with what may be lost; one
// that reads everything but never closes is waited for within the bound, and
// its ok says so. A peer that ended its side before we did has told nothing
// yet: it is watched for a reset until the bound. Every wait after the last
// write ends the moment a reset or a stop comes.
TEST(Transports, APeerThatDoesNotTakeTheBytesIsNoOk) {
  const std::vector<std::string> large(2200, "left-margin=10");  // 30800 bytes: 32 s on the line at 9600
  struct Case {
    OddPeer::Way way;
    std::vector<std::string> settings;
    int status;
    const char* said;  // in the result line
    double most = 0;   // seconds it may take; 0: the write bound
    int stopAfterMs = 0;  // a stop asked this long after the start
  };
  const Case cases[] = {
      // The close may come back as a reset between the press's two writes, or after both.
      {OddPeer::ClosesAtOnce, {"left-margin=10"}, 1, "bytes; the printer may have read fewer"},
      {OddPeer::ReadsThreeThenResets, large, 1, "the printer may have read fewer"},
      {OddPeer::ReadsAllNeverCloses, {"left-margin=10"}, 0, "the peer did not close; it acknowledged every byte"},
      {OddPeer::EndsFirstReadsFiftyThenResets, {"left-margin=10", "left-margin=10", "left-margin=10", "left-margin=10",
                                                "left-margin=10"},
       1, "the printer may have read fewer", 2.0},  // all 70 acknowledged, unless it reset while we wrote
      {OddPeer::EndsFirstReadsAll, {"left-margin=10"}, 0, "the peer ended its side first; it acknowledged every byte"},
      {OddPeer::ReadsAllResetsLater, large, 1, "onnection reset", 2.0},  // in the wait, or in a late write
      {OddPeer::ReadsAllNeverCloses, large, 130, "stopped on request before the peer confirmed every byte", 1.5, 500},
  };
  for (const Case& c : cases) {
    OddPeer peer(c.way);
    std::istringstream in;
    std::ostringstream out, err;
    cli::FleetOptions fleet;
    fleet.devices = {"socket://127.0.0.1:" + std::to_string(peer.listener.port)};
    const auto start = Clock::now();
    std::thread stopper;
    if (c.stopAfterMs) {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stopAfterMs));
        cli::AskStop(SIGINT);
      });
    }
    const int status = cli::RunSend(fleet, "rx77", c.settings, Io{in, out, err});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (stopper.joinable()) stopper.join();
    cli::AskStop(0);
    SCOPED_TRACE(c.way);
    EXPECT_EQ(status, c.status) << out.str() << err.str();
    EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos) << out.str() << err.str();
    EXPECT_LE(seconds, c.most ? c.most : 3.0 + 2 * 14.0 * 10 * c.settings.size() / 9600 + 0.5) << out.str();
    if (c.way == OddPeer::ReadsThreeThenResets) {
      EXPECT_EQ(peer.read, 3u);
    }
  }
}

// A device someone else holds is waited for within the bound, then failed with
// who holds it; nothing of the job mixes into the holder's.
TEST(Transports, OneWriterAtATime) {
  TempDir dir;
  PrinterPty pty;
  const fs::path file = dir.path / "printer";
  std::ofstream(file) << "held";
  for (const std::string& path : {file.string(), pty.line}) {
    if (path.empty()) continue;
    const int holder = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0) << path;
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string device = path == pty.line ? path : "file:" + path;
    const Sent r = Send(device, {"left-margin=10"});
    ::close(holder);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_NE(r.err.find("is in use by process " + std::to_string(::getpid())), std::string::npos) << r.err;
    EXPECT_GE(r.seconds, 3.0) << path;
  }
  EXPECT_EQ(ReadAll(file), "held");
  EXPECT_EQ(pty.Received(), "");
}

// Serial lines' lock files live in a folder of the tests' own for the whole run (the
// system's is never touched): one per test binary, which the lock tests fill.
class LockFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qvset-locks-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    ::chmod(path_.c_str(), 01777);  // writable by the user a test becomes, as the system's is
    ::setenv("QV_TEST_LOCK_DIR", path_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(path_); }

 private:
  fs::path path_;
};
::testing::Environment* const kLockFolder = ::testing::AddGlobalTestEnvironment(new LockFolder);

// Send in a child process, as user (when root and given one), killed after limit seconds:
// a send that hangs or spins is status -1, not a stuck test.
Sent SendInChild(const std::string& device, uid_t user, double limit) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {-2, "no pipe", 0};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    if (::getuid() == 0 && user != 0 && ::setuid(user) != 0) ::_exit(99);
    const Sent r = Send(device, {"left-margin=10"});
    [[maybe_unused]] const ssize_t n = ::write(pipe[1], r.err.data(), r.err.size());
    ::_exit(r.status);
  }
  ::close(pipe[1]);
  std::string err;
  char buf[512];
  int status = 0;
  for (;;) {
    pollfd p{pipe[0], POLLIN, 0};
    const double left = limit - std::chrono::duration<double>(Clock::now() - start).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(pipe[0]);
      return {-1, err, limit};
    }
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    const ssize_t n = ::read(pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    err.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err,
          std::chrono::duration<double>(Clock::now() - start).count()};
}

// A lock file on the line is waited for at most the write bound, whoever left it, and one
// that is not a regular file (a FIFO would block a plain open, a link lead anywhere) is
// named and not trusted, at once. A stale one the user may remove is removed.
TEST(Transports, SerialLockFilesAreBoundedAndCheckedBeforeTheyAreRead) {
  const fs::path locks = std::getenv("QV_TEST_LOCK_DIR");
  TempDir dir;
  std::ofstream(dir.path / "target") << "kept";
  const passwd* nobody = ::getpwnam("nobody");
  const bool root = ::getuid() == 0 && nobody;
  enum Plant { Fifo, Link, Folder, StaleOfAnother, StaleOwn };
  struct Case {
    Plant plant;
    int status;
    std::string said;  // in what qvset says
    double atLeast, atMost;
  };
  const Case cases[] = {
      {Fifo, 1, "is a FIFO, not a lock file; it is not trusted", 0, 1},
      {Link, 1, "is a symbolic link, not a lock file; it is not trusted", 0, 1},
      {Folder, 1, "is a folder, not a lock file; it is not trusted", 0, 1},
      {StaleOfAnother, 1, "left by process 99999999, which has gone; the lock file belongs to user root and cannot be "
                          "removed: ",
       3, 4.5},
      {StaleOwn, 0, "", 0, 1},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(&c - cases);
    if (c.plant == StaleOfAnother && !root) {
      std::printf("case %d skipped: only root can plant a lock file another user cannot remove\n", n);
      continue;
    }
    PrinterPty printer;
    ASSERT_FALSE(printer.line.empty());
    std::string name = printer.line.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path lock = locks / ("LCK.." + name);
    switch (c.plant) {
      case Fifo: ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); break;
      case Link: fs::create_symlink(dir.path / "target", lock); break;
      case Folder: fs::create_directory(lock); break;
      case StaleOfAnother:
      case StaleOwn: std::ofstream(lock) << "  99999999\n"; break;
    }
    uid_t user = 0;
    if (c.plant == StaleOfAnother) {
      user = nobody->pw_uid;
      ::chmod(printer.line.c_str(), 0666);
    }
    const Sent r = SendInChild(printer.line, user, 10);
    EXPECT_EQ(r.status, c.status) << n << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << n << ": " << r.err;
    if (c.status == 1) {
      EXPECT_NE(r.err.find(lock.string()), std::string::npos) << n << ": " << r.err;
    }
    EXPECT_GE(r.seconds, c.atLeast) << n;
    EXPECT_LE(r.seconds, c.atMost) << n;
    EXPECT_EQ(printer.Received(), c.status == 0 ? std::string(kLeftMargin10, 14) : "") << n;
    EXPECT_EQ(c.plant == StaleOwn, !fs::exists(fs::symlink_status(lock))) << n;
    fs::remove_all(lock);
  }
  EXPECT_EQ(ReadAll(dir.path / "target"), "kept");
}

// A FIFO whose reader leaves before it has read everything fails its device,
// without ending the process, and the fleet's other device still gets it all.
TEST(Transports, AReaderThatLeavesFailsItsDeviceAlone) {
  TempDir dir;
  const fs::path fifo = dir.path / "fifo", file = dir.path / "file";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::size_t presses : {100, 6000}) {  // within the pipe's buffer, and past it
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::thread leaving([reader] {
      // Once the first bytes are in, a little is read and the reader leaves.
      int waiting = 0;
      for (int i = 0; i < 2000 && waiting == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::ioctl(reader, FIONREAD, &waiting);
      }
      char buf[100];
      if (::read(reader, buf, sizeof buf) < 0) ADD_FAILURE() << "the reader read nothing";
      ::close(reader);
    });
    fs::remove(file);
    std::istringstream in;
    std::ostringstream out, err;
    cli::FleetOptions fleet;
    fleet.devices = {"file:" + fifo.string(), "file:" + file.string()};
    const int status = cli::RunSend(fleet, "rx77", std::vector<std::string>(presses, "left-margin=10"), Io{in, out, err});
    leaving.join();
    EXPECT_EQ(status, cli::kSomeFailed) << out.str();
    EXPECT_NE(out.str().find("the reader has gone"), std::string::npos) << out.str();
    EXPECT_EQ(ReadAll(file).size(), 14 * presses);
  }
}

// A symbolic link that another user planted in a sticky world-writable folder
// is not followed, whatever the system is set to; our own is.
TEST(Transports, ALinkPlantedInAStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  TempDir dir;
  const fs::path sticky = dir.path / "tmp", target = dir.path / "precious";
  fs::create_directory(sticky);
  ::chmod(sticky.c_str(), 01777);
  std::ofstream(target) << "precious";
  fs::create_symlink(target, sticky / "planted");
  ASSERT_EQ(::lchown((sticky / "planted").c_str(), 65534, 65534), 0);
  fs::create_symlink(target, sticky / "mine");
  Sent r = Send("file:" + (sticky / "planted").string(), {"left-margin=10"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("another user owns"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(target), "precious");
  r = Send("file:" + (sticky / "mine").string(), {"left-margin=10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(target), "precious" + std::string(kLeftMargin10, 14));
}

// What a device resolves to for the journal: the same for every spelling of
// it, another for another device; a regular file is the file itself, and what
// has no lasting identity (a folder, a FIFO, a file not made yet) resolves to nothing.
TEST(Transports, ResolvedAsTheDeviceItIs) {
  TempDir dir;
  const std::string d = fs::canonical(dir.path).string();
  const fs::path here = fs::current_path();
  fs::current_path(d);
  fs::create_directory("sub");
  std::ofstream("x") << "x";
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  struct statx st {};
  ASSERT_EQ(::statx(AT_FDCWD, "x", 0, STATX_INO | STATX_BTIME, &st), 0);
  const std::string x = "file " + d + "/x " + std::to_string(st.stx_dev_major) + ":" + std::to_string(st.stx_dev_minor) +
                        ":" + std::to_string(st.stx_ino) + ":";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"file:x", {x}},
      {"file:" + d + "/./sub/../x", {x}},
      {"file:sub//../sub", {}},
      {"file:fifo", {}},
      {"file:" + d + "/gone/away/x", {}},
      {"file:/dev/null", {"char 1:3"}},
      {"/dev/null", {"char 1:3"}},
      {"socket://127.0.0.1:9", {"tcp 127.0.0.1:9"}},
      {"socket://[::ffff:127.0.0.1]:9", {"tcp 127.0.0.1:9"}},
      {"socket://[::1]", {"tcp [::1]:9100"}},
      {"rfc2217://127.0.0.1", {"tcp 127.0.0.1:23"}},
      {"cups://127.0.0.1:631/Shop", {"queue shop on 127.0.0.1:631"}},
  };
  for (const auto& [address, keys] : cases) {
    std::vector<std::string> got = ResolveDevice(AddressFor(address), PortSettings{});
    // A file's birth (or last change) ends its key: the same file, the same time.
    if (keys.size() == 1 && keys[0] == x && got.size() == 1 && got[0].rfind(x, 0) == 0) got[0] = x;
    EXPECT_EQ(got, keys) << address;
  }
  // Made again in its place, it is another file.
  const std::vector<std::string> before = ResolveDevice(AddressFor("file:x"), PortSettings{});
  fs::remove("x");
  std::ofstream("x") << "x";
  EXPECT_NE(ResolveDevice(AddressFor("file:x"), PortSettings{}), before);
  fs::current_path(here);
}

TEST(Transports, PeerOfAConnectedSocket) {
  const Listener listener{AF_INET, 0, false};
  ASSERT_GE(listener.fd, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<std::uint16_t>(listener.port));
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  EXPECT_EQ(PeerOf(client), "tcp 127.0.0.1:" + std::to_string(listener.port));
  EXPECT_EQ(PeerOf(listener.fd), "");
  EXPECT_EQ(PeerOf(STDERR_FILENO), "");
  ::close(client);
}

}  // namespace
}  // namespace qv
