// The body of the ASN.1 fuzz target, shared with the regression test that
// runs it over a seed corpus: every decoder of the signature code over one
// input, with the invariants that must hold whatever the bytes are.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "signature/pkcs12_codec.h"

namespace orvo::fuzz {

namespace detail {

// Calls encode twice: first with a null output to measure the length, then into a buffer one byte
// longer than that, filled with 0xEE. For n = 40 the buffer has 41 bytes, and byte 40 must still
// hold 0xEE afterwards.
template <class T>
bool EncodeChecked(int32_t (*encode)(T*, uint8_t**), T* record, std::vector<uint8_t>* out, std::string* why) {
  const int32_t n = encode(record, nullptr);
  if (n < 0) {
    *why = "negative measured length";
    return false;
  }
  out->assign(static_cast<size_t>(n) + 1, 0xEE);
  uint8_t* p = out->data();
  const int32_t written = encode(record, &p);
  // Both the returned count and the advanced pointer must match the measured length.
  if (written != n || p != out->data() + n) {
    *why = "measured and written lengths differ";
    return false;
  }
  if ((*out)[static_cast<size_t>(n)] != 0xEE) {
    *why = "encoder wrote past its measured length";
    return false;
  }
  out->resize(static_cast<size_t>(n));
  return true;
}

// Decodes one structure, frees it, and checks how it failed or how it
// re-encodes. `keepsBytes`: the encoding must equal the consumed input.
template <class T, class Walk>
bool Try(TPDFLib* lib, const uint8_t* data, size_t size,
         T* (*decode)(TPDFLib*, T**, const uint8_t**, int64_t), int32_t (*encode)(T*, uint8_t**),
         void (*destroy)(TPDFLib*, T*), bool keepsBytes, Walk&& walk, std::string* why) {
  const uint8_t* p = data;
  T* record = nullptr;
  try {
    record = decode(lib, nullptr, &p, static_cast<int64_t>(size));
  } catch (const EngineError& e) {
    // Codes whose upper 16 bits equal 5 (for example 0x50003 >> 16 = 5) and out-of-memory count as
    // an accepted failure of the decoder; any other code fails the check.
    if ((e.code >> 16) != 5 && e.code != err::kNotEnoughMemory) {
      *why = "unexpected error code " + std::to_string(e.code);
      return false;
    }
    // A decode that raises must leave the read position at the start of the input.
    if (p != data) {
      *why = "failed decode moved the position";
      return false;
    }
    return true;
  }
  // A successful decode must consume at least one byte and no more than size.
  bool ok = p > data && p <= data + size;
  if (!ok) *why = "position outside the input";
  std::vector<uint8_t> out;
  // A null encode skips the length checks and leaves out empty.
  if (ok && encode != nullptr) ok = EncodeChecked(encode, record, &out, why);
  // Only the consumed prefix is compared, so bytes after the structure are allowed.
  if (ok && keepsBytes &&
      (out.size() != static_cast<size_t>(p - data) || std::memcmp(out.data(), data, out.size()))) {
    *why = "re-encoding changed the bytes";
    ok = false;
  }
  if (ok) {
    try {
      // The walk runs only on a record that passed every check. A nested error with 5 in its upper
      // bits leaves ok as it was. Out-of-memory raised here fails the run, because this catch does
      // not let it through.
      ok = walk(record, why);
    } catch (const EngineError& e) {
      if ((e.code >> 16) != 5) {
        *why = "unexpected error code in nested decode " + std::to_string(e.code);
        ok = false;
      }
    }
  }
  // Reached by every decode that returned, whether or not the checks passed, so the record is
  // always freed.
  destroy(lib, record);
  return ok;
}

inline bool NoWalk(void*, std::string*) { return true; }

}  // namespace detail

// Runs the decoders over the input; false (with the reason) when an
// invariant broke. Memory errors are for the sanitizers to find.
inline bool RunAsn1Decoders(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  using namespace orvo::signature;
  // The generic parameter lets one lambda serve every record type.
  auto none = [](auto*, std::string*) { return true; };
  // Combining with &= runs every decoder even after a failure. why keeps the reason from the last
  // check that failed.
  bool ok = true;
  // Certificates, CRLs and names must re-encode to exactly the bytes they consumed. The structures
  // after them are checked only for lengths.
  ok &= detail::Try(lib, data, size, X509CertDecode, X509CertEncode, X509CertFree, true, none, why);
  ok &= detail::Try(lib, data, size, X509CRLDecode, X509CRLEncode, X509CRLFree, true, none, why);
  ok &= detail::Try(lib, data, size, X509NameDecode, X509NameEncode, X509NameFree, true, none, why);
  ok &= detail::Try(lib, data, size, PKCS8KeyInfoDecode, PKCS8KeyInfoEncode, PKCS8KeyInfoFree, false, none,
                    why);
  ok &= detail::Try(lib, data, size, PKCS7ContentInfoDecode, PKCS7ContentInfoEncode, PKCS7ContentInfoFree,
                    false, none, why);
  ok &= detail::Try(lib, data, size, ASN1AnyDecode, ASN1AnyEncode, ASN1AnyFree, false, none, why);
  ok &= detail::Try(lib, data, size, PKCS12SafeContentsDecode, PKCS12SafeContentsEncode,
                    PKCS12SafeContentsFree, false, none, why);
  // A PFX, and inside it the AuthenticatedSafe, its plain SafeContents and
  // the certificates in their bags, as the credential loader walks them.
  auto walkPfx = [lib](TPKCS12PFX* pfx, std::string* reason) {
    // A PFX without data content is no failure; there is simply nothing to walk.
    if (pfx->authSafe == nullptr || ASN1ObjectToId(pfx->authSafe->contentType) != kOidData ||
        pfx->authSafe->content == nullptr) {
      return true;
    }
    auto* safe = static_cast<TASN1String*>(pfx->authSafe->content);
    if (safe->length <= 0) return true;
    auto walkInfos = [lib](TASN1Stack* infos, std::string* r) {
      for (int32_t i = 0; i < infos->count; ++i) {
        auto* ci = static_cast<TPKCS7ContentInfo*>(infos->items[i]);
        if (ASN1ObjectToId(ci->contentType) != kOidData || ci->content == nullptr) continue;
        auto* data = static_cast<TASN1String*>(ci->content);
        if (data->length <= 0) continue;
        auto walkBags = [lib](TASN1Stack* bags, std::string* r2) {
          bool fine = true;
          // Stops at the first certificate that fails.
          for (int32_t b = 0; b < bags->count && fine; ++b) {
            auto* bag = static_cast<TPKCS12SafeBag*>(bags->items[b]);
            if (ASN1ObjectToId(bag->bagId) != kOidCertBag || bag->bagValue == nullptr) continue;
            auto* value = static_cast<TPKCS12BagValue*>(bag->bagValue);
            if (ASN1ObjectToId(value->type) != kOidX509Certificate || value->value == nullptr) continue;
            auto* der = static_cast<TASN1String*>(value->value);
            if (der->length <= 0) continue;
            fine = detail::Try(
                lib, der->data, static_cast<size_t>(der->length), X509CertDecode, X509CertEncode,
                X509CertFree, true, [](auto*, std::string*) { return true; }, r2);
          }
          return fine;
        };
        // The octets of each data ContentInfo are decoded as SafeContents and their bags walked.
        // The first failure ends the walk.
        if (!detail::Try(lib, data->data, static_cast<size_t>(data->length), PKCS12SafeContentsDecode,
                         PKCS12SafeContentsEncode, PKCS12SafeContentsFree, false, walkBags, r)) {
          return false;
        }
      }
      return true;
    };
    // The PFX's own data octets are decoded as an AuthenticatedSafe, whose ContentInfo stack goes
    // to walkInfos.
    return detail::Try(lib, safe->data, static_cast<size_t>(safe->length), PKCS12AuthSafeDecode,
                       PKCS12AuthSafeEncode, PKCS12AuthSafeFree, false, walkInfos, reason);
  };
  ok &= detail::Try(lib, data, size, PKCS12PFXDecode, PKCS12PFXEncode, PKCS12PFXFree, false, walkPfx, why);
  return ok;
}

}  // namespace orvo::fuzz
