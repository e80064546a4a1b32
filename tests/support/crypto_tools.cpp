/*
 * Converts bytes to and from hex and walks DER elements. ReadDer parses one element and moves the
 * caller's pointer past it, DerChildren repeats it over a parent's content, and DerRoot applies it
 * to a whole buffer.
 */
#include "support/crypto_tools.h"

#include <gtest/gtest.h>

namespace orvo::test {

Bytes FromHex(const std::string& hex) {
  Bytes out;
  int nibble = -1;
  for (char ch : hex) {
    int v;
    if (ch >= '0' && ch <= '9')
      v = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      v = ch - 'A' + 10;
    else
      continue;
    // Non-hex characters are skipped, so a pair may span them; a final lone digit is dropped.
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

std::string ToHex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

bool ReadDer(const uint8_t*& p, const uint8_t* end, Der* out) {
  if (end - p < 2) return false;
  out->tag = *p++;
  size_t len = *p++;
  // In the long form the low bits count the length octets, at most 4, so 0x82 0x01 0x00 gives 256.
  // A count of zero is refused.
  if (len & 0x80) {
    const size_t n = len & 0x7F;
    if (n == 0 || n > 4 || size_t(end - p) < n) return false;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | *p++;
  }
  if (size_t(end - p) < len) return false;
  out->data = p;
  out->length = len;
  p += len;
  return true;
}

std::vector<Der> DerChildren(const Der& parent) {
  std::vector<Der> items;
  const uint8_t* p = parent.data;
  const uint8_t* end = parent.data + parent.length;
  Der d;
  while (p < end && ReadDer(p, end, &d)) items.push_back(d);
  return items;
}

Der DerRoot(const Bytes& data) {
  Der d;
  const uint8_t* p = data.data();
  // On failure the test is marked failed but goes on with an empty Der.
  if (!ReadDer(p, data.data() + data.size(), &d)) ADD_FAILURE() << "not DER";
  return d;
}

}  // namespace orvo::test
