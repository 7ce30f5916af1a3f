// Byte string helpers.
#include "protocol/bytes.hpp"

namespace qv {

std::string ToHex(const ByteString& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    // A space goes before every byte but the first, so {0x1B, 0x7C} gives "1B 7C".
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::size_t TotalBytes(const ByteStrings& list) {
  std::size_t n = 0;
  // An empty list gives 0.
  for (const auto& s : list) n += s.size();
  return n;
}

}  // namespace qv
