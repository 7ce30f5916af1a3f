// The configuration command frames: every command starts with ESC | w (1B 7C 77).
#pragma once

#include "protocol/bytes.hpp"

namespace qv {

inline constexpr std::uint8_t kGroupGeneral = 0xA0;   // RX77 general settings
inline constexpr std::uint8_t kGroupDensity = 0xA1;   // RX77 print density adjustments
inline constexpr std::uint8_t kGroupReceipt = 0xAA;   // RX-23/RX24 settings; RX77 factory restore alone

// 1B 7C 77 <fourth> pp vv. The fourth byte is 00 in every command but one.
ByteString ShortFrame(std::uint8_t pp, std::uint8_t vv, std::uint8_t fourth = 0x00);
// 1B 7C 77 00 gg pp vv
ByteString GroupedFrame(std::uint8_t gg, std::uint8_t pp, std::uint8_t vv);
// 1B 7C 77 00 gg pp hi lo
ByteString WideGroupedFrame(std::uint8_t gg, std::uint8_t pp, std::uint8_t hi, std::uint8_t lo);
// 1B 7C 77 00 gg
ByteString GroupOnlyFrame(std::uint8_t gg);
// The constant part of a frame whose value is computed: 1B 7C 77 00 pp, or 1B 7C 77 00 gg pp.
ByteString CommandPrefix(std::uint8_t pp);
ByteString CommandPrefix(std::uint8_t gg, std::uint8_t pp);

// Frames laid end to end as one string (a block written by one write).
ByteString Block(const ByteStrings& frames);

}  // namespace qv
