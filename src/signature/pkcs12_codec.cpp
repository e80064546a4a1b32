/*
 * Encodes, decodes and frees the PKCS#12 and PKCS#8 records, reading them with SequenceReader and
 * writing them with EncodeSequence. SafeBag bagValue and BagValue value change C type with an
 * identifier, and their encoder, decoder and freer each switch on the internal number from
 * ASN1ObjectToId. These switches must keep the same mapping. A decoder's record may already hold
 * members, so decoders free or clear optional members before reading them and drop a value whose
 * type changed. SafeBag and SafeContents decoding recurse into each other through safeContentsBag,
 * and a depth counter bounds the nesting.
 */
#include "signature/pkcs12_codec.h"

namespace orvo::signature {

namespace {

using PP = const uint8_t**;

// Frees a BagValue's value by the same split its decoder uses: x509Certificate, sdsiCertificate
// and x509Crl hold a TASN1String, all other types a TASN1Any.
void FreeBagValueContent(TPDFLib* lib, TASN1OidIndex type, void* value) {
  if (value == nullptr) return;
  switch (type) {
    case kOidX509Certificate:
    case kOidSdsiCertificate:
    case kOidX509Crl:
      ASN1StringFree(lib, static_cast<TASN1String*>(value));
      break;
    default:
      ASN1AnyFree(lib, static_cast<TASN1Any*>(value));
      break;
  }
}

// Picks the freer matching what SafeBagDecodeAt stored for the type. Unregistered or unlisted
// types hold a TASN1Any.
void FreeSafeBagValue(TPDFLib* lib, TASN1OidIndex type, void* value) {
  if (value == nullptr) return;
  switch (type) {
    case kOidKeyBag:
      PKCS8KeyInfoFree(lib, static_cast<TPKCS8KeyInfo*>(value));
      break;
    case kOidPkcs8ShroudedKeyBag:
      PKCS8EncryptedKeyInfoFree(lib, static_cast<TPKCS8EncryptedKeyInfo*>(value));
      break;
    case kOidCertBag:
    case kOidCrlBag:
    case kOidSecretBag:
      PKCS12BagValueFree(lib, static_cast<TPKCS12BagValue*>(value));
      break;
    case kOidSafeContentsBag:
      PKCS12SafeContentsFree(lib, static_cast<TASN1Stack*>(value));
      break;
    default:
      ASN1AnyFree(lib, static_cast<TASN1Any*>(value));
      break;
  }
}

// An empty or missing list encodes to nothing, so the optional field is left out. This also covers
// bagAttributes, which PKCS12SafeBagNew always creates.
int32_t EncodeAttributes(TASN1Stack* attrs, uint8_t** pos, int32_t tag, int32_t cls) {
  if (attrs == nullptr || attrs->count == 0) return 0;
  return ASN1SetOfEncode(attrs, pos, EncodeProc<X509AttributeEncode>, tag, cls, 1);
}

void DecodeAttributes(TPDFLib* lib, TASN1Stack** attrs, PP p, int64_t bound, int32_t tag, int32_t cls) {
  ASN1SetOfDecode(lib, attrs, p, bound, DecodeProc<X509AttributeDecode>, FreeProc<X509AttributeFree>, tag,
                  cls);
}

// Declared ahead because the two decoders below call each other.
TPKCS12SafeBag* SafeBagDecodeAt(TPDFLib* lib, TPKCS12SafeBag** out, PP pos, int64_t bound, int32_t depth);

// Each element is decoded into a new bag (out is null) at the caller's depth; depth grows only
// when a bag's value is itself a SafeContents.
TASN1Stack* SafeContentsDecodeAt(TPDFLib* lib, TASN1Stack** out, PP pos, int64_t bound, int32_t depth) {
  return SetOfDecodeWith(lib, out, pos, bound, kTagSequence, kClassUniversal, FreeProc<PKCS12SafeBagFree>,
                         [&](PP p, int64_t rest) { return SafeBagDecodeAt(lib, nullptr, p, rest, depth); });
}

// Depth starts at 0 from PKCS12SafeBagDecode and rises by one for each nested safeContentsBag;
// beyond kMaxNesting the decode raises kSigOtherError.
TPKCS12SafeBag* SafeBagDecodeAt(TPDFLib* lib, TPKCS12SafeBag** out, PP pos, int64_t bound, int32_t depth) {
  // safeContentsBag values nest SafeBags in SafeBags.
  if (depth > kMaxNesting) Raise(lib, err::kSigOtherError);
  DecodeTarget<TPKCS12SafeBag> t(lib, out, PKCS12SafeBagNew, PKCS12SafeBagFree);
  TPKCS12SafeBag* r = t.get();
  // The old type is read before bagId is overwritten, because any existing bagValue was built for
  // it and must be freed with its freer.
  const TASN1OidIndex oldType = ASN1ObjectToId(r->bagId);
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->bagId);
  const TASN1OidIndex type = ASN1ObjectToId(r->bagId);
  // Example: a bag that held a keyBag and now reads a certBag frees its TPKCS8KeyInfo, so the
  // BagValue decoder starts from null. With an unchanged type, the value is passed on for reuse.
  if (r->bagValue != nullptr && oldType != type) {
    FreeSafeBagValue(lib, oldType, r->bagValue);
    r->bagValue = nullptr;
  }
  // The optional explicit [0] value is decoded by the type read above. Unlisted types become a
  // TASN1Any, as in FreeSafeBagValue and the encoder.
  if (s.PeekIs(0xA0)) {
    s.Explicit(0xA0, err::kBadAsn1Header, [&](PP p, int64_t b) {
      switch (type) {
        case kOidKeyBag:
          PKCS8KeyInfoDecode(lib, reinterpret_cast<TPKCS8KeyInfo**>(&r->bagValue), p, b);
          break;
        case kOidPkcs8ShroudedKeyBag:
          PKCS8EncryptedKeyInfoDecode(lib, reinterpret_cast<TPKCS8EncryptedKeyInfo**>(&r->bagValue), p, b);
          break;
        case kOidCertBag:
        case kOidCrlBag:
        case kOidSecretBag:
          PKCS12BagValueDecode(lib, reinterpret_cast<TPKCS12BagValue**>(&r->bagValue), p, b);
          break;
        case kOidSafeContentsBag:
          // A nested SafeContents is decoded one level deeper, which is what the depth check
          // bounds.
          SafeContentsDecodeAt(lib, reinterpret_cast<TASN1Stack**>(&r->bagValue), p, b, depth + 1);
          break;
        default:
          ASN1AnyDecode(lib, reinterpret_cast<TASN1Any**>(&r->bagValue), p, b);
          break;
      }
    });
  }
  // Old attributes are dropped before the optional SET is read, so a bag without one ends with an
  // empty stack rather than stale entries.
  ASN1StackClear(r->bagAttributes, FreeProc<X509AttributeFree>);
  if (s.PeekIs(0x31)) {
    s.Member(
        [&](PP p, int64_t b) { DecodeAttributes(lib, &r->bagAttributes, p, b, kTagSet, kClassUniversal); });
  }
  *pos = s.End();
  return t.Finish(out);
}

}  // namespace

// ---- DigestInfo and EncryptedPrivateKeyInfo ----

namespace {

// Both are SEQUENCE { AlgorithmIdentifier, OCTET STRING }; one codec
// serves the two records through their members.
template <class R, TX509AlgorithmId* R::*kAlgorithm, TASN1String* R::*kOctets>
struct AlgorithmAndOctets {
  static void Free(TPDFLib* lib, R* r) {
    if (r == nullptr) return;
    X509AlgorithmIdFree(lib, r->*kAlgorithm);
    ASN1StringFree(lib, r->*kOctets);
    MemFree(lib, r);
  }
  // Both members exist from creation, so Decode can read into them. Owned frees the record through
  // Free if this scope is left early.
  static R* New(TPDFLib* lib) {
    Owned<R> r(lib, AllocRecord<R>(lib), Free);
    r.get()->*kAlgorithm = X509AlgorithmIdNew(lib);
    r.get()->*kOctets = ASN1StringNew(lib, kTagOctetString);
    return r.release();
  }
  static int32_t Encode(R* r, uint8_t** pos) {
    if (r == nullptr) return 0;
    return EncodeSequence(pos, Enc(X509AlgorithmIdEncode, r->*kAlgorithm),
                          Enc(ASN1OctetStringEncode, r->*kOctets));
  }
  // Both members are required: they are read in order with no PeekIs, unlike the optional fields
  // of MacData and PFX.
  static R* Decode(TPDFLib* lib, R** out, PP pos, int64_t bound) {
    DecodeTarget<R> t(lib, out, New, Free);
    R* r = t.get();
    SequenceReader s(lib, *pos, bound);
    s.Read(X509AlgorithmIdDecode, &(r->*kAlgorithm));
    s.Read(ASN1OctetStringDecode, &(r->*kOctets));
    *pos = s.End();
    return t.Finish(out);
  }
};

using DigestInfoCodec =
    AlgorithmAndOctets<TPKCS7DigestInfo, &TPKCS7DigestInfo::digestAlgorithm, &TPKCS7DigestInfo::digest>;
using EncryptedKeyInfoCodec =
    AlgorithmAndOctets<TPKCS8EncryptedKeyInfo, &TPKCS8EncryptedKeyInfo::encryptionAlgorithm,
                       &TPKCS8EncryptedKeyInfo::encryptedData>;

}  // namespace

TPKCS7DigestInfo* PKCS7DigestInfoNew(TPDFLib* lib) { return DigestInfoCodec::New(lib); }
int32_t PKCS7DigestInfoEncode(TPKCS7DigestInfo* r, uint8_t** pos) { return DigestInfoCodec::Encode(r, pos); }
TPKCS7DigestInfo* PKCS7DigestInfoDecode(TPDFLib* lib, TPKCS7DigestInfo** out, const uint8_t** pos,
                                        int64_t bound) {
  return DigestInfoCodec::Decode(lib, out, pos, bound);
}
void PKCS7DigestInfoFree(TPDFLib* lib, TPKCS7DigestInfo* r) { DigestInfoCodec::Free(lib, r); }

TPKCS8EncryptedKeyInfo* PKCS8EncryptedKeyInfoNew(TPDFLib* lib) { return EncryptedKeyInfoCodec::New(lib); }
int32_t PKCS8EncryptedKeyInfoEncode(TPKCS8EncryptedKeyInfo* r, uint8_t** pos) {
  return EncryptedKeyInfoCodec::Encode(r, pos);
}
TPKCS8EncryptedKeyInfo* PKCS8EncryptedKeyInfoDecode(TPDFLib* lib, TPKCS8EncryptedKeyInfo** out,
                                                    const uint8_t** pos, int64_t bound) {
  return EncryptedKeyInfoCodec::Decode(lib, out, pos, bound);
}
void PKCS8EncryptedKeyInfoFree(TPDFLib* lib, TPKCS8EncryptedKeyInfo* r) {
  EncryptedKeyInfoCodec::Free(lib, r);
}

// ---- MacData ----

TPKCS12MacData* PKCS12MacDataNew(TPDFLib* lib) {
  // mac and macSalt exist from creation, while iterations stays null, the header's absent case.
  Owned<TPKCS12MacData> r(lib, AllocRecord<TPKCS12MacData>(lib), PKCS12MacDataFree);
  r->mac = PKCS7DigestInfoNew(lib);
  r->macSalt = ASN1StringNew(lib, kTagOctetString);
  return r.release();
}

int32_t PKCS12MacDataEncode(TPKCS12MacData* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  return EncodeSequence(pos, Enc(PKCS7DigestInfoEncode, r->mac), Enc(ASN1OctetStringEncode, r->macSalt),
                        Enc(ASN1IntegerEncode, r->iterations));
}

TPKCS12MacData* PKCS12MacDataDecode(TPDFLib* lib, TPKCS12MacData** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TPKCS12MacData> t(lib, out, PKCS12MacDataNew, PKCS12MacDataFree);
  TPKCS12MacData* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(PKCS7DigestInfoDecode, &r->mac);
  s.Read(ASN1OctetStringDecode, &r->macSalt);
  // iterations is optional, so the old value is freed first. Without a following INTEGER it ends
  // null rather than keeping an earlier count.
  ASN1StringFree(lib, r->iterations);
  r->iterations = nullptr;
  if (s.PeekIs(kTagInteger, 0xDF)) s.Read(ASN1IntegerDecode, &r->iterations);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS12MacDataFree(TPDFLib* lib, TPKCS12MacData* r) {
  if (r == nullptr) return;
  PKCS7DigestInfoFree(lib, r->mac);
  ASN1StringFree(lib, r->macSalt);
  ASN1StringFree(lib, r->iterations);
  MemFree(lib, r);
}

// ---- PFX ----

TPKCS12PFX* PKCS12PFXNew(TPDFLib* lib) { return AllocRecord<TPKCS12PFX>(lib); }

int32_t PKCS12PFXEncode(TPKCS12PFX* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  return EncodeSequence(pos, Enc(ASN1IntegerEncode, r->version), Enc(PKCS7ContentInfoEncode, r->authSafe),
                        Enc(PKCS12MacDataEncode, r->macData));
}

TPKCS12PFX* PKCS12PFXDecode(TPDFLib* lib, TPKCS12PFX** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TPKCS12PFX> t(lib, out, PKCS12PFXNew, PKCS12PFXFree);
  TPKCS12PFX* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Read(PKCS7ContentInfoDecode, &r->authSafe);
  // The optional macData follows the same pattern: it is freed and nulled, then read only when
  // PeekIs matches the next tag.
  PKCS12MacDataFree(lib, r->macData);
  r->macData = nullptr;
  if (s.PeekIs(0x10, 0xDF)) s.Read(PKCS12MacDataDecode, &r->macData);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS12PFXFree(TPDFLib* lib, TPKCS12PFX* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  PKCS12MacDataFree(lib, r->macData);
  PKCS7ContentInfoFree(lib, r->authSafe);
  MemFree(lib, r);
}

// ---- Bag value ----

TPKCS12BagValue* PKCS12BagValueNew(TPDFLib* lib) { return AllocRecord<TPKCS12BagValue>(lib); }

int32_t PKCS12BagValueEncode(TPKCS12BagValue* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  // The [0] wrapper is written only when value is set. Its content encoder is chosen by type to
  // mirror PKCS12BagValueDecode: an OCTET STRING for certificate and CRL, an IA5String for
  // sdsiCertificate.
  auto value = [r](uint8_t** p) {
    if (r->value == nullptr) return 0;
    return EncodeConstructed(p, 0, kClassContext, [r](uint8_t** q) {
      switch (ASN1ObjectToId(r->type)) {
        case kOidX509Certificate:
        case kOidX509Crl:
          return ASN1OctetStringEncode(static_cast<TASN1String*>(r->value), q);
        case kOidSdsiCertificate:
          return ASN1StringEncode(static_cast<TASN1String*>(r->value), q, kTagIA5String);
        default:
          return ASN1AnyEncode(static_cast<TASN1Any*>(r->value), q);
      }
    });
  };
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, r->type), value);
}

TPKCS12BagValue* PKCS12BagValueDecode(TPDFLib* lib, TPKCS12BagValue** out, const uint8_t** pos,
                                      int64_t bound) {
  DecodeTarget<TPKCS12BagValue> t(lib, out, PKCS12BagValueNew, PKCS12BagValueFree);
  TPKCS12BagValue* r = t.get();
  // Read before type is overwritten, to choose the freer for a value left in the record.
  const TASN1OidIndex oldType = ASN1ObjectToId(r->type);
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->type);
  const TASN1OidIndex type = ASN1ObjectToId(r->type);
  const bool stringValue = type == kOidX509Certificate || type == kOidX509Crl || type == kOidSdsiCertificate;
  const bool oldStringValue =
      oldType == kOidX509Certificate || oldType == kOidX509Crl || oldType == kOidSdsiCertificate;
  // The value is kept when the old and new types both hold a TASN1String or both hold a TASN1Any,
  // so the decoders below can reuse it. Example: x509Certificate to sdsiCertificate keeps the
  // string; x509Certificate to an unregistered type frees it.
  if (r->value != nullptr && stringValue != oldStringValue) {
    FreeBagValueContent(lib, oldType, r->value);
    r->value = nullptr;
  }
  if (s.PeekIs(0xA0)) {
    const bool derValue = type == kOidX509Certificate || type == kOidX509Crl;
    // The DER-valued types pass kBadAsn1Header to Explicit as the error; the other types pass
    // kLengthMismatch.
    s.Explicit(0xA0, derValue ? err::kBadAsn1Header : err::kLengthMismatch, [&](PP p, int64_t b) {
      auto** str = reinterpret_cast<TASN1String**>(&r->value);
      if (derValue) {
        ASN1OctetStringDecode(lib, str, p, b);
      } else if (type == kOidSdsiCertificate) {
        ASN1StringDecode(lib, str, p, b, kTagIA5String, kClassUniversal);
      } else {
        ASN1AnyDecode(lib, reinterpret_cast<TASN1Any**>(&r->value), p, b);
      }
    });
  }
  *pos = s.End();
  return t.Finish(out);
}

void PKCS12BagValueFree(TPDFLib* lib, TPKCS12BagValue* r) {
  if (r == nullptr) return;
  // The value is freed before type, since type decides which freer applies.
  FreeBagValueContent(lib, ASN1ObjectToId(r->type), r->value);
  ASN1ObjectFree(lib, r->type);
  MemFree(lib, r);
}

// ---- PrivateKeyInfo ----

TPKCS8KeyInfo* PKCS8KeyInfoNew(TPDFLib* lib) {
  // version, algorithm and key exist from creation; attributes stays null until a decode finds
  // them.
  Owned<TPKCS8KeyInfo> r(lib, AllocRecord<TPKCS8KeyInfo>(lib), PKCS8KeyInfoFree);
  r->version = ASN1StringNew(lib, kTagInteger);
  r->privateKeyAlgorithm = X509AlgorithmIdNew(lib);
  r->privateKey = ASN1StringNew(lib, kTagOctetString);
  return r.release();
}

int32_t PKCS8KeyInfoEncode(TPKCS8KeyInfo* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  // Attributes are written under context tag 0 in place of the SET tag, and only when the list has
  // entries.
  return EncodeSequence(pos, Enc(ASN1IntegerEncode, r->version),
                        Enc(X509AlgorithmIdEncode, r->privateKeyAlgorithm),
                        Enc(ASN1OctetStringEncode, r->privateKey),
                        [r](uint8_t** p) { return EncodeAttributes(r->attributes, p, 0, kClassContext); });
}

TPKCS8KeyInfo* PKCS8KeyInfoDecode(TPDFLib* lib, TPKCS8KeyInfo** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TPKCS8KeyInfo> t(lib, out, PKCS8KeyInfoNew, PKCS8KeyInfoFree);
  TPKCS8KeyInfo* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Read(X509AlgorithmIdDecode, &r->privateKeyAlgorithm);
  s.Read(ASN1OctetStringDecode, &r->privateKey);
  // Freed and nulled rather than cleared: here an absent attribute set leaves null, whereas a
  // SafeBag keeps an empty stack.
  ASN1StackFree(r->attributes, FreeProc<X509AttributeFree>);
  r->attributes = nullptr;
  if (s.PeekIs(0xA0)) {
    s.Member([&](PP p, int64_t b) { DecodeAttributes(lib, &r->attributes, p, b, 0, kClassContext); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void PKCS8KeyInfoFree(TPDFLib* lib, TPKCS8KeyInfo* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  X509AlgorithmIdFree(lib, r->privateKeyAlgorithm);
  ASN1StringFree(lib, r->privateKey);
  ASN1StackFree(r->attributes, FreeProc<X509AttributeFree>);
  MemFree(lib, r);
}

// ---- SafeBag ----

TPKCS12SafeBag* PKCS12SafeBagNew(TPDFLib* lib) {
  // bagAttributes always exists, so SafeBagDecodeAt can clear it, and EncodeAttributes skips it
  // when it is empty.
  Owned<TPKCS12SafeBag> r(lib, AllocRecord<TPKCS12SafeBag>(lib), PKCS12SafeBagFree);
  r->bagAttributes = ASN1StackNew(lib);
  return r.release();
}

int32_t PKCS12SafeBagEncode(TPKCS12SafeBag* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  auto value = [r](uint8_t** p) {
    if (r->bagValue == nullptr) return 0;
    return EncodeConstructed(p, 0, kClassContext, [r](uint8_t** q) {
      switch (ASN1ObjectToId(r->bagId)) {
        case kOidKeyBag:
          return PKCS8KeyInfoEncode(static_cast<TPKCS8KeyInfo*>(r->bagValue), q);
        case kOidPkcs8ShroudedKeyBag:
          return PKCS8EncryptedKeyInfoEncode(static_cast<TPKCS8EncryptedKeyInfo*>(r->bagValue), q);
        case kOidCertBag:
        case kOidCrlBag:
        case kOidSecretBag:
          return PKCS12BagValueEncode(static_cast<TPKCS12BagValue*>(r->bagValue), q);
        case kOidSafeContentsBag:
          return PKCS12SafeContentsEncode(static_cast<TASN1Stack*>(r->bagValue), q);
        default:
          return ASN1AnyEncode(static_cast<TASN1Any*>(r->bagValue), q);
      }
    });
  };
  // Member order is bagId, then the optional [0] value, then the attribute SET only when it has
  // entries.
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, r->bagId), value, [r](uint8_t** p) {
    return EncodeAttributes(r->bagAttributes, p, kTagSet, kClassUniversal);
  });
}

TPKCS12SafeBag* PKCS12SafeBagDecode(TPDFLib* lib, TPKCS12SafeBag** out, const uint8_t** pos, int64_t bound) {
  // Public entry point; it starts the nesting count at 0.
  return SafeBagDecodeAt(lib, out, pos, bound, 0);
}

void PKCS12SafeBagFree(TPDFLib* lib, TPKCS12SafeBag* r) {
  if (r == nullptr) return;
  // bagValue is freed by bagId's type before bagId itself is freed.
  FreeSafeBagValue(lib, ASN1ObjectToId(r->bagId), r->bagValue);
  ASN1ObjectFree(lib, r->bagId);
  ASN1StackFree(r->bagAttributes, FreeProc<X509AttributeFree>);
  MemFree(lib, r);
}

// ---- Lists ----

int32_t PKCS12SafeContentsEncode(TASN1Stack* bags, uint8_t** pos) {
  return ASN1SetOfEncode(bags, pos, EncodeProc<PKCS12SafeBagEncode>, kTagSequence, kClassUniversal, 0);
}

TASN1Stack* PKCS12SafeContentsDecode(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound) {
  return SafeContentsDecodeAt(lib, out, pos, bound, 0);
}

// Each bag is freed through PKCS12SafeBagFree, which also frees any SafeContents nested in it.
void PKCS12SafeContentsFree(TPDFLib*, TASN1Stack* bags) { ASN1StackFree(bags, FreeProc<PKCS12SafeBagFree>); }

int32_t PKCS12AuthSafeEncode(TASN1Stack* infos, uint8_t** pos) {
  return ASN1SetOfEncode(infos, pos, EncodeProc<PKCS7ContentInfoEncode>, kTagSequence, kClassUniversal, 0);
}

TASN1Stack* PKCS12AuthSafeDecode(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound) {
  // Each element is a ContentInfo read by its PKCS#7 decoder, and the matching freer is supplied
  // alongside.
  return ASN1SetOfDecode(lib, out, pos, bound, DecodeProc<PKCS7ContentInfoDecode>,
                         FreeProc<PKCS7ContentInfoFree>, kTagSequence, kClassUniversal);
}

void PKCS12AuthSafeFree(TPDFLib*, TASN1Stack* infos) { ASN1StackFree(infos, FreeProc<PKCS7ContentInfoFree>); }

}  // namespace orvo::signature
