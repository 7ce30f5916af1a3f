// Configuration command frames.
#include "protocol/frames.hpp"

namespace qv {

namespace {
constexpr std::uint8_t kEsc = 0x1B, kBar = 0x7C, kW = 0x77;
}

ByteString ShortFrame(std::uint8_t pp, std::uint8_t vv, std::uint8_t fourth) {
  // The fourth byte goes before pp and vv, although it is the last parameter: ShortFrame(0x05,
  // 0x01) gives 1B 7C 77 00 05 01.
  return {kEsc, kBar, kW, fourth, pp, vv};
}

ByteString GroupedFrame(std::uint8_t gg, std::uint8_t pp, std::uint8_t vv) {
  return {kEsc, kBar, kW, 0x00, gg, pp, vv};
}

ByteString WideGroupedFrame(std::uint8_t gg, std::uint8_t pp, std::uint8_t hi, std::uint8_t lo) {
  // The value goes high byte first.
  return {kEsc, kBar, kW, 0x00, gg, pp, hi, lo};
}

ByteString GroupOnlyFrame(std::uint8_t gg) { return {kEsc, kBar, kW, 0x00, gg}; }

ByteString CommandPrefix(std::uint8_t pp) { return {kEsc, kBar, kW, 0x00, pp}; }

ByteString CommandPrefix(std::uint8_t gg, std::uint8_t pp) { return {kEsc, kBar, kW, 0x00, gg, pp}; }

ByteString Block(const ByteStrings& frames) {
  ByteString out;
  // Frames are joined in list order with nothing between them; an empty list gives an empty
  // string.
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

}  // namespace qv
