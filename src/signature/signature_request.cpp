/*
 * Manages the signature request a document carries: creating and freeing it, replacing its texts
 * and credential, and building the placeholder value that fills Contents at its final size.
 * Attaching goes through AppendSignature. It drops any earlier request, installs the release, save
 * and forget hooks on the document, loads the credential, copies it, takes the signer name from
 * the certificate's commonName and prepares the contents; a guard drops the new request if any
 * step raises. The commonName's directory string is decoded to code points and written as ASCII or
 * UTF-16BE PDF text. The extern "C" entries run the three attach calls through api::CallOnVoid.
 */
#include "signature/signature_request.h"

#include <cstring>

#include "core/api.h"
#include "core/stream.h"
#include "signature/signature_save.h"
#include "signature/signed_data_builder.h"

namespace orvo::signature {

namespace {

// A copy of a NUL-terminated text, or null for null.
char* CopyText(TPDFLib* lib, const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  // CheckedAdd guards the room for the terminator, and the memcpy of n + 1 bytes copies the
  // terminator with the text.
  char* copy = reinterpret_cast<char*>(AllocBytes(lib, CheckedAdd(lib, n, 1)));
  std::memcpy(copy, text, n + 1);
  return copy;
}

// The copy is made before the old text is freed, so an allocation that raises leaves the field
// with its old text.
void ReplaceText(TPDFLib* lib, char*& field, const char* text) {
  char* copy = CopyText(lib, text);
  MemFree(lib, field);
  field = copy;
}

// Has the hook's shape (document plus untyped item) and frees the item as a request with the
// document's library.
void ReleaseRequest(TPDFDoc* doc, void* item) {
  PDFSignInfoFree(doc::LibOf(doc), static_cast<TPDFSignInfo*>(item));
}

// The mode decides which type `contents` holds, so it must be the same mode that prepared them;
// resetting to null lets a later prepare or free call this again harmlessly.
void FreeContents(TPDFLib* lib, TPDFSignInfo* r) {
  if (r->contents == nullptr) return;
  if (r->mode != 0)
    PKCS7ContentInfoFree(lib, static_cast<TPKCS7ContentInfo*>(r->contents));
  else
    PDFRawSignatureFree(lib, static_cast<TPDFRawSignature*>(r->contents));
  r->contents = nullptr;
}

// ---- Directory strings to PDF text ----

constexpr int32_t kTagUniversalString = 28;
constexpr uint32_t kReplacement = 0xFFFD;

// Writes one code point as one or two big-endian units. For example, U+1F600 becomes 0xF600 after
// subtracting 0x10000, giving the units D83D (0xD800 | 0x3D) and DE00 (0xDC00 | 0x200).
void PutUtf16(ctx::String& out, uint32_t cp) {
  auto unit = [&](uint32_t u) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    unit(0xD800 | (cp >> 10));
    unit(0xDC00 | (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

// Decodes UTF-8 into code points; malformed sequences (overlong forms,
// surrogates, truncated tails) give one replacement character per byte.
template <class F>
void ForEachUtf8(const uint8_t* p, int32_t n, F&& f) {
  int32_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    // The lead byte gives the sequence length; a stray continuation byte or a lead of F8 and above
    // gives 0, which fails below.
    int32_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool ok = len > 0 && i + len <= n;
    for (int32_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // Rejects overlong forms by the smallest value each length may carry. For example, C0 80
    // decodes to 0, below 0x80, so C0 gives U+FFFD and then 80, having length 0, gives a second
    // one.
    static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      f(kReplacement);
      // Advancing by a single byte makes each byte of a bad sequence produce its own replacement.
      ++i;
      continue;
    }
    f(cp);
    i += len;
  }
}

// Code points as a PDF text string: plain ASCII when every one is ASCII,
// else UTF-16BE after the byte order mark.
template <class Walk>
ctx::String TextFromCodePoints(TPDFLib* lib, Walk&& walk) {
  bool ascii = true;
  // The walk runs twice, first only to choose the form; code point 0 counts as non-ASCII, so a
  // text holding it is written as UTF-16BE.
  walk([&](uint32_t cp) { ascii = ascii && cp >= 1 && cp < 0x80; });
  ctx::String out = ctx::MakeString(lib);
  if (ascii) {
    walk([&](uint32_t cp) { out.push_back(static_cast<char>(cp)); });
    return out;
  }
  // The FE FF byte order mark that marks a UTF-16BE PDF text string.
  out.push_back(static_cast<char>(0xFE));
  out.push_back(static_cast<char>(0xFF));
  walk([&](uint32_t cp) { PutUtf16(out, cp); });
  return out;
}

}  // namespace

// A null value, null data or non-positive length gives an empty text.
ctx::String DirectoryStringToPdfText(TPDFLib* lib, const TASN1String* value) {
  if (value == nullptr || value->data == nullptr || value->length <= 0) return ctx::MakeString(lib);
  const uint8_t* p = value->data;
  const int32_t n = value->length;
  switch (value->tag) {
    case kTagBmpString:
      return TextFromCodePoints(lib, [&](auto&& f) {
        // Reads big-endian 16-bit units; an odd trailing byte is dropped.
        for (int32_t i = 0; i + 1 < n; i += 2) {
          uint32_t u = (uint32_t{p[i]} << 8) | p[i + 1];
          // A lone surrogate cannot be represented; a pair is passed on whole.
          if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            const uint32_t lo = (uint32_t{p[i + 2]} << 8) | p[i + 3];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600;
              // a lone surrogate falls through and PutUtf16 turns it into U+FFFD.
              f(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
              i += 2;
              continue;
            }
          }
          f(u);
        }
      });
    case kTagUniversalString:
      return TextFromCodePoints(lib, [&](auto&& f) {
        // Reads 32-bit big-endian units; trailing bytes short of four are dropped, and values
        // above 0x10FFFF become U+FFFD in PutUtf16.
        for (int32_t i = 0; i + 3 < n; i += 4)
          f((uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) | (uint32_t{p[i + 2]} << 8) | p[i + 3]);
      });
    case kTagUtf8String:
      return TextFromCodePoints(lib, [&](auto&& f) { ForEachUtf8(p, n, f); });
    default:
      // Any other string type is copied byte for byte without decoding.
      return ctx::String(reinterpret_cast<const char*>(p), static_cast<size_t>(n), ctx::Allocator<char>(lib));
  }
}

TPDFSignInfo* PDFSignInfoNew(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  // Owned frees the half-built record if an allocation or DigitalIDNew raises; release hands it to
  // the caller only once every field is set.
  Owned<TPDFSignInfo> r(lib, AllocRecord<TPDFSignInfo>(lib), PDFSignInfoFree);
  r->lib = lib;
  // The signer name is never null: it starts as one zero byte with length 0.
  r->signerName = AllocBytes(lib, 1);
  r->signerName[0] = 0;
  r->credential = DigitalIDNew(lib);
  r->widget = doc::NullOf(doc);
  r->signatureDict = doc::NullOf(doc);
  r->appearance = doc::NullOf(doc);
  return r.release();
}

void PDFSignInfoFree(TPDFLib* lib, TPDFSignInfo* r) {
  if (r == nullptr) return;
  MemFree(lib, r->signerName);
  MemFree(lib, r->reason);
  MemFree(lib, r->fieldName);
  FreeContents(lib, r);
  DigitalIDFree(lib, r->credential);
  MemFree(lib, r);
}

void PDFSignInfoSetNameBytes(TPDFSignInfo* r, const uint8_t* bytes, uint32_t length) {
  // A null pointer with length 0 is accepted and sets an empty name; the new copy is built before
  // the old one is freed.
  if (r == nullptr || (bytes == nullptr && length > 0)) return;
  uint8_t* copy = AllocBytes(r->lib, CheckedAdd(r->lib, length, 1));
  if (length > 0) std::memcpy(copy, bytes, length);
  copy[length] = 0;
  MemFree(r->lib, r->signerName);
  r->signerName = copy;
  r->signerNameLength = length;
}

void PDFSignInfoSetName(TPDFSignInfo* r, const char* text) {
  if (r == nullptr || text == nullptr) return;
  const size_t n = std::strlen(text);
  // Keeps n + 1 within one allocation block before the length is narrowed to 32 bits.
  if (n > kMaxBlock - 1) Raise(r->lib, err::kNotEnoughMemory);
  PDFSignInfoSetNameBytes(r, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(n));
}

void PDFSignInfoSetReason(TPDFSignInfo* r, const char* text) {
  if (r != nullptr && text != nullptr) ReplaceText(r->lib, r->reason, text);
}

void PDFSignInfoSetFieldName(TPDFSignInfo* r, const char* text) {
  if (r != nullptr && text != nullptr) ReplaceText(r->lib, r->fieldName, text);
}

void PDFSignInfoSetDigitalID(TPDFLib* lib, TPDFSignInfo* r, TPDFDigitalID* credential) {
  if (r == nullptr) return;
  if (credential == nullptr || credential->certificate == nullptr || credential->privateKey == nullptr)
    Raise(lib, err::kSigInvalidObject);
  Owned<TPDFDigitalID> copy(lib, DigitalIDNew(lib), DigitalIDFree);
  // The certificate and key are copied by encoding and decoding them, so the request never shares
  // them with the caller's credential.
  copy->certificate = Dup(lib, X509CertEncode, X509CertDecode, credential->certificate);
  copy->privateKey = Dup(lib, RSAKeyEncode, RSAKeyDecode, credential->privateKey);

  // The signer name comes from the copy, before anything is replaced, so a
  // failure leaves the request as it was.
  const TX509TBSCert* tbs = copy->certificate->tbsCertificate;
  const TX509Name* subject = tbs != nullptr ? tbs->subject : nullptr;
  const TASN1Stack* entries = subject != nullptr ? subject->entries : nullptr;
  const TASN1String* commonName = nullptr;
  // Only the first commonName entry counts; the loop stops once one is found.
  for (int32_t i = 0; entries != nullptr && i < entries->count && commonName == nullptr; ++i) {
    auto* e = static_cast<const TX509NameEntry*>(entries->items[i]);
    if (e != nullptr && ASN1ObjectToId(e->type) == kOidCommonName) commonName = e->value;
  }
  // A commonName whose string is empty still sets the name, to empty text; only a subject with no
  // commonName keeps the old name.
  bool haveName = commonName != nullptr;
  ctx::String name = DirectoryStringToPdfText(lib, commonName);
  if (haveName) {
    PDFSignInfoSetNameBytes(r, reinterpret_cast<const uint8_t*>(name.data()),
                            static_cast<uint32_t>(name.size()));
  }
  // The old credential is freed only after every step that can raise has succeeded.
  DigitalIDFree(lib, r->credential);
  r->credential = copy.release();
}

void PDFDocPrepareSignatureContents(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  TPDFSignInfo* r = SignInfoOf(doc);
  if (r == nullptr) return;
  // Earlier contents are freed first, so repeated preparation does not leak them.
  FreeContents(lib, r);
  TPDFDigitalID* id = r->credential;
  if (id == nullptr || id->certificate == nullptr || id->privateKey == nullptr)
    Raise(lib, err::kSigInvalidObject);
  // The signature length is the modulus length without leading zero bytes; for a 2048-bit key it
  // is 256.
  const int32_t signatureLength = ModulusLength(lib, id->privateKey);
  if (r->mode != 0) {
    r->contents = BuildSignedDataPlaceholder(lib, id->certificate, signatureLength);
    return;
  }
  r->contents = BuildRawSignaturePlaceholder(lib, signatureLength);
  // The certificate's DER, for the Cert entry.
  TX509Cert* cert = id->certificate;
  // The stale cache is freed first so the cached DER always matches the current certificate.
  MemFree(lib, cert->cache);
  cert->cache = nullptr;
  cert->cacheLength = 0;
  // Encodes in two passes: a null output pointer gives the size, and the second call writes and
  // advances `w`.
  const int32_t n = X509CertEncode(cert, nullptr);
  if (n <= 0) Raise(lib, err::kSigInvalidObject);
  uint8_t* der = AllocBytes(lib, static_cast<size_t>(n));
  uint8_t* w = der;
  X509CertEncode(cert, &w);
  cert->cache = der;
  cert->cacheLength = n;
}

uint8_t* SignatureContentsBuffer(TPDFSignInfo* r, uint32_t* length) {
  *length = 0;
  if (r == nullptr || r->contents == nullptr) return nullptr;
  if (r->mode != 0) {
    auto* ci = static_cast<TPKCS7ContentInfo*>(r->contents);
    *length = static_cast<uint32_t>(ci->cacheLength);
    return ci->cache;
  }
  auto* raw = static_cast<TPDFRawSignature*>(r->contents);
  *length = static_cast<uint32_t>(raw->derLength);
  return raw->der;
}

void ForgetSignRequest(TPDFDoc* doc, const TCosObj* object) {
  TPDFSignInfo* r = SignInfoOf(doc);
  if (r == nullptr) return;
  // Compares by pointer; each reference to the freed object becomes the document's null object
  // rather than a dangling pointer.
  for (TCosObj** held : {&r->widget, &r->signatureDict, &r->appearance, &r->pageDict})
    if (*held == object) *held = doc::NullOf(doc);
}

void PDFDocDropSignatureRequest(TPDFDoc* doc) {
  TPDFSignInfo* r = SignInfoOf(doc);
  // The document is detached from the request before the request is freed, so the document never
  // points at freed memory; a null request is tolerated by PDFSignInfoFree.
  doc->signaturePending = 0;
  doc->signRequest = nullptr;
  doc->signAppearance = doc::NullOf(doc);
  PDFSignInfoFree(doc::LibOf(doc), r);
}

namespace {

// The shared part of the three attaching calls; `load` gives the loaded
// credential.
template <class Load>
void AppendSignature(TPDFDoc* doc, const char* fieldName, const char* reason, int mode, Load&& load) {
  TPDFLib* lib = doc::LibOf(doc);
  // Attaching needs an opened document; otherwise it raises kCryptedFile before anything changes.
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  PDFDocDropSignatureRequest(doc);
  doc->signRequest = PDFSignInfoNew(doc);
  doc->hooks.releaseSignRequest = ReleaseRequest;
  doc->hooks.saveSignature = SignatureSaveSteps();
  doc->hooks.forgetSignRequest = ForgetSignRequest;
  // Whatever fails from here leaves no request and nothing pending.
  struct Attach {
    TPDFDoc* doc;
    bool done = false;
    ~Attach() {
      if (!done) PDFDocDropSignatureRequest(doc);
    }
  } attach{doc};
  TPDFSignInfo* r = SignInfoOf(doc);
  PDFSignInfoSetReason(r, reason);
  PDFSignInfoSetFieldName(r, fieldName);
  // Only the low byte of `mode` is kept; for example, 0x100 becomes 0, which is raw mode.
  r->mode = static_cast<TPDFSignMode>(mode & 0xFF);
  r->page = 0;
  // The loaded credential is owned here and freed on return or on a raise; the request keeps only
  // the copy.
  Owned<TPDFDigitalID> loaded(lib, load(lib), DigitalIDFree);
  // Pending is set before copying and preparing; if either raises, the guard's destructor drops
  // the request, which clears the flag again.
  doc->signaturePending = 1;
  PDFSignInfoSetDigitalID(lib, r, loaded.get());
  PDFDocPrepareSignatureContents(doc);
  attach.done = true;
}

}  // namespace

void PDFDocAppendSignatureFromStream(TPDFDoc* doc, TULStream* stream, const char* fieldName,
                                     const char* reason, int mode, const char* password) {
  AppendSignature(doc, fieldName, reason, mode,
                  [&](TPDFLib* lib) { return DigitalIDLoadFromStream(lib, stream, password); });
}

void PDFDocAppendSignatureFromFile(TPDFDoc* doc, const char* fileName, const char* fieldName,
                                   const char* reason, int mode, const char* password) {
  AppendSignature(doc, fieldName, reason, mode,
                  [&](TPDFLib* lib) { return DigitalIDLoadFromFile(lib, fileName, password); });
}

void PDFDocAppendSignatureFromBuffer(TPDFDoc* doc, const void* buffer, int32_t size, const char* fieldName,
                                     const char* reason, int mode, const char* password) {
  AppendSignature(doc, fieldName, reason, mode, [&](TPDFLib* lib) {
    // A negative size raises before anything is loaded.
    if (size < 0) Raise(lib, err::kSigInvalidObject);
    return DigitalIDLoadFromBuffer(lib, buffer, static_cast<uint32_t>(size), password);
  });
}

}  // namespace orvo::signature

using namespace orvo;

extern "C" {

ORVO_API void PDFDocAppendSignatureFromFile(TPDFDoc* doc, const char* fileName, const char* fieldName,
                                            const char* reason, int mode, const char* password) {
  api::CallOnVoid(doc, [&] {
    signature::PDFDocAppendSignatureFromFile(doc, fileName, fieldName, reason, mode, password);
  });
}

ORVO_API void PDFDocAppendSignatureFromBuffer(TPDFDoc* doc, const void* buffer, int32_t size,
                                              const char* fieldName, const char* reason, int mode,
                                              const char* password) {
  api::CallOnVoid(doc, [&] {
    signature::PDFDocAppendSignatureFromBuffer(doc, buffer, size, fieldName, reason, mode, password);
  });
}

ORVO_API void PDFDocAppendSignatureFromStream(TPDFDoc* doc, TULStream* stream, const char* fieldName,
                                              const char* reason, int mode, const char* password) {
  api::CallOnVoid(doc, [&] {
    signature::PDFDocAppendSignatureFromStream(doc, stream, fieldName, reason, mode, password);
  });
}

}  // extern "C"
