// Every model's table against its hand-written button list; the RX-41, RX-42, RX61/61C
// and RX-23/RX24 tables' own rows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "expected/expected.hpp"
#include "models/model.hpp"
#include "resource.h"

namespace qv {
namespace {

using Writes = std::vector<std::string>;

Writes HexWrites(const ByteStrings& list) {
  Writes out;
  for (const auto& s : list) out.push_back(ToHex(s));
  return out;
}

// The writes of a model's button, or the refusal's message when it refuses.
std::variant<Writes, Refusal> Press(const Model& model, int id, const RowInput& input) {
  const Row* row = FindRowById(model, id);
  if (!row) return Writes{"<no row " + std::to_string(id) + ">"};
  BuildResult r = BuildRow(*row, input);
  if (auto* refusal = std::get_if<Refusal>(&r)) return *refusal;
  return HexWrites(std::get<ByteStrings>(r));
}

// Every button of the list, pressed as the panel opens (on its hint, if any), writes
// exactly its strings; the model has no other row; keys are unique lower-case ASCII,
// and a valued row's key names no value.
void CheckAgainst(const Model& model, const std::vector<expected::Button>& buttons) {
  const std::string key = model.key;
  std::set<int> expectedIds;
  for (const auto& b : buttons) {
    expectedIds.insert(b.id);
    const Row* row = FindRowById(model, b.id);
    auto got = Press(model, b.id, RowInput{row && row->hint ? row->hint : "", false, 0});
    ASSERT_TRUE(std::holds_alternative<Writes>(got)) << key << " " << b.id << " refused";
    EXPECT_EQ(std::get<Writes>(got), Writes(b.writes.begin(), b.writes.end())) << key << " " << b.id;
  }

  std::multiset<int> rowIds;
  std::set<std::string> keys;
  for (const Row* row : ModelRows(model)) {
    rowIds.insert(row->id);
    const std::string k = row->key;
    EXPECT_TRUE(keys.insert(k).second) << key << ": duplicate key " << k;
    EXPECT_FALSE(k.empty()) << key << " " << row->id;
    for (char c : k) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '=' || c == '/')
          << key << ": key " << k;
    }
    // The command line appends "=VALUE" to a valued row's key.
    if (row->kind != ValueKind::None) {
      EXPECT_EQ(k.find('='), std::string::npos) << key << ": key " << k;
    }
  }
  EXPECT_EQ(rowIds, std::multiset<int>(expectedIds.begin(), expectedIds.end())) << key;
}

// Every model of the registry has its hand-written list (tests/expected), and its table agrees.
TEST(EveryTable, AgreesWithItsButtonList) {
  for (const Model& model : AllModels()) {
    SCOPED_TRACE(model.key);
    const std::vector<expected::Button>* buttons = expected::ButtonsOf(model.key);
    if (!buttons) {
      ADD_FAILURE() << "no button list for model " << model.key << " in tests/expected (ButtonsOf)";
      continue;
    }
    CheckAgainst(model, *buttons);
  }
}

// One id, two captions: the template decides which row a press finds.
TEST(ReceiptTables, Rx4xCommandModeCaptionsFollowTheTemplate) {
  struct Case { const char* model; int id; const char* caption; };
  const Case cases[] = {
      {"rx41", IDC_RX4X_ESCPOS, "ESC/POS 模式"}, {"rx41", IDC_RX4X_STAR, "STAR 模式"},
      {"rx42", IDC_RX4X_ESCPOS, "ESC/P"},        {"rx42", IDC_RX4X_STAR, "STAR"},
  };
  for (const auto& c : cases) {
    const Row* row = FindRowById(*FindModel(c.model), c.id);
    ASSERT_NE(row, nullptr) << c.model << " " << c.id;
    EXPECT_STREQ(row->caption, c.caption) << c.model << " " << c.id;
  }
}

TEST(ReceiptTables, Rx61AlignmentSendsTheListIndex) {
  const Model& rx61 = *FindModel("rx61");
  const Row* row = FindRowById(rx61, IDC_RX61_PIN_ALIGN);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, ValueKind::ListIndex);
  EXPECT_EQ(row->field, IDC_RX61_PIN_LIST);

  struct Case { int index; const char* value; };
  for (const Case c : {Case{0, "00"}, Case{9, "09"}, Case{10, "0A"}, Case{15, "0F"}}) {
    RowInput in;
    in.listIndex = c.index;
    auto got = Press(rx61, IDC_RX61_PIN_ALIGN, in);
    ASSERT_TRUE(std::holds_alternative<Writes>(got)) << c.index;
    EXPECT_EQ(std::get<Writes>(got), (Writes{"1B 7C 77 00 08", c.value})) << c.index;
  }
}

TEST(ReceiptTables, Rx23CutPosition) {
  const Model& rx23 = *FindModel("rx23");
  const Row* row = FindRowById(rx23, IDC_RX23_SET_CUT);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, ValueKind::CutPosition);
  EXPECT_EQ(row->field, IDC_RX23_CUT_FIELD);
  EXPECT_EQ(row->direction, IDC_RX23_BACKWARD);

  // hi and lo are null when the text is refused.
  struct Case { const char* text; bool backward; const char* hi; const char* lo; };
  const Case cases[] = {
      {"25", false, "00", "C8"},  {"25", true, "80", "C8"},   {"12.5", false, "00", "64"},
      {"0.1", false, "00", "00"}, {"0.2", false, "00", "01"}, {"999", false, "1F", "38"},
      {"", false, "00", "00"},    {"", true, "80", "00"},
      {"-1", false, nullptr, nullptr},   {"4096", false, nullptr, nullptr},
      {"5e3", false, nullptr, nullptr},  {"1e300", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    RowInput in;
    in.text = c.text;
    in.backward = c.backward;
    auto got = Press(rx23, IDC_RX23_SET_CUT, in);
    if (c.hi) {
      ASSERT_TRUE(std::holds_alternative<Writes>(got)) << '"' << c.text << '"';
      EXPECT_EQ(std::get<Writes>(got), (Writes{"1B 7C 77 00 AA 63", c.hi, c.lo})) << '"' << c.text << '"';
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(got)) << '"' << c.text << '"';
      EXPECT_EQ(std::get<Refusal>(got).message, "距离超出范围,请重新输入") << c.text;
      EXPECT_EQ(std::get<Refusal>(got).title, "提醒") << c.text;
    }
  }
}

}  // namespace
}  // namespace qv
