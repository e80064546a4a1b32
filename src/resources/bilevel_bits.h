// Bit tables shared by the bilevel coders.
#pragma once

#include <array>
#include <cstdint>

namespace orvo::res {

// Leading 0 bits of a byte (8 for 0).
inline constexpr std::array<uint8_t, 256> kLeadingZeros = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t n = 0;
    while (n < 8 && (b & (0x80u >> n)) == 0) ++n;
    t[b] = n;
  }
  return t;
}();

}  // namespace orvo::res
