// RX-41 and RX-42 panels: one table, each row marked with the templates that carry it.
#include "models/rows.hpp"
#include "resource.h"

namespace qv {

namespace {

constexpr unsigned kBoth = kRx41Template | kRx42Template;

// Parameters of these two models (other models number their settings differently).
constexpr std::uint8_t kGraphicsDirection = 0x01;  // 00 uni, 01 bi
constexpr std::uint8_t kCutter = 0x02;             // 00 off, 01 on
constexpr std::uint8_t kTwoColour = 0x04;          // 00 off, 01 on
constexpr std::uint8_t kPaperWidth = 0x05;         // 00 76 mm, 01 57 mm
constexpr std::uint8_t kBlackMark = 0x06;          // 00 off, 01 on
constexpr std::uint8_t kChineseDirection = 0x07;   // 00 uni, 01 bi
constexpr std::uint8_t kCommandMode = 0x10;        // 00 ESC/POS, 01 STAR
constexpr std::uint8_t kModel = 0x11;              // 00 RX41, 01 RX42
constexpr std::uint8_t kMechanism = 0x12;          // 00 Kelmar, 01 NQ95

Row Fixed(int id, const char* key, const char* caption, ByteString bytes, unsigned templates) {
  return FixedRow(id, key, caption, {Write(std::move(bytes))}, templates);
}

// Each reset is one write of eight commands. The RX-42 block's Chinese-direction
// command carries fourth byte 01 where the single button's carries 00; it is kept,
// being what the RX-42 reset has always sent.
ByteString Rx41Reset() {
  return Block({ShortFrame(kGraphicsDirection, 0x01), ShortFrame(kCutter, 0x00), ShortFrame(kTwoColour, 0x00),
                ShortFrame(kPaperWidth, 0x00), ShortFrame(kBlackMark, 0x00), ShortFrame(kChineseDirection, 0x01),
                ShortFrame(kCommandMode, 0x00), ShortFrame(kModel, 0x00)});
}

ByteString Rx42Reset() {
  return Block({ShortFrame(kGraphicsDirection, 0x01), ShortFrame(kCutter, 0x01), ShortFrame(kTwoColour, 0x01),
                ShortFrame(kPaperWidth, 0x00), ShortFrame(kBlackMark, 0x00),
                ShortFrame(kChineseDirection, 0x01, 0x01), ShortFrame(kCommandMode, 0x00), ShortFrame(kModel, 0x01)});
}

}  // namespace

const std::vector<Row>& Rx4xRows() {
  static const std::vector<Row> rows = {
      Fixed(IDC_RX4X_BLACK_MARK_ON, "black-mark=on", "黑标有效", ShortFrame(kBlackMark, 0x01), kBoth),
      Fixed(IDC_RX4X_BLACK_MARK_OFF, "black-mark=off", "黑标无效", ShortFrame(kBlackMark, 0x00), kBoth),
      Fixed(IDC_RX4X_CHINESE_UNI, "chinese-direction=uni", "汉字单向", ShortFrame(kChineseDirection, 0x00), kBoth),
      Fixed(IDC_RX4X_CHINESE_BI, "chinese-direction=bi", "汉字双向", ShortFrame(kChineseDirection, 0x01), kBoth),
      Fixed(IDC_RX4X_PAPER_76MM, "paper-width=76mm", "76mm有效纸宽", ShortFrame(kPaperWidth, 0x00), kBoth),
      Fixed(IDC_RX4X_PAPER_57MM, "paper-width=57mm", "57mm有效纸宽", ShortFrame(kPaperWidth, 0x01), kBoth),
      Fixed(IDC_RX4X_CUTTER_ON, "cutter=on", "切刀有效", ShortFrame(kCutter, 0x01), kRx42Template),
      Fixed(IDC_RX4X_CUTTER_OFF, "cutter=off", "切刀无效", ShortFrame(kCutter, 0x00), kRx42Template),
      // The command-mode buttons are captioned differently on the two panels.
      Fixed(IDC_RX4X_ESCPOS, "command-mode=escpos", "ESC/POS 模式", ShortFrame(kCommandMode, 0x00), kRx41Template),
      Fixed(IDC_RX4X_ESCPOS, "command-mode=escpos", "ESC/P", ShortFrame(kCommandMode, 0x00), kRx42Template),
      Fixed(IDC_RX4X_STAR, "command-mode=star", "STAR 模式", ShortFrame(kCommandMode, 0x01), kRx41Template),
      Fixed(IDC_RX4X_STAR, "command-mode=star", "STAR", ShortFrame(kCommandMode, 0x01), kRx42Template),
      Fixed(IDC_RX4X_GRAPHICS_BI, "graphics-direction=bi", "图形双向", ShortFrame(kGraphicsDirection, 0x01), kBoth),
      Fixed(IDC_RX4X_GRAPHICS_UNI, "graphics-direction=uni", "图形单向", ShortFrame(kGraphicsDirection, 0x00),
            kBoth),
      Fixed(IDC_RX4X_TWO_COLOUR_ON, "two-colour=on", "双色有效", ShortFrame(kTwoColour, 0x01), kBoth),
      Fixed(IDC_RX4X_TWO_COLOUR_OFF, "two-colour=off", "双色无效", ShortFrame(kTwoColour, 0x00), kBoth),
      Fixed(IDC_RX4X_MODEL_RX41, "model=rx41", "RX41", ShortFrame(kModel, 0x00), kRx41Template),
      Fixed(IDC_RX4X_MODEL_RX42, "model=rx42", "RX42", ShortFrame(kModel, 0x01), kRx42Template),
      Fixed(IDC_RX4X_RX41_RESET, "factory-reset", "恢复默认设置", Rx41Reset(), kRx41Template),
      Fixed(IDC_RX4X_RX42_RESET, "factory-reset", "恢复出厂默认设置", Rx42Reset(), kRx42Template),
      Fixed(IDC_RX4X_KELMAR, "mechanism=kelmar", "Kelmar机芯", ShortFrame(kMechanism, 0x00), kBoth),
      Fixed(IDC_RX4X_NQ95, "mechanism=nq95", "NQ95", ShortFrame(kMechanism, 0x01), kBoth),
  };
  return rows;
}

}  // namespace qv
