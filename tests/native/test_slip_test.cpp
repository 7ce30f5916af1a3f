// The test slip: its bytes from fixed facts, and qvset doctor --print-test sending it.
#include <gtest/gtest.h>

#include <string>

#include "device/recording_backend.hpp"
#include "doctor/test_slip.hpp"
#include "native/cli_fixture.hpp"

namespace qv::cli::fixture {
namespace {

// The expected bytes fix the layout: a title, dashed rules, four labelled fields whose values
// start in the same column, a closing sentence and six more newlines to feed paper.
TEST(TestSlip, TheBytesFromFixedFacts) {
  const std::string slip = doctor::TestSlip({"2026-12-14 09:30:00 +0800", "till-3", "/dev/ttyUSB0",
                                             doctor::SlipLine(PortSettings{})});
  EXPECT_EQ(slip,
            "QUORVAN TEST SLIP\n"
            "--------------------------------\n"
            "date:   2026-12-14 09:30:00 +0800\n"
            "host:   till-3\n"
            "device: /dev/ttyUSB0\n"
            "line:   9600 baud, 8 data bits, parity n, 1 stop bits, flow control as the port had it\n"
            "--------------------------------\n"
            "The path to this printer works.\n"
            "\n\n\n\n\n\n");
  // A name in Chinese or with a control byte puts no byte above 0x7E nor a command into the printer.
  const std::string odd = doctor::TestSlip({"d", "收银台\x1B", "usb", ""});
  // The host is three Chinese characters (nine UTF-8 bytes) plus ESC, ten bytes in all, and each
  // comes out as one '?', hence ten question marks.
  EXPECT_NE(odd.find("host:   ??????????\n"), std::string::npos) << odd;
  // An empty line field is printed as "not a serial line".
  EXPECT_NE(odd.find("line:   not a serial line\n"), std::string::npos);
  // Every byte must be a newline or printable ASCII; the message casts through unsigned char so a
  // high byte shows as a positive number.
  for (const char c : odd) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(static_cast<unsigned char>(c));
}

TEST(TestSlip, TheLineAsQvsetSetsIt) {
  struct Case {
    PortSettings line;
    const char* said;
  };
  PortSettings odd;
  // Comma operators set all five fields in one statement.
  odd.baudRate = 115200, odd.dataBits = 7, odd.parity = "e", odd.stopBits = 2, odd.flow = FlowControl::RtsCts;
  PortSettings none;
  // Only the flow differs from the defaults, so this case isolates the "no flow control" wording.
  none.flow = FlowControl::None;
  for (const Case& c : {Case{PortSettings{}, "9600 baud, 8 data bits, parity n, 1 stop bits, flow control as the port had it"},
                        Case{odd, "115200 baud, 7 data bits, parity e, 2 stop bits, RTS/CTS flow control"},
                        Case{none, "9600 baud, 8 data bits, parity n, 1 stop bits, no flow control"}}) {
    EXPECT_EQ(doctor::SlipLine(c.line), c.said);
  }
}

TEST(DoctorPrintTest, SaysItThenSendsTheSlipAndReportsLikeSend) {
  TempDir dir;
  const std::string device = "file:" + (dir.path / "slip").string();
  // rfind with position 0 below only matches at the start, so it checks that the file begins with
  // the title.
  Outcome r = Call([&](Io io) { return RunDoctor({device}, false, io, true); });
  const std::string slip = ReadFile(dir.path / "slip");
  EXPECT_EQ(slip.rfind("QUORVAN TEST SLIP\n", 0), 0u) << slip;
  EXPECT_NE(slip.find("device: " + device + "\nline:   not a serial line\n"), std::string::npos) << slip;
  // The last eight bytes are the closing sentence's period, its newline and the six feed newlines.
  EXPECT_EQ(slip.substr(slip.size() - 8), ".\n\n\n\n\n\n\n");
  const std::string said = "printing a test slip on " + device + "\n";
  ASSERT_NE(r.out.find(said), std::string::npos) << r.out;
  const std::string result = r.out.substr(r.out.find(said) + said.size());
  // The result line must carry the file's own size, so the reported count is what actually reached
  // the device.
  EXPECT_EQ(result.rfind(device + "  ok      " + std::to_string(slip.size()) + " bytes  ", 0), 0u) << result;
  EXPECT_EQ(r.err, "");

  // --json: the delivery beside the findings, nothing said on the way.
  r = Call([&](Io io) { return RunDoctor({device}, true, io, true); });
  const Json answer = Parsed(r.out);
  EXPECT_EQ(answer["test_slip"]["ok"], true) << r.out;
  EXPECT_EQ(answer["test_slip"]["bytes"], slip.size());
  EXPECT_EQ(r.err, "");
}

TEST(DoctorPrintTest, AFailedWriteIsAFailureWithItsReason) {
  TempDir dir;
  const std::string device = "file:" + (dir.path / "slip").string();
  RecordingBackend backend;
  // Zero makes the very first write fail, so no byte reaches the file.
  backend.failWriteAt = 0;
  const Outcome r =
      Call([&](Io io) { return RunDoctor({device}, false, io, true, jobs::ThisBackendForEach(backend)); });
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.out.find(device + "  failed  0 bytes"), std::string::npos) << r.out;
  const std::string said = "qvset: test slip: write failed after 0 of ", why = " bytes: injected write failure\n";
  EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
  // Comparing a tail only when the error is longer keeps substr from starting before its
  // beginning.
  EXPECT_EQ(r.err.size() > why.size() ? r.err.substr(r.err.size() - why.size()) : r.err, why) << r.err;
}

TEST(DoctorPrintTest, OneDeviceOnly) {
  // Both no device and two devices are usage errors that print nothing on standard output.
  for (const std::vector<std::string>& devices : {std::vector<std::string>{}, {"file:/tmp/a", "file:/tmp/b"}}) {
    const Outcome r = Call([&](Io io) { return RunDoctor(devices, false, io, true); });
    EXPECT_EQ(r.status, kUsage);
    EXPECT_EQ(r.err, "qvset: --print-test prints on one device: name it with -d DEVICE, once\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace qv::cli::fixture
