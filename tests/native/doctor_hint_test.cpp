// What an open failure of send says beside it: the doctor's first problem with its
// fix, or the doctor's command. The walks' findings as a table; a node the user may
// not open made for real (a pty given to dialout, qvset run as nobody); a missing
// node and a listener that must not be connected to, through send itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "doctor/doctor.hpp"
#include "doctor/hint.hpp"
#include "native/cli_fixture.hpp"

namespace qv::doctor {
namespace {

using cli::fixture::Call;
using cli::fixture::Outcome;
using cli::fixture::Parsed;
using cli::fixture::TempDir;

TEST(DoctorHint, TheFirstProblemOrTheDoctor) {
  // A Note with no fix; the first case shows that a note ahead of the access problem does not take
  // the hint's place.
  const Finding link{Severity::Note, Check::Name, "/dev/pos is a link to /dev/ttyUSB0", "/dev/pos -> /dev/ttyUSB0", {}};
  // A missing node that has a fix of its own. The table expects this fix never to appear: alone,
  // or with only a note, it gives the bare doctor pointer, and it yields to a later finding that
  // says where the adapter went.
  const Finding missing{Severity::Problem, Check::Exists, "there is no /dev/ttyUSB0",
                        "stat /dev/ttyUSB0: No such file or directory", "plug the device in"};
  // A Note that carries a fix. With missing before it, the expected hint is this finding's cause
  // and fix joined by "; ", so a note can supply the hint when it says where the node went.
  const Finding moved{Severity::Note, Check::Name, "the USB device CP2102 (10c4:ea60) is present, as /dev/ttyUSB1",
                      "/sys/bus/usb/devices/1-1:1.0/driver: cp210x", "-d /dev/ttyUSB1"};
  // Same shape as moved, but a Problem: the expected hint is its cause, then "; ", then its fix.
  const Finding taken{Severity::Problem, Check::Exists, "a program took the USB adapter CH340 (1a86:7523) for itself",
                      "/sys/bus/usb/devices/1-1:1.0/driver: usbfs", "sudo apt remove brltty"};
  // A Problem with an empty fix: the expected hint keeps its cause and puts the doctor's pointer
  // where a fix would go.
  const Finding noDriverNode{Severity::Problem, Check::Exists, "bound to the driver x, which made no device node",
                             "/sys/bus/usb/devices/1-1:1.0/driver: x", {}};
  // Only a Warning is present, and the expected hint is the bare pointer, so a warning never
  // supplies the hint.
  const Finding flow{Severity::Warning, Check::Line, "hardware flow control is on", "tcgetattr /dev/ttyUSB0: crtscts",
                     "stty -F /dev/ttyUSB0 -crtscts"};
  // The record AccessFinding turns into a finding: mode 0660, group 20 named dialout, user pos
  // with uid 1000.
  NodeAccess a;
  a.path = "/dev/ttyUSB0";
  a.mode = 0660;
  a.group = 20;
  a.uid = 1000;
  a.groupName = "dialout";
  a.userName = "pos";
  a.modeText = "crw-rw----";
  // Neither the session's groups nor the account's include 20, so the finding says pos is not in
  // the group and gives the usermod command.
  a.sessionGroups = {1000};
  a.accountGroups = {1000};
  const Finding notInGroup = AccessFinding(a);
  // The account now lists 20 but the session still does not, so the finding becomes the
  // log-out-and-in-again one; the expected hint is its cause then its fix.
  a.accountGroups = {20, 1000};
  const Finding notLoggedInAgain = AccessFinding(a);
  // The pointer names the examination's device /dev/pos, set in the loop below, not the resolved
  // /dev/ttyUSB0.
  const std::string doctor = "qvset doctor -d /dev/pos tells why";
  struct Case {
    const char* what;
    std::vector<Finding> findings;
    std::string hint;
  };
  // The last case, a Note that the path is no device, expects an empty hint, so nothing is
  // appended to the error.
  const Case cases[] = {
      {"not in the group",
       {link, notInGroup},
       "pos is not in group dialout, the group that may write /dev/ttyUSB0; sudo usermod -aG dialout pos, then log "
       "out and in again"},
      {"added, not logged in again",
       {notLoggedInAgain},
       "pos was added to group dialout, which may write /dev/ttyUSB0, but this session began before: log out and in "
       "again to have it; log out and in again"},
      {"missing, and nothing on the bus: the doctor", {link, missing}, doctor},
      {"missing, the adapter has a new name", {missing, moved}, moved.cause + "; -d /dev/ttyUSB1"},
      {"missing, the adapter taken", {missing, taken}, taken.cause + "; sudo apt remove brltty"},
      {"a problem without a fix: the doctor for more", {noDriverNode}, noDriverNode.cause + "; " + doctor},
      {"a warning is no cause of an open failure", {flow}, doctor},
      {"nothing found", {}, doctor},
      {"no device: the doctor has no more to tell",
       {{Severity::Note, Check::Exists, "/tmp/a is not a device: there is no port to check", "stat /tmp/a", {}}},
       ""},
  };
  // Each case gets a fresh Examination with device /dev/pos, which is why every expected pointer
  // names /dev/pos.
  for (const Case& c : cases) {
    Examination e;
    e.device = "/dev/pos";
    e.findings = c.findings;
    EXPECT_EQ(HintFor(e), c.hint) << c.what;
  }
}

// A name goes into the command as is unless a shell would split it; a space wraps it in single
// quotes, and a single quote inside becomes '\'' (close, escaped quote, reopen), so it's becomes
// 'it'\''s'.
TEST(DoctorHint, TheDoctorsCommandAsAShellTakesIt) {
  EXPECT_EQ(DoctorPointer("/dev/ttyUSB0"), "qvset doctor -d /dev/ttyUSB0 tells why");
  EXPECT_EQ(DoctorPointer("socket://10.0.0.5:9100"), "qvset doctor -d socket://10.0.0.5:9100 tells why");
  EXPECT_EQ(DoctorPointer("/tmp/my port"), "qvset doctor -d '/tmp/my port' tells why");
  EXPECT_EQ(DoctorPointer("it's"), "qvset doctor -d 'it'\\''s' tells why");
}

// A listener that counts the connections made to it, without accepting any.
struct Listener {
  // Non-blocking, so the accept loop in Connections ends on an error once the backlog is empty
  // instead of waiting.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  Listener() {
    // A zeroed address has port 0, so bind lets the kernel pick a free loopback port; getsockname
    // then reads the chosen port back into at.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), size), 0);
    // Connections complete into this backlog of 8 without accept being called, which is what lets
    // Connections count them afterwards.
    EXPECT_EQ(::listen(fd, 8), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
  }
  // Accepts and closes each pending connection, counting them. It returns 0 when accept fails at
  // once: on an empty backlog, or when fd is -1.
  int Connections() {
    int n = 0;
    for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }
  // Closes fd even after a test set it to -1; that close simply fails.
  ~Listener() { ::close(fd); }
};

TEST(DoctorHint, ForEachTransport) {
  Listener listening;
  const std::string network = "socket://127.0.0.1:" + std::to_string(listening.port);
  EXPECT_EQ(OpenFailureHint(network, Root{}), "qvset doctor -d " + network + " tells why");
  EXPECT_EQ(OpenFailureHint("rfc2217://127.0.0.1:" + std::to_string(listening.port), Root{}).find("qvset doctor -d"), 0u);
  // Both addresses above used the listener's port, so no queued connection shows that
  // OpenFailureHint did not connect to find its hint.
  EXPECT_EQ(listening.Connections(), 0) << "a network address is not connected to a second time";
  // A node that does not exist gets the pointer, as in the first test.
  EXPECT_EQ(OpenFailureHint("/dev/ttyS99qv", Root{}), "qvset doctor -d /dev/ttyS99qv tells why");
  TempDir dir;
  // A file: name gets no hint, even for a path not made yet.
  EXPECT_EQ(OpenFailureHint("file:" + (dir.path / "a").string(), Root{}), "") << "not the doctor's to check";
  // Creates a as an empty regular file.
  std::ofstream(dir.path / "a") << "";
  // A bare path to a plain file also gets an empty hint, so its error line has no suffix.
  EXPECT_EQ(OpenFailureHint((dir.path / "a").string(), Root{}), "") << "a plain file named as a serial line";
}

// send through the CLI: the hint on the one device's error line, in the result
// line of several, and as the JSON key beside an unchanged error.
TEST(DoctorHint, SendSaysItOnTheSameLine) {
  // The socket is bound and listening, then closed just below, leaving a loopback port where a
  // connect is refused.
  Listener refused;
  const std::string closedPort = "socket://127.0.0.1:" + std::to_string(refused.port);
  ::close(refused.fd);  // nothing listens there any more
  // Set to -1 so the destructor does not close a descriptor number that something else may have
  // been given since.
  refused.fd = -1;
  cli::FleetOptions fleet;
  fleet.devices = {"/dev/ttyS99qv"};
  // With one device the error goes to stderr with the hint after "; " on the same line, and the
  // status is 1.
  Outcome r = Call([&](cli::Io io) { return cli::RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvset: cannot open '/dev/ttyS99qv': No such file or directory; qvset doctor -d /dev/ttyS99qv tells why\n");

  // With two devices each result line goes to stdout, with the send's progress ("0 of 6 bytes
  // sent") between the error and the hint.
  fleet.devices = {"/dev/ttyS99qv", closedPort};
  r = Call([&](cli::Io io) { return cli::RunSend(fleet, "rx42", {"cutter=on"}, io); });
  EXPECT_NE(r.out.find("No such file or directory; press 1 of 1 (cutter=on): 0 of 6 bytes sent; qvset doctor -d /dev/ttyS99qv tells why\n"),
            std::string::npos)
      << r.out;
  // The refused connection's line carries a pointer naming closedPort.
  EXPECT_NE(r.out.find("connection refused; press 1 of 1 (cutter=on): 0 of 6 bytes sent; qvset doctor -d " + closedPort + " tells why\n"),
            std::string::npos)
      << r.out;

  // In JSON the hint is a key of its own, and the error string stays as it would be without one.
  fleet.json = true;
  r = Call([&](cli::Io io) { return cli::RunSend(fleet, "rx42", {"cutter=on"}, io); });
  const Json out = Parsed(r.out);
  EXPECT_EQ(out["devices"][0]["hint"], "qvset doctor -d /dev/ttyS99qv tells why");
  EXPECT_EQ(out["devices"][0]["error"],
            "cannot open '/dev/ttyS99qv': No such file or directory; press 1 of 1 (cutter=on): 0 of 6 bytes sent");
  EXPECT_EQ(out["devices"][1]["hint"], "qvset doctor -d " + closedPort + " tells why");
}

// A pty given to root:dialout 0660, and qvset send run on it as nobody: the line
// names the group and the command. As root alone can make it.
TEST(DoctorHint, AUserNotInTheGroupForReal) {
  // Giving the pty to root and chmod 0660 needs root; without it the test is skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "making a node another user may not open takes root";
  const group* dialout = ::getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no group dialout";
  int master = -1, slave = -1;
  char name[256];
  // openpty writes the slave's path into name; that is the node qvset is told to open.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  // root:dialout 0660: only root and members of dialout may open it.
  ASSERT_EQ(::chown(name, 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(name, 0660), 0);
  // The child's stderr comes back through this pipe; its stdout goes to /dev/null, so only the
  // error line is read.
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    // The child drops its supplementary groups and gid while still root, because setgroups and
    // setgid fail once setuid has given up root; it then runs as uid and gid 65534. Exit 99 marks
    // a failed drop and 98 a failed exec, both different from the expected 1.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::execl(QVSET_BINARY, "qvset", "send", "--no-journal", "-d", name, "rx42", "cutter=on", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(err[1]);
  // The parent has closed its write end, so read returns 0 once the child's copies close, and the
  // loop ends.
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(slave);
  ::close(master);
  // A child killed by a signal fails here, before its exit status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  const std::string path = name;
  EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
  // The hint follows the error on the same line and names the user nobody, the group and the pty's
  // own path.
  EXPECT_NE(said.find("; nobody is not in group dialout, the group that may write " + path +
                      "; sudo usermod -aG dialout nobody, then log out and in again\n"),
            std::string::npos)
      << said;
  // Exactly one newline: the whole output is the error line with its hint.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
}  // namespace qv::doctor
