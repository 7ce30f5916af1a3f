// What both programs say of a press that went out in part and of a serial line,
// each in its own words, from the one place that counts and reads them.
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.hpp"
#include "jobs/press_text.hpp"

namespace qv::jobs {
namespace {

// The language is set for the table and put back after.
struct InLanguage {
  Language before = CurrentLanguage();
  explicit InLanguage(Language l) { SetLanguage(l); }
  ~InLanguage() { SetLanguage(before); }
};

TEST(PressText, AsEachProgramSaysIt) {
  const struct {
    Voice voice;
    Language language;
    const char* press;  // press 3 of 10, left-margin=10, 5 of 12 bytes
    const char* line;   // 19200 baud, 7 data bits, even parity, 2 stop bits, RTS/CTS
  } cases[] = {
      {Voice::Qvset, Language::English, "press 3 of 10 (left-margin=10): 5 of 12 bytes sent",
       "19200 baud, 7 data bits, parity e, 2 stop bits, RTS/CTS flow control"},
      {Voice::Qvset, Language::Chinese, "第 3 次按键（共 10 次，left-margin=10）：已发送 5 字节，共 12 字节",
       "19200 波特，7 位数据位，校验 e，2 位停止位，RTS/CTS 流控"},
      // The desktop program's own words, whatever the language set.
      {Voice::Desktop, Language::English, "第 3 项（共 10 项）left-margin=10 没有发送成功：已发出 5 字节，共 12 字节。",
       "19200 波特，7 位数据，偶校验，2 位停止位"},
  };
  PortSettings line;
  line.baudRate = 19200;
  line.dataBits = 7;
  line.parity = "e";
  line.stopBits = 2;
  line.flow = FlowControl::RtsCts;
  for (const auto& c : cases) {
    const InLanguage in(c.language);
    EXPECT_EQ(PressProgressText(c.voice, 2, 10, "left-margin=10", 5, 12), c.press);
    EXPECT_EQ(SerialLineText(c.voice, line), c.line);
  }
}

// A stop-bits number no line knows: the desktop shows it as its field holds it,
// qvset the two stop bits the line is given.
TEST(PressText, AStopBitsNumberNoLineKnows) {
  const InLanguage in(Language::English);
  PortSettings odd;
  odd.stopBits = 0;
  EXPECT_EQ(SerialLineText(Voice::Desktop, odd), "9600 波特，8 位数据，无校验，0 位停止位");
  EXPECT_EQ(SerialLineText(Voice::Qvset, odd), "9600 baud, 8 data bits, parity n, 2 stop bits, flow control as the port had it");
}

// A press's bytes are all its writes.
TEST(PressText, APressesBytesAreAllItsWrites) {
  Press press;
  press.writes = {ByteString(6, 0x1B), ByteString(), ByteString(3, 0x00)};
  EXPECT_EQ(PressBytes(press), 9u);
  EXPECT_EQ(PressBytes(Press{}), 0u);
}

}  // namespace
}  // namespace qv::jobs
