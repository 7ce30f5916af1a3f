// The doctor's checks: the mode bits against the user's groups as a table; the
// sysfs and lock-file situations in a fixture root; the line, the processes that
// hold a port and the network peers made for real (ptys, children, listeners).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "doctor/doctor.hpp"
#include "native/cli_fixture.hpp"

namespace qv::doctor {
namespace {

namespace fs = std::filesystem;
using cli::fixture::TempDir;

// The findings as "severity check: cause | fix" lines, to look for in one string.
std::string Said(const Examination& e) {
  // Each finding becomes one line, "severity check: cause | fix", so a test can look for any piece
  // of a finding with a single find on the joined text; a finding with an empty fix still ends in
  // " | ".
  std::string all;
  for (const Finding& f : e.findings) {
    all += std::string(SeverityWord(f.severity)) + " " + CheckWord(f.check) + ": " + f.cause + " | " + f.fix + "\n";
  }
  return all;
}

// The parent folders are made first so a deep fixture path such as
// sys/bus/usb/devices/1-1/idVendor can be written in one call; the stream is a temporary, so the
// text is flushed and the file closed by the end of the statement.
void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The case table varies the owner, the mode and the two group lists against a node whose group is
// always 20, named dialout. For example, "added, not logged in again" has 20 in the account's
// groups but not in the session's, so the expected fix is to log out and in again.
TEST(DoctorAccess, ModeBitsAgainstTheUsersGroups) {
  struct Case {
    const char* what;
    unsigned mode, owner, uid;
    std::vector<unsigned> session, account;
    const char* fix;  // nullptr: may write
  };
  const Case cases[] = {
      {"in the group", 0660, 0, 1000, {20, 1000}, {20, 1000}, nullptr},
      {"the owner", 0600, 1000, 1000, {1000}, {1000}, nullptr},
      {"anyone may write", 0666, 0, 1000, {1000}, {1000}, nullptr},
      {"root", 0600, 0, 0, {0}, {0}, nullptr},
      {"not in the group", 0660, 0, 1000, {1000}, {1000}, "sudo usermod -aG dialout pos, then log out and in again"},
      {"added, not logged in again", 0660, 0, 1000, {1000}, {20, 1000}, "log out and in again"},
      {"the group may only read", 0640, 0, 1000, {20}, {20}, "udev rule"},
      {"the owner may not write", 0460, 1000, 1000, {20}, {20}, "udev rule"},
  };
  for (const Case& c : cases) {
    NodeAccess a;
    a.path = "/dev/ttyUSB0";
    a.mode = c.mode;
    a.owner = c.owner;
    // The group stays 20 in every case; membership is varied only through the session and account
    // lists.
    a.group = 20;
    a.uid = c.uid;
    a.groupName = "dialout";
    a.userName = "pos";
    // The mode text is the same for every case, whatever the mode, so the evidence checked below
    // is fixed: this text, the group name and the path.
    a.modeText = "crw-rw----";
    a.sessionGroups = c.session;
    a.accountGroups = c.account;
    const Finding f = AccessFinding(a);
    // A case with no fix expects the user may write, which AccessFinding shows as a finding with
    // an empty cause.
    if (!c.fix) {
      EXPECT_EQ(f.cause, "") << c.what;
      continue;
    }
    EXPECT_EQ(f.severity, Severity::Problem) << c.what;
    EXPECT_EQ(f.check, Check::Access) << c.what;
    // Only a substring of the fix is required, so the fix may carry more words around it.
    EXPECT_NE(f.fix.find(c.fix), std::string::npos) << c.what << ": " << f.fix;
    EXPECT_EQ(f.evidence, "crw-rw---- dialout /dev/ttyUSB0") << c.what;
  }
}

// A USB device in the fixture's sysfs: 1-1 with one interface 1-1:1.0.
void UsbDevice(const fs::path& root, const std::string& vendor, const std::string& cls, const std::string& driver,
               const std::string& made = "", const std::string& serial = "") {
  const fs::path dev = root / "sys/bus/usb/devices/1-1", intf = root / "sys/bus/usb/devices/1-1:1.0";
  Put(dev / "idVendor", vendor + "\n");
  // The product id is always 7523, so every expected message shows the vendor followed by ":7523".
  Put(dev / "idProduct", "7523\n");
  Put(dev / "product", "USB Serial\n");
  // The serial file exists only when a serial is given, so the cases that match a by-id name by
  // serial number can be told apart from those that have none.
  if (!serial.empty()) Put(dev / "serial", serial + "\n");
  Put(intf / "bInterfaceClass", cls + "\n");
  // The drivers folder is made before the link so the link resolves. From 1-1:1.0/driver, four
  // ".." steps climb back to sys, then go down to bus/usb/drivers/<driver>.
  if (!driver.empty()) {
    fs::create_directories(root / "sys/bus/usb/drivers" / driver);
    fs::create_directory_symlink("../../../../bus/usb/drivers/" + driver, intf / "driver");
  }
  // A folder under the interface stands for the node its driver made; the expected messages show
  // "ttyUSB1" as /dev/ttyUSB1 and "usbmisc/lp1" as /dev/usb/lp1.
  if (!made.empty()) fs::create_directories(intf / made);
}

TEST(DoctorNode, WhatTheFixtureRootShows) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* name;
    std::vector<const char*> said;  // each in what the walk says
  };
  const Case cases[] = {
      {"missing, the adapter without a driver", [](const fs::path& r) { UsbDevice(r, "1a86", "ff", ""); },
       "/dev/ttyUSB0",
       {"problem exists: there is no /dev/ttyUSB0",
        "problem exists: the USB device USB Serial (1a86:7523) is plugged in, but no driver took its interface 1-1:1.0 | "
        "sudo modprobe ch341"}},
      {"missing, the adapter taken by a program", [](const fs::path& r) { UsbDevice(r, "10c4", "ff", "usbfs"); },
       "/dev/ttyUSB0", {"brltty", "| sudo apt remove brltty"}},
      {"missing, the adapter present under another name",
       [](const fs::path& r) { UsbDevice(r, "0403", "ff", "ftdi_sio", "ttyUSB1"); }, "/dev/ttyUSB0",
       {"note name: the USB device USB Serial (0403:7523) is present, as /dev/ttyUSB1 | -d /dev/ttyUSB1"}},
      {"a lasting name gone, its adapter's serial number back under another",
       [](const fs::path& r) {
         // The if01 link carries the same serial A10K3QZ as the missing if00 name and leads to
         // ttyUSB1, so the walk can say it is the same adapter.
         UsbDevice(r, "0403", "ff", "ftdi_sio", "ttyUSB1", "A10K3QZ");
         fs::create_directories(r / "dev/serial/by-id");
         fs::create_symlink("../../ttyUSB1", r / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if01-port0");
       },
       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0",
       {"problem exists: there is no /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0",
        "note name: the USB adapter USB Serial (0403:7523 A10K3QZ), with the serial number "
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0 names, is present as /dev/ttyUSB1 | "
        "-d /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if01-port0: it is the same adapter"}},
      {"a lasting name gone, another adapter present",
       [](const fs::path& r) { UsbDevice(r, "0403", "ff", "ftdi_sio", "ttyUSB1", "B2"); },
       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3QZ-if00-port0",
       {"note name: the USB device USB Serial (0403:7523 B2) is present, as /dev/ttyUSB1"}},
      {"missing, a printer interface without a driver", [](const fs::path& r) { UsbDevice(r, "28e9", "07", ""); },
       "/dev/usb/lp0", {"problem exists: there is no /dev/usb/lp0", "| sudo modprobe usblp"}},
      {"missing, the printer present under another number",
       [](const fs::path& r) { UsbDevice(r, "28e9", "07", "usblp", "usbmisc/lp1"); }, "/dev/usb/lp0",
       {"note name: the USB device USB Serial (28e9:7523) is present, as /dev/usb/lp1 | -d /dev/usb/lp1"}},
      {"missing, a printer interface bound elsewhere", [](const fs::path& r) { UsbDevice(r, "28e9", "07", "usbfs"); },
       "/dev/usb/lp0", {"ipp-usb"}},
      {"a by-id link to a plain file a write made",
       [](const fs::path& r) {
         // A plain file where the device node should be, which the by-id link below then leads to.
         Put(r / "dev/ttyUSB0", "written while the adapter was away");
         fs::create_directories(r / "dev/serial/by-id");
         fs::create_symlink("../../ttyUSB0", r / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
       },
       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
       {"note name: /dev/serial/by-id/usb-FTDI_FT232R-if00-port0 is a link to /dev/ttyUSB0",
        "problem exists: /dev/ttyUSB0 is a plain file, not a device", "| sudo rm /dev/ttyUSB0"}},
      {"a link that leads nowhere",
       [](const fs::path& r) {
         // The link's target, ttyUSB3, is never made, so following it reaches nothing.
         fs::create_directories(r / "dev/serial/by-id");
         fs::create_symlink("../../ttyUSB3", r / "dev/serial/by-id/usb-x");
       },
       "/dev/serial/by-id/usb-x", {"is a link to /dev/ttyUSB3", "problem exists: there is no /dev/ttyUSB3"}},
  };
  // Each case gets a fresh temporary root, so no fixture leaks into the next case, and every
  // listed piece must appear somewhere in what the walk said.
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir.path);
    Examination e;
    ExamineNode(c.name, Root{dir.path.string()}, e);
    const std::string said = Said(e);
    for (const char* s : c.said) EXPECT_NE(said.find(s), std::string::npos) << c.what << ": " << s << "\n" << said;
  }
}

// A pty whose slave the test names; a root whose /dev and /proc are the system's and
// whose lock folder is the test's own.
struct PtyRoot {
  int master = -1, slave = -1;
  std::string name;
  TempDir dir;
  // openpty writes the slave's path, such as /dev/pts/3, into n. /dev and /proc are linked to the
  // real ones so the doctor sees the live node and live processes through the root, while run/lock
  // is a real folder of the test's own.
  PtyRoot() {
    char n[64];
    ::openpty(&master, &slave, n, nullptr, nullptr);
    name = n;
    fs::create_directory_symlink("/dev", dir.path / "dev");
    fs::create_directory_symlink("/proc", dir.path / "proc");
    fs::create_directories(dir.path / "run/lock");
  }
  ~PtyRoot() {
    ::close(slave);
    ::close(master);
  }
  Root root() const { return Root{dir.path.string()}; }
  // LCK..pts_3 for /dev/pts/3.
  std::string Lock() const {
    // Dropping the first five characters, "/dev/", leaves "pts/3", and its one '/' becomes '_':
    // "pts_3", so the lock is LCK..pts_3.
    std::string n = name.substr(5);
    n[n.find('/')] = '_';
    return (dir.path / "run/lock" / ("LCK.." + n)).string();
  }
};

// A child that does what it is given and then waits to be ended; ended and reaped when destroyed.
struct Child {
  pid_t pid;
  // The pipe makes the parent wait until the child has finished what() and written its byte, so
  // the hold is in place before anything is examined.
  explicit Child(const std::function<void()>& what) {
    int ready[2];
    if (::pipe(ready) != 0) ADD_FAILURE() << "pipe";
    pid = ::fork();
    if (pid == 0) {
      what();
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      // The child never returns into the test's code; it sleeps until the destructor's SIGKILL.
      for (;;) ::pause();
    }
    char c;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // Kill first, then waitpid, so the child is both ended and reaped and no zombie stays behind for
  // later cases to see in /proc.
  ~Child() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

std::string Examined(const PtyRoot& p) {
  Examination e;
  ExamineNode(p.name, p.root(), e);
  return Said(e);
}

TEST(DoctorPty, TheLineAsItIsSet) {
  PtyRoot p;
  termios t {};
  ::tcgetattr(p.slave, &t);
  // The flags are ORed into what tcgetattr returned, so the rest of the line's settings stay as
  // they were; CLOCAL alone must give no findings at all.
  t.c_cflag |= CLOCAL;
  ASSERT_EQ(::tcsetattr(p.slave, TCSANOW, &t), 0);
  EXPECT_EQ(Examined(p), "");
  t.c_cflag |= CRTSCTS;
  // CLOCAL is cast to tcflag_t before it is negated, so the mask has the flag field's width. With
  // carrier detection on and RTS/CTS set, a warning, an stty fix and a note are expected, but no
  // problem.
  t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  ASSERT_EQ(::tcsetattr(p.slave, TCSANOW, &t), 0);
  const std::string said = Examined(p);
  EXPECT_NE(said.find("warning line: hardware flow control is on"), std::string::npos) << said;
  EXPECT_NE(said.find("stty -F " + p.name + " -crtscts"), std::string::npos) << said;
  EXPECT_NE(said.find("note line: the line waits for a carrier"), std::string::npos) << said;
  EXPECT_EQ(said.find("problem"), std::string::npos) << said;
}

TEST(DoctorPty, WhoElseHoldsIt) {
  struct Case {
    const char* what;
    std::function<void(const PtyRoot&)> hold;
    const char* said;
  };
  const Case cases[] = {
      {"a process that has it open",
       [](const PtyRoot& p) { (void)::open(p.name.c_str(), O_RDWR | O_NOCTTY); }, "warning holders: process %d"},
      {"the controlling terminal of a session",
       [](const PtyRoot& p) {
         ::setsid();
         ::close(::open(p.name.c_str(), O_RDWR));  // taken as the session's terminal, then closed
       },
       "is the controlling terminal of process %d"},
      {"a lock the kernel keeps",
       [](const PtyRoot& p) { ::flock(::open(p.name.c_str(), O_RDWR | O_NOCTTY), LOCK_EX); },
       "problem holders: process %d (native_tests) holds a lock on"},
      {"a live UUCP lock file",
       [](const PtyRoot& p) { std::ofstream(p.Lock()) << "     " << ::getpid() << "\n"; },
       "problem holders: process %d (native_tests) holds the lock file"},
  };
  for (const Case& c : cases) {
    PtyRoot p;
    Child child([&] {
      ::close(p.slave);  // the child holds only what the case gives it
      ::close(p.master);
      c.hold(p);
    });
    char want[256];
    // Each expected text holds a single %d, filled with the child's pid.
    std::snprintf(want, sizeof want, c.said, static_cast<int>(child.pid));
    const std::string said = Examined(p);
    EXPECT_NE(said.find(want), std::string::npos) << c.what << ": " << want << "\n" << said;
  }
}

TEST(DoctorPty, AStaleLockFile) {
  PtyRoot p;
  // The child exits at once and is reaped, so the pid written into the lock file names no running
  // process.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::ofstream(p.Lock()) << "  " << gone << "\n";
  const std::string said = Examined(p);
  EXPECT_NE(said.find("warning holders: the lock file of " + p.name + " was left by process " + std::to_string(gone)),
            std::string::npos)
      << said;
  // The fix names the lock by its path under /run/lock, not by the fixture folder it really sits
  // in.
  EXPECT_NE(said.find("| rm /run/lock/" + fs::path(p.Lock()).filename().string()), std::string::npos) << said;
}

// A listener on the loopback address that says first what it is given, then
// waits for the doctor to close, or closes itself (hangUp).
struct Listener {
  int fd;
  int port = 0;
  std::thread server;
  explicit Listener(std::string first, bool listen = true, bool hangUp = false) {
    // The port field is left zero by the value-initialised address, so bind lets the kernel pick a
    // free loopback port, and getsockname reads it back.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    // Without listen the port is bound but takes no connections, so connecting to it is refused.
    if (!listen) return;  // bound, listening to nothing: refused
    ::listen(fd, 4);
    // The thread takes a single connection, says first what it is given, then either waits for the
    // doctor to close or, with hangUp, closes at once.
    server = std::thread([this, first, hangUp] {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) return;
      if (!first.empty()) (void)::send(c, first.data(), first.size(), 0);
      char buf[16];
      if (!hangUp) (void)::recv(c, buf, sizeof buf, 0);  // until the doctor closes
      ::close(c);
    });
  }
  ~Listener() {
    ::shutdown(fd, SHUT_RDWR);
    if (server.joinable()) server.join();
    ::close(fd);
  }
};

TEST(DoctorNetwork, WhatThePeerDoes) {
  struct Case {
    const char* what;
    std::string first;
    bool listen, rfc2217;
    const char* said;  // empty: nothing
    // hangUp has a default, so only the cases that give a fifth value close the connection
    // themselves.
    bool hangUp = false;
  };
  const Case cases[] = {
      {"refused", "", false, false, "problem transport: nothing listens on 127.0.0.1:%d: the connection was refused"},
      {"a raw printer", "", true, false, ""},
      {"RFC 2217 asked, raw port", "", true, true, "warning transport: 127.0.0.1:%d says nothing: it is a raw port, not an RFC 2217 server | -d socket://127.0.0.1:%d"},
      {"raw asked, RFC 2217 port", "\xff\xfb\x03", true, false,
       "warning transport: 127.0.0.1:%d speaks telnet first: it is an RFC 2217 port, which would take raw bytes as "
       "telnet commands | -d rfc2217://127.0.0.1:%d"},
      {"an RFC 2217 server", "\xff\xfb\x03", true, true, ""},
      {"a busy port: says so, closes", "Port already in use\r\n", true, false,
       "problem holders: 127.0.0.1:%d said \"Port already in use\" and closed the connection: it takes one "
       "connection at a time, and another client holds it",
       true},
      {"a busy RFC 2217 port: telnet, then the words", "\xff\xfb\x03\xff\xfd\x2c\xff\xfa\x2c\x01\xff\xf0in use\r\n",
       true, true, "problem holders: 127.0.0.1:%d said \"in use\" and closed", true},
      {"closes at once", "", true, false,
       "warning transport: 127.0.0.1:%d closed the connection at once", true},
      {"another service", "SSH-2.0-x\r\n", true, false,
       "warning transport: 127.0.0.1:%d speaks first (\"SSH-2.0-x\"): a printer's port says nothing", false},
  };
  for (const Case& c : cases) {
    Listener l(c.first, c.listen, c.hangUp);
    Examination e;
    ExamineNetwork("127.0.0.1:" + std::to_string(l.port), c.rfc2217, e);
    char want[512];
    // Two ports are passed because some expected texts name the port twice; texts with one %d, or
    // none, ignore the extra.
    std::snprintf(want, sizeof want, c.said, l.port, l.port);
    const std::string said = Said(e);
    // An empty expected text means the peer is what was asked for, and nothing at all may be said.
    if (*c.said) {
      EXPECT_NE(said.find(want), std::string::npos) << c.what << ": " << want << "\n" << said;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

TEST(DoctorNetwork, AHostThatDoesNotResolve) {
  Examination e;
  const auto start = std::chrono::steady_clock::now();
  // Names under .invalid are reserved and never resolve. The lookup must give up within 3.5 s and
  // yield exactly one problem, from the name check.
  ExamineNetwork("no-such-host.invalid:9100", false, e);
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
  ASSERT_EQ(e.findings.size(), 1u) << Said(e);
  EXPECT_EQ(e.findings[0].check, Check::Name);
  EXPECT_EQ(e.findings[0].severity, Severity::Problem);
}

}  // namespace
}  // namespace qv::doctor
