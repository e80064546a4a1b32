/*
 * Creates, encodes, decodes and frees the nine-INTEGER RSA key record and gives the signing code
 * byte views of it. One member-pointer table in RSAPrivateKey order drives creation, encoding,
 * decoding and freeing, so the DER order and the member set live in one place. RSAKeyFromPKCS8
 * checks the algorithm and decodes the PrivateKeyInfo's inner octets as RSAPrivateKey.
 * RSAKeyIntegersOf then yields views that borrow the record's bytes, so the record must outlive
 * every use of them.
 */
#include "signature/rsa_key.h"

namespace orvo::signature {
namespace {

// The members in RSAPrivateKey order, so that the codec walks one table.
constexpr TASN1String* TRSAKey::*kMembers[] = {
    &TRSAKey::version,         &TRSAKey::modulus,   &TRSAKey::publicExponent,
    &TRSAKey::privateExponent, &TRSAKey::prime1,    &TRSAKey::prime2,
    &TRSAKey::exponent1,       &TRSAKey::exponent2, &TRSAKey::coefficient,
};

// A null string, null data or a non-positive length becomes an empty view. The signing code treats
// an empty view as zero and refuses an empty modulus.
TRSAInteger View(const TASN1String* s) {
  if (s == nullptr || s->data == nullptr || s->length <= 0) return {nullptr, 0};
  return {s->data, static_cast<size_t>(s->length)};
}

}  // namespace

TRSAKey* RSAKeyNew(TPDFLib* lib) {
  // If a member allocation raises, Owned frees the partly built key through RSAKeyFree; release
  // hands the key over once all nine members exist.
  Owned<TRSAKey> key(lib, AllocRecord<TRSAKey>(lib), RSAKeyFree);
  for (auto member : kMembers) key.get()->*member = ASN1StringNew(lib, kTagInteger);
  return key.release();
}

int32_t RSAKeyEncode(TRSAKey* key, uint8_t** pos) {
  if (key == nullptr) return 0;
  auto members = [key](uint8_t** p) {
    int32_t n = 0;
    for (auto member : kMembers) n += ASN1IntegerEncode(key->*member, p);
    return n;
  };
  return EncodeSequence(pos, members);
}

TRSAKey* RSAKeyDecode(TPDFLib* lib, TRSAKey** out, const uint8_t** pos, int64_t bound) {
  DecodeTarget<TRSAKey> t(lib, out, RSAKeyNew, RSAKeyFree);
  TRSAKey* key = t.get();
  SequenceReader s(lib, *pos, bound);
  // Members are read in table order, which is RSAPrivateKey order.
  for (auto member : kMembers) s.Read(ASN1IntegerDecode, &(key->*member));
  if (key->version->length == 0) ASN1IntegerSet(lib, key->version, 0);
  *pos = s.End();
  return t.Finish(out);
}

void RSAKeyFree(TPDFLib* lib, TRSAKey* key) {
  if (key == nullptr) return;
  for (auto member : kMembers) ASN1StringFree(lib, key->*member);
  MemFree(lib, key);
}

TRSAKey* RSAKeyFromPKCS8(TPDFLib* lib, TPKCS8KeyInfo* info) {
  if (info == nullptr || info->privateKey == nullptr) Raise(lib, err::kSigInvalidObject);
  const TX509AlgorithmId* alg = info->privateKeyAlgorithm;
  if (alg == nullptr || ASN1ObjectToId(alg->algorithm) != kOidRsaEncryption) Raise(lib, err::kNotImplemented);
  const TASN1String* der = info->privateKey;
  const uint8_t* p = der->data;
  if (p == nullptr) Raise(lib, err::kSigInvalidObject);
  // Decodes straight from the OCTET STRING's bytes, bounded by its length; p is a local copy, so
  // der stays unchanged.
  return RSAKeyDecode(lib, nullptr, &p, der->length);
}

TRSAKeyIntegers RSAKeyIntegersOf(const TRSAKey* key) {
  TRSAKeyIntegers v{};
  if (key == nullptr) return v;
  v.version = View(key->version);
  v.modulus = View(key->modulus);
  v.publicExponent = View(key->publicExponent);
  v.privateExponent = View(key->privateExponent);
  v.prime1 = View(key->prime1);
  v.prime2 = View(key->prime2);
  v.exponent1 = View(key->exponent1);
  v.exponent2 = View(key->exponent2);
  v.coefficient = View(key->coefficient);
  return v;
}

}  // namespace orvo::signature
