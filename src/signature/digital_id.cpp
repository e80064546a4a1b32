/*
 * Loads signing credentials (a certificate and RSA private key) from a PKCS#12 file, a memory
 * buffer or a stream. The file and buffer loaders wrap their source in a stream and share one
 * path: read all bytes, decode the PFX, then let PKCS12Parse fill a new record. Each step holds
 * its result in an owner, so a raise frees what was built so far. The extern "C" functions forward
 * to these loaders through api::Call. The file also creates and frees raw-signature records.
 */
#include "signature/digital_id.h"

#include "core/api.h"
#include "core/stream.h"
#include "signature/pkcs12_parse.h"

namespace orvo::signature {

TPDFDigitalID* DigitalIDNew(TPDFLib* lib) { return AllocRecord<TPDFDigitalID>(lib); }

void DigitalIDFree(TPDFLib* lib, TPDFDigitalID* id) {
  // Null is accepted, so callers may free unconditionally.
  if (id == nullptr) return;
  X509CertFree(lib, id->certificate);
  RSAKeyFree(lib, id->privateKey);
  MemFree(lib, id);
}

TPDFDigitalID* DigitalIDLoadFromStream(TPDFLib* lib, TULStream* stream, const char* password) {
  if (stream == nullptr) Raise(lib, err::kInvalidObject);
  // The whole stream is read into one buffer of its reported size.
  const uint32_t size = core::StreamGetSize(stream);
  // A file without encryption holds the key in the clear: the copy is
  // wiped like any other key material.
  ctx::SecureBytes bytes = ctx::MakeSecureBytes(lib, size);
  // Reading starts from the beginning whatever the caller's position was.
  core::StreamSetPosition(stream, 0);
  // A stream shorter than it claims: what it gave is decoded.
  const uint32_t got = core::StreamReadFully(stream, bytes.data(), size);
  const uint8_t* p = bytes.data();
  // PKCS12PFXDecode advances p; the owner frees the PFX when this function leaves, including by a
  // raise.
  Owned<TPKCS12PFX> pfx(lib, PKCS12PFXDecode(lib, nullptr, &p, got), PKCS12PFXFree);
  bytes = ctx::MakeSecureBytes(lib);  // wiped and released before the slow part

  // Until release, a raise in PKCS12Parse frees the record along with any certificate or key
  // already stored in it.
  Owned<TPDFDigitalID> id(lib, DigitalIDNew(lib), DigitalIDFree);
  PKCS12Parse(lib, pfx.get(), password, &id->privateKey, id.get());
  return id.release();
}

TPDFDigitalID* DigitalIDLoadFromFile(TPDFLib* lib, const char* fileName, const char* password) {
  if (fileName == nullptr) Raise(lib, err::kCannotOpenFile);
  // StreamPtr closes the file both on return and on a raise from the loader.
  core::StreamPtr stream(core::StreamFileNew(lib, fileName, 0));
  return DigitalIDLoadFromStream(lib, stream.get(), password);
}

TPDFDigitalID* DigitalIDLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size,
                                       const char* password) {
  // A null buffer is allowed only with size 0, which reads as an empty stream.
  if (buffer == nullptr && size > 0) Raise(lib, err::kInvalidObject);
  core::StreamPtr stream(core::StreamMemReadOnlyNew(lib, buffer, size));
  return DigitalIDLoadFromStream(lib, stream.get(), password);
}

TPDFRawSignature* PDFRawSignatureNew(TPDFLib* lib) {
  // If allocating the string raises, the owner frees the half-built record.
  Owned<TPDFRawSignature> raw(lib, AllocRecord<TPDFRawSignature>(lib), PDFRawSignatureFree);
  raw->signature = ASN1StringNew(lib, kTagOctetString);
  return raw.release();
}

void PDFRawSignatureFree(TPDFLib* lib, TPDFRawSignature* raw) {
  if (raw == nullptr) return;
  ASN1StringFree(lib, raw->signature);
  MemFree(lib, raw->der);  // a signature, public once made
  MemFree(lib, raw);
}

}  // namespace orvo::signature

using namespace orvo;

extern "C" {

// Each exported function runs its loader inside api::Call, passing nullptr along with the lambda.
ORVO_API TPDFDigitalID* PDFDigitalIDLoadFromFile(TPDFLib* lib, const char* fileName, const char* password) {
  return api::Call<TPDFDigitalID*>(lib, nullptr,
                                   [&] { return signature::DigitalIDLoadFromFile(lib, fileName, password); });
}

ORVO_API TPDFDigitalID* PDFDigitalIDLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size,
                                                   const char* password) {
  return api::Call<TPDFDigitalID*>(
      lib, nullptr, [&] { return signature::DigitalIDLoadFromBuffer(lib, buffer, size, password); });
}

ORVO_API TPDFDigitalID* PDFDigitalIDLoadFromStream(TPDFLib* lib, TULStream* stream, const char* password) {
  return api::Call<TPDFDigitalID*>(lib, nullptr,
                                   [&] { return signature::DigitalIDLoadFromStream(lib, stream, password); });
}

ORVO_API void PDFDigitalIDFree(TPDFLib* lib, TPDFDigitalID* id) {
  api::CallVoid(lib, [&] { signature::DigitalIDFree(lib, id); });
}

}  // extern "C"
