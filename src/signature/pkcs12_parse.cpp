#include "signature/pkcs12_parse.h"

#include <cstring>
#include <utility>

#include "signature/digital_id.h"
#include "signature/pkcs12_kdf.h"
#include "signature/sha1.h"

namespace orvo::signature {
namespace {

const uint8_t* DataOf(const TASN1String* s) { return s != nullptr ? s->data : nullptr; }
size_t LengthOf(const TASN1String* s) {
  return s != nullptr && s->data != nullptr && s->length > 0 ? static_cast<size_t>(s->length) : 0;
}

// The authSafe's data OCTET STRING: the bytes the MAC covers and the walk
// reads. Public-key integrity (signedData) is not a mode the engine has.
TASN1String* AuthSafeData(TPDFLib* lib, TPKCS7ContentInfo* authSafe) {
  if (authSafe == nullptr || ASN1ObjectToId(authSafe->contentType) != kOidData)
    Raise(lib, err::kSigInvalidObject);
  auto* data = static_cast<TASN1String*>(authSafe->content);
  if (data == nullptr || data->data == nullptr) Raise(lib, err::kSigInvalidObject);
  return data;
}

// Checks the MAC and returns the password form that verified it, which then
// decrypts the contents. A null password is the empty password; writers
// disagree on whether that derives from the BMPString 00 00 (as RFC 7292
// has it) or from nothing, so both are tried, the RFC form first.
// What a PFX's MAC is computed over, checked: MacData present (without a
// MAC nothing shows that the password is right nor that the contents are
// intact: "Bad Password"), a SHA-1 digest, the authSafe's data, and the
// capped iteration count.
struct MacInputs {
  const TPKCS12MacData* md;
  const TASN1String* data;
  uint32_t iterations;
};

MacInputs MacInputsOf(TPDFLib* lib, TPKCS12PFX* pfx) {
  const TPKCS12MacData* md = pfx->macData;
  if (md == nullptr || md->mac == nullptr) Raise(lib, err::kBadPassword);
  if (md->mac->digestAlgorithm == nullptr ||
      ASN1ObjectToId(md->mac->digestAlgorithm->algorithm) != kOidSha1) {
    Raise(lib, err::kNotImplemented);
  }
  return MacInputs{md, AuthSafeData(lib, pfx->authSafe),
                   PKCS12IterationCount(lib, DataOf(md->iterations), LengthOf(md->iterations))};
}

const char* VerifyMac(TPDFLib* lib, TPKCS12PFX* pfx, const char* password) {
  const MacInputs in = MacInputsOf(lib, pfx);
  const TPKCS12MacData* md = in.md;
  const TASN1String* data = in.data;
  const uint32_t iterations = in.iterations;
  auto verify = [&](const char* form) {
    return PKCS12VerifyMac(lib, form, -1, DataOf(md->macSalt), LengthOf(md->macSalt), iterations, data->data,
                           LengthOf(data), DataOf(md->mac->digest), LengthOf(md->mac->digest));
  };
  if (password != nullptr) {
    if (!verify(password)) Raise(lib, err::kBadPassword);
    return password;
  }
  if (verify("")) return "";
  // Given no password, the primitive derives from no password at all.
  if (!verify(nullptr)) Raise(lib, err::kBadPassword);
  return nullptr;
}

// The localKeyID value of a bag as a string, or null when it has none (or
// one that is not a string value).
const TASN1String* LocalKeyIdOf(TPKCS12SafeBag* bag) {
  const TASN1Any* value = PKCS12FindAttribute(bag->bagAttributes, kOidLocalKeyId);
  if (value == nullptr || value->value == nullptr) return nullptr;
  if (value->tag == kTagObject || value->tag == kTagNull || value->tag == 0 || value->tag == -1)
    return nullptr;
  return static_cast<const TASN1String*>(value->value);
}

bool SameString(const TASN1String* a, const TASN1String* b) {
  return a->tag == b->tag && a->length == b->length &&
         (a->length <= 0 || std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0);
}

// Whether a key or certificate bag belongs to the credential being taken:
// the first localKeyID seen names the pair, later bags match when they
// carry the same value. Once the pair is complete nothing else matches, so
// a later bag can never replace what was taken.
bool Matches(TPDFLib* lib, TPKCS12SafeBag* bag, TPKCS12ParseState* state) {
  if ((state->found & (kFoundKey | kFoundCert)) == (kFoundKey | kFoundCert)) return false;
  const TASN1String* id = LocalKeyIdOf(bag);
  if (id == nullptr) return false;
  if (state->localKeyId == nullptr) {
    state->localKeyId = ASN1StringDup(lib, id);
    return true;
  }
  return SameString(state->localKeyId, id);
}

void TakeKey(TPDFLib* lib, TPKCS8KeyInfo* info, TPKCS12ParseState* state) {
  state->key = RSAKeyFromPKCS8(lib, info);
  state->found |= kFoundKey;
}

void ParseCertBag(TPDFLib* lib, TPKCS12SafeBag* bag, TPKCS12ParseState* state) {
  auto* value = static_cast<TPKCS12BagValue*>(bag->bagValue);
  if (value == nullptr || ASN1ObjectToId(value->type) != kOidX509Certificate) return;
  auto* der = static_cast<TASN1String*>(value->value);
  if (der == nullptr || der->data == nullptr) Raise(lib, err::kSigInvalidObject);
  const uint8_t* p = der->data;
  Owned<TX509Cert> cert(lib, X509CertDecode(lib, nullptr, &p, der->length), X509CertFree);
  if (!(state->found & kFoundCert) && Matches(lib, bag, state)) {
    state->cert = cert.release();
    state->found |= kFoundCert;
  } else if (state->otherCerts != nullptr) {
    ASN1StackPush(state->otherCerts, cert.get());
    cert.release();
  }
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER },
// the content of an rsaEncryption SubjectPublicKeyInfo's BIT STRING.
bool KeyBelongsToCert(TPDFLib* lib, const TRSAKey* key, const TX509Cert* cert) {
  const TX509TBSCert* tbs = cert->tbsCertificate;
  const TX509PubKeyInfo* spki = tbs != nullptr ? tbs->subjectPublicKeyInfo : nullptr;
  if (spki == nullptr || spki->algorithm == nullptr || spki->key == nullptr || spki->key->data == nullptr ||
      ASN1ObjectToId(spki->algorithm->algorithm) != kOidRsaEncryption) {
    return false;
  }
  TASN1String* n = nullptr;
  TASN1String* e = nullptr;
  SequenceReader s(lib, spki->key->data, spki->key->length);
  s.Read(ASN1IntegerDecode, &n);
  Owned<TASN1String> ownN(lib, n, ASN1StringFree);
  s.Read(ASN1IntegerDecode, &e);
  Owned<TASN1String> ownE(lib, e, ASN1StringFree);
  s.End();
  return RSAKeyMatchesPublicKey(RSAKeyIntegersOf(key), n->data, LengthOf(n), e->data, LengthOf(e));
}

// Frees whatever a walk took unless it was handed over.
struct StateGuard {
  TPKCS12ParseState* state;
  ~StateGuard() {
    RSAKeyFree(state->lib, state->key);
    X509CertFree(state->lib, state->cert);
    ASN1StringFree(state->lib, state->localKeyId);
  }
};

bool IsSupportedScheme(TASN1OidIndex scheme) {
  return scheme == kOidPbeWithSHAAnd3KeyTripleDESCBC || scheme == kOidPbeWithSHAAnd40BitRC2CBC;
}

struct CipherGuard {
  TPBECipher* cipher;
  ~CipherGuard() { PBECipherWipe(cipher); }
};

// SEQUENCE { salt OCTET STRING, iterations INTEGER } out of an ANY.
TPKCS12PBEParam* DecodePBEParams(TPDFLib* lib, const TASN1Any* parameters) {
  if (parameters == nullptr || parameters->tag != kTagSequence || parameters->value == nullptr) {
    Raise(lib, err::kSigInvalidObject);
  }
  const auto* encoded = static_cast<const TASN1String*>(parameters->value);
  const uint8_t* p = encoded->data;
  if (p == nullptr) Raise(lib, err::kSigInvalidObject);
  return PKCS12PBEParamDecode(lib, nullptr, &p, encoded->length);
}

}  // namespace

// ---- PBE parameters ----

TPKCS12PBEParam* PKCS12PBEParamNew(TPDFLib* lib) {
  Owned<TPKCS12PBEParam> r(lib, AllocRecord<TPKCS12PBEParam>(lib), PKCS12PBEParamFree);
  r->salt = ASN1StringNew(lib, kTagOctetString);
  r->iterations = ASN1StringNew(lib, kTagInteger);
  return r.release();
}

TPKCS12PBEParam* PKCS12PBEParamDecode(TPDFLib* lib, TPKCS12PBEParam** out, const uint8_t** pos,
                                      int64_t bound) {
  DecodeTarget<TPKCS12PBEParam> t(lib, out, PKCS12PBEParamNew, PKCS12PBEParamFree);
  TPKCS12PBEParam* r = t.get();
  SequenceReader s(lib, *pos, bound);
  s.Read(ASN1OctetStringDecode, &r->salt);
  s.Read(ASN1IntegerDecode, &r->iterations);
  *pos = s.End();
  return t.Finish(out);
}

void PKCS12PBEParamFree(TPDFLib* lib, TPKCS12PBEParam* param) {
  if (param == nullptr) return;
  ASN1StringFree(lib, param->salt);
  ASN1StringFree(lib, param->iterations);
  MemFree(lib, param);
}

// ---- Attributes ----

TASN1Any* PKCS12FindAttribute(TASN1Stack* attributes, TASN1OidIndex id) {
  for (int32_t i = 0; i < ASN1StackCount(attributes); ++i) {
    auto* attr = static_cast<TX509Attribute*>(attributes->items[i]);
    if (attr == nullptr || ASN1ObjectToId(attr->type) != id) continue;
    if (!attr->setForm) return static_cast<TASN1Any*>(attr->values);
    auto* values = static_cast<TASN1Stack*>(attr->values);
    return ASN1StackCount(values) > 0 ? static_cast<TASN1Any*>(values->items[0]) : nullptr;
  }
  return nullptr;
}

// ---- Decryption ----

void* PKCS12DecryptDecode(TPDFLib* lib, TX509AlgorithmId* algorithm, ASN1DecodeProc decoder,
                          ASN1FreeProc destructor, const char* password, int32_t passwordLength,
                          TASN1String* data, int32_t flags) {
  if (algorithm == nullptr || data == nullptr || decoder == nullptr) Raise(lib, err::kSigInvalidObject);
  TPBECipher cipher;
  CipherGuard guard{&cipher};
  PBECipherSelect(lib, algorithm->algorithm, password, passwordLength, algorithm->parameters, &cipher, 0);
  // The plaintext buffer wipes itself on release whatever the flags say:
  // it holds keys or the bags around them.
  const ctx::SecureBytes plain = PBEDecryptAll(lib, &cipher, DataOf(data), LengthOf(data));
  const uint8_t* q = plain.data();
  const int64_t n = static_cast<int64_t>(plain.size());
  if (flags & kDecodeSequenceOf) {
    return ASN1SetOfDecode(lib, nullptr, &q, n, decoder, destructor, kTagSequence, kClassUniversal);
  }
  return decoder(lib, nullptr, &q, n);
}

// ---- MAC and ciphers from the encoded structures ----

void PKCS12ComputeMac(TPDFLib* lib, TPKCS12PFX* pfx, const char* password, uint8_t mac[20],
                      int32_t* macLength) {
  if (pfx == nullptr || mac == nullptr) Raise(lib, err::kSigInvalidObject);
  if (macLength != nullptr) *macLength = 0;
  const MacInputs in = MacInputsOf(lib, pfx);
  const TPKCS12MacData* md = in.md;
  const TASN1String* data = in.data;
  const uint32_t iterations = in.iterations;
  PKCS12ComputeMac(lib, password, -1, DataOf(md->macSalt), LengthOf(md->macSalt), iterations, data->data,
                   LengthOf(data), mac);
  if (macLength != nullptr) *macLength = kSHA1DigestSize;
}

void PBECipherSelect(TPDFLib* lib, const TASN1Object* algorithm, const char* password, int32_t passwordLength,
                     const TASN1Any* parameters, TPBECipher* cipher, int32_t direction) {
  if (cipher == nullptr) Raise(lib, err::kSigInvalidObject);
  const TASN1OidIndex scheme = ASN1ObjectToId(algorithm);
  if (!IsSupportedScheme(scheme)) {
    // PBES2 (what current writers use by default) is a scheme the engine
    // lacks, like the other refused ones; the numeric selection names the
    // refusal of the rest before anything is derived.
    if (scheme == kOidPbes2) Raise(lib, err::kNotImplemented);
    PBECipherSelect(lib, scheme, password, passwordLength, nullptr, 0, 1, cipher, direction);
    Raise(lib, err::kOtherError);
  }
  std::memset(cipher, 0, sizeof(*cipher));
  cipher->lib = lib;
  cipher->algorithm = scheme;
  cipher->blockSize = 8;
  cipher->ivLength = 8;
  cipher->keyLength = scheme == kOidPbeWithSHAAnd3KeyTripleDESCBC ? 24 : 5;
  PBEKeyIVGen(lib, cipher, password, passwordLength, parameters, direction);
}

void PBEKeyIVGen(TPDFLib* lib, TPBECipher* cipher, const char* password, int32_t passwordLength,
                 const TASN1Any* parameters, int32_t direction) {
  Owned<TPKCS12PBEParam> param(lib, DecodePBEParams(lib, parameters), PKCS12PBEParamFree);
  const uint32_t iterations =
      PKCS12IterationCount(lib, DataOf(param->iterations), LengthOf(param->iterations));
  PBEKeyIVGen(lib, cipher, password, passwordLength, DataOf(param->salt), LengthOf(param->salt), iterations,
              direction);
}

void PBECrypt(TPDFLib* lib, const TX509AlgorithmId* algorithm, const char* password, int32_t passwordLength,
              const uint8_t* input, size_t inputLength, uint8_t** output, size_t* outputLength) {
  if (algorithm == nullptr || output == nullptr || outputLength == nullptr) {
    Raise(lib, err::kSigInvalidObject);
  }
  *output = nullptr;
  *outputLength = 0;
  TPBECipher cipher;
  CipherGuard guard{&cipher};
  PBECipherSelect(lib, algorithm->algorithm, password, passwordLength, algorithm->parameters, &cipher, 0);
  const ctx::SecureBytes plain = PBEDecryptAll(lib, &cipher, input, inputLength);
  uint8_t* buffer = AllocBytes(lib, plain.size());
  if (!plain.empty()) std::memcpy(buffer, plain.data(), plain.size());
  *output = buffer;
  *outputLength = plain.size();
}

// ---- The walk ----

void PKCS12ParseBag(TPDFLib* lib, TPKCS12SafeBag* bag, TPKCS12ParseState* state) {
  if (bag == nullptr) return;
  switch (ASN1ObjectToId(bag->bagId)) {
    case kOidKeyBag:
      if (!(state->found & kFoundKey) && Matches(lib, bag, state)) {
        TakeKey(lib, static_cast<TPKCS8KeyInfo*>(bag->bagValue), state);
      }
      break;
    case kOidPkcs8ShroudedKeyBag:
      if (!(state->found & kFoundKey) && Matches(lib, bag, state)) {
        auto* epki = static_cast<TPKCS8EncryptedKeyInfo*>(bag->bagValue);
        if (epki == nullptr) Raise(lib, err::kSigInvalidObject);
        auto* info = static_cast<TPKCS8KeyInfo*>(PKCS12DecryptDecode(
            lib, epki->encryptionAlgorithm, DecodeProc<PKCS8KeyInfoDecode>, FreeProc<PKCS8KeyInfoFree>,
            state->password, -1, epki->encryptedData, kWipePlaintext));
        Owned<TPKCS8KeyInfo> owned(lib, info, PKCS8KeyInfoFree);
        TakeKey(lib, info, state);
      }
      break;
    case kOidCertBag:
      ParseCertBag(lib, bag, state);
      break;
    case kOidSafeContentsBag:
      PKCS12ParseBags(lib, static_cast<TASN1Stack*>(bag->bagValue), state);
      break;
    default:  // CRLs, secrets and unknown bags are no part of a credential
      break;
  }
}

void PKCS12ParseBags(TPDFLib* lib, TASN1Stack* bags, TPKCS12ParseState* state) {
  for (int32_t i = 0; i < ASN1StackCount(bags); ++i) {
    PKCS12ParseBag(lib, static_cast<TPKCS12SafeBag*>(bags->items[i]), state);
  }
}

void PKCS12ParseAuthSafe(TPDFLib* lib, TPKCS7ContentInfo* authSafe, TPKCS12ParseState* state) {
  const TASN1String* data = AuthSafeData(lib, authSafe);
  const uint8_t* p = data->data;
  Owned<TASN1Stack> infos(lib, PKCS12AuthSafeDecode(lib, nullptr, &p, data->length), PKCS12AuthSafeFree);
  for (int32_t i = 0; i < infos->count; ++i) {
    auto* ci = static_cast<TPKCS7ContentInfo*>(infos->items[i]);
    TASN1Stack* bags = nullptr;
    switch (ASN1ObjectToId(ci->contentType)) {
      case kOidData: {
        auto* content = static_cast<TASN1String*>(ci->content);
        if (content == nullptr || content->data == nullptr) Raise(lib, err::kSigInvalidObject);
        const uint8_t* q = content->data;
        bags = PKCS12SafeContentsDecode(lib, nullptr, &q, content->length);
        break;
      }
      case kOidEncryptedData: {
        auto* ed = static_cast<TPKCS7EncryptedData*>(ci->content);
        TPKCS7EncContent* ec = ed != nullptr ? ed->encryptedContentInfo : nullptr;
        if (ec == nullptr || ec->encryptedContent == nullptr) Raise(lib, err::kSigInvalidObject);
        bags = static_cast<TASN1Stack*>(PKCS12DecryptDecode(
            lib, ec->contentEncryptionAlgorithm, DecodeProc<PKCS12SafeBagDecode>, FreeProc<PKCS12SafeBagFree>,
            state->password, -1, ec->encryptedContent, kDecodeSequenceOf | kWipePlaintext));
        break;
      }
      default:  // enveloped contents need a private key the file itself would hold
        continue;
    }
    if (bags == nullptr) Raise(lib, err::kSigInvalidObject);
    Owned<TASN1Stack> ownBags(lib, bags, PKCS12SafeContentsFree);
    PKCS12ParseBags(lib, bags, state);
  }
}

void PKCS12Parse(TPDFLib* lib, TPKCS12PFX* pfx, const char* password, TRSAKey** key, TPDFDigitalID* id,
                 TASN1Stack* otherCerts) {
  if (pfx == nullptr || key == nullptr || id == nullptr) Raise(lib, err::kSigInvalidObject);
  *key = nullptr;
  id->certificate = nullptr;
  const char* form = VerifyMac(lib, pfx, password);

  TPKCS12ParseState state{lib, form, nullptr, nullptr, 0, nullptr, otherCerts};
  StateGuard guard{&state};
  PKCS12ParseAuthSafe(lib, pfx->authSafe, &state);
  // A credential lacking its key or its certificate cannot sign; one whose
  // key does not belong to the certificate would sign with a name it
  // cannot vouch for.
  if (state.found != (kFoundKey | kFoundCert)) Raise(lib, err::kSigInvalidObject);
  if (!KeyBelongsToCert(lib, state.key, state.cert)) Raise(lib, err::kSigInvalidObject);
  *key = std::exchange(state.key, nullptr);
  id->certificate = std::exchange(state.cert, nullptr);
}

}  // namespace orvo::signature
