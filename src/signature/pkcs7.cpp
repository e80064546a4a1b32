/*
 * Encodes, decodes and frees the PKCS#7 records declared in pkcs7.h. Each type has a New that
 * fills its required members, an Encode built from EncodeSequence over per-member encoders, a
 * Decode that reads members in order through SequenceReader into a record obtained from
 * DecodeTarget, and a Free that releases what the record owns. ContentInfo and SignedData contain
 * each other, so both decode through private helpers that carry a nesting depth. ContentInfo's
 * content is an untyped pointer whose real type follows contentType, so FreeContent, the decoder
 * and the encoder switch on the same identifier and must change together.
 */
#include "signature/pkcs7.h"

namespace orvo::signature {

namespace {

using PP = const uint8_t**;

// A null or empty stack writes nothing and returns 0, which leaves the optional context-tagged
// attribute set out of the enclosing SignerInfo.
int32_t EncodeAttributeSet(TASN1Stack* attrs, uint8_t** pos, int32_t tag) {
  if (attrs == nullptr || attrs->count == 0) return 0;
  return ASN1SetOfEncode(attrs, pos, EncodeProc<X509AttributeEncode>, tag, kClassContext, 1);
}

// Reads a context-tagged SET OF attributes into *attrs, with X509AttributeFree as the element
// destructor for cleanup.
void DecodeAttributeSet(TPDFLib* lib, TASN1Stack** attrs, PP p, int64_t bound, int32_t tag) {
  ASN1SetOfDecode(lib, attrs, p, bound, DecodeProc<X509AttributeDecode>, FreeProc<X509AttributeFree>, tag,
                  kClassContext);
}

// Frees the stack with its elements and nulls the pointer, because optional stacks must be null
// when absent for the encoders' presence checks to hold.
void DropStack(TASN1Stack** stack, ASN1FreeProc destructor) {
  ASN1StackFree(*stack, destructor);
  *stack = nullptr;
}

// Frees a ContentInfo's content as the type it was decoded or built for.
void FreeContent(TPDFLib* lib, TASN1OidIndex type, void* content) {
  if (content == nullptr) return;
  switch (type) {
    case kOidData:
      ASN1StringFree(lib, static_cast<TASN1String*>(content));
      break;
    case kOidSignedData:
      PKCS7SignedDataFree(lib, static_cast<TPKCS7SignedData*>(content));
      break;
    case kOidEnvelopedData:
      PKCS7EnvelopedDataFree(lib, static_cast<TPKCS7EnvelopedData*>(content));
      break;
    case kOidEncryptedData:
      PKCS7EncryptedDataFree(lib, static_cast<TPKCS7EncryptedData*>(content));
      break;
    // The decoder never stores content for these two types, so there is nothing to free.
    case kOidSignedAndEnvelopedData:
    case kOidDigestedData:
      break;
    default:
      // Every other type was decoded as a raw ANY, so it is freed as one.
      ASN1AnyFree(lib, static_cast<TASN1Any*>(content));
      break;
  }
}

// Declared ahead because ContentInfoDecodeAt and SignedDataDecodeAt call each other.
TPKCS7SignedData* SignedDataDecodeAt(TPDFLib* lib, TPKCS7SignedData** out, PP pos, int64_t bound,
                                     int32_t depth);

// The cache holds an encoded signature, which goes into the file as it is:
// nothing secret to wipe.
void FreeCache(TPDFLib* lib, TPKCS7ContentInfo* ci) {
  MemFree(lib, ci->cache);
  ci->cache = nullptr;
  ci->cacheLength = 0;
}

// The depth grows by one at each ContentInfo and each SignedData, but only ContentInfo checks it.
// A top-level ContentInfo is 0, its SignedData 1, and the SignedData's inner ContentInfo 2, so
// each SignedData level adds two.
TPKCS7ContentInfo* ContentInfoDecodeAt(TPDFLib* lib, TPKCS7ContentInfo** out, PP pos, int64_t bound,
                                       int32_t depth) {
  // SignedData holds a ContentInfo, which may hold SignedData again.
  if (depth > kMaxNesting) Raise(lib, err::kSigOtherError);
  DecodeTarget<TPKCS7ContentInfo> t(lib, out, PKCS7ContentInfoNew, PKCS7ContentInfoFree);
  TPKCS7ContentInfo* r = t.get();
  // Any cached encoding is dropped first, so a record reused for decoding never keeps one from its
  // earlier content.
  FreeCache(lib, r);
  // The old type is read before contentType is overwritten, because the old content can only be
  // freed as the type it was built for.
  const TASN1OidIndex oldType = ASN1ObjectToId(r->contentType);
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->contentType);
  const TASN1OidIndex type = ASN1ObjectToId(r->contentType);
  // A content of another type cannot be decoded into; drop it before
  // anything else can fail, so the record never pairs a type with a content
  // of a different one.
  if (r->content != nullptr && (oldType != type || !s.More())) {
    FreeContent(lib, oldType, r->content);
    r->content = nullptr;
  }
  // Nothing after contentType means the content is absent, as in a detached signature.
  if (!s.More()) {
    r->noContent = 1;
  } else {
    r->noContent = 0;
    // The content sits in an explicit [0]; any other tag raises kBadAsn1Header. When the type is
    // unchanged, the existing content is passed to the inner decoder for reuse.
    s.Explicit(0xA0, err::kBadAsn1Header, [&](PP p, int64_t b) {
      switch (type) {
        case kOidData:
          ASN1OctetStringDecode(lib, reinterpret_cast<TASN1String**>(&r->content), p, b);
          break;
        case kOidSignedData: {
          auto* sd =
              SignedDataDecodeAt(lib, reinterpret_cast<TPKCS7SignedData**>(&r->content), p, b, depth + 1);
          // A SignedData whose own ContentInfo has no content marks this outer ContentInfo as
          // content-less too, so callers can test one flag for a detached signature.
          if (sd->contentInfo == nullptr || sd->contentInfo->content == nullptr) r->noContent = 1;
          break;
        }
        case kOidEnvelopedData:
          PKCS7EnvelopedDataDecode(lib, reinterpret_cast<TPKCS7EnvelopedData**>(&r->content), p, b);
          break;
        case kOidEncryptedData:
          PKCS7EncryptedDataDecode(lib, reinterpret_cast<TPKCS7EncryptedData**>(&r->content), p, b);
          break;
        case kOidSignedAndEnvelopedData:
        case kOidDigestedData:
          // Not read: unread content fails the ContentInfo at its end.
          break;
        // Unrecognised types are kept as a raw ANY, which the encoder's default branch writes back
        // unchanged.
        default:
          ASN1AnyDecode(lib, reinterpret_cast<TASN1Any**>(&r->content), p, b);
          break;
      }
    });
  }
  *pos = s.End();
  return t.Finish(out);
}

TPKCS7SignedData* SignedDataDecodeAt(TPDFLib* lib, TPKCS7SignedData** out, PP pos, int64_t bound,
                                     int32_t depth) {
  DecodeTarget<TPKCS7SignedData> t(lib, out, PKCS7SignedDataNew, PKCS7SignedDataFree);
  TPKCS7SignedData* r = t.get();
  // The two required sets are emptied but kept as stacks. The optional certificates and crls are
  // freed and nulled, so they stay null unless their tags appear.
  ASN1StackClear(r->digestAlgorithms, FreeProc<X509AlgorithmIdFree>);
  ASN1StackClear(r->signerInfos, FreeProc<PKCS7SignerInfoFree>);
  DropStack(&r->certificates, FreeProc<X509CertFree>);
  DropStack(&r->crls, FreeProc<X509CRLFree>);
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Member([&](PP p, int64_t b) {
    ASN1SetOfDecode(lib, &r->digestAlgorithms, p, b, DecodeProc<X509AlgorithmIdDecode>,
                    FreeProc<X509AlgorithmIdFree>, kTagSet, kClassUniversal);
  });
  // The inner ContentInfo is one level deeper; ContentInfoDecodeAt raises once the depth exceeds
  // kMaxNesting.
  s.Member([&](PP p, int64_t b) { ContentInfoDecodeAt(lib, &r->contentInfo, p, b, depth + 1); });
  // Certificates are an optional [0] IMPLICIT SET OF, read only when the next tag is 0xA0; CRLs
  // follow the same rule under 0xA1.
  if (s.PeekIs(0xA0)) {
    s.Member([&](PP p, int64_t b) {
      ASN1SetOfDecode(lib, &r->certificates, p, b, DecodeProc<X509CertDecode>, FreeProc<X509CertFree>, 0,
                      kClassContext);
    });
  }
  if (s.PeekIs(0xA1)) {
    s.Member([&](PP p, int64_t b) {
      ASN1SetOfDecode(lib, &r->crls, p, b, DecodeProc<X509CRLDecode>, FreeProc<X509CRLFree>, 1,
                      kClassContext);
    });
  }
  s.Member([&](PP p, int64_t b) {
    ASN1SetOfDecode(lib, &r->signerInfos, p, b, DecodeProc<PKCS7SignerInfoDecode>,
                    FreeProc<PKCS7SignerInfoFree>, kTagSet, kClassUniversal);
  });
  *pos = s.End();
  return t.Finish(out);
}

}  // namespace

// ---- ContentInfo ----

TPKCS7ContentInfo* PKCS7ContentInfoNew(TPDFLib* lib) { return AllocRecord<TPKCS7ContentInfo>(lib); }

// A null record encodes to 0 bytes. A record with no content writes only contentType, because the
// content lambda returns 0 before any [0] wrapper is produced.
int32_t PKCS7ContentInfoEncode(TPKCS7ContentInfo* ci, uint8_t** pos) {
  if (ci == nullptr) return 0;
  auto content = [ci](uint8_t** p) {
    if (ci->content == nullptr) return 0;
    return EncodeConstructed(p, 0, kClassContext, [ci](uint8_t** q) {
      switch (ASN1ObjectToId(ci->contentType)) {
        case kOidData:
          return ASN1OctetStringEncode(static_cast<TASN1String*>(ci->content), q);
        case kOidSignedData:
          return PKCS7SignedDataEncode(static_cast<TPKCS7SignedData*>(ci->content), q);
        case kOidEnvelopedData:
          return PKCS7EnvelopedDataEncode(static_cast<TPKCS7EnvelopedData*>(ci->content), q);
        case kOidEncryptedData:
          return PKCS7EncryptedDataEncode(static_cast<TPKCS7EncryptedData*>(ci->content), q);
        case kOidSignedAndEnvelopedData:
        case kOidDigestedData:
          return 0;
        default:
          return ASN1AnyEncode(static_cast<TASN1Any*>(ci->content), q);
      }
    });
  };
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, ci->contentType), content);
}

TPKCS7ContentInfo* PKCS7ContentInfoDecode(TPDFLib* lib, TPKCS7ContentInfo** out, const uint8_t** pos,
                                          int64_t bound) {
  // Public entry point: decoding starts at depth 0.
  return ContentInfoDecodeAt(lib, out, pos, bound, 0);
}

void PKCS7ContentInfoFree(TPDFLib* lib, TPKCS7ContentInfo* ci) {
  if (ci == nullptr) return;
  FreeCache(lib, ci);
  // The content is freed before contentType, because FreeContent needs the type's identifier to
  // know how to free it.
  FreeContent(lib, ASN1ObjectToId(ci->contentType), ci->content);
  ASN1ObjectFree(lib, ci->contentType);
  MemFree(lib, ci);
}

// ---- SignedData ----

TPKCS7SignedData* PKCS7SignedDataNew(TPDFLib* lib) {
  // Owned frees the partial record through PKCS7SignedDataFree if a later allocation raises;
  // release hands it to the caller. Certificates and crls stay null, meaning absent.
  Owned<TPKCS7SignedData> r(lib, AllocRecord<TPKCS7SignedData>(lib), PKCS7SignedDataFree);
  r->version = ASN1StringNew(lib, kTagInteger);
  r->digestAlgorithms = ASN1StackNew(lib);
  r->contentInfo = PKCS7ContentInfoNew(lib);
  r->signerInfos = ASN1StackNew(lib);
  return r.release();
}

// The digest and signer sets are always written, even when empty, while certificates and CRLs are
// left out when null or empty.
int32_t PKCS7SignedDataEncode(TPKCS7SignedData* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  auto digests = [r](uint8_t** p) {
    return ASN1SetOfEncode(r->digestAlgorithms, p, EncodeProc<X509AlgorithmIdEncode>, kTagSet,
                           kClassUniversal, 1);
  };
  auto certs = [r](uint8_t** p) {
    if (r->certificates == nullptr || r->certificates->count == 0) return 0;
    return ASN1SetOfEncode(r->certificates, p, EncodeProc<X509CertEncode>, 0, kClassContext, 0);
  };
  auto crls = [r](uint8_t** p) {
    if (r->crls == nullptr || r->crls->count == 0) return 0;
    return ASN1SetOfEncode(r->crls, p, EncodeProc<X509CRLEncode>, 1, kClassContext, 1);
  };
  auto signers = [r](uint8_t** p) {
    return ASN1SetOfEncode(r->signerInfos, p, EncodeProc<PKCS7SignerInfoEncode>, kTagSet, kClassUniversal, 1);
  };
  return EncodeSequence(pos, Enc(ASN1IntegerEncode, r->version), digests,
                        Enc(PKCS7ContentInfoEncode, r->contentInfo), certs, crls, signers);
}

TPKCS7SignedData* PKCS7SignedDataDecode(TPDFLib* lib, TPKCS7SignedData** out, const uint8_t** pos,
                                        int64_t bound) {
  return SignedDataDecodeAt(lib, out, pos, bound, 0);
}

void PKCS7SignedDataFree(TPDFLib* lib, TPKCS7SignedData* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  ASN1StackFree(r->digestAlgorithms, FreeProc<X509AlgorithmIdFree>);
  PKCS7ContentInfoFree(lib, r->contentInfo);
  ASN1StackFree(r->certificates, FreeProc<X509CertFree>);
  ASN1StackFree(r->crls, FreeProc<X509CRLFree>);
  ASN1StackFree(r->signerInfos, FreeProc<PKCS7SignerInfoFree>);
  MemFree(lib, r);
}

// ---- SignerInfo ----

TPKCS7SignerInfo* PKCS7SignerInfoNew(TPDFLib* lib) {
  // Both attribute stacks stay null, so a new SignerInfo encodes without [0] or [1] attributes.
  Owned<TPKCS7SignerInfo> r(lib, AllocRecord<TPKCS7SignerInfo>(lib), PKCS7SignerInfoFree);
  r->version = ASN1StringNew(lib, kTagInteger);
  r->issuerAndSerialNumber = PKCS7IssuerSerialNew(lib);
  r->digestAlgorithm = X509AlgorithmIdNew(lib);
  r->digestEncryptionAlgorithm = X509AlgorithmIdNew(lib);
  r->encryptedDigest = ASN1StringNew(lib, kTagOctetString);
  return r.release();
}

int32_t PKCS7SignerInfoEncode(TPKCS7SignerInfo* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  // Members follow the PKCS#7 order: authenticated attributes [0] sit between the digest algorithm
  // and the digest encryption algorithm, and unauthenticated attributes [1] come last.
  return EncodeSequence(
      pos, Enc(ASN1IntegerEncode, r->version), Enc(PKCS7IssuerSerialEncode, r->issuerAndSerialNumber),
      Enc(X509AlgorithmIdEncode, r->digestAlgorithm),
      [r](uint8_t** p) { return EncodeAttributeSet(r->authenticatedAttributes, p, 0); },
      Enc(X509AlgorithmIdEncode, r->digestEncryptionAlgorithm),
      Enc(ASN1OctetStringEncode, r->encryptedDigest),
      [r](uint8_t** p) { return EncodeAttributeSet(r->unauthenticatedAttributes, p, 1); });
}

TPKCS7SignerInfo* PKCS7SignerInfoDecode(TPDFLib* lib, TPKCS7SignerInfo** out, const uint8_t** pos,
                                        int64_t bound) {
  DecodeTarget<TPKCS7SignerInfo> t(lib, out, PKCS7SignerInfoNew, PKCS7SignerInfoFree);
  TPKCS7SignerInfo* r = t.get();
  // The optional attribute stacks are dropped before reading, so they end up null unless their
  // tags are present.
  DropStack(&r->authenticatedAttributes, FreeProc<X509AttributeFree>);
  DropStack(&r->unauthenticatedAttributes, FreeProc<X509AttributeFree>);
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Read(PKCS7IssuerSerialDecode, &r->issuerAndSerialNumber);
  s.Read(X509AlgorithmIdDecode, &r->digestAlgorithm);
  if (s.PeekIs(0xA0)) {
    s.Member([&](PP p, int64_t b) { DecodeAttributeSet(lib, &r->authenticatedAttributes, p, b, 0); });
  }
  s.Read(X509AlgorithmIdDecode, &r->digestEncryptionAlgorithm);
  s.Read(ASN1OctetStringDecode, &r->encryptedDigest);
  if (s.PeekIs(0xA1)) {
    s.Member([&](PP p, int64_t b) { DecodeAttributeSet(lib, &r->unauthenticatedAttributes, p, b, 1); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void PKCS7SignerInfoFree(TPDFLib* lib, TPKCS7SignerInfo* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  PKCS7IssuerSerialFree(lib, r->issuerAndSerialNumber);
  X509AlgorithmIdFree(lib, r->digestAlgorithm);
  ASN1StackFree(r->authenticatedAttributes, FreeProc<X509AttributeFree>);
  X509AlgorithmIdFree(lib, r->digestEncryptionAlgorithm);
  ASN1StringFree(lib, r->encryptedDigest);
  ASN1StackFree(r->unauthenticatedAttributes, FreeProc<X509AttributeFree>);
  MemFree(lib, r);
}

// ---- IssuerAndSerialNumber ----

TPKCS7IssuerSerial* PKCS7IssuerSerialNew(TPDFLib* lib) {
  Owned<TPKCS7IssuerSerial> r(lib, AllocRecord<TPKCS7IssuerSerial>(lib), PKCS7IssuerSerialFree);
  r->issuer = X509NameNew(lib);
  r->serialNumber = ASN1StringNew(lib, kTagInteger);
  return r.release();
}

int32_t PKCS7IssuerSerialEncode(TPKCS7IssuerSerial* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  auto issuer = [r](uint8_t** p) {
    const int32_t n = X509NameEncode(r->issuer, p);
    // A negative result from X509NameEncode is counted as 0 bytes, so it cannot shrink the length
    // reported for the sequence.
    return n < 0 ? 0 : n;
  };
  return EncodeSequence(pos, issuer, Enc(ASN1IntegerEncode, r->serialNumber));
}

TPKCS7IssuerSerial* PKCS7IssuerSerialDecode(TPDFLib* lib, TPKCS7IssuerSerial** out, const uint8_t** pos,
                                            int64_t bound) {
  DecodeTarget<TPKCS7IssuerSerial> t(lib, out, PKCS7IssuerSerialNew, PKCS7IssuerSerialFree);
  TPKCS7IssuerSerial* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(X509NameDecode, &r->issuer);
  s.Read(ASN1IntegerDecode, &r->serialNumber);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS7IssuerSerialFree(TPDFLib* lib, TPKCS7IssuerSerial* r) {
  if (r == nullptr) return;
  X509NameFree(lib, r->issuer);
  ASN1StringFree(lib, r->serialNumber);
  MemFree(lib, r);
}

TPKCS7IssuerSerial* PKCS7IssuerSerialFromCert(TPDFLib* lib, TX509TBSCert* tbs) {
  // A null TBS certificate raises kSigInvalidObject before anything is allocated.
  if (tbs == nullptr) Raise(lib, err::kSigInvalidObject);
  Owned<TPKCS7IssuerSerial> r(lib, PKCS7IssuerSerialNew(lib), PKCS7IssuerSerialFree);
  X509NameFree(lib, r->issuer);
  // The defaults from PKCS7IssuerSerialNew are freed and their pointers nulled before copying. If
  // Dup raises, Owned's free then sees null and does not free those members a second time.
  r->issuer = nullptr;
  ASN1StringFree(lib, r->serialNumber);
  r->serialNumber = nullptr;
  r->issuer = Dup(lib, X509NameEncode, X509NameDecode, tbs->issuer);
  // The serial keeps its received form (kStringAsReceived survives the round
  // trip), so it matches the certificate's bytes exactly.
  r->serialNumber = Dup(lib, ASN1IntegerEncode, ASN1IntegerDecode, tbs->serialNumber);
  return r.release();
}

// ---- EncryptedContentInfo ----

TPKCS7EncContent* PKCS7EncContentNew(TPDFLib* lib) {
  Owned<TPKCS7EncContent> r(lib, AllocRecord<TPKCS7EncContent>(lib), PKCS7EncContentFree);
  // contentType defaults to data. encryptedContent stays null, meaning absent.
  r->contentType = ASN1ObjectFromId(lib, kOidData);
  r->contentEncryptionAlgorithm = X509AlgorithmIdNew(lib);
  return r.release();
}

int32_t PKCS7EncContentEncode(TPKCS7EncContent* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  // Writes encryptedContent as a primitive [0] IMPLICIT string: a context header, then the raw
  // bytes. A null p asks only for the size. Under DER's short length form, 100 bytes of ciphertext
  // give a total of 102.
  auto content = [r](uint8_t** p) {
    TASN1String* c = r->encryptedContent;
    if (c == nullptr) return 0;
    const int32_t total = ASN1ObjectSize(c->length, 0);
    if (p == nullptr) return total;
    ASN1PutHeader(p, 0, c->length, 0, kClassContext);
    PutBytes(p, c->data, c->length);
    return total;
  };
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, r->contentType),
                        Enc(X509AlgorithmIdEncode, r->contentEncryptionAlgorithm), content);
}

TPKCS7EncContent* PKCS7EncContentDecode(TPDFLib* lib, TPKCS7EncContent** out, const uint8_t** pos,
                                        int64_t bound) {
  DecodeTarget<TPKCS7EncContent> t(lib, out, PKCS7EncContentNew, PKCS7EncContentFree);
  TPKCS7EncContent* r = t.get();
  // The old optional content is freed and nulled, so it stays absent unless its tag is found.
  ASN1StringFree(lib, r->encryptedContent);
  r->encryptedContent = nullptr;
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->contentType);
  s.Read(X509AlgorithmIdDecode, &r->contentEncryptionAlgorithm);
  // encryptedContent is read only when PeekIs accepts the next tag, and it is stored with the
  // OCTET STRING tag despite its implicit context tag.
  if (s.PeekIs(0x80, 0xDF)) {
    s.Member(
        [&](PP p, int64_t b) { ASN1StringDecodeImplicit(lib, &r->encryptedContent, p, b, kTagOctetString); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void PKCS7EncContentFree(TPDFLib* lib, TPKCS7EncContent* r) {
  if (r == nullptr) return;
  ASN1ObjectFree(lib, r->contentType);
  X509AlgorithmIdFree(lib, r->contentEncryptionAlgorithm);
  ASN1StringFree(lib, r->encryptedContent);
  MemFree(lib, r);
}

// ---- EncryptedData ----

TPKCS7EncryptedData* PKCS7EncryptedDataNew(TPDFLib* lib) {
  // Owned frees the partial record if building encryptedContentInfo raises.
  Owned<TPKCS7EncryptedData> r(lib, AllocRecord<TPKCS7EncryptedData>(lib), PKCS7EncryptedDataFree);
  r->version = ASN1StringNew(lib, kTagInteger);
  r->encryptedContentInfo = PKCS7EncContentNew(lib);
  return r.release();
}

int32_t PKCS7EncryptedDataEncode(TPKCS7EncryptedData* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  // Version, then the EncryptedContentInfo; there are no optional members.
  return EncodeSequence(pos, Enc(ASN1IntegerEncode, r->version),
                        Enc(PKCS7EncContentEncode, r->encryptedContentInfo));
}

TPKCS7EncryptedData* PKCS7EncryptedDataDecode(TPDFLib* lib, TPKCS7EncryptedData** out, const uint8_t** pos,
                                              int64_t bound) {
  // Both members are required and are read in order into the record's existing members.
  DecodeTarget<TPKCS7EncryptedData> t(lib, out, PKCS7EncryptedDataNew, PKCS7EncryptedDataFree);
  TPKCS7EncryptedData* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Read(PKCS7EncContentDecode, &r->encryptedContentInfo);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS7EncryptedDataFree(TPDFLib* lib, TPKCS7EncryptedData* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  PKCS7EncContentFree(lib, r->encryptedContentInfo);
  MemFree(lib, r);
}

// ---- EnvelopedData ----

TPKCS7EnvelopedData* PKCS7EnvelopedDataNew(TPDFLib* lib) {
  // The recipient stack starts empty, and encryptedContentInfo starts with content type data and
  // no encrypted content.
  Owned<TPKCS7EnvelopedData> r(lib, AllocRecord<TPKCS7EnvelopedData>(lib), PKCS7EnvelopedDataFree);
  r->version = ASN1StringNew(lib, kTagInteger);
  r->recipientInfos = ASN1StackNew(lib);
  r->encryptedContentInfo = PKCS7EncContentNew(lib);
  return r.release();
}

int32_t PKCS7EnvelopedDataEncode(TPKCS7EnvelopedData* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  auto recipients = [r](uint8_t** p) {
    return ASN1SetOfEncode(r->recipientInfos, p, EncodeProc<PKCS7RecipientInfoEncode>, kTagSet,
                           kClassUniversal, 1);
  };
  return EncodeSequence(pos, Enc(ASN1IntegerEncode, r->version), recipients,
                        Enc(PKCS7EncContentEncode, r->encryptedContentInfo));
}

TPKCS7EnvelopedData* PKCS7EnvelopedDataDecode(TPDFLib* lib, TPKCS7EnvelopedData** out, const uint8_t** pos,
                                              int64_t bound) {
  DecodeTarget<TPKCS7EnvelopedData> t(lib, out, PKCS7EnvelopedDataNew, PKCS7EnvelopedDataFree);
  TPKCS7EnvelopedData* r = t.get();
  // Recipients left from a reused record are freed, but the stack itself is kept for the required
  // SET OF.
  ASN1StackClear(r->recipientInfos, FreeProc<PKCS7RecipientInfoFree>);
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Member([&](PP p, int64_t b) {
    ASN1SetOfDecode(lib, &r->recipientInfos, p, b, DecodeProc<PKCS7RecipientInfoDecode>,
                    FreeProc<PKCS7RecipientInfoFree>, kTagSet, kClassUniversal);
  });
  s.Read(PKCS7EncContentDecode, &r->encryptedContentInfo);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS7EnvelopedDataFree(TPDFLib* lib, TPKCS7EnvelopedData* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  ASN1StackFree(r->recipientInfos, FreeProc<PKCS7RecipientInfoFree>);
  PKCS7EncContentFree(lib, r->encryptedContentInfo);
  MemFree(lib, r);
}

// ---- RecipientInfo ----

TPKCS7RecipientInfo* PKCS7RecipientInfoNew(TPDFLib* lib) {
  // All four members are required, so each is created up front and a new RecipientInfo encodes
  // completely.
  Owned<TPKCS7RecipientInfo> r(lib, AllocRecord<TPKCS7RecipientInfo>(lib), PKCS7RecipientInfoFree);
  r->version = ASN1StringNew(lib, kTagInteger);
  r->issuerAndSerialNumber = PKCS7IssuerSerialNew(lib);
  r->keyEncryptionAlgorithm = X509AlgorithmIdNew(lib);
  r->encryptedKey = ASN1StringNew(lib, kTagOctetString);
  return r.release();
}

int32_t PKCS7RecipientInfoEncode(TPKCS7RecipientInfo* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  return EncodeSequence(
      pos, Enc(ASN1IntegerEncode, r->version), Enc(PKCS7IssuerSerialEncode, r->issuerAndSerialNumber),
      Enc(X509AlgorithmIdEncode, r->keyEncryptionAlgorithm), Enc(ASN1OctetStringEncode, r->encryptedKey));
}

TPKCS7RecipientInfo* PKCS7RecipientInfoDecode(TPDFLib* lib, TPKCS7RecipientInfo** out, const uint8_t** pos,
                                              int64_t bound) {
  // Version, issuer and serial, key encryption algorithm and encrypted key are read in that order,
  // with none of them optional.
  DecodeTarget<TPKCS7RecipientInfo> t(lib, out, PKCS7RecipientInfoNew, PKCS7RecipientInfoFree);
  TPKCS7RecipientInfo* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->version);
  s.Read(PKCS7IssuerSerialDecode, &r->issuerAndSerialNumber);
  s.Read(X509AlgorithmIdDecode, &r->keyEncryptionAlgorithm);
  s.Read(ASN1OctetStringDecode, &r->encryptedKey);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS7RecipientInfoFree(TPDFLib* lib, TPKCS7RecipientInfo* r) {
  if (r == nullptr) return;
  // Frees each member the RecipientInfo owns, then the record itself.
  ASN1StringFree(lib, r->version);
  PKCS7IssuerSerialFree(lib, r->issuerAndSerialNumber);
  X509AlgorithmIdFree(lib, r->keyEncryptionAlgorithm);
  ASN1StringFree(lib, r->encryptedKey);
  MemFree(lib, r);
}

}  // namespace orvo::signature
