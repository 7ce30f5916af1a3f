// The one path from a table row and its input to the byte strings it writes.
#include "models/model.hpp"

#include <cstring>

#include "base/text.hpp"

namespace qv {

// Turns a table row and the input handed to it into the byte strings the row writes. The step
// shorthands, DistancePair and Steps build a row's step list, and FixedRow and ValuedRow wrap that
// list into a Row. BuildRow reads and checks the value once through ReadValue, then walks the
// steps in order and emits one byte string per step. ModelRows and FindRowById keep only the rows
// whose templates share a bit with the model's templateBit, and FindModel searches AllModels.
Step Write(ByteString bytes) { return Step{Step::Bytes, std::move(bytes)}; }
Step ValueByte() { return Step{Step::Value, {}}; }
Step HighByteStep() { return Step{Step::High, {}}; }
Step LowByteStep() { return Step{Step::Low, {}}; }

std::vector<Step> DistancePair(std::uint8_t gg, std::uint8_t p) {
  // The result is always four writes. For gg and p = 3, it gives prefix gg 03, the high byte,
  // prefix gg 04, then the low byte; p + 1 is cast back to a byte, so p = FF pairs with 00.
  return {Write(CommandPrefix(gg, p)), HighByteStep(), Write(CommandPrefix(gg, static_cast<std::uint8_t>(p + 1))),
          LowByteStep()};
}

std::vector<Step> Steps(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Row FixedRow(int id, const char* key, const char* caption, std::vector<Step> steps, unsigned templates) {
  Row row;
  row.id = id;
  row.key = key;
  row.caption = caption;
  row.steps = std::move(steps);
  row.templates = templates;
  return row;
}

Row ValuedRow(int id, const char* key, const char* caption, ValueKind kind, int field, std::vector<Step> steps,
              const char* hint, int direction) {
  // ValuedRow passes no templates mask, so every valued row keeps ~0u and belongs to every
  // template of a shared table.
  Row row = FixedRow(id, key, caption, std::move(steps));
  row.kind = kind;
  row.field = field;
  row.hint = hint;
  row.direction = direction;
  return row;
}

namespace {

struct Value {
  std::uint8_t single = 0;
  std::uint8_t high = 0;
  std::uint8_t low = 0;
};

// Each kind fills only the fields its steps read: single for Value steps, high and low for
// two-byte steps. Fields that are not filled stay 0.
Checked<Value> ReadValue(const Row& row, const RowInput& in) {
  auto small = [&](SmallKind kind) -> Checked<Value> {
    auto v = ReadSmallNumber(in.text, kind);
    if (!v) return Checked<Value>::Refused(v.refusal);
    return Checked<Value>::Ok(Value{*v, 0, 0});
  };
  // A refusal from the step conversion is passed through unchanged; only the high byte carries the
  // backward flag.
  auto twoBytes = [&](const Checked<std::int32_t>& steps, bool backward) -> Checked<Value> {
    if (!steps) return Checked<Value>::Refused(steps.refusal);
    return Checked<Value>::Ok(Value{0, WithDirection(HighByte(*steps), backward), LowByte(*steps)});
  };
  // The text is read as millimetres once, before the switch, even for kinds that never use it.
  const float mm = ReadMillimetres(in.text);
  switch (row.kind) {
    case ValueKind::None: return Checked<Value>::Ok({});
    case ValueKind::Small0to10: return small(SmallKind::Upto10);
    case ValueKind::Small0to5: return small(SmallKind::Upto5);
    case ValueKind::Small0to255: return small(SmallKind::Upto255);
    case ValueKind::Distance: return twoBytes(CheckedDistanceSteps(mm, kMaxSteps), false);
    case ValueKind::DistanceWithDirection:
      // Bit 80 is the direction whether or not it is set: the magnitude keeps below it.
      return twoBytes(CheckedDistanceSteps(mm, kMaxDirectedSteps), in.backward);
    case ValueKind::CutPosition: return twoBytes(CheckedCutSteps(mm), in.backward);
    case ValueKind::ListIndex:
      if (in.listIndex < 0 || in.listIndex > 15) return Checked<Value>::Refused({"数字在０~１５之间", kPanelTitle, false});
      return Checked<Value>::Ok(Value{static_cast<std::uint8_t>(in.listIndex), 0, 0});
  }
  // Reached only when row.kind holds a value outside the enumerators, since every listed case
  // returns; that row's value bytes are then all 0.
  return Checked<Value>::Ok({});
}

}  // namespace

BuildResult BuildRow(const Row& row, const RowInput& input) {
  auto value = ReadValue(row, input);
  // A refused value returns before any byte string is built, so a row writes either all of its
  // steps or nothing.
  if (!value) return value.refusal;
  ByteStrings out;
  out.reserve(row.steps.size());
  for (const Step& step : row.steps) {
    switch (step.kind) {
      case Step::Bytes: out.push_back(step.bytes); break;
      case Step::Value: out.push_back({value->single}); break;
      case Step::High: out.push_back({value->high}); break;
      case Step::Low: out.push_back({value->low}); break;
    }
  }
  return out;
}

std::vector<const Row*> ModelRows(const Model& model) {
  std::vector<const Row*> out;
  for (const Row& row : *model.rows) {
    // With kRx41Template = 1 and kRx42Template = 2, a row marked only for the RX-42 is skipped for
    // the RX-41, while rows marked ~0u go to every model.
    if (row.templates & model.templateBit) out.push_back(&row);
  }
  return out;
}

const Row* FindRowById(const Model& model, int id) {
  for (const Row& row : *model.rows) {
    // The RX-41/RX-42 table holds two rows under one id (IDC_RX4X_ESCPOS, IDC_RX4X_STAR), so the
    // template test picks this model's row; the first match in table order wins.
    if (row.id == id && (row.templates & model.templateBit)) return &row;
  }
  return nullptr;
}

const Model* FindModel(std::string_view keyOrName) {
  for (const Model& m : AllModels()) {
    // Key and name are both matched ignoring case; the first model in AllModels order wins.
    if (SameIgnoringCase(keyOrName, m.key) || SameIgnoringCase(keyOrName, m.name)) return &m;
  }
  return nullptr;
}

}  // namespace qv
