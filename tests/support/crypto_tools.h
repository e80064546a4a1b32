// Helpers for the crypto tests: hex round-trips and a minimal DER walker for
// pulling fields out of what openssl writes. The tools themselves run
// through support/tools.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/tools.h"

namespace orvo::test {

Bytes FromHex(const std::string& hex);  // whitespace and colons are skipped
std::string ToHex(const uint8_t* data, size_t length);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// One DER element: its tag octet and content.
struct Der {
  uint8_t tag = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  Bytes Content() const { return Bytes(data, data + length); }
};
// Parses the element at `p` (definite lengths only); false when malformed.
bool ReadDer(const uint8_t*& p, const uint8_t* end, Der* out);
// The elements inside a constructed element, in order.
std::vector<Der> DerChildren(const Der& parent);
// The outermost element of a buffer.
Der DerRoot(const Bytes& data);

}  // namespace orvo::test
