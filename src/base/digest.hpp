// SHA-256, to tell whether a job's bytes are those a device was given last time
// without keeping the bytes themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class Sha256 {
 public:
  Sha256();
  void Add(const std::uint8_t* bytes, std::size_t size);
  // The digest in lower-case hex; the object is spent afterwards.
  std::string Hex();

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace qv
