// The telnet side of rfc2217://, byte for byte: data escaped, the commands that
// set each line setting, and what the server's answers, refusals and other
// negotiation make of the reader (tests/e2e/rfc2217.sh runs it against servers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/rfc2217.hpp"

namespace qv::telnet {
namespace {

Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

TEST(Rfc2217, DataIsEscaped) {
  struct Case {
    const char* data;
    bool binary;
    const char* wire;
  };
  const Case cases[] = {
      {"1b 7c 77 41", true, "1b 7c 77 41"},
      {"ff", true, "ff ff"},
      {"1b 7c 77 ff ff 00", true, "1b 7c 77 ff ff ff ff 00"},
      {"0d 0a", true, "0d 0a"},
      {"0d 0a 0d", false, "0d 00 0a 0d 00"},  // not binary: a CR stays a CR
      {"ff 0d", false, "ff ff 0d 00"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    const Bytes data = Hex(c.data);
    EXPECT_EQ(Escape(data.data(), data.size(), c.binary), Hex(c.wire)) << c.data << (c.binary ? " binary" : "");
  }
}

// A write cut short: only bytes whose whole escape went out count as written.
TEST(Rfc2217, DataSentCountsWholeBytesOnly) {
  const Bytes data = Hex("1b ff 0d 41");  // on the wire, not binary: 1b ff ff 0d 00 41
  const std::size_t want[] = {0, 1, 1, 2, 2, 3, 4, 4};
  for (std::size_t wire = 0; wire < std::size(want); ++wire) {
    EXPECT_EQ(DataSent(data.data(), data.size(), wire, false), want[wire]) << wire << " bytes on the wire";
  }
  EXPECT_EQ(DataSent(data.data(), data.size(), 2, true), 1u);
  EXPECT_EQ(DataSent(data.data(), data.size(), 4, true), 3u);
}

// Every line setting, as the commands that carry it.
TEST(Rfc2217, LineCommandsForEverySetting) {
  struct Case {
    std::uint32_t baud;
    int dataBits;
    const char* parity;
    std::uint32_t stopBits;
    FlowControl flow;
    const char* wire;
  };
  const Case cases[] = {
      {9600, 8, "n", 1, FlowControl::Keep,
       "ff fa 2c 01 00 00 25 80 ff f0  ff fa 2c 02 08 ff f0  ff fa 2c 03 01 ff f0  ff fa 2c 04 01 ff f0"},
      {19200, 7, "e", 2, FlowControl::XonXoff,
       "ff fa 2c 01 00 00 4b 00 ff f0  ff fa 2c 02 07 ff f0  ff fa 2c 03 03 ff f0  ff fa 2c 04 02 ff f0"
       "  ff fa 2c 05 02 ff f0"},
      {115200, 5, "o", 1, FlowControl::RtsCts,
       "ff fa 2c 01 00 01 c2 00 ff f0  ff fa 2c 02 05 ff f0  ff fa 2c 03 02 ff f0  ff fa 2c 04 01 ff f0"
       "  ff fa 2c 05 03 ff f0"},
      {1200, 6, "m", 1, FlowControl::None,
       "ff fa 2c 01 00 00 04 b0 ff f0  ff fa 2c 02 06 ff f0  ff fa 2c 03 04 ff f0  ff fa 2c 04 01 ff f0"
       "  ff fa 2c 05 01 ff f0"},
      {921600, 8, "S", 2, FlowControl::Keep,
       "ff fa 2c 01 00 0e 10 00 ff f0  ff fa 2c 02 08 ff f0  ff fa 2c 03 05 ff f0  ff fa 2c 04 02 ff f0"},
  };
  for (const Case& c : cases) {
    PortSettings s;
    s.baudRate = c.baud;
    s.dataBits = static_cast<std::int8_t>(c.dataBits);
    s.parity = c.parity;
    s.stopBits = c.stopBits;
    s.flow = c.flow;
    Bytes wire;
    for (const LineCommand& command : LineCommands(s)) {
      const Bytes one = Subnegotiation(command.command, command.value);
      wire.insert(wire.end(), one.begin(), one.end());
    }
    EXPECT_EQ(wire, Hex(c.wire)) << c.baud << " " << c.dataBits << c.parity << c.stopBits;
  }
  // An IAC inside a value is doubled like data.
  EXPECT_EQ(Subnegotiation(kSetBaud, Hex("00 01 ff ff")), Hex("ff fa 2c 01 00 01 ff ff ff ff ff f0"));
}

TEST(Rfc2217, ValuesAsPeopleReadThem) {
  struct Case {
    std::uint8_t command;
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {kSetBaud, "00 00 4b 00", "19200"}, {kSetBaud, "00 4b", "[00 4b]"},  {kSetDataSize, "07", "7"},
      {kSetDataSize, "09", "[09]"},       {kSetParity, "01", "n"},        {kSetParity, "05", "s"},
      {kSetStopSize, "03", "1.5"},        {kSetStopSize, "02", "2"},      {kSetControl, "02", "xonxoff"},
      {kSetControl, "03", "rtscts"},      {kSetControl, "", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueText(c.command, Hex(c.value)), c.text) << c.value;
}

// What the server says after our greeting, and what the reader makes of it;
// each case fed whole and byte by byte, which must come to the same.
TEST(Rfc2217, ReaderAnswersAndKeeps) {
  struct Case {
    const char* name;
    const char* server;
    const char* reply;
    int comPort;  // -1 no word yet, 0 refused, 1 agreed
    bool binary;
    std::size_t data;
    bool suspended;
    const char* answers;  // "command=hex;..."
  };
  const Case cases[] = {
      // A serial server's opening: it offers SGA and echo, asks for SGA, agrees to binary and COM-PORT.
      {"serial server's opening", "ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c",
       "ff fd 03 ff fc 03 ff fe 01", 1, true, 0, false, ""},
      {"COM-PORT refused", "ff fe 2c", "", 0, false, 0, false, ""},
      {"COM-PORT not done by the server", "ff fc 2c", "", 0, false, 0, false, ""},
      {"binary refused: CR NUL from then on", "ff fe 00 ff fd 2c", "", 1, false, 0, false, ""},
      {"binary agreed, then dropped", "ff fd 00 ff fe 00", "ff fc 00", -1, false, 0, false, ""},
      {"options we do not do, refused each time asked", "ff fd 18 ff fb 1f ff fd 18 ff fb 1f", "ff fc 18 ff fe 1f ff fc 18 ff fe 1f",
       -1, false, 0, false, ""},
      {"the same agreement twice is not answered", "ff fd 2c ff fd 2c ff fb 03 ff fb 03", "ff fd 03", 1, false, 0,
       false, ""},
      {"answers kept, IAC undoubled", "ff fa 2c 65 00 00 4b 00 ff f0 ff fa 2c 66 ff ff ff f0 ff fa 2c 69 02 ff f0",
       "", -1, false, 0, false, "1=00004b00;2=ff;5=02"},
      {"notifications and commands are no answers", "ff fa 2c 6a 60 ff f0 ff fa 2c 6b 00 ff f0 ff f1 ff f9", "", -1,
       false, 0, false, ""},
      {"flow suspended by the server", "ff fa 2c 6c ff f0", "", -1, false, 0, true, ""},
      {"flow suspended and resumed", "ff fa 2c 6c ff f0 ff fa 2c 6d ff f0", "", -1, false, 0, false, ""},
      {"data dropped, IAC IAC one byte", "41 42 ff ff 0d 0a", "", -1, false, 5, false, ""},
      {"another option's subnegotiation", "ff fa 18 01 ff f0 41", "", -1, false, 1, false, ""},
  };
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      Reader reader;
      reader.Greet();
      const Bytes server = Hex(c.server);
      Bytes reply;
      if (split) {
        for (const std::uint8_t b : server) reader.Feed(&b, 1, reply);
      } else {
        reader.Feed(server.data(), server.size(), reply);
      }
      const std::string name = std::string(c.name) + (split ? ", byte by byte" : "");
      EXPECT_EQ(reply, Hex(c.reply)) << name;
      EXPECT_EQ(reader.comPort() ? int(*reader.comPort()) : -1, c.comPort) << name;
      EXPECT_EQ(reader.binary(), c.binary) << name;
      EXPECT_EQ(reader.data, c.data) << name;
      EXPECT_EQ(reader.suspended(), c.suspended) << name;
      std::string answers;
      for (const auto& [command, value] : reader.answers) {
        answers += (answers.empty() ? "" : ";") + std::to_string(command) + "=";
        for (const std::uint8_t b : value) {
          char two[3];
          std::snprintf(two, sizeof two, "%02x", b);
          answers += two;
        }
      }
      EXPECT_EQ(answers, c.answers) << name;
    }
  }
}

TEST(Rfc2217, GreetingAsksForComPortAndBinary) {
  Reader reader;
  EXPECT_EQ(reader.Greet(), Hex("ff fb 2c ff fb 00 ff fd 00"));
  EXPECT_FALSE(reader.comPort().has_value());
  EXPECT_FALSE(reader.binary());  // not before the server agrees
}

}  // namespace
}  // namespace qv::telnet
