// Faults at every point of a press, on every interface: the failure is told
// once, nothing after it goes out, the device is reopened, and the next press
// is whole again. And a serial line held by flow control: the press gives up
// within its bound (3 s plus twice the wire time) instead of hanging.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "device/printer_connection.hpp"
#include "device/recording_backend.hpp"

namespace qv {
namespace {

using Kind = DeviceEvent::Kind;
using Failures = std::vector<ConnectionFailure>;

// A left-margin press: prefix, high byte, prefix, low byte.
const ByteStrings kPress = {{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1B}, {0x00}, {0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1C}, {0x8D}};

struct Opened { Interface interface; Kind kind; };
const Opened kInterfaces[] = {
    {Interface::Serial, Kind::OpenSerial}, {Interface::Parallel, Kind::OpenParallel}, {Interface::Usb, Kind::OpenUsb}};

TEST(Faults, WriteFailingOrShortAtEachStringOfAPress) {
  for (const Opened& o : kInterfaces) {
    for (bool shortWrite : {false, true}) {
      for (int k = 0; k < static_cast<int>(kPress.size()); ++k) {
        SCOPED_TRACE(std::to_string(static_cast<int>(o.interface)) + (shortWrite ? " short at " : " failed at ") +
                     std::to_string(k));
        RecordingBackend backend;
        (shortWrite ? backend.shortWriteAt : backend.failWriteAt) = k;
        PortSettings settings;
        Failures failures;
        PrinterConnection c(backend, settings, [&](ConnectionFailure f, const std::string&) { failures.push_back(f); });
        c.SelectInterface(o.interface);
        backend.Clear();

        EXPECT_FALSE(c.SendAndReopen(kPress));
        EXPECT_EQ(failures, Failures{ConnectionFailure::WriteFailed});
        const ByteStrings sent = backend.Writes();
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(k + 1));  // nothing after the write that failed
        EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + k, kPress.begin()));
        EXPECT_EQ(sent[k], shortWrite ? ByteString(kPress[k].begin(), kPress[k].end() - 1) : ByteString{});
        const auto& events = backend.events;
        EXPECT_EQ(events[events.size() - 2].kind, Kind::Close);
        EXPECT_EQ(events.back().kind, o.kind);

        backend.Clear();
        EXPECT_TRUE(c.SendAndReopen(kPress));
        EXPECT_EQ(backend.Writes(), kPress);
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(backend.openDevices(), 1);
      }
    }
  }
}

TEST(Faults, ReopenFailingIsToldOncePerPress) {
  RecordingBackend backend;
  PortSettings settings;
  Failures failures;
  PrinterConnection c(backend, settings, [&](ConnectionFailure f, const std::string&) { failures.push_back(f); });
  c.SelectInterface(Interface::Serial);
  backend.failSerial = true;  // the line goes away after the device was opened

  EXPECT_TRUE(c.SendAndReopen(kPress));  // everything went out before the reopen failed
  EXPECT_EQ(failures, Failures{ConnectionFailure::OpenFailed});
  for (int press = 0; press < 2; ++press) {
    backend.Clear();
    EXPECT_FALSE(c.SendAndReopen(kPress));
    EXPECT_TRUE(backend.Writes().empty());
    EXPECT_EQ(failures.size(), 2u + press);
  }
  backend.failSerial = false;
  EXPECT_FALSE(c.SendAndReopen(kPress));  // opens the line again
  backend.Clear();
  EXPECT_TRUE(c.SendAndReopen(kPress));
  EXPECT_EQ(backend.Writes(), kPress);
  EXPECT_EQ(failures, Failures(3, ConnectionFailure::OpenFailed));
}

// The posix back end on a pty whose reader has sent XOFF (and set IXON on the
// line after the back end opened it without): the first write cannot go out,
// and the line stays held until the printer sends XON, as a port keeping its
// own flow control does.
TEST(Faults, SerialLineHeldByFlowControlGivesUpWithinTheBound) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  PortSettings settings;
  settings.serialName = name;
  auto backend = MakeDeviceBackend();
  Failures failures;
  PrinterConnection c(*backend, settings, [&](ConnectionFailure f, const std::string&) { failures.push_back(f); });
  c.SelectInterface(Interface::Serial);
  ASSERT_TRUE(c.hasOutput());

  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  t.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(master, TCSANOW, &t), 0);
  const unsigned char xoff = 0x13;
  ASSERT_EQ(write(master, &xoff, 1), 1);
  usleep(50 * 1000);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.SendAndReopen(kPress));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 3 s, plus twice the 6.25 ms that the first string's 6 bytes take at 9600 baud.
  const double bound = 3.0 + 2 * 6 * 10 / 9600.0;
  EXPECT_GE(seconds, 3.0);  // it did wait: the line was held
  EXPECT_LE(seconds, bound + 0.25) << "the bound is " << bound << " s";
  EXPECT_EQ(failures, Failures{ConnectionFailure::WriteFailed});
  EXPECT_TRUE(c.hasOutput());  // reopened: the line set up again, its flow control kept

  // Nothing of the held press came out; once the printer sends XON, the next one goes through whole.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  unsigned char got[64];
  EXPECT_LE(read(master, got, sizeof got), 0);
  const unsigned char xon = 0x11;
  ASSERT_EQ(write(master, &xon, 1), 1);
  usleep(50 * 1000);
  EXPECT_TRUE(c.SendAndReopen(kPress));
  pollfd p{master, POLLIN, 1000};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  std::size_t n = 0;
  for (ssize_t r; n < 14 && (r = read(master, got + n, sizeof got - n)) > 0;) n += static_cast<std::size_t>(r);
  EXPECT_EQ(ByteString(got, got + n), (ByteString{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1B, 0x00, 0x1B, 0x7C, 0x77, 0x00, 0xA0,
                                                  0x1C, 0x8D}));
  c.CloseAll();
  close(slave);
  close(master);
}

}  // namespace
}  // namespace qv
