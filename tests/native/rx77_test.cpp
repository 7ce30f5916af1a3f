// The RX77 detailed settings table and the two alignment wizards (its buttons as the panel
// opens: receipt_tables_test.cpp, EveryTable).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "models/model.hpp"
#include "models/rx77_wizards.hpp"

namespace qv {
namespace {

using Writes = std::vector<std::string>;

// The writes as hex, or the refusal shown instead.
std::variant<Writes, Refusal> Outcome(const BuildResult& r) {
  // A refusal is passed on unchanged, so Check can compare its message, title and okCancel.
  // Otherwise the result must hold ByteStrings, and each write becomes one hex string in the order
  // it was built.
  if (auto* refusal = std::get_if<Refusal>(&r)) return *refusal;
  Writes out;
  for (const auto& s : std::get<ByteStrings>(r)) out.push_back(ToHex(s));
  return out;
}

const Model& Rx77() {
  const Model* model = FindModel("rx77");
  EXPECT_NE(model, nullptr);
  return *model;
}

std::variant<Writes, Refusal> Press(int id, const std::string& text, bool backward = false) {
  const Row* row = FindRowById(Rx77(), id);
  // A missing id becomes a one-element write list that names the id. The case then fails in
  // Check's comparison with a readable value instead of stopping the whole table.
  if (!row) return Writes{"<no row " + std::to_string(id) + ">"};
  // The text goes in whole, as typed, with the backward flag as the check box would set it. The
  // trailing 0 fills the index field and is always 0 here.
  return Outcome(BuildRow(*row, RowInput{text, backward, 0}));
}

// What a case expects: these writes, or a refusal with this message.
struct Expect {
  // Compared only when message is null; an empty list then means the press must build with no
  // writes at all.
  Writes writes;
  // When non-null, a refusal is expected and title and okCancel are checked as well; when null,
  // both are ignored.
  const char* message = nullptr;
  const char* title = nullptr;
  // True in these tables only for the small-number range refusals; distance and wizard refusals
  // leave it false.
  bool okCancel = false;
};

void Check(const std::variant<Writes, Refusal>& got, const Expect& want, const std::string& what) {
  if (want.message) {
    // A failed ASSERT returns from Check only, so the std::get below never meets the wrong
    // alternative, and the caller's loop goes on with the next case.
    ASSERT_TRUE(std::holds_alternative<Refusal>(got)) << what << ": sent instead of refusing";
    const auto& r = std::get<Refusal>(got);
    EXPECT_EQ(r.message, want.message) << what;
    EXPECT_EQ(r.title, want.title) << what;
    EXPECT_EQ(r.okCancel, want.okCancel) << what;
  } else {
    // The streamed text is evaluated only when the assertion fails, that is when got holds a
    // Refusal, so std::get<Refusal> there runs only on a refusal.
    ASSERT_TRUE(std::holds_alternative<Writes>(got)) << what << ": refused " << std::get<Refusal>(got).message;
    EXPECT_EQ(std::get<Writes>(got), want.writes) << what;
  }
}

// The keys the command line knows and the captions the user sees, exactly.
TEST(Rx77Table, KeysAndCaptions) {
  // Captions are compared byte for byte, so the leading and trailing spaces some of them carry are
  // part of what is checked.
  struct Case { int id; const char* key; const char* caption; };
  const Case cases[] = {
      {1024, "perforation-page-length=off", "孔纸页长无效"},
      {1025, "perforation-page-length=on", "孔纸页长有效"},
      {1026, "character-mode=chinese", "中文方式 "},
      {1027, "character-mode=western", "西文方式"},
      {1028, "print-speed=fast", "快速打印"},
      {1029, "print-speed=slow", "慢速打印"},
      {1030, "line-spacing=1/6in", "行距1/6英寸 "},
      {1031, "line-spacing=1/8in", "行距1/8英寸"},
      {1032, "perforation-skip=on", "跳过页缝"},
      {1033, "perforation-skip=off", "不跳过页缝"},
      {1034, "graphics-direction=bi", "图形双向"},
      {1035, "graphics-direction=uni", "图形单向"},
      {1036, "chinese-width=half", "汉字半角"},
      {1037, "chinese-width=full", "汉字全角"},
      {1038, "strike=single", "单次打印"},
      {1039, "strike=double", "双次打印"},
      {1040, "paper-detection=on", "检纸有效"},
      {1041, "paper-detection=off", "检纸无效"},
      {1042, "zero-style=slashed", "斜线 ０"},
      {1043, "zero-style=hollow", "空心 0"},
      {1044, "double-height-direction=bi", "倍高双向"},
      {1045, "double-height-direction=uni", "倍高单向"},
      {1046, "currency=yuan", "钱币符号￥"},
      {1047, "currency=dollar", "钱币符号＄"},
      {1048, "sheet-exit=front", "单页纸前出纸"},
      {1049, "sheet-exit=rear", "单页纸后出纸"},
      {1050, "plies=single", "单层纸打印"},
      {1051, "plies=multi", "多层纸打印"},
      {1052, "page-change-feed=off", "换页不走纸"},
      {1053, "page-change-feed=on", "换页走纸"},
      {1054, "half-width-charset=normal", "半角一般字符"},
      {1055, "half-width-charset=bank", "半角银行字符"},
      {1056, "printer-baud=4800", "bps4800"},
      {1057, "printer-baud=9600", "bps9600"},
      {1058, "printer-baud=19200", "bps19200"},
      {1059, "printer-baud=38400", "bps38400"},
      {1060, "compressed=on", "压缩打印"},
      {1061, "compressed=off", "不压缩打印"},
      {1062, "factory-reset", "恢复出厂默认设置"},
      {1102, "chinese-spacing", "汉字字间距"},
      {1103, "left-margin", "左边距(单位:mm)"},
      {1104, "density-fast-180", "快速180dpi密度偏移量"},
      {1105, "density-normal-120", "正常120dpi密度偏移量"},
      {1106, "density-normal-180", "正常180dpi密度偏移量"},
      {1107, "density-normal-360", "正常360dpi密度偏移量"},
      {1108, "sheet-loading", "(单页纸)上纸距离mm"},
      {1267, "continuous-loading", "(连续纸)上纸距离mm"},
      {1110, "feed-before-page-change", "换页(前)走纸距离mm"},
      {1111, "page-change-error", "连续纸换页误差mm"},
      {1112, "sheet-feed-wait", "单页纸进纸等待时间s"},
      {1113, "feed-after-page-change", " 换页(后)走纸距离mm"},
      {1115, "auto-loading", "自动上纸距离mm"},
      {1116, "page-change-feed-distance", "换页走纸距离mm"},
      {1117, "density-compressed-normal-180", "正常压缩180dpi偏移量"},
      {1118, "density-compressed-fast-180", "快速压缩180dpi偏移量"},
  };
  // Filled by the second loop from every row of the model, not from the cases.
  std::set<std::string> keys;
  for (const auto& c : cases) {
    const Row* row = FindRowById(Rx77(), c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_STREQ(row->key, c.key) << c.id;
    EXPECT_STREQ(row->caption, c.caption) << c.id;
  }
  for (const Row* row : ModelRows(Rx77())) {
    const std::string k = row->key;
    EXPECT_TRUE(keys.insert(k).second) << "duplicate key " << k;
    for (char ch : k) {
      // Only lowercase letters, digits, '-', '=' and '/' pass, so "1/6in" is accepted while any
      // uppercase letter, space or underscore fails.
      EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '=' || ch == '/') << k;
    }
    // The command line appends "=VALUE" to a valued row's key.
    if (row->kind != ValueKind::None) {
      // So "left-margin=10" splits at its first '=' into key and value with no ambiguity.
      EXPECT_EQ(k.find('='), std::string::npos) << k;
    }
  }
  // With every key unique, the set holds one entry per row. Equal to the 55 cases, each found by
  // its id, it leaves no row of the model unlisted.
  EXPECT_EQ(keys.size(), std::size(cases));
}

// Which field each number button reads, the hint it starts with, and the check box
// that makes the page-change error backward.
TEST(Rx77Table, FieldsAndHints) {
  // field is the edit box the button reads, and hint is its starting text. direction is the check
  // box that makes the value backward, 0 where there is none; of these rows only 1111 has one
  // (1114).
  struct Case { int id; int field; const char* hint; int direction; };
  const Case cases[] = {
      {1102, 1008, "0~255", 0}, {1103, 1009, "10.00", 0}, {1104, 1010, "0~10", 0},  {1105, 1011, "0~10", 0},
      {1106, 1012, "0~10", 0},  {1107, 1013, "0~10", 0},  {1108, 1014, "50.00", 0}, {1267, 1015, "50.00", 0},
      {1110, 1016, "40.00", 0}, {1111, 1017, "00.00", 1114}, {1112, 1018, "0~5", 0}, {1113, 1019, "40.00", 0},
      {1115, 1020, "50.00", 0}, {1116, 1021, "40.00", 0}, {1117, 1022, "0~10", 0},  {1118, 1023, "0~10", 0},
  };
  for (const auto& c : cases) {
    const Row* row = FindRowById(Rx77(), c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(row->field, c.field) << c.id;
    ASSERT_NE(row->hint, nullptr) << c.id;
    EXPECT_STREQ(row->hint, c.hint) << c.id;
    EXPECT_EQ(row->direction, c.direction) << c.id;
  }
}

// Typed values: the whole field is read, the backward flag, and every refusal.
TEST(Rx77Table, TypedValuesAndRefusals) {
  // Distance refusals share this message with the title 提醒 and okCancel false. The small-number
  // ranges below refuse with their own messages and okCancel true.
  const char* range = "距离超出范围,请重新输入";
  struct Case { int id; const char* text; bool backward; Expect want; };
  // A distance goes out as two single-byte writes, each after its address command, high byte
  // first: 12.75 gives 00 B4 (180) and 1.5 gives 15 (21). Backward sets the 0x80 bit of the high
  // byte, so 1.5 backward sends 80 15. Small numbers drop their fraction, so 2.9 sends 02. Row
  // 1116 sends 0E 01 and then the same value to two address pairs.
  const Case cases[] = {
      {1103, "12.75", false, {{"1B 7C 77 00 A0 1B", "00", "1B 7C 77 00 A0 1C", "B4"}}},
      {1111, "1.5", true, {{"1B 7C 77 00 A0 18", "80", "1B 7C 77 00 A0 19", "15"}}},
      {1111, "1.5", false, {{"1B 7C 77 00 A0 18", "00", "1B 7C 77 00 A0 19", "15"}}},
      {1111, "00.00", true, {{"1B 7C 77 00 A0 18", "80", "1B 7C 77 00 A0 19", "00"}}},
      // 32768 steps would set the direction bit by itself (80 00 reads as "0 backward"): refused either way.
      {1111, "2312", false, {{}, range, "提醒"}},
      {1111, "2311.9", false, {{"1B 7C 77 00 A0 18", "7F", "1B 7C 77 00 A0 19", "FF"}}},
      {1111, "2312", true, {{}, range, "提醒"}},
      {1111, "-1.5", true, {{}, range, "提醒"}},
      {1108, "-1", false, {{}, range, "提醒"}},
      {1108, "5e3", false, {{}, range, "提醒"}},
      {1115, "4624", false, {{}, range, "提醒"}},
      {1116, "12.75", false,
       {{"1B 7C 77 00 A0 0E 01", "1B 7C 77 00 A0 21", "00", "1B 7C 77 00 A0 22", "B4", "1B 7C 77 00 A0 23", "00",
         "1B 7C 77 00 A0 24", "B4"}}},
      {1102, "256", false, {{}, "数字在０~２５５之间", "提醒", true}},
      {1102, "255", false, {{"1B 7C 77 00 A0 04", "FF"}}},
      {1102, "2.9", false, {{"1B 7C 77 00 A0 04", "02"}}},
      {1104, "11", false, {{}, "数字在０~１０之间", "提醒", true}},
      {1104, "10", false, {{"1B 7C 77 00 A1 02", "0A"}}},
      {1117, "-1", false, {{}, "数字在０~１０之间", "提醒", true}},
      {1118, "7", false, {{"1B 7C 77 00 A1 05", "07"}}},
      {1112, "6", false, {{}, "时间(S)在０~５之间", "提醒", true}},
      {1112, "3", false, {{"1B 7C 77 00 A0 1A", "03"}}},
  };
  // Each case is labelled with its id, its text and its direction, so a failure names the press.
  for (const auto& c : cases) {
    Check(Press(c.id, c.text, c.backward), c.want,
          std::to_string(c.id) + " \"" + c.text + "\"" + (c.backward ? " backward" : ""));
  }
}

// The fixed writes of both first steps: factory restore and a known loading distance.
TEST(Rx77Wizards, StepOneLists) {
  // Outcome takes the ByteStrings as a BuildResult. The list is the factory restore, then 00 to
  // 13, then 02 C5 (709) to the 16/17 pair.
  const ByteStrings two = TwoPageStep1();
  EXPECT_EQ(std::get<Writes>(Outcome(two)),
            (Writes{"1B 7C 77 00 AA", "1B 7C 77 00 A0 13 00", "1B 7C 77 00 A0 16", "02", "1B 7C 77 00 A0 17", "C5"}));
  // 5 + 7 + 6 + 1 + 6 + 1 = 26 bytes.
  EXPECT_EQ(TotalBytes(two), 26u);

  // No A0 13 write here; 02 36 (566) goes to the 14/15 pair, the same bytes OnePageStep3 sends
  // when A equals X. The total is 5 + 6 + 1 + 6 + 1 = 19 bytes.
  const ByteStrings one = OnePageStep1();
  EXPECT_EQ(std::get<Writes>(Outcome(one)),
            (Writes{"1B 7C 77 00 AA", "1B 7C 77 00 A0 14", "02", "1B 7C 77 00 A0 15", "36"}));
  EXPECT_EQ(TotalBytes(one), 19u);
}

// The 17 writes of two-page step 4 around its six value bytes "dh dl ph pl fh fl".
Writes TwoPageWrites(const std::string& values) {
  // Six whitespace-separated hex bytes are read in the order dh dl ph pl fh fl; if fewer are
  // given, the rest stay empty.
  std::istringstream in(values);
  std::string dh, dl, ph, pl, fh, fl;
  in >> dh >> dl >> ph >> pl >> fh >> fl;
  // D goes to 16/17 and P to 18/19, then 0E 01, then F to both 21/22 and 23/24. That makes 8 + 1 +
  // 8 = 17 writes, with F's two bytes sent twice.
  return {"1B 7C 77 00 A0 16", dh, "1B 7C 77 00 A0 17", dl, "1B 7C 77 00 A0 18", ph, "1B 7C 77 00 A0 19", pl,
          "1B 7C 77 00 A0 0E 01", "1B 7C 77 00 A0 21", fh, "1B 7C 77 00 A0 22", fl, "1B 7C 77 00 A0 23", fh,
          "1B 7C 77 00 A0 24", fl};
}

TEST(Rx77Wizards, TwoPageStep4) {
  const char* small = "距离过小,建议使用高级设置";
  const char* range = "距离超出范围,请重新输入";
  struct Case { const char* L; const char* E; const char* L0; const char* L1; const char* values; const char* message; };
  // In these cases D, P and F work out as 50 + E − L0, L1 − L − L0 and 46.5 + L0 − E, with empty
  // fields counting as 0. A P of 0 or more goes out with the backward bit and a negative P goes
  // forward by its size, so 3 gives 80 2A and −2 gives 00 1C.
  const Case cases[] = {
      {"152", "40", "45", "200", "02 7D 80 2A 02 D9", nullptr},  // D 45, P 3 backward, F 51.5
      {"152", "40", "45", "195", "02 7D 00 1C 02 D9", nullptr},  // P -2: forward
      {"152", "40", "45", "197", "02 7D 80 00 02 D9", nullptr},  // P 0 is backward
      {"152", "45", "45", "200", "02 C4 80 2A 02 93", nullptr},  // E = L0: D 50, F 46.5
      {"", "", "", "", "02 C4 80 00 02 93", nullptr},
      {"152.4", "40", "45", "200", "02 7D 80 24 02 D9", nullptr},  // P 2.6
      {"", "", "", "2311.9", "02 C4 FF FF 02 93", nullptr},         // 32767 steps backward
      {"152", "0", "60", "200", nullptr, small},                    // D -10
      {"152", "60", "10", "200", nullptr, small},                   // F -3.5
      {"", "", "", "2312", nullptr, range},                         // P 32768 steps
      {"2312", "", "", "", nullptr, range},                         // P -32768 steps
      {"152", "1e999", "1e999", "200", nullptr, range},             // D and F not numbers
  };
  for (const auto& c : cases) {
    const std::string what = std::string("L=") + c.L + " E=" + c.E + " L0=" + c.L0 + " L1=" + c.L1;
    // Every wizard refusal expected here carries the title 输入提醒 and okCancel false.
    Check(Outcome(TwoPageStep4(c.L, c.E, c.L0, c.L1)),
          c.message ? Expect{{}, c.message, "输入提醒", false} : Expect{TwoPageWrites(c.values)}, what);
  }
  auto sent = TwoPageStep4("152", "40", "45", "200");
  ASSERT_TRUE(std::holds_alternative<ByteStrings>(sent));
  // Eight six-byte address writes, eight value bytes and the seven-byte 0E 01 write: 48 + 8 + 7 =
  // 63.
  EXPECT_EQ(TotalBytes(std::get<ByteStrings>(sent)), 63u);
}

TEST(Rx77Wizards, OnePageStep3) {
  const char* invalid = "参数无效,请再测量一次";
  const char* small = "距离过小,建议使用高级设置";
  struct Case { const char* A; const char* X; const char* hi; const char* lo; const char* message; };
  // In these cases the distance is 40 + X − A, written to 14/15 with no direction bit. A = 45 and
  // X = 40 give 35 mm, sent as 01 F0 (496), and A = 1.1 with X = 40 gives 78.9 mm (04 5E). A
  // negative distance is too small. An A or X that reads as 1, or is empty, is invalid. 5e3
  // exceeds the range.
  const Case cases[] = {
      {"45", "40", "01", "F0", nullptr},  // D 35
      {"40", "40", "02", "36", nullptr},
      {"30", "40", "02", "C4", nullptr},
      {"42", "2", "00", "00", nullptr},   // D 0 is accepted
      {"41", "1.5", "00", "07", nullptr},
      {"1.1", "40", "04", "5E", nullptr},  // D 78.9
      {"85", "40", nullptr, nullptr, small},
      {"1", "40", nullptr, nullptr, invalid},
      {"45", "1", nullptr, nullptr, invalid},
      {"", "40", nullptr, nullptr, invalid},
      {"45", "", nullptr, nullptr, invalid},
      {"1.00000001", "40", nullptr, nullptr, invalid},  // 1.0 once held in single precision
      {"85", "1", nullptr, nullptr, invalid},           // validity before the distance
      {"2", "5e3", nullptr, nullptr, "距离超出范围,请重新输入"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string("A=") + c.A + " X=" + c.X;
    // Wizard refusals here share the title 输入提醒. A success is the single pair of writes to 14/15.
    Check(Outcome(OnePageStep3(c.A, c.X)),
          c.message ? Expect{{}, c.message, "输入提醒", false}
                    : Expect{{"1B 7C 77 00 A0 14", c.hi, "1B 7C 77 00 A0 15", c.lo}},
          what);
  }
}

}  // namespace
}  // namespace qv
