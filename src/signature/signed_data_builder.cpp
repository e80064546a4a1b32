/*
 * Builds the value that fills Contents at its final size before any signature exists, and later
 * fills it in without changing that size. The placeholders encode a PKCS#7 SignedData, or a bare
 * octet string, whose digest and signature octets are 0xFF bytes of their final lengths. They are
 * encoded into a zeroed buffer with a few spare bytes. Completing signs with the RSA key, stores
 * the real octets and re-encodes over the same buffer, raising if the encoding no longer fits. The
 * signature length is the modulus length without leading zeros, which SignDigest requires the real
 * signature to match.
 */
#include "signature/signed_data_builder.h"

#include <cstring>

#include "signature/sha1.h"

namespace orvo::signature {

namespace {

constexpr int32_t kDigestLength = kSHA1DigestSize;
// Zero bytes after the DER in the Contents buffer of each form.
constexpr int32_t kSignedDataSlack = 4;
constexpr int32_t kRawSlack = 1;

// Builds an algorithm identifier with an explicit NULL parameter; Owned frees it if the object
// lookup raises.
TX509AlgorithmId* AlgorithmWithNull(TPDFLib* lib, TASN1OidIndex id) {
  Owned<TX509AlgorithmId> a(lib, X509AlgorithmIdNew(lib), X509AlgorithmIdFree);
  a->algorithm = ASN1ObjectFromId(lib, id);
  if (a->algorithm == nullptr) Raise(lib, err::kSigInvalidObject);
  a->parameters = ASN1AnyNew(lib);
  a->parameters->tag = kTagNull;
  return a.release();
}

void Push(TPDFLib* lib, TASN1Stack* stack, void* item, ASN1FreeProc destructor) {
  // The guard frees the item if the push raises; after a successful push the stack owns it, so the
  // guard is disarmed.
  struct Pending {
    TPDFLib* lib;
    void* item;
    ASN1FreeProc destructor;
    ~Pending() {
      if (item != nullptr) destructor(lib, item);
    }
  } pending{lib, item, destructor};
  ASN1StackPush(stack, item);
  pending.item = nullptr;
}

// Stores `length` copies of `byte`; an octet string's encoded size depends only on its length, so
// a placeholder encodes to the size of the final value.
void SetFilled(TPDFLib* lib, TASN1String* s, uint8_t byte, int32_t length) {
  ctx::Vector<uint8_t> bytes = ctx::MakeVector<uint8_t>(lib, static_cast<size_t>(length));
  std::memset(bytes.data(), byte, bytes.size());
  ASN1StringSet(lib, s, bytes.data(), length);
}

// A zeroed block of the encoding's length plus the slack, the encoding at
// its start.
template <class Encode>
uint8_t* EncodeIntoBuffer(TPDFLib* lib, Encode&& encode, int32_t slack, int64_t* length) {
  // The first call with a null pointer measures the encoding; the second writes it.
  const int32_t n = encode(nullptr);
  if (n <= 0) Raise(lib, err::kSigInvalidObject);
  const size_t size = static_cast<size_t>(n) + static_cast<size_t>(slack);
  uint8_t* buffer = AllocBytes(lib, size);
  std::memset(buffer, 0, size);
  uint8_t* w = buffer;
  encode(&w);
  *length = static_cast<int64_t>(size);
  return buffer;
}

// Writes a completed value over the buffer it must fit, zeros after it.
template <class Encode>
void ReencodeInPlace(TPDFLib* lib, Encode&& encode, uint8_t* buffer, int64_t bufferLength) {
  const int32_t n = encode(nullptr);
  // An encoding longer than the buffer raises before any byte is overwritten.
  if (buffer == nullptr || n <= 0 || n > bufferLength) Raise(lib, err::kSigOtherError);
  // Zeroing the whole buffer first leaves a shorter encoding followed by zeros, just as the
  // placeholder was.
  std::memset(buffer, 0, static_cast<size_t>(bufferLength));
  uint8_t* w = buffer;
  encode(&w);
}

// The RSA signature of a SHA-1 digest, in a buffer that wipes itself.
ctx::SecureBytes SignDigest(TPDFLib* lib, const uint8_t* digest, const TRSAKey* key) {
  if (key == nullptr || key->modulus == nullptr) Raise(lib, err::kSigInvalidObject);
  // Reserves one byte more than the stored modulus length for the signer's output.
  ctx::SecureBytes sig = ctx::MakeSecureBytes(lib, static_cast<size_t>(key->modulus->length) + 1);
  int32_t sigLength = 0;
  RSASignSHA1(lib, digest, kDigestLength, sig.data(), &sigLength, key);
  // The signature must be exactly as long as the modulus without leading zeros, the length the
  // placeholder reserved.
  if (sigLength <= 0 || sigLength != ModulusLength(lib, key)) Raise(lib, err::kSigOtherError);
  sig.resize(static_cast<size_t>(sigLength));
  return sig;
}

void RequireDigest(TPDFLib* lib, const uint8_t* digest, int32_t digestLength) {
  if (digest == nullptr || digestLength != kDigestLength) Raise(lib, err::kSigOtherError);
}

}  // namespace

int32_t ModulusLength(TPDFLib* lib, const TRSAKey* key) {
  if (key == nullptr || key->modulus == nullptr) Raise(lib, err::kSigInvalidObject);
  const TASN1String* m = key->modulus;
  int32_t skip = 0;
  while (skip < m->length && m->data[skip] == 0) ++skip;
  // A modulus of only zero bytes raises.
  if (skip == m->length) Raise(lib, err::kSigInvalidObject);
  return m->length - skip;
}

TPKCS7ContentInfo* BuildSignedDataPlaceholder(TPDFLib* lib, TX509Cert* cert, int32_t signatureLength) {
  if (cert == nullptr || cert->tbsCertificate == nullptr || signatureLength <= 0)
    Raise(lib, err::kSigInvalidObject);
  Owned<TPKCS7ContentInfo> ci(lib, PKCS7ContentInfoNew(lib), PKCS7ContentInfoFree);
  ci->contentType = ASN1ObjectFromId(lib, kOidSignedData);
  if (ci->contentType == nullptr) Raise(lib, err::kSigInvalidObject);
  auto* sd = PKCS7SignedDataNew(lib);
  ci->content = sd;
  ASN1IntegerSet(lib, sd->version, 1);
  Push(lib, sd->digestAlgorithms, AlgorithmWithNull(lib, kOidSha1), FreeProc<X509AlgorithmIdFree>);

  TPKCS7ContentInfo* inner = sd->contentInfo;
  inner->contentType = ASN1ObjectFromId(lib, kOidData);
  if (inner->contentType == nullptr) Raise(lib, err::kSigInvalidObject);
  auto* data = ASN1StringNew(lib, kTagOctetString);
  inner->content = data;
  // The inner content is a 20-byte placeholder that CompleteSignedData later replaces with the
  // digest.
  SetFilled(lib, data, 0xFF, kDigestLength);

  sd->certificates = ASN1StackNew(lib);
  Push(lib, sd->certificates, Dup(lib, X509CertEncode, X509CertDecode, cert), FreeProc<X509CertFree>);

  auto* si = PKCS7SignerInfoNew(lib);
  // The signer info is pushed right after it is made, so the stack owns it if any later step
  // raises.
  Push(lib, sd->signerInfos, si, FreeProc<PKCS7SignerInfoFree>);
  ASN1IntegerSet(lib, si->version, 1);
  TPKCS7IssuerSerial* issuer = PKCS7IssuerSerialFromCert(lib, cert->tbsCertificate);
  // Each replacement is built before the default it replaces is freed, so a raise never leaves a
  // freed field behind.
  PKCS7IssuerSerialFree(lib, si->issuerAndSerialNumber);
  si->issuerAndSerialNumber = issuer;
  TX509AlgorithmId* digestAlg = AlgorithmWithNull(lib, kOidSha1);
  X509AlgorithmIdFree(lib, si->digestAlgorithm);
  si->digestAlgorithm = digestAlg;
  TX509AlgorithmId* signAlg = AlgorithmWithNull(lib, kOidRsaEncryption);
  X509AlgorithmIdFree(lib, si->digestEncryptionAlgorithm);
  si->digestEncryptionAlgorithm = signAlg;
  // The encrypted digest reserves exactly the signature length.
  SetFilled(lib, si->encryptedDigest, 0xFF, signatureLength);

  TPKCS7ContentInfo* outer = ci.get();
  ci->cache = EncodeIntoBuffer(
      lib, [outer](uint8_t** p) { return PKCS7ContentInfoEncode(outer, p); }, kSignedDataSlack,
      &ci->cacheLength);
  return ci.release();
}

TPDFRawSignature* BuildRawSignaturePlaceholder(TPDFLib* lib, int32_t signatureLength) {
  if (signatureLength <= 0) Raise(lib, err::kSigInvalidObject);
  Owned<TPDFRawSignature> raw(lib, PDFRawSignatureNew(lib), PDFRawSignatureFree);
  SetFilled(lib, raw->signature, 0xFF, signatureLength);
  TASN1String* s = raw->signature;
  int64_t length = 0;
  raw->der = EncodeIntoBuffer(
      lib, [s](uint8_t** p) { return ASN1OctetStringEncode(s, p); }, kRawSlack, &length);
  raw->derLength = static_cast<int32_t>(length);
  return raw.release();
}

void CompleteSignedData(TPDFLib* lib, TPKCS7ContentInfo* ci, const uint8_t* digest, int32_t digestLength,
                        const TRSAKey* key) {
  RequireDigest(lib, digest, digestLength);
  if (ci == nullptr || ASN1ObjectToId(ci->contentType) != kOidSignedData || ci->content == nullptr)
    Raise(lib, err::kSigInvalidObject);
  auto* sd = static_cast<TPKCS7SignedData*>(ci->content);
  if (sd->contentInfo == nullptr || ASN1ObjectToId(sd->contentInfo->contentType) != kOidData ||
      sd->contentInfo->content == nullptr || ASN1StackCount(sd->signerInfos) != 1)
    Raise(lib, err::kSigInvalidObject);
  // The checks above ensure there is exactly one signer info.
  auto* si = static_cast<TPKCS7SignerInfo*>(sd->signerInfos->items[0]);
  auto* content = static_cast<TASN1String*>(sd->contentInfo->content);

  // Without authenticated attributes the signer signs the digest of the
  // content, which here is itself the digest of the byte ranges.
  uint8_t signedValue[kDigestLength];
  // For example, with digest D, the RSA key signs SHA-1(D), and D itself becomes the inner
  // content.
  SHA1(digest, kDigestLength, signedValue);
  ctx::SecureBytes sig = SignDigest(lib, signedValue, key);
  // The content and signature are stored only after signing succeeded.
  ASN1StringSet(lib, content, digest, kDigestLength);
  ASN1StringSet(lib, si->encryptedDigest, sig.data(), static_cast<int32_t>(sig.size()));
  ReencodeInPlace(
      lib, [ci](uint8_t** p) { return PKCS7ContentInfoEncode(ci, p); }, ci->cache, ci->cacheLength);
}

void CompleteRawSignature(TPDFLib* lib, TPDFRawSignature* raw, const uint8_t* digest, int32_t digestLength,
                          const TRSAKey* key) {
  RequireDigest(lib, digest, digestLength);
  if (raw == nullptr || raw->signature == nullptr) Raise(lib, err::kSigInvalidObject);
  // Raw mode signs the byte-range digest directly, with no second hash.
  ctx::SecureBytes sig = SignDigest(lib, digest, key);
  ASN1StringSet(lib, raw->signature, sig.data(), static_cast<int32_t>(sig.size()));
  TASN1String* s = raw->signature;
  ReencodeInPlace(
      lib, [s](uint8_t** p) { return ASN1OctetStringEncode(s, p); }, raw->der, raw->derLength);
}

}  // namespace orvo::signature
