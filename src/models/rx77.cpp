// RX77 detailed settings panel (template 185): one row per button.
#include "models/rx77_wizards.hpp"
#include "models/rows.hpp"
#include "resource.h"

namespace qv {

namespace {

// Parameters of group A0 that more than one button (or a wizard) sends.
constexpr std::uint8_t kPageChangeFeeds = 0x0E;
// The factory-default sequence writes this parameter as 0x00, the same value the
// perforation-page-length=on button sends. It goes out through GeneralSetting, not through a row.
constexpr std::uint8_t kPerforatedPageLength = 0x13;
// The auto-loading row writes the sheet and continuous loading pairs together. That row and the
// two single rows must therefore name the same parameters.
constexpr std::uint8_t kSheetLoading = 0x14;       // pair 14/15
constexpr std::uint8_t kContinuousLoading = 0x16;  // pair 16/17
// Only the page-change-error row writes this pair, and the two-page wizard reuses that row. Its
// high byte also carries the backward flag, through WithDirection.
constexpr std::uint8_t kPageChangeError = 0x18;    // pair 18/19
constexpr std::uint8_t kLeftMargin = 0x1B;         // pair 1B/1C
// The feeds before and after are written by their own rows, and also together by the
// page-change-feed row, which the two-page wizard sends its F through.
constexpr std::uint8_t kFeedBefore = 0x21;         // pair 21/22
constexpr std::uint8_t kFeedAfter = 0x23;          // pair 23/24

// The continuous-paper loading distance the factory-default button leaves: 50 mm.
constexpr std::int32_t kDefaultContinuousLoading = 708;

// One general-group parameter set to a constant value.
Step GeneralSetting(std::uint8_t pp, std::uint8_t vv) { return Write(GroupedFrame(kGroupGeneral, pp, vv)); }

// Prefix gg pp, then the one value byte.
std::vector<Step> SmallNumber(std::uint8_t gg, std::uint8_t pp) { return {Write(CommandPrefix(gg, pp)), ValueByte()}; }

// A button with no field. Pressing it writes one general-group frame that sets parameter pp to vv.
// The key names the choice as "name=value".
Row Fixed(int id, const char* key, const char* caption, std::uint8_t pp, std::uint8_t vv) {
  return FixedRow(id, key, caption, {GeneralSetting(pp, vv)});
}

// A button whose field value fills the High/Low or Value placeholders in steps. direction is
// passed only for a directed kind (IDC_RX77_BACKWARD for the page-change error) and is 0
// otherwise.
Row Number(int id, const char* key, const char* caption, ValueKind kind, int field, const char* hint,
           std::vector<Step> steps, int direction = 0) {
  return ValuedRow(id, key, caption, kind, field, std::move(steps), hint, direction);
}

}  // namespace

// A receipt-group frame with no parameter or value. The defaults button and both wizards' first
// steps begin with it.
Step Rx77FactoryRestore() { return Write(GroupOnlyFrame(kGroupReceipt)); }

// steps is already in printer steps, not millimetres: 708 gives the 50 mm default and 709 the
// two-page wizard's start. Every Step returned is a Write, so callers can copy each one's bytes as
// they stand.
std::vector<Step> Rx77DefaultsWithContinuousLoading(std::int32_t steps) {
  // The restore goes first, and the writes after it change values it leaves. The perforated page
  // length is set to 0x00, the value of the "on" button.
  std::vector<Step> out = {Rx77FactoryRestore(), GeneralSetting(kPerforatedPageLength, 0x00)};
  // The pair's value is a constant here, so its bytes go out as fixed writes.
  for (Step& step : DistancePair(kGroupGeneral, kContinuousLoading)) {
    // The High and Low placeholders become fixed bytes. For 708 (0x02C4), HighByte gives 0x02 and
    // LowByte gives 0xC4. Bytes steps, such as the prefix, pass through unchanged.
    if (step.kind == Step::High) step = Write({HighByte(steps)});
    if (step.kind == Step::Low) step = Write({LowByte(steps)});
    out.push_back(std::move(step));
  }
  return out;
}

// Built once on first use and returned by reference. The wizards' TableRow looks rows up here by
// id and takes the first match, so each id must appear only once.
const std::vector<Row>& Rx77Rows() {
  using V = ValueKind;
  // Each pair of buttons shares a parameter and differs only in its value byte. Which byte means
  // which choice varies by parameter: perforation length uses 0x01 for off, page-change feed uses
  // 0x00. A pair's on/off order says nothing about its bytes.
  static const std::vector<Row> rows = {
      Fixed(IDC_RX77_PERF_LENGTH_OFF, "perforation-page-length=off", "孔纸页长无效", kPerforatedPageLength, 0x01),
      Fixed(IDC_RX77_PERF_LENGTH_ON, "perforation-page-length=on", "孔纸页长有效", kPerforatedPageLength, 0x00),
      Fixed(IDC_RX77_CHINESE_MODE, "character-mode=chinese", "中文方式 ", 0x01, 0x00),
      Fixed(IDC_RX77_WESTERN_MODE, "character-mode=western", "西文方式", 0x01, 0x01),
      Fixed(IDC_RX77_FAST_PRINT, "print-speed=fast", "快速打印", 0x02, 0x00),
      Fixed(IDC_RX77_SLOW_PRINT, "print-speed=slow", "慢速打印", 0x02, 0x01),
      Fixed(IDC_RX77_LINE_SPACING_6, "line-spacing=1/6in", "行距1/6英寸 ", 0x03, 0x00),
      Fixed(IDC_RX77_LINE_SPACING_8, "line-spacing=1/8in", "行距1/8英寸", 0x03, 0x01),
      Fixed(IDC_RX77_SKIP_PERF, "perforation-skip=on", "跳过页缝", 0x10, 0x01),
      Fixed(IDC_RX77_NO_SKIP_PERF, "perforation-skip=off", "不跳过页缝", 0x10, 0x00),
      Fixed(IDC_RX77_GRAPHICS_BI, "graphics-direction=bi", "图形双向", 0x05, 0x00),
      Fixed(IDC_RX77_GRAPHICS_UNI, "graphics-direction=uni", "图形单向", 0x05, 0x01),
      Fixed(IDC_RX77_CHINESE_HALF, "chinese-width=half", "汉字半角", 0x06, 0x00),
      Fixed(IDC_RX77_CHINESE_FULL, "chinese-width=full", "汉字全角", 0x06, 0x01),
      Fixed(IDC_RX77_SINGLE_STRIKE, "strike=single", "单次打印", 0x07, 0x00),
      Fixed(IDC_RX77_DOUBLE_STRIKE, "strike=double", "双次打印", 0x07, 0x01),
      Fixed(IDC_RX77_PAPER_DETECT_ON, "paper-detection=on", "检纸有效", 0x08, 0x00),
      Fixed(IDC_RX77_PAPER_DETECT_OFF, "paper-detection=off", "检纸无效", 0x08, 0x01),
      Fixed(IDC_RX77_ZERO_SLASHED, "zero-style=slashed", "斜线 ０", 0x09, 0x00),
      Fixed(IDC_RX77_ZERO_HOLLOW, "zero-style=hollow", "空心 0", 0x09, 0x01),
      Fixed(IDC_RX77_DOUBLE_HEIGHT_BI, "double-height-direction=bi", "倍高双向", 0x0A, 0x00),
      Fixed(IDC_RX77_DOUBLE_HEIGHT_UNI, "double-height-direction=uni", "倍高单向", 0x0A, 0x01),
      Fixed(IDC_RX77_CURRENCY_YUAN, "currency=yuan", "钱币符号￥", 0x0B, 0x00),
      Fixed(IDC_RX77_CURRENCY_DOLLAR, "currency=dollar", "钱币符号＄", 0x0B, 0x01),
      Fixed(IDC_RX77_SHEET_EXIT_FRONT, "sheet-exit=front", "单页纸前出纸", 0x0C, 0x00),
      Fixed(IDC_RX77_SHEET_EXIT_REAR, "sheet-exit=rear", "单页纸后出纸", 0x0C, 0x01),
      Fixed(IDC_RX77_SINGLE_PLY, "plies=single", "单层纸打印", 0x0D, 0x00),
      Fixed(IDC_RX77_MULTI_PLY, "plies=multi", "多层纸打印", 0x0D, 0x01),
      Fixed(IDC_RX77_PAGE_FEED_OFF, "page-change-feed=off", "换页不走纸", kPageChangeFeeds, 0x00),
      Fixed(IDC_RX77_PAGE_FEED_ON, "page-change-feed=on", "换页走纸", kPageChangeFeeds, 0x01),
      Fixed(IDC_RX77_NORMAL_CHARSET, "half-width-charset=normal", "半角一般字符", 0x0F, 0x00),
      Fixed(IDC_RX77_BANK_CHARSET, "half-width-charset=bank", "半角银行字符", 0x0F, 0x01),
      // The printer numbers its speeds 9600, 19200, 38400, then 4800.
      Fixed(IDC_RX77_BAUD_4800, "printer-baud=4800", "bps4800", 0x11, 0x03),
      Fixed(IDC_RX77_BAUD_9600, "printer-baud=9600", "bps9600", 0x11, 0x00),
      Fixed(IDC_RX77_BAUD_19200, "printer-baud=19200", "bps19200", 0x11, 0x01),
      Fixed(IDC_RX77_BAUD_38400, "printer-baud=38400", "bps38400", 0x11, 0x02),
      Fixed(IDC_RX77_COMPRESSED_ON, "compressed=on", "压缩打印", 0x12, 0x01),
      Fixed(IDC_RX77_COMPRESSED_OFF, "compressed=off", "不压缩打印", 0x12, 0x00),
      [] {
        // The defaults button has no field, so it is built directly. Its kind, field and hint keep
        // Row's defaults.
        Row row;
        row.id = IDC_RX77_FACTORY_DEFAULTS;
        row.key = "factory-reset";
        row.caption = "恢复出厂默认设置";
        // All of these steps are fixed writes, so the 708-step continuous loading goes out with no
        // field to read it from.
        row.steps = Rx77DefaultsWithContinuousLoading(kDefaultContinuousLoading);
        return row;
      }(),
      Number(IDC_RX77_CHINESE_SPACING, "chinese-spacing", "汉字字间距", V::Small0to255,
             IDC_RX77_CHINESE_SPACING_FIELD, "0~255", SmallNumber(kGroupGeneral, 0x04)),
      Number(IDC_RX77_LEFT_MARGIN, "left-margin", "左边距(单位:mm)", V::Distance, IDC_RX77_LEFT_MARGIN_FIELD,
             "10.00", DistancePair(kGroupGeneral, kLeftMargin)),
      Number(IDC_RX77_FAST_180, "density-fast-180", "快速180dpi密度偏移量", V::Small0to10, IDC_RX77_FAST_180_FIELD,
             "0~10", SmallNumber(kGroupDensity, 0x02)),
      Number(IDC_RX77_NORMAL_120, "density-normal-120", "正常120dpi密度偏移量", V::Small0to10,
             IDC_RX77_NORMAL_120_FIELD, "0~10", SmallNumber(kGroupDensity, 0x03)),
      Number(IDC_RX77_NORMAL_180, "density-normal-180", "正常180dpi密度偏移量", V::Small0to10,
             IDC_RX77_NORMAL_180_FIELD, "0~10", SmallNumber(kGroupDensity, 0x01)),
      Number(IDC_RX77_NORMAL_360, "density-normal-360", "正常360dpi密度偏移量", V::Small0to10,
             IDC_RX77_NORMAL_360_FIELD, "0~10", SmallNumber(kGroupDensity, 0x00)),
      Number(IDC_RX77_SHEET_LOADING, "sheet-loading", "(单页纸)上纸距离mm", V::Distance,
             IDC_RX77_SHEET_LOADING_FIELD, "50.00", DistancePair(kGroupGeneral, kSheetLoading)),
      Number(IDC_RX77_CONT_LOADING, "continuous-loading", "(连续纸)上纸距离mm", V::Distance,
             IDC_RX77_CONT_LOADING_FIELD, "50.00", DistancePair(kGroupGeneral, kContinuousLoading)),
      Number(IDC_RX77_FEED_BEFORE, "feed-before-page-change", "换页(前)走纸距离mm", V::Distance,
             IDC_RX77_FEED_BEFORE_FIELD, "40.00", DistancePair(kGroupGeneral, kFeedBefore)),
      Number(IDC_RX77_PAGE_ERROR, "page-change-error", "连续纸换页误差mm", V::DistanceWithDirection,
             IDC_RX77_PAGE_ERROR_FIELD, "00.00", DistancePair(kGroupGeneral, kPageChangeError), IDC_RX77_BACKWARD),
      Number(IDC_RX77_SHEET_WAIT, "sheet-feed-wait", "单页纸进纸等待时间s", V::Small0to5, IDC_RX77_SHEET_WAIT_FIELD,
             "0~5", SmallNumber(kGroupGeneral, 0x1A)),
      Number(IDC_RX77_FEED_AFTER, "feed-after-page-change", " 换页(后)走纸距离mm", V::Distance,
             IDC_RX77_FEED_AFTER_FIELD, "40.00", DistancePair(kGroupGeneral, kFeedAfter)),
      // Both loading distances at once.
      Number(IDC_RX77_AUTO_LOADING, "auto-loading", "自动上纸距离mm", V::Distance, IDC_RX77_AUTO_LOADING_FIELD,
             "50.00",
             Steps({DistancePair(kGroupGeneral, kSheetLoading), DistancePair(kGroupGeneral, kContinuousLoading)})),
      // Page change feeds paper on, then the feeds before and after it at once.
      Number(IDC_RX77_PAGE_FEED, "page-change-feed-distance", "换页走纸距离mm", V::Distance,
             IDC_RX77_PAGE_FEED_FIELD, "40.00",
             Steps({{GeneralSetting(kPageChangeFeeds, 0x01)}, DistancePair(kGroupGeneral, kFeedBefore),
                    DistancePair(kGroupGeneral, kFeedAfter)})),
      Number(IDC_RX77_COMP_NORMAL_180, "density-compressed-normal-180", "正常压缩180dpi偏移量", V::Small0to10,
             IDC_RX77_COMP_NORMAL_180_FIELD, "0~10", SmallNumber(kGroupDensity, 0x04)),
      Number(IDC_RX77_COMP_FAST_180, "density-compressed-fast-180", "快速压缩180dpi偏移量", V::Small0to10,
             IDC_RX77_COMP_FAST_180_FIELD, "0~10", SmallNumber(kGroupDensity, 0x05)),
  };
  return rows;
}

}  // namespace qv
