// Byte strings: what a button hands to the connection, one write per string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

using ByteString = std::vector<std::uint8_t>;
using ByteStrings = std::vector<ByteString>;

// "1B 7C 77 00 05 01": spaced upper-case hex.
std::string ToHex(const ByteString& bytes);

// Total number of bytes in a list.
std::size_t TotalBytes(const ByteStrings& list);

}  // namespace qv
