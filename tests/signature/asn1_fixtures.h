// Certificates, a CRL and PFX files made by openssl at test time, shared by
// the signature codec tests, plus small builders for hand-made encodings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/error.h"
#include "orvopdf/types.h"

namespace orvo::test::asn1 {

using Bytes = std::vector<uint8_t>;

struct Named {
  std::string name;
  Bytes der;
};

struct Fixtures {
  std::string error;  // empty when everything was made
  std::string dir;
  std::vector<Named> certs;  // "ca_bmp", "leaf_utf8", "v1_printable"
  Bytes crl;                 // issued by ca_bmp, two revoked entries
  std::vector<Named> pfx;    // "default", "legacy", "plain" (no encryption, no MAC)
  Bytes plainKeyPkcs8;       // the key inside "plain" as openssl writes PKCS#8
  const Bytes& Cert(const std::string& name) const;
  const Bytes& Pfx(const std::string& name) const;
};

// Made once per build tree (kept on disk, so the many test processes that
// ctest starts share one set).
const Fixtures& GetFixtures();

// The same value with every constructed value in the indefinite form and
// every OCTET STRING longer than one byte split into constructed segments.
Bytes ToBer(const Bytes& der);

Bytes Hex(const char* hex);
std::string ToHex(const Bytes& bytes);
// One DER value: identifier octet, definite length, content.
Bytes Tlv(uint8_t identifier, const Bytes& content);
Bytes Cat(std::initializer_list<Bytes> parts);

// Level-5 codes: 0x5xxxx.
inline bool IsSignatureCode(TPDFErrorCode code) { return (code >> 16) == 5; }

// Measures, encodes, and checks that both passes agree.
template <class T>
Bytes EncodeToBytes(int32_t (*encode)(T*, uint8_t**), T* record) {
  const int32_t n = encode(record, nullptr);
  Bytes out(static_cast<size_t>(n > 0 ? n : 0));
  uint8_t* p = out.data();
  const int32_t written = encode(record, n > 0 ? &p : nullptr);
  EXPECT_EQ(written, n);
  EXPECT_EQ(p - out.data(), n);
  return out;
}

// Decodes `in` as a whole with its size as bound; checks that it was all consumed.
template <class T>
T* DecodeAll(TPDFLib* lib, T* (*decode)(TPDFLib*, T**, const uint8_t**, int64_t), const Bytes& in,
             T** out = nullptr) {
  const uint8_t* p = in.data();
  T* r = decode(lib, out, &p, static_cast<int64_t>(in.size()));
  EXPECT_EQ(static_cast<size_t>(p - in.data()), in.size());
  return r;
}

// The code a call raises, 0 when it returns.
template <class F>
TPDFErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace orvo::test::asn1
