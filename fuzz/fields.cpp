// Every button with a field, of every model, pressed with the same text.
//
// Input: a flags byte (bit 0: the direction box is checked), the list entry
// as a signed byte, then the field's text. Each row's answer is checked
// against the reading of the text done here: accepted exactly when the value
// is in range, and then the bytes hold exactly that value (and the direction
// bit exactly the box); refused with its own message otherwise. A fixed row
// writes its constant strings whatever the field holds.
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include "check.hpp"
#include "models/model.hpp"

namespace {

using qv::ValueKind;

struct Want {
  bool accept = false;
  std::int64_t value = 0;   // the single byte or the steps
  bool twoBytes = false;
  bool directed = false;    // bit 80 of the high byte is the direction
  const char* message = "";
};

Want Expected(const qv::Row& row, const qv::RowInput& in) {
  Want w;
  const double mm = static_cast<double>(qv::ReadMillimetres(in.text));
  auto small = [&](std::int64_t n, std::int64_t limit, const char* message) {
    w.accept = n >= 0 && n <= limit;
    w.value = n;
    w.message = message;
  };
  auto steps = [&](double product, std::int64_t max, bool directed) {
    w.twoBytes = true;
    w.directed = directed;
    w.accept = mm >= 0.0 && product < static_cast<double>(max) + 1.0;
    w.value = w.accept ? static_cast<std::int64_t>(std::floor(product)) : -1;
    w.message = qv::kRangeMessage;
  };
  switch (row.kind) {
    case ValueKind::None: w.accept = true; break;
    case ValueKind::Small0to10: small(qv::ReadWholeNumber(in.text), 10, "数字在０~１０之间"); break;
    case ValueKind::Small0to5: small(qv::ReadWholeNumber(in.text), 5, "时间(S)在０~５之间"); break;
    case ValueKind::Small0to255: {
      const double t = std::trunc(mm);  // read as the single-precision field value, truncated
      w.accept = t >= 0.0 && t <= 255.0;
      w.value = w.accept ? static_cast<std::int64_t>(t) : -1;
      w.message = "数字在０~２５５之间";
      break;
    }
    case ValueKind::Distance: steps(mm * 360.0 / 25.4, 65535, false); break;
    case ValueKind::DistanceWithDirection: steps(mm * 360.0 / 25.4, 32767, true); break;
    case ValueKind::CutPosition: steps(mm * 8.0, 32767, true); break;
    case ValueKind::ListIndex: small(in.listIndex, 15, "数字在０~１５之间"); break;
  }
  return w;
}

std::string Story(const qv::Model& model, const qv::Row& row, const qv::RowInput& in) {
  return std::string(model.key) + " " + row.key + " text \"" + qv::fuzz::Shown(in.text) + "\" backward " +
         (in.backward ? "1" : "0") + " list " + std::to_string(in.listIndex);
}

void CheckRow(const qv::Model& model, const qv::Row& row, const qv::RowInput& in) {
  const Want want = Expected(row, in);
  const qv::BuildResult got = qv::BuildRow(row, in);
  const std::string story = Story(model, row, in);

  if (const auto* refusal = std::get_if<qv::Refusal>(&got)) {
    CHECK(!want.accept, story + ": refused, " + refusal->message);
    CHECK(refusal->message == want.message, story + ": " + refusal->message);
    return;
  }
  CHECK(want.accept, story + ": accepted a value out of range");
  const qv::ByteStrings& writes = std::get<qv::ByteStrings>(got);
  CHECK(writes.size() == row.steps.size(), story);
  int high = -1, low = -1;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const qv::Step& step = row.steps[i];
    if (step.kind == qv::Step::Bytes) {
      CHECK(writes[i] == step.bytes, story);
      continue;
    }
    CHECK(writes[i].size() == 1, story);
    const int b = writes[i][0];
    switch (step.kind) {
      case qv::Step::Value: CHECK(b == want.value, story + ": byte " + std::to_string(b)); break;
      case qv::Step::High: CHECK(high < 0 || high == b, story); high = b; break;
      case qv::Step::Low: CHECK(low < 0 || low == b, story); low = b; break;
      case qv::Step::Bytes: break;
    }
  }
  if (!want.twoBytes) return;
  CHECK(high >= 0 && low >= 0, story + ": a two-byte value without both bytes");
  // What the printer reads back: the magnitude, and the direction where bit 80 is one.
  const std::int64_t value = want.directed ? (high & 0x7F) * 256 + low : high * 256 + low;
  CHECK(value == want.value, story + ": bytes " + std::to_string(high) + " " + std::to_string(low) + " for steps " +
                                 std::to_string(want.value));
  if (want.directed) CHECK(((high & 0x80) != 0) == in.backward, story + ": direction bit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  qv::RowInput in;
  in.backward = data[0] & 1;
  in.listIndex = static_cast<std::int8_t>(data[1]);
  in.text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  for (const qv::Model& model : qv::AllModels()) {
    for (const qv::Row* row : qv::ModelRows(model)) CheckRow(model, *row, in);
  }
  return 0;
}
