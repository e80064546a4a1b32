/*
 * DER encoders and decoders for the X.509 certificate and CRL records, one New/Encode/Decode/Free
 * group per type. New allocates the mandatory sub-records, and Free releases them before the
 * record itself. Encode returns a byte length and writes only when given an output position, so it
 * also serves as a measuring pass. Decode walks the members in order with a SequenceReader over
 * the bounded input and moves *pos past what it read. It may fill a record left by an earlier
 * decode, so optional members are cleared first. Names keep a byte cache that is rebuilt only when
 * marked modified, and certificates and CRLs are written back from the bytes they were decoded
 * from.
 */
#include "signature/x509.h"

#include <cstring>

namespace orvo::signature {

namespace {

using PP = const uint8_t**;

// An empty time (a new record never filled) is not a time and is left out.
bool IsTimeTag(const TASN1String* s) {
  return s != nullptr && s->length > 0 && (s->tag == kTagUtcTime || s->tag == kTagGeneralizedTime);
}

int32_t EncodeTime(TASN1String* s, uint8_t** pos) {
  // A missing or empty time, or a string under any other tag, adds 0 bytes, so the enclosing
  // SEQUENCE leaves it out.
  return IsTimeTag(s) ? ASN1StringEncode(s, pos, s->tag) : 0;
}

// Reads a UTCTime or GeneralizedTime member when one comes next; anything
// else leaves the member as it is.
void ReadTimeIfPresent(SequenceReader& s, TASN1String** field) {
  // The 0xDF mask leaves out bit 0x20, the constructed flag of the tag octet, so either form of
  // the time tag is accepted.
  if (s.PeekIs(kTagUtcTime, 0xDF)) {
    s.Read(ASN1UTCTimeDecode, field);
  } else if (s.PeekIs(kTagGeneralizedTime, 0xDF)) {
    s.Read(ASN1GeneralizedTimeDecode, field);
  }
}

// Keeps a copy of the bytes a record was decoded from.
void KeepReceived(TPDFLib* lib, uint8_t** received, int64_t* length, const uint8_t* start,
                  const uint8_t* end) {
  // The span runs from the record's own header to the end of its last member, so the copy is the
  // whole received TLV.
  const int64_t n = end - start;
  uint8_t* copy = AllocBytes(lib, static_cast<size_t>(n));
  std::memcpy(copy, start, static_cast<size_t>(n));
  // The old copy is freed only after the new one exists, and the record then owns the new copy.
  MemFree(lib, *received);
  *received = copy;
  *length = n;
}

// Run before a decode starts, so the record never keeps the previous input's bytes while its
// members are being replaced.
void DropReceived(TPDFLib* lib, uint8_t** received, int64_t* length) {
  MemFree(lib, *received);
  *received = nullptr;
  *length = 0;
}

// [n] IMPLICIT BIT STRING.
int32_t EncodeImplicitBits(TASN1String* s, uint8_t** pos, int32_t tag) {
  // Used with tag 1 for issuerUniqueID and tag 2 for subjectUniqueID in a TBSCertificate.
  return ASN1PrimitiveEncode(s, pos, ASN1BitStringEncodeContent, tag, kClassContext);
}

int32_t EncodeExtensionList(TASN1Stack* exts, uint8_t** pos) {
  // Written as a SEQUENCE OF Extension with no outer tag. The TBSCertificate wraps it in [3], the
  // CRL in [0], and a revoked entry uses it bare.
  return ASN1SetOfEncode(exts, pos, EncodeProc<X509ExtensionEncode>, kTagSequence, kClassUniversal, 0);
}

void DecodeExtensionList(TPDFLib* lib, TASN1Stack** exts, PP p, int64_t bound) {
  ASN1SetOfDecode(lib, exts, p, bound, DecodeProc<X509ExtensionDecode>, FreeProc<X509ExtensionFree>,
                  kTagSequence, kClassUniversal);
}

// Empties the stack but keeps it, so a later decode can append into it.
void ClearExtensions(TASN1Stack* exts) { ASN1StackClear(exts, FreeProc<X509ExtensionFree>); }

}  // namespace

// ---- AlgorithmIdentifier ----

TX509AlgorithmId* X509AlgorithmIdNew(TPDFLib* lib) { return AllocRecord<TX509AlgorithmId>(lib); }

int32_t X509AlgorithmIdEncode(TX509AlgorithmId* alg, uint8_t** pos) {
  // A null record adds no bytes, so the enclosing SEQUENCE leaves it out.
  if (alg == nullptr) return 0;
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, alg->algorithm), Enc(ASN1AnyEncode, alg->parameters));
}

TX509AlgorithmId* X509AlgorithmIdDecode(TPDFLib* lib, TX509AlgorithmId** out, const uint8_t** pos,
                                        int64_t bound) {
  DecodeTarget<TX509AlgorithmId> t(lib, out, X509AlgorithmIdNew, X509AlgorithmIdFree);
  TX509AlgorithmId* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->algorithm);
  // A SEQUENCE holding only the OID has no parameters. Any left from an earlier decode are freed
  // so that encoding does not write them back.
  if (!s.More()) {
    ASN1AnyFree(lib, r->parameters);
    r->parameters = nullptr;
  } else {
    s.Read(ASN1AnyDecode, &r->parameters);
  }
  *pos = s.End();
  return t.Finish(out);
}

void X509AlgorithmIdFree(TPDFLib* lib, TX509AlgorithmId* alg) {
  if (alg == nullptr) return;
  ASN1ObjectFree(lib, alg->algorithm);
  ASN1AnyFree(lib, alg->parameters);
  MemFree(lib, alg);
}

// ---- Name entry ----

TX509NameEntry* X509NameEntryNew(TPDFLib* lib) {
  // If building does not complete, Owned frees the partial record with X509NameEntryFree;
  // release() hands it to the caller.
  Owned<TX509NameEntry> e(lib, AllocRecord<TX509NameEntry>(lib), X509NameEntryFree);
  // This is only a starting value. Decoding replaces it with a string under whatever tag the input
  // used, and encoding writes it back under that tag.
  e->value = ASN1StringNew(lib, kTagOctetString);
  return e.release();
}

int32_t X509NameEntryEncode(TX509NameEntry* e, uint8_t** pos) {
  if (e == nullptr) return 0;
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, e->type), [e](uint8_t** p) {
    // A null value writes only the type OID inside the SEQUENCE.
    return e->value == nullptr ? 0 : ASN1StringEncode(e->value, p, e->value->tag);
  });
}

TX509NameEntry* X509NameEntryDecode(TPDFLib* lib, TX509NameEntry** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509NameEntry> t(lib, out, X509NameEntryNew, X509NameEntryFree);
  TX509NameEntry* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->type);
  s.Read(ASN1StringDecodeByMask, &r->value);
  // This is a provisional value; X509NameDecode overwrites it with the index of the SET the entry
  // was read from.
  r->setNumber = 0;
  *pos = s.End();
  return t.Finish(out);
}

void X509NameEntryFree(TPDFLib* lib, TX509NameEntry* e) {
  if (e == nullptr) return;
  ASN1ObjectFree(lib, e->type);
  ASN1StringFree(lib, e->value);
  MemFree(lib, e);
}

// ---- Name ----

TX509Name* X509NameNew(TPDFLib* lib) {
  Owned<TX509Name> n(lib, AllocRecord<TX509Name>(lib), X509NameFree);
  n->entries = ASN1StackNew(lib);
  n->cache = ASN1BufferNew(lib);
  // Marked modified so the first encode builds the cache, which for no entries is an empty
  // SEQUENCE.
  n->modified = 1;
  return n.release();
}

// Two passes over the entries. The first measures each run of adjacent entries with one setNumber
// as a SET. The second writes the SEQUENCE header, a SET header before each run's first entry, and
// the entries. Worked example with one-byte lengths: entries numbered 0,1,1 that each encode to 11
// bytes give SETs of 2+11=13 and 2+22=24 bytes, content 37, total 39.
int32_t X509NameBuildCache(TX509Name* name) {
  // -1 is passed back as is by X509NameEncode.
  if (name == nullptr || name->cache == nullptr) return -1;
  TASN1Stack* entries = name->entries;
  const int32_t count = entries == nullptr ? 0 : entries->count;
  auto at = [entries](int32_t i) { return static_cast<TX509NameEntry*>(entries->items[i]); };
  // Only adjacency counts: numbers 0,1,0 form three SETs, not two.
  auto startsSet = [&](int32_t i) { return i == 0 || at(i)->setNumber != at(i - 1)->setNumber; };
  int64_t content = 0;
  for (int32_t i = 0; i < count;) {
    int64_t setContent = 0;
    int32_t j = i;
    // The do-while puts at least one entry in each SET, so a run is never empty.
    do {
      setContent += X509NameEntryEncode(at(j), nullptr);
      ++j;
    } while (j < count && !startsSet(j));
    // Kept on the run's first entry so the write pass can emit the SET header without measuring
    // again.
    at(i)->setSize = static_cast<int32_t>(setContent);
    content += ASN1ObjectSize(static_cast<int32_t>(setContent), kTagSet);
    i = j;
  }
  const int32_t total = ASN1ObjectSize(static_cast<int32_t>(content), kTagSequence);
  // On failure, modified stays set, so the next encode tries the rebuild again.
  if (ASN1BufferGrow(name->cache, total) < 0) return -1;
  uint8_t* p = name->cache->data;
  ASN1PutHeader(&p, 1, static_cast<int32_t>(content), kTagSequence, kClassUniversal);
  for (int32_t i = 0; i < count; ++i) {
    if (startsSet(i)) ASN1PutHeader(&p, 1, at(i)->setSize, kTagSet, kClassUniversal);
    X509NameEntryEncode(at(i), &p);
  }
  name->modified = 0;
  return total;
}

int32_t X509NameEncode(TX509Name* name, uint8_t** pos) {
  if (name == nullptr) return 0;
  // With no cache buffer the rebuild returns -1, which is returned here without writing anything.
  if (name->modified || name->cache == nullptr) {
    const int32_t n = X509NameBuildCache(name);
    if (n < 0) return n;
  }
  // For a decoded Name that nobody has changed, these are the exact received bytes, so non-DER
  // input is written back unchanged.
  return PutBytes(pos, name->cache->data, name->cache->length);
}

TX509Name* X509NameDecode(TPDFLib* lib, TX509Name** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509Name> t(lib, out, X509NameNew, X509NameFree);
  TX509Name* r = t.get();
  // A record kept from an earlier decode may lack its stack or buffer. Old entries are dropped so
  // they are not merged with the new ones.
  if (r->entries == nullptr) r->entries = ASN1StackNew(lib);
  if (r->cache == nullptr) r->cache = ASN1BufferNew(lib);
  ASN1StackClear(r->entries, FreeProc<X509NameEntryFree>);
  // Until the cache holds this Name's bytes, the record is out of step.
  r->modified = 1;
  const uint8_t* start = *pos;
  SequenceReader s(lib, *pos, bound);
  int32_t setNumber = 0;
  // Each pass reads one SET (one RelativeDistinguishedName). Every entry appended during that pass
  // gets the same setNumber, so a rebuild regroups the entries the same way. Example: SETs of 1
  // and 2 entries get numbers 0, 1, 1.
  while (s.More()) {
    const int32_t before = r->entries->count;
    s.Member([&](PP p, int64_t b) {
      ASN1SetOfDecode(lib, &r->entries, p, b, DecodeProc<X509NameEntryDecode>, FreeProc<X509NameEntryFree>,
                      kTagSet, kClassUniversal);
    });
    for (int32_t i = before; i < r->entries->count; ++i) {
      static_cast<TX509NameEntry*>(r->entries->items[i])->setNumber = setNumber;
    }
    ++setNumber;
  }
  // The byte count runs from the Name's own header to the reader's position after the last SET, so
  // the cache holds the whole received Name TLV.
  const int32_t n = static_cast<int32_t>(s.position() - start);
  ASN1BufferGrow(r->cache, n);
  std::memcpy(r->cache->data, start, static_cast<size_t>(n));
  // The cache now matches the entries, so encoding re-emits these bytes until someone sets
  // modified.
  r->modified = 0;
  *pos = s.End();
  return t.Finish(out);
}

void X509NameFree(TPDFLib* lib, TX509Name* name) {
  if (name == nullptr) return;
  ASN1BufferFree(name->cache);
  ASN1StackFree(name->entries, FreeProc<X509NameEntryFree>);
  MemFree(lib, name);
}

// ---- Validity ----

TX509Validity* X509ValidityNew(TPDFLib* lib) {
  Owned<TX509Validity> v(lib, AllocRecord<TX509Validity>(lib), X509ValidityFree);
  // Both times start empty, and EncodeTime leaves them out until they are filled.
  v->notBefore = ASN1StringNew(lib, kTagUtcTime);
  v->notAfter = ASN1StringNew(lib, kTagUtcTime);
  return v.release();
}

int32_t X509ValidityEncode(TX509Validity* v, uint8_t** pos) {
  if (v == nullptr) return 0;
  return EncodeSequence(pos, Enc(EncodeTime, v->notBefore), Enc(EncodeTime, v->notAfter));
}

TX509Validity* X509ValidityDecode(TPDFLib* lib, TX509Validity** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509Validity> t(lib, out, X509ValidityNew, X509ValidityFree);
  TX509Validity* r = t.get();
  SequenceReader s(lib, *pos, bound);
  // A member under any other tag is not read, and the field keeps its previous value.
  ReadTimeIfPresent(s, &r->notBefore);
  ReadTimeIfPresent(s, &r->notAfter);
  *pos = s.End();
  return t.Finish(out);
}

void X509ValidityFree(TPDFLib* lib, TX509Validity* v) {
  if (v == nullptr) return;
  ASN1StringFree(lib, v->notBefore);
  ASN1StringFree(lib, v->notAfter);
  MemFree(lib, v);
}

// ---- SubjectPublicKeyInfo ----

TX509PubKeyInfo* X509PubKeyInfoNew(TPDFLib* lib) {
  Owned<TX509PubKeyInfo> k(lib, AllocRecord<TX509PubKeyInfo>(lib), X509PubKeyInfoFree);
  k->algorithm = X509AlgorithmIdNew(lib);
  // The key starts as an empty BIT STRING; the algorithm record starts with both fields null.
  k->key = ASN1StringNew(lib, kTagBitString);
  return k.release();
}

int32_t X509PubKeyInfoEncode(TX509PubKeyInfo* k, uint8_t** pos) {
  if (k == nullptr) return 0;
  return EncodeSequence(pos, Enc(X509AlgorithmIdEncode, k->algorithm), Enc(ASN1BitStringEncode, k->key));
}

TX509PubKeyInfo* X509PubKeyInfoDecode(TPDFLib* lib, TX509PubKeyInfo** out, const uint8_t** pos,
                                      int64_t bound) {
  DecodeTarget<TX509PubKeyInfo> t(lib, out, X509PubKeyInfoNew, X509PubKeyInfoFree);
  TX509PubKeyInfo* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(X509AlgorithmIdDecode, &r->algorithm);
  s.Read(ASN1BitStringDecode, &r->key);
  *pos = s.End();
  return t.Finish(out);
}

void X509PubKeyInfoFree(TPDFLib* lib, TX509PubKeyInfo* k) {
  if (k == nullptr) return;
  X509AlgorithmIdFree(lib, k->algorithm);
  ASN1StringFree(lib, k->key);
  MemFree(lib, k);
}

// ---- Extension ----

TX509Extension* X509ExtensionNew(TPDFLib* lib) {
  Owned<TX509Extension> e(lib, AllocRecord<TX509Extension>(lib), X509ExtensionFree);
  e->extnValue = ASN1StringNew(lib, kTagOctetString);
  return e.release();
}

int32_t X509ExtensionEncode(TX509Extension* e, uint8_t** pos) {
  if (e == nullptr) return 0;
  // BOOLEAN is written by hand as 01 01 and then the low byte of critical (0xFF gives 01 01 FF).
  // FALSE is left out, as DER requires for the default.
  auto critical = [e](uint8_t** p) {
    if (e->critical == 0) return 0;
    // The size of 3 is returned even when p is null, so the measuring pass agrees with the writing
    // pass.
    if (p != nullptr) {
      *(*p)++ = 0x01;
      *(*p)++ = 0x01;
      *(*p)++ = static_cast<uint8_t>(e->critical & 0xFF);
    }
    return 3;
  };
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, e->extnID), critical,
                        Enc(ASN1OctetStringEncode, e->extnValue));
}

TX509Extension* X509ExtensionDecode(TPDFLib* lib, TX509Extension** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509Extension> t(lib, out, X509ExtensionNew, X509ExtensionFree);
  TX509Extension* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->extnID);
  // Tag 0x01 is BOOLEAN. critical is set only when one follows the extnID.
  if (s.PeekIs(0x01)) {
    s.Member([&](PP p, int64_t b) { r->critical = ASN1BooleanDecode(lib, nullptr, p, b); });
  }
  s.Read(ASN1OctetStringDecode, &r->extnValue);
  *pos = s.End();
  return t.Finish(out);
}

void X509ExtensionFree(TPDFLib* lib, TX509Extension* e) {
  if (e == nullptr) return;
  ASN1ObjectFree(lib, e->extnID);
  ASN1StringFree(lib, e->extnValue);
  MemFree(lib, e);
}

// ---- Attribute ----

namespace {

void FreeAttributeValues(TPDFLib* lib, TX509Attribute* a) {
  // setForm picks the free function, so this must run before setForm is changed.
  if (a->setForm) {
    ASN1StackFree(static_cast<TASN1Stack*>(a->values), FreeProc<ASN1AnyFree>);
  } else {
    ASN1AnyFree(lib, static_cast<TASN1Any*>(a->values));
  }
  a->values = nullptr;
}

}  // namespace

TX509Attribute* X509AttributeNew(TPDFLib* lib) { return AllocRecord<TX509Attribute>(lib); }

int32_t X509AttributeEncode(TX509Attribute* a, uint8_t** pos) {
  if (a == nullptr) return 0;
  return EncodeSequence(pos, Enc(ASN1ObjectEncode, a->type), [a](uint8_t** p) {
    // SET form writes a SET OF ANY; the single form writes its one value directly after the type.
    if (a->setForm) {
      return ASN1SetOfEncode(static_cast<TASN1Stack*>(a->values), p, EncodeProc<ASN1AnyEncode>, kTagSet,
                             kClassUniversal, 1);
    }
    return ASN1AnyEncode(static_cast<TASN1Any*>(a->values), p);
  });
}

TX509Attribute* X509AttributeDecode(TPDFLib* lib, TX509Attribute** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509Attribute> t(lib, out, X509AttributeNew, X509AttributeFree);
  TX509Attribute* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1ObjectDecode, &r->type);
  // Called while setForm still holds the old form, so the old values are released correctly before
  // setForm is reassigned below.
  FreeAttributeValues(lib, r);
  // 0x31 is a constructed SET, so the values are read as a SET OF ANY.
  if (s.PeekIs(0x31)) {
    r->setForm = 1;
    s.Member([&](PP p, int64_t b) {
      ASN1SetOfDecode(lib, reinterpret_cast<TASN1Stack**>(&r->values), p, b, DecodeProc<ASN1AnyDecode>,
                      FreeProc<ASN1AnyFree>, kTagSet, kClassUniversal);
    });
  } else {
    r->setForm = 0;
    // Anything else is taken as one ANY value.
    s.Member([&](PP p, int64_t b) { ASN1AnyDecode(lib, reinterpret_cast<TASN1Any**>(&r->values), p, b); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void X509AttributeFree(TPDFLib* lib, TX509Attribute* a) {
  if (a == nullptr) return;
  FreeAttributeValues(lib, a);
  ASN1ObjectFree(lib, a->type);
  MemFree(lib, a);
}

// ---- TBSCertificate ----

TX509TBSCert* X509TBSCertNew(TPDFLib* lib) {
  Owned<TX509TBSCert> r(lib, AllocRecord<TX509TBSCert>(lib), X509TBSCertFree);
  r->serialNumber = ASN1StringNew(lib, kTagInteger);
  r->signature = X509AlgorithmIdNew(lib);
  r->issuer = X509NameNew(lib);
  r->validity = X509ValidityNew(lib);
  r->subject = X509NameNew(lib);
  r->subjectPublicKeyInfo = X509PubKeyInfoNew(lib);
  return r.release();
}

int32_t X509TBSCertEncode(TX509TBSCert* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  auto version = [r](uint8_t** p) {
    // A null version is left out, as for a version 1 certificate. Otherwise the INTEGER is wrapped
    // in an EXPLICIT [0].
    if (r->version == nullptr) return 0;
    return EncodeConstructed(p, 0, kClassContext, Enc(ASN1IntegerEncode, r->version));
  };
  auto extensions = [r](uint8_t** p) {
    // A null or empty extension list is left out, rather than written as an empty [3].
    if (r->extensions == nullptr || r->extensions->count == 0) return 0;
    return EncodeConstructed(p, 3, kClassContext, Enc(EncodeExtensionList, r->extensions));
  };
  // Members are written in the TBSCertificate order that the decoder expects.
  return EncodeSequence(
      pos, version, Enc(ASN1IntegerEncode, r->serialNumber), Enc(X509AlgorithmIdEncode, r->signature),
      Enc(X509NameEncode, r->issuer), Enc(X509ValidityEncode, r->validity), Enc(X509NameEncode, r->subject),
      Enc(X509PubKeyInfoEncode, r->subjectPublicKeyInfo),
      [r](uint8_t** p) { return EncodeImplicitBits(r->issuerUniqueID, p, 1); },
      [r](uint8_t** p) { return EncodeImplicitBits(r->subjectUniqueID, p, 2); }, extensions);
}

TX509TBSCert* X509TBSCertDecode(TPDFLib* lib, TX509TBSCert** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509TBSCert> t(lib, out, X509TBSCertNew, X509TBSCertFree);
  TX509TBSCert* r = t.get();
  SequenceReader s(lib, *pos, bound);
  int32_t version = 0;
  // 0xA0 is the constructed context tag [0] that holds the version.
  if (s.PeekIs(0xA0)) {
    s.Explicit(0xA0, err::kBadAsn1Header,
               [&](PP p, int64_t b) { ASN1IntegerDecode(lib, &r->version, p, b); });
    // The version value gates the later members. 0 (v1) allows neither, 1 (v2) allows the unique
    // IDs, and 2 (v3) also allows extensions.
    version = ASN1IntegerFirstOctet(r->version);
  } else {
    // No [0] means version 1, so version stays 0 and no unique IDs or extensions are read.
    ASN1StringFree(lib, r->version);
    r->version = nullptr;
  }
  s.Read(ASN1IntegerDecode, &r->serialNumber);
  s.Read(X509AlgorithmIdDecode, &r->signature);
  s.Read(X509NameDecode, &r->issuer);
  s.Read(X509ValidityDecode, &r->validity);
  s.Read(X509NameDecode, &r->subject);
  s.Read(X509PubKeyInfoDecode, &r->subjectPublicKeyInfo);
  // Members of an earlier decode into this record must not survive it.
  ASN1StringFree(lib, r->issuerUniqueID);
  ASN1StringFree(lib, r->subjectUniqueID);
  r->issuerUniqueID = r->subjectUniqueID = nullptr;
  ClearExtensions(r->extensions);
  if (version >= 1) {
    // 0x81 and 0x82 are the implicit context tags [1] and [2]. The mask also accepts their
    // constructed form.
    if (s.PeekIs(0x81, 0xDF)) s.Read(ASN1BitStringDecodeImplicit, &r->issuerUniqueID);
    if (s.PeekIs(0x82, 0xDF)) s.Read(ASN1BitStringDecodeImplicit, &r->subjectUniqueID);
  }
  // Extensions are looked for only from version value 2 on, and only when the [3] tag (0xA3) comes
  // next.
  if (version >= 2 && s.PeekIs(0xA3)) {
    s.Explicit(0xA3, err::kBadAsn1Header,
               [&](PP p, int64_t b) { DecodeExtensionList(lib, &r->extensions, p, b); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void X509TBSCertFree(TPDFLib* lib, TX509TBSCert* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  ASN1StringFree(lib, r->serialNumber);
  X509AlgorithmIdFree(lib, r->signature);
  X509NameFree(lib, r->issuer);
  X509ValidityFree(lib, r->validity);
  X509NameFree(lib, r->subject);
  X509PubKeyInfoFree(lib, r->subjectPublicKeyInfo);
  ASN1StringFree(lib, r->issuerUniqueID);
  ASN1StringFree(lib, r->subjectUniqueID);
  ASN1StackFree(r->extensions, FreeProc<X509ExtensionFree>);
  MemFree(lib, r);
}

// ---- Certificate ----

TX509Cert* X509CertNew(TPDFLib* lib) {
  Owned<TX509Cert> c(lib, AllocRecord<TX509Cert>(lib), X509CertFree);
  c->tbsCertificate = X509TBSCertNew(lib);
  c->signatureAlgorithm = X509AlgorithmIdNew(lib);
  c->signature = ASN1StringNew(lib, kTagBitString);
  return c.release();
}

int32_t X509CertEncode(TX509Cert* c, uint8_t** pos) {
  if (c == nullptr) return 0;
  if (c->received != nullptr) return PutBytes(pos, c->received, static_cast<int32_t>(c->receivedLength));
  return EncodeSequence(pos, Enc(X509TBSCertEncode, c->tbsCertificate),
                        Enc(X509AlgorithmIdEncode, c->signatureAlgorithm),
                        Enc(ASN1BitStringEncode, c->signature));
}

TX509Cert* X509CertDecode(TPDFLib* lib, TX509Cert** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509Cert> t(lib, out, X509CertNew, X509CertFree);
  TX509Cert* r = t.get();
  // Received bytes must be cleared first; otherwise a failed decode would leave the old input to
  // be written back for the new members.
  DropReceived(lib, &r->received, &r->receivedLength);
  const uint8_t* start = *pos;
  SequenceReader s(lib, *pos, bound);
  s.Read(X509TBSCertDecode, &r->tbsCertificate);
  s.Read(X509AlgorithmIdDecode, &r->signatureAlgorithm);
  s.Read(ASN1BitStringDecode, &r->signature);
  const uint8_t* end = s.End();
  // Kept only after all three members have been read, so the copy covers the whole Certificate
  // TLV.
  KeepReceived(lib, &r->received, &r->receivedLength, start, end);
  *pos = end;
  return t.Finish(out);
}

void X509CertFree(TPDFLib* lib, TX509Cert* c) {
  if (c == nullptr) return;
  X509TBSCertFree(lib, c->tbsCertificate);
  X509AlgorithmIdFree(lib, c->signatureAlgorithm);
  ASN1StringFree(lib, c->signature);
  MemFree(lib, c->cache);  // a certificate's encoding is public: nothing to wipe
  c->cache = nullptr;
  c->cacheLength = 0;
  MemFree(lib, c->received);
  MemFree(lib, c);
}

// Scans the subject's entries in order and copies the value of the first whose type maps to
// kOidCommonName. It returns null when there is no subject or no such entry.
char* X509CertGetCommonName(TPDFLib* lib, TX509Cert* cert) {
  if (cert == nullptr || cert->tbsCertificate == nullptr || cert->tbsCertificate->subject == nullptr)
    return nullptr;
  TASN1Stack* entries = cert->tbsCertificate->subject->entries;
  for (int32_t i = 0; entries != nullptr && i < entries->count; ++i) {
    auto* e = static_cast<TX509NameEntry*>(entries->items[i]);
    if (e == nullptr || ASN1ObjectToId(e->type) != kOidCommonName) continue;
    const int32_t n = e->value != nullptr ? e->value->length : 0;
    // One extra zeroed byte terminates the text. A missing or empty value gives an empty string
    // rather than null.
    const size_t size = static_cast<size_t>(n) + 1;
    char* text = reinterpret_cast<char*>(AllocBytes(lib, size));
    std::memset(text, 0, size);
    if (n > 0) std::memcpy(text, e->value->data, static_cast<size_t>(n));
    return text;
  }
  return nullptr;
}

// ---- Revoked entry ----

TX509Revoked* X509RevokedNew(TPDFLib* lib) {
  Owned<TX509Revoked> r(lib, AllocRecord<TX509Revoked>(lib), X509RevokedFree);
  r->userCertificate = ASN1StringNew(lib, kTagInteger);
  // Starts as an empty UTCTime, which EncodeTime leaves out until it is filled.
  r->revocationDate = ASN1StringNew(lib, kTagUtcTime);
  return r.release();
}

int32_t X509RevokedEncode(TX509Revoked* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  return EncodeSequence(pos, Enc(ASN1IntegerEncode, r->userCertificate), Enc(EncodeTime, r->revocationDate),
                        Enc(EncodeExtensionList, r->crlEntryExtensions));
}

TX509Revoked* X509RevokedDecode(TPDFLib* lib, TX509Revoked** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509Revoked> t(lib, out, X509RevokedNew, X509RevokedFree);
  TX509Revoked* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1IntegerDecode, &r->userCertificate);
  ReadTimeIfPresent(s, &r->revocationDate);
  // The old list is freed and set to null. A new one is read only when a SEQUENCE (0x30) follows
  // the date.
  ASN1StackFree(r->crlEntryExtensions, FreeProc<X509ExtensionFree>);
  r->crlEntryExtensions = nullptr;
  if (s.PeekIs(0x30)) {
    s.Member([&](PP p, int64_t b) { DecodeExtensionList(lib, &r->crlEntryExtensions, p, b); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void X509RevokedFree(TPDFLib* lib, TX509Revoked* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->userCertificate);
  ASN1StringFree(lib, r->revocationDate);
  ASN1StackFree(r->crlEntryExtensions, FreeProc<X509ExtensionFree>);
  MemFree(lib, r);
}

// ---- TBSCertList ----

TX509CRLInfo* X509CRLInfoNew(TPDFLib* lib) {
  Owned<TX509CRLInfo> r(lib, AllocRecord<TX509CRLInfo>(lib), X509CRLInfoFree);
  r->signature = X509AlgorithmIdNew(lib);
  r->issuer = X509NameNew(lib);
  r->thisUpdate = ASN1StringNew(lib, kTagUtcTime);
  r->revokedCertificates = ASN1StackNew(lib);
  return r.release();
}

int32_t X509CRLInfoEncode(TX509CRLInfo* r, uint8_t** pos) {
  if (r == nullptr) return 0;
  auto version = [r](uint8_t** p) {
    TASN1String* v = r->version;
    // The version is written only when it carries an INTEGER tag.
    if (v == nullptr || v->tag != kTagInteger) return 0;
    // An INTEGER of at most 8 octets whose first octet is 0 (the v1 value 0) is left out. A value
    // of 1 (v2) is written bare as 02 01 01 ahead of the algorithm.
    if (v->length <= 8 && ASN1IntegerFirstOctet(v) == 0) return 0;
    return ASN1IntegerEncode(v, p);
  };
  auto revoked = [r](uint8_t** p) {
    // A null or empty revoked list is left out entirely, not written as an empty SEQUENCE.
    if (r->revokedCertificates == nullptr || r->revokedCertificates->count == 0) return 0;
    return ASN1SetOfEncode(r->revokedCertificates, p, EncodeProc<X509RevokedEncode>, kTagSequence,
                           kClassUniversal, 0);
  };
  auto extensions = [r](uint8_t** p) {
    // Any non-null stack is written in an EXPLICIT [0], even an empty one.
    if (r->crlExtensions == nullptr) return 0;
    return EncodeConstructed(p, 0, kClassContext, Enc(EncodeExtensionList, r->crlExtensions));
  };
  return EncodeSequence(pos, version, Enc(X509AlgorithmIdEncode, r->signature),
                        Enc(X509NameEncode, r->issuer), Enc(EncodeTime, r->thisUpdate),
                        Enc(EncodeTime, r->nextUpdate), revoked, extensions);
}

TX509CRLInfo* X509CRLInfoDecode(TPDFLib* lib, TX509CRLInfo** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509CRLInfo> t(lib, out, X509CRLInfoNew, X509CRLInfoFree);
  TX509CRLInfo* r = t.get();
  SequenceReader s(lib, *pos, bound);
  // The version, when present, is a bare INTEGER. Its tag sets it apart from the
  // AlgorithmIdentifier SEQUENCE that otherwise comes first.
  if (s.PeekIs(kTagInteger, 0xDF)) {
    s.Read(ASN1IntegerDecode, &r->version);
    // A value of 0 is dropped and treated like an absent version, so the encoder leaves it out.
    if (ASN1IntegerFirstOctet(r->version) == 0) {
      ASN1StringFree(lib, r->version);
      r->version = nullptr;
    }
  } else {
    ASN1StringFree(lib, r->version);
    r->version = nullptr;
  }
  s.Read(X509AlgorithmIdDecode, &r->signature);
  s.Read(X509NameDecode, &r->issuer);
  ReadTimeIfPresent(s, &r->thisUpdate);
  // nextUpdate is optional, so it is cleared first. It may then arrive as a UTCTime or, when none
  // was read, as a GeneralizedTime.
  ASN1StringFree(lib, r->nextUpdate);
  r->nextUpdate = nullptr;
  if (s.PeekIs(kTagUtcTime, 0xDF)) s.Read(ASN1UTCTimeDecode, &r->nextUpdate);
  if (r->nextUpdate == nullptr && s.PeekIs(kTagGeneralizedTime, 0xDF)) {
    s.Read(ASN1GeneralizedTimeDecode, &r->nextUpdate);
  }
  // The stack is emptied but kept. Entries are read only when a SEQUENCE follows; otherwise the
  // list stays empty.
  ASN1StackClear(r->revokedCertificates, FreeProc<X509RevokedFree>);
  if (s.PeekIs(0x30)) {
    s.Member([&](PP p, int64_t b) {
      ASN1SetOfDecode(lib, &r->revokedCertificates, p, b, DecodeProc<X509RevokedDecode>,
                      FreeProc<X509RevokedFree>, kTagSequence, kClassUniversal);
    });
  }
  ClearExtensions(r->crlExtensions);
  // CRL extensions come in an EXPLICIT [0] after the revoked list.
  if (s.PeekIs(0xA0)) {
    s.Explicit(0xA0, err::kBadAsn1Header,
               [&](PP p, int64_t b) { DecodeExtensionList(lib, &r->crlExtensions, p, b); });
  }
  *pos = s.End();
  return t.Finish(out);
}

void X509CRLInfoFree(TPDFLib* lib, TX509CRLInfo* r) {
  if (r == nullptr) return;
  ASN1StringFree(lib, r->version);
  X509AlgorithmIdFree(lib, r->signature);
  X509NameFree(lib, r->issuer);
  ASN1StringFree(lib, r->thisUpdate);
  ASN1StringFree(lib, r->nextUpdate);
  ASN1StackFree(r->revokedCertificates, FreeProc<X509RevokedFree>);
  ASN1StackFree(r->crlExtensions, FreeProc<X509ExtensionFree>);
  MemFree(lib, r);
}

// ---- CertificateList ----

TX509CRL* X509CRLNew(TPDFLib* lib) {
  Owned<TX509CRL> c(lib, AllocRecord<TX509CRL>(lib), X509CRLFree);
  c->tbsCertList = X509CRLInfoNew(lib);
  c->signatureAlgorithm = X509AlgorithmIdNew(lib);
  c->signature = ASN1StringNew(lib, kTagBitString);
  return c.release();
}

int32_t X509CRLEncode(TX509CRL* c, uint8_t** pos) {
  if (c == nullptr) return 0;
  if (c->received != nullptr) return PutBytes(pos, c->received, static_cast<int32_t>(c->receivedLength));
  return EncodeSequence(pos, Enc(X509CRLInfoEncode, c->tbsCertList),
                        Enc(X509AlgorithmIdEncode, c->signatureAlgorithm),
                        Enc(ASN1BitStringEncode, c->signature));
}

TX509CRL* X509CRLDecode(TPDFLib* lib, TX509CRL** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TX509CRL> t(lib, out, X509CRLNew, X509CRLFree);
  TX509CRL* r = t.get();
  DropReceived(lib, &r->received, &r->receivedLength);
  const uint8_t* start = *pos;
  SequenceReader s(lib, *pos, bound);
  s.Read(X509CRLInfoDecode, &r->tbsCertList);
  s.Read(X509AlgorithmIdDecode, &r->signatureAlgorithm);
  s.Read(ASN1BitStringDecode, &r->signature);
  const uint8_t* end = s.End();
  // As with certificates, this copy covers the whole CertificateList TLV, and X509CRLEncode writes
  // it back in place of the members.
  KeepReceived(lib, &r->received, &r->receivedLength, start, end);
  *pos = end;
  return t.Finish(out);
}

void X509CRLFree(TPDFLib* lib, TX509CRL* c) {
  if (c == nullptr) return;
  X509CRLInfoFree(lib, c->tbsCertList);
  X509AlgorithmIdFree(lib, c->signatureAlgorithm);
  ASN1StringFree(lib, c->signature);
  MemFree(lib, c->received);
  MemFree(lib, c);
}

}  // namespace orvo::signature
