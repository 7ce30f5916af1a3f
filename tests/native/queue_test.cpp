// Print queue addresses without a print server: how cups: addresses are read,
// which spellings are one queue, and a server that cannot be reached. The jobs
// themselves go to a private print server in tests/e2e/queues.sh.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "jobs/fleet.hpp"
#include "cli/verbs/verbs.hpp"
#include "device/transport.hpp"

namespace qv {
namespace {

using namespace ::qv::jobs;  // the jobs under the verbs

// The default print server for one test, as CUPS_SERVER names it.
struct DefaultServer {
  explicit DefaultServer(const char* server) {
    ::setenv("CUPS_SERVER", server, 1);
    cupsSetServer(nullptr);  // read again
  }
  ~DefaultServer() {
    ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
  }
};

TEST(Queues, AddressesAndTheKeysOfTheirQueue) {
  DefaultServer server("127.0.0.1:8631");
  struct Case {
    std::string address;
    std::string key;  // the first key; empty: refused, why says
    std::string why;
  };
  const Case cases[] = {
      {"cups:Front", "queue front on tcp 127.0.0.1 8631", ""},
      {"cups://127.0.0.1:8631/FRONT", "queue front on tcp 127.0.0.1 8631", ""},  // the same queue
      {"cups://127.0.0.1/front", "queue front on tcp 127.0.0.1 631", ""},
      {"cups://[::1]:8632/back_2", "queue back_2 on tcp ::1 8632", ""},
      {"cups://127.0.0.1", "", "no queue in 'cups://127.0.0.1'; use cups:QUEUE or cups://SERVER/QUEUE"},
      {"cups://127.0.0.1/", "", "no queue in 'cups://127.0.0.1/'; use cups:QUEUE or cups://SERVER/QUEUE"},
      {"cups://:631/q", "", "no host in ':631'"},
      {"cups://host:0/q", "", "no port '0' in 'host:0': 1 to 65535"},
      {"cups://[::1/q", "", "'[::1' is no [IPv6 address]:port"},
      {"cups:a/b", "", "'a/b' is no queue name: at most 127 bytes, none of them a space, / \\ ? # ' or \""},
      {"cups:a b", "", "'a b' is no queue name: at most 127 bytes, none of them a space, / \\ ? # ' or \""},
      {"cups:" + std::string(127, 'q'), "queue " + std::string(127, 'q') + " on tcp 127.0.0.1 8631", ""},
      {"cups:" + std::string(128, 'q'), "", "'" + std::string(128, 'q') +
                                                "' is no queue name: at most 127 bytes, none of them a space, "
                                                "/ \\ ? # ' or \""},
  };
  for (const Case& c : cases) {
    ASSERT_NE(TransportFor(c.address), nullptr) << c.address;
    EXPECT_STREQ(TransportFor(c.address)->name, "cups");
    std::vector<std::string> keys;
    std::string why;
    const bool named = DeviceKeys(c.address, PortSettings{}, keys, why);
    ASSERT_EQ(named, !c.key.empty()) << c.address << ": " << why;
    if (named) {
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.front(), c.key) << c.address;
    } else {
      EXPECT_EQ(why, c.why) << c.address;
    }
  }
  // A queue is never a bare name: those stay serial lines.
  EXPECT_EQ(AddressFor("front"), "serial:front");
}

// The local socket of the default server is the server on localhost too.
TEST(Queues, TheLocalSocketIsTheServerOnLocalhost) {
  DefaultServer server("/nonexistent/cups.sock");
  std::vector<std::string> bySocket, byName;
  std::string why;
  ASSERT_TRUE(DeviceKeys("cups:q", PortSettings{}, bySocket, why)) << why;
  ASSERT_TRUE(DeviceKeys("cups://localhost/q", PortSettings{}, byName, why)) << why;
  EXPECT_EQ(bySocket.front(), "queue q on unix /nonexistent/cups.sock");
  ASSERT_FALSE(byName.empty());
  EXPECT_NE(std::find(bySocket.begin(), bySocket.end(), byName.front()), bySocket.end());
}

// A server that is not there fails the device at once, in words that say where.
TEST(Queues, AServerThatIsNotThereSaysSo) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), size), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  const std::string port = std::to_string(ntohs(a.sin_port));
  ::close(fd);  // nothing listens there
  DefaultServer server("/nonexistent/cups.sock");
  struct Case {
    std::string device, err;
  };
  const Case cases[] = {
      {"cups://127.0.0.1:" + port + "/q", "qvset: cannot connect to 127.0.0.1 port " + port + ": connection refused\n"},
      {"cups:q", "qvset: cannot reach the print server /nonexistent/cups.sock: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::istringstream in;
    std::ostringstream out, err;
    cli::FleetOptions fleet;
    fleet.devices = {c.device};
    cli::Io io{in, out, err};
    io.verbosity = cli::Verbosity::Quiet;
    const auto start = Clock::now();
    EXPECT_EQ(cli::RunSend(fleet, "rx42", {"cutter=off"}, io), 1) << c.device;
    EXPECT_EQ(err.str(), c.err);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << c.device;
  }
}

}  // namespace
}  // namespace qv
