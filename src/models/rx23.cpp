// RX-23/RX24 panel: paper width, cut position and the two factory resets.
#include "models/rows.hpp"
#include "resource.h"

namespace qv {

namespace {

// Both settings are in the receipt group and named by a letter.
constexpr std::uint8_t kPaperWidth = 0x73;   // 's': 02 48 mm, 01 54 mm, 00 the RX24 default
constexpr std::uint8_t kCutPosition = 0x63;  // 'c': two bytes of 1/8 mm steps, bit 80 backward

Row Fixed(int id, const char* key, const char* caption, ByteString bytes) {
  return FixedRow(id, key, caption, {Write(std::move(bytes))});
}

Row CutPosition() {
  return ValuedRow(IDC_RX23_SET_CUT, "cut-position", "设置切纸位置", ValueKind::CutPosition, IDC_RX23_CUT_FIELD,
                   {Write(CommandPrefix(kGroupReceipt, kCutPosition)), HighByteStep(), LowByteStep()}, nullptr,
                   IDC_RX23_BACKWARD);
}

ByteString CutZero() { return WideGroupedFrame(kGroupReceipt, kCutPosition, 0x00, 0x00); }

}  // namespace

const std::vector<Row>& Rx23Rows() {
  static const std::vector<Row> rows = {
      Fixed(IDC_RX23_PAPER_48MM, "paper-width=48mm", "RX-23(48mm)", GroupedFrame(kGroupReceipt, kPaperWidth, 0x02)),
      Fixed(IDC_RX23_PAPER_54MM, "paper-width=54mm", "RX-23(54mm)", GroupedFrame(kGroupReceipt, kPaperWidth, 0x01)),
      CutPosition(),
      Fixed(IDC_RX23_CUT_ZERO, "cut-position=zero", "切纸位置清零", CutZero()),
      // Each reset is a paper width and the cut position zero, in one write.
      Fixed(IDC_RX23_RX23_RESET, "factory-reset=rx23", "RX23 恢复出厂设置",
            Block({GroupedFrame(kGroupReceipt, kPaperWidth, 0x02), CutZero()})),
      Fixed(IDC_RX23_RX24_RESET, "factory-reset=rx24", "RX24 恢复出厂设置",
            Block({GroupedFrame(kGroupReceipt, kPaperWidth, 0x00), CutZero()})),
  };
  return rows;
}

}  // namespace qv
