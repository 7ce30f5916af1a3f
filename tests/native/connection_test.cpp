// The connection's state machine against the recording back end.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "device/printer_connection.hpp"
#include "device/recording_backend.hpp"

namespace qv {
namespace {

using Kind = DeviceEvent::Kind;

struct ConnectionTest : ::testing::Test {
  RecordingBackend backend;
  PortSettings settings;
  std::vector<ConnectionFailure> failures;
  // Declaration order matters here: members are built in the order they are declared, so the
  // backend, the settings and the failure list exist before the connection that refers to them is
  // constructed. The callback only records the failure kind and ignores the text, so tests compare
  // reports by kind and count.
  PrinterConnection connection{backend, settings,
                               [this](ConnectionFailure f, const std::string&) { failures.push_back(f); }};

  // Reduces the recorded events to their kinds so a whole sequence of opens, writes and closes can
  // be checked with a single vector comparison.
  std::vector<Kind> Kinds() const {
    std::vector<Kind> out;
    for (const auto& e : backend.events) out.push_back(e.kind);
    return out;
  }
};

// Four byte strings, so a successful press is expected to produce exactly four Write events, one
// per string, in this order.
const ByteStrings kPress = {{0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1B}, {0x00}, {0x1B, 0x7C, 0x77, 0x00, 0xA0, 0x1C}, {0x8D}};

TEST_F(ConnectionTest, NothingBeforeAnySelection) {
  // With no interface ever selected, a press must fail without touching the backend and without
  // reporting a failure.
  EXPECT_FALSE(connection.SendAndReopen(kPress));
  EXPECT_TRUE(backend.events.empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(ConnectionTest, OneWritePerStringThenReopen) {
  connection.SelectInterface(Interface::Serial);
  // Drops the OpenSerial event from the selection so that only the events of the press itself are
  // compared.
  backend.Clear();
  EXPECT_TRUE(connection.SendAndReopen(kPress));
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::Write, Kind::Write, Kind::Write, Kind::Write, Kind::Close,
                                        Kind::OpenSerial}));
  EXPECT_EQ(backend.Writes(), kPress);
  // Every write went to the device opened before, the reopen gives a fresh one.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(backend.events[i].device, backend.events[4].device);
  EXPECT_NE(backend.events[5].device, backend.events[4].device);
  EXPECT_TRUE(connection.hasOutput());
}

TEST_F(ConnectionTest, SelectClosesTheOthersFirst) {
  connection.SelectInterface(Interface::Serial);
  connection.SelectInterface(Interface::Usb);
  connection.SelectInterface(Interface::Parallel);
  // Selecting the already selected interface still closes it first, so the sequence gains a Close
  // before the second OpenParallel.
  connection.SelectInterface(Interface::Parallel);  // the same one again: closed and reopened
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::OpenSerial, Kind::Close, Kind::OpenUsb, Kind::Close,
                                        Kind::OpenParallel, Kind::Close, Kind::OpenParallel}));
  // Only the most recent open survives, because each selection closes the previous device before
  // opening the next.
  EXPECT_EQ(backend.openDevices(), 1);
  // The first and fifth events are the opens, and they carry the default names com1 and lpt1 from
  // PortSettings.
  EXPECT_EQ(backend.events[0].name, "com1");
  EXPECT_EQ(backend.events[4].name, "lpt1");
}

TEST_F(ConnectionTest, CloseAllKeepsTheSelection) {
  connection.SelectInterface(Interface::Parallel);
  connection.CloseAll();
  EXPECT_EQ(backend.openDevices(), 0);
  EXPECT_EQ(connection.selected(), Interface::Parallel);
  backend.Clear();
  // The next press writes nothing, then opens the interface chosen earlier.
  EXPECT_FALSE(connection.SendAndReopen(kPress));
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::OpenParallel}));
  backend.Clear();
  // Now a device is open, so the press writes, closes and reopens as usual.
  EXPECT_TRUE(connection.SendAndReopen({{0x01}}));
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::Write, Kind::Close, Kind::OpenParallel}));
}

TEST_F(ConnectionTest, ChangedNameUsedAtNextOpen) {
  connection.SelectInterface(Interface::Serial);
  // The settings are changed after selection; the expected name shows the connection reads the
  // name at each open rather than once at selection.
  settings.serialName = "COM12";
  connection.SendAndReopen({{0x01}});
  EXPECT_EQ(backend.events.back().name, "COM12");
}

TEST_F(ConnectionTest, FailedOpenReportsEveryTime) {
  struct Case { Interface i; ConnectionFailure expected; };
  for (const Case c : {Case{Interface::Serial, ConnectionFailure::OpenFailed},
                       Case{Interface::Parallel, ConnectionFailure::OpenFailed},
                       Case{Interface::Usb, ConnectionFailure::UsbNotFound}}) {
    // Re-armed on every iteration so that every open in each case fails, whichever interface is
    // tried.
    backend.failSerial = backend.failParallel = backend.failUsb = true;
    failures.clear();
    connection.SelectInterface(c.i);
    EXPECT_FALSE(connection.hasOutput());
    connection.SendAndReopen(kPress);
    connection.SendAndReopen(kPress);
    // Three reports: one from the failed open at selection and one from each press, since each
    // press tries to reopen. The USB case reports UsbNotFound rather than OpenFailed.
    EXPECT_EQ(failures, std::vector<ConnectionFailure>(3, c.expected));
    EXPECT_TRUE(backend.Writes().empty());
    // A failed open keeps the selection, so a later press keeps retrying the same interface.
    EXPECT_EQ(connection.selected(), c.i);
  }
}

TEST_F(ConnectionTest, FailedOrShortWriteStopsTheRestAndReportsOnce) {
  for (bool shortWrite : {false, true}) {
    // A fresh backend and connection for each variant so that the fault injected at write index 1
    // does not carry over between the two rounds.
    RecordingBackend b;
    (shortWrite ? b.shortWriteAt : b.failWriteAt) = 1;  // the value byte after the prefix
    std::vector<ConnectionFailure> seen;
    PrinterConnection c(b, settings, [&](ConnectionFailure f, const std::string&) { seen.push_back(f); });
    c.SelectInterface(Interface::Serial);
    EXPECT_FALSE(c.SendAndReopen(kPress));
    EXPECT_EQ(seen, std::vector<ConnectionFailure>{ConnectionFailure::WriteFailed});
    // Write 0 succeeded and write 1 failed or ran short; the remaining two strings of kPress are
    // never attempted.
    EXPECT_EQ(b.Writes().size(), 2u);  // the prefix and the failed write; nothing after
    EXPECT_EQ(b.events.back().kind, Kind::OpenSerial);  // the reopen follows as usual
  }
}

TEST(PortSettings, DefaultsAndLine) {
  PortSettings s;
  // Defaults that the connection tests rely on for device names, and that give the 9600 8N1 line
  // used in the timeout test.
  EXPECT_EQ(s.parallelName, "lpt1");
  EXPECT_EQ(s.serialName, "com1");
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.baudRate, 9600u);
  EXPECT_EQ(s.parity, "n");
  EXPECT_EQ(s.stopBits, 1u);

  struct Case { const char* parity; std::uint32_t stop; std::int8_t data; int parityCode; bool check; int stopCode; };
  // Each case sets parity, stop bits and data bits and expects the parity code, the parity-check
  // flag, the stop-bit code and the byte size. Parity letters are matched in either case, and
  // unknown or empty letters fall back to code 0 with no check. Stop bits 1 map to 0, while 2 and
  // 3 both map to 2. Zero and 257 give the codes listed, and data bits of -56 are compared after
  // the same uint8_t conversion.
  const Case cases[] = {
      {"n", 1, 8, 0, false, 0}, {"N", 2, 7, 0, false, 2}, {"o", 1, 8, 1, true, 0}, {"E", 1, 8, 2, true, 0},
      {"m", 1, 8, 3, true, 0},  {"S", 1, 8, 4, true, 0},  {"x", 1, 8, 0, false, 0}, {"", 3, 8, 0, false, 2},
      {"n", 0, 8, 0, false, 255}, {"n", 257, -56, 0, false, 0},
  };
  for (const auto& c : cases) {
    s.parity = c.parity;
    s.stopBits = c.stop;
    s.dataBits = c.data;
    SerialLine line = SerialLineFor(s);
    EXPECT_EQ(line.parity, c.parityCode) << c.parity;
    EXPECT_EQ(line.parityCheck, c.check) << c.parity;
    EXPECT_EQ(line.stopBits, c.stopCode) << c.stop;
    EXPECT_EQ(line.byteSize, static_cast<std::uint8_t>(c.data));
  }
}

TEST(PortSettings, WriteTimeoutsBoundTheWait) {
  PortSettings s;  // 9600 8N1: 10 bits a byte, 1.04 ms; twice that, rounded up
  EXPECT_EQ(WriteTimeoutsFor(s).multiplierMs, 3u);
  EXPECT_EQ(WriteTimeoutsFor(s).constantMs, 3000u);
  s.baudRate = 115200;
  EXPECT_EQ(WriteTimeoutsFor(s).multiplierMs, 1u);
  s.baudRate = 300;
  // 300 baud gives a byte time of about 33.3 ms; doubled and rounded up, that is the expected 67.
  EXPECT_EQ(WriteTimeoutsFor(s).multiplierMs, 67u);
  s.baudRate = 0;  // no division by zero; still bounded
  EXPECT_LE(WriteTimeoutsFor(s).multiplierMs, 60000u);
}

TEST(PortSettings, DevicePaths) {
  struct Case { const char* name; const char* path; };
  // Names whose number is 10 or more get the device namespace prefix, while names below 10, names
  // with a leading zero, non-numeric tails, unnumbered names and already prefixed names come back
  // unchanged.
  const Case cases[] = {
      {"com1", "com1"}, {"COM9", "COM9"}, {"COM10", "\\\\.\\COM10"}, {"com10", "\\\\.\\com10"},
      {"lpt12", "\\\\.\\lpt12"}, {"COM256", "\\\\.\\COM256"}, {"COM01", "COM01"}, {"COM1X", "COM1X"},
      {"abcd", "abcd"}, {"\\\\.\\COM10", "\\\\.\\COM10"}, {"COMA0", "COMA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(DevicePathFor(c.name), c.path) << c.name;
  // A 70-character name is cut to kMaxDeviceName, while a short name is kept as is.
  EXPECT_EQ(KeptDeviceName(std::string(70, 'a')).size(), kMaxDeviceName);
  EXPECT_EQ(KeptDeviceName("COM10"), "COM10");
}

// The one reading of numbered device names: COMn, LPTn, ttySn, lpn.
TEST(PortSettings, DeviceNumbers) {
  struct Case { const char* name; const char* prefix; long number; };
  // The prefix is matched without regard to case, and leading zeros are accepted (lp007 is 7).
  // Anything else gives -1: no digits, trailing or leading extra characters, a different prefix, a
  // sign, a number too large, or an empty name.
  const Case cases[] = {
      {"COM3", "com", 3},     {"com10", "COM", 10},  {"lp0", "lp", 0},         {"ttyS12", "ttyS", 12},
      {"lp007", "lp", 7},     {"lp", "lp", -1},      {"lp1a", "lp", -1},       {"xlp1", "lp", -1},
      {"ttyUSB0", "ttyS", -1}, {"COM-1", "COM", -1}, {"lp99999999999", "lp", -1}, {"", "lp", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceNumber(c.name, c.prefix), c.number) << c.name;
}

// A device held per press (a network printer): choosing it opens nothing; each
// press opens, writes, ends and closes it, and a failed open is told at that press.
TEST_F(ConnectionTest, APrinterHeldPerPressIsOpenedAtEachPress) {
  // Marks names beginning with this prefix as held per press, and the parallel name is set to
  // match.
  backend.heldPerPress = "socket://";
  settings.parallelName = "socket://printer";
  connection.SelectInterface(Interface::Parallel);
  EXPECT_TRUE(backend.events.empty());
  EXPECT_TRUE(connection.SendAndReopen(kPress));
  EXPECT_TRUE(connection.SendAndReopen(kPress));
  // Each press opens the address, writes all four strings and closes, so twice the sequence is
  // expected and no device stays open afterwards.
  const std::vector<Kind> press = {Kind::OpenAddress, Kind::Write, Kind::Write, Kind::Write, Kind::Write, Kind::Close};
  std::vector<Kind> twice = press;
  twice.insert(twice.end(), press.begin(), press.end());
  EXPECT_EQ(Kinds(), twice);
  EXPECT_EQ(backend.openDevices(), 0);
  EXPECT_TRUE(failures.empty());

  backend.Clear();
  backend.failAddress = true;
  EXPECT_FALSE(connection.SendAndReopen(kPress));
  // With the address open failing, the press stops after the open attempt, returns false and
  // reports OpenFailed once at that press.
  EXPECT_EQ(Kinds(), std::vector<Kind>{Kind::OpenAddress});
  EXPECT_EQ(failures, std::vector<ConnectionFailure>{ConnectionFailure::OpenFailed});
}

// A press that went out whole but that the device may not have is a failed write, told once.
TEST_F(ConnectionTest, APressTheDeviceMayNotHaveIsAFailedWrite) {
  // The backend reports that the writes went out but that 4 bytes may not have been delivered. The
  // connection must treat this as one WriteFailed report even though every write call returned.
  backend.undelivered = Delivery{false, "the peer ended the connection: connection reset", std::size_t{4}};
  connection.SelectInterface(Interface::Serial);
  EXPECT_FALSE(connection.SendAndReopen(kPress));
  EXPECT_EQ(failures, std::vector<ConnectionFailure>{ConnectionFailure::WriteFailed});
  // The failure text is the delivery message followed by the undelivered byte count.
  EXPECT_EQ(DeliveryFailureText(*backend.undelivered),
            "the peer ended the connection: connection reset; 4 bytes may not have arrived");
  EXPECT_TRUE(connection.hasOutput());  // reopened as ever
}

}  // namespace
}  // namespace qv
