// RX61/61C panel: fixed settings, a five-command factory reset and the print-pin alignment.
#include "models/rows.hpp"
#include "resource.h"

namespace qv {

namespace {

// Parameters of this model; 04 is the command mode here, unlike on the RX-41/RX-42.
constexpr std::uint8_t kGraphicsDirection = 0x01;  // 00 uni, 01 bi
constexpr std::uint8_t kCutter = 0x02;             // 00 off, 01 on
constexpr std::uint8_t kCommandMode = 0x04;        // 00 ESC/POS, 01 STAR
constexpr std::uint8_t kPaperWidth = 0x05;         // 00 76 mm, 01 57 mm
constexpr std::uint8_t kBlackMark = 0x06;          // 00 off, 01 on
constexpr std::uint8_t kPinAlignment = 0x08;       // list index 00..0F

Row Fixed(int id, const char* key, const char* caption, std::vector<Step> steps) {
  return FixedRow(id, key, caption, std::move(steps));
}

Row PinAlignment() {
  return ValuedRow(IDC_RX61_PIN_ALIGN, "pin-alignment", "打印针对齐调整：", ValueKind::ListIndex, IDC_RX61_PIN_LIST,
                   {Write(CommandPrefix(kPinAlignment)), ValueByte()});
}

}  // namespace

const std::vector<Row>& Rx61Rows() {
  static const std::vector<Row> rows = {
      Fixed(IDC_RX61_GRAPHICS_BI, "graphics-direction=bi", "图形双向", {Write(ShortFrame(kGraphicsDirection, 0x01))}),
      Fixed(IDC_RX61_GRAPHICS_UNI, "graphics-direction=uni", "图形单向",
            {Write(ShortFrame(kGraphicsDirection, 0x00))}),
      Fixed(IDC_RX61_CUTTER_ON, "cutter=on", "切刀有效", {Write(ShortFrame(kCutter, 0x01))}),
      Fixed(IDC_RX61_CUTTER_OFF, "cutter=off", "切刀无效", {Write(ShortFrame(kCutter, 0x00))}),
      Fixed(IDC_RX61_PAPER_76MM, "paper-width=76mm", "76mm纸宽", {Write(ShortFrame(kPaperWidth, 0x00))}),
      Fixed(IDC_RX61_PAPER_57MM, "paper-width=57mm", "57mm纸宽", {Write(ShortFrame(kPaperWidth, 0x01))}),
      Fixed(IDC_RX61_BLACK_MARK_ON, "black-mark=on", "黑标有效", {Write(ShortFrame(kBlackMark, 0x01))}),
      Fixed(IDC_RX61_BLACK_MARK_OFF, "black-mark=off", "黑标无效", {Write(ShortFrame(kBlackMark, 0x00))}),
      Fixed(IDC_RX61_STAR, "command-mode=star", "STAR 模式", {Write(ShortFrame(kCommandMode, 0x01))}),
      Fixed(IDC_RX61_ESCPOS, "command-mode=escpos", "ESC/POS 模式", {Write(ShortFrame(kCommandMode, 0x00))}),
      // Five separate writes, unlike the one-block resets of the other panels; the
      // alignment is left as it is.
      Fixed(IDC_RX61_FACTORY_RESET, "factory-reset", "恢复出厂默认设置",
            {Write(ShortFrame(kGraphicsDirection, 0x01)), Write(ShortFrame(kCutter, 0x01)),
             Write(ShortFrame(kPaperWidth, 0x00)), Write(ShortFrame(kBlackMark, 0x00)),
             Write(ShortFrame(kCommandMode, 0x01))}),
      PinAlignment(),
  };
  return rows;
}

}  // namespace qv
