/*
 * Supplies the steps a signing save calls back, as a constant table returned by
 * SignatureSaveSteps. Prepare makes the signature dictionary, widget and field, and Dictionary
 * names the object to write. Begin allocates the SHA-1 state that Absorb, Sign and Release then
 * receive; Sign hashes and signs the tail and finishes the hash, Release wipes and frees the
 * state, and Finish drops the request. Prepare and Dictionary act only while a request is pending.
 * The file also places a visible signature and opens a paint box on its appearance form.
 */
#include "signature/signature_save.h"

#include <cmath>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "signature/sha1.h"
#include "signature/signature_dict.h"
#include "signature/signature_field.h"
#include "signature/signature_fill.h"

namespace orvo::signature {

namespace {

TPDFSignInfo* Pending(TPDFDoc* doc) {
  TPDFSignInfo* r = SignInfoOf(doc);
  return doc->signaturePending && r != nullptr ? r : nullptr;
}

void Prepare(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) return;
  // A save that failed after making these left them in the document; a
  // second attempt signs the same dictionary instead of adding a second
  // field.
  if (r->signatureDict != nullptr && r->signatureDict->type == CosTypeDictionary && r->widget != nullptr &&
      r->widget->type == CosTypeDictionary)
    return;
  // A field of the name that cannot take the signature is refused before
  // anything is made.
  FindPreparedField(doc, r->fieldName);
  PDFDocCreateSignatureDict(doc);
  PDFDocCreateSignatureWidget(doc);
  PDFDocAddSignatureField(doc);
  PDFDocAttachSignatureWidget(doc);
}

TCosObj* Dictionary(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  // Without a pending request or dictionary, the writer gets the document's null object instead of
  // null.
  if (r == nullptr || r->signatureDict == nullptr) return doc::NullOf(doc);
  return r->signatureDict;
}

void* Begin(TPDFDoc* doc) {
  auto* sha = AllocRecord<TSHA1Context>(doc::LibOf(doc));
  SHA1Init(sha);
  return sha;
}

void Absorb(void* state, const void* bytes, uint32_t length) {
  SHA1Update(static_cast<TSHA1Context*>(state), bytes, length);
}

void Sign(TPDFDoc* doc, void* state, uint8_t* tail, uint32_t tailLength, uint32_t tailStart,
          uint32_t objectOffset, uint32_t objectLength) {
  SignSerializedTail(doc, static_cast<TSHA1Context*>(state), tail, tailLength, tailStart, objectOffset,
                     objectLength);
}

void Release(TPDFDoc* doc, void* state) {
  if (state == nullptr) return;
  // The hash state is wiped before its memory is freed.
  SHA1Wipe(static_cast<TSHA1Context*>(state));
  MemFree(doc::LibOf(doc), state);
}

void Finish(TPDFDoc* doc) { PDFDocDropSignatureRequest(doc); }

// The entries are positional, so their order must match the fields of doc::SaveSignatureOps.
constexpr doc::SaveSignatureOps kSaveSteps{Prepare, Dictionary, Begin, Absorb, Sign, Release, Finish};

}  // namespace

const doc::SaveSignatureOps* SignatureSaveSteps() { return &kSaveSteps; }

TPBX* PDFPagePlaceSignature(TPDFDoc* doc, int32_t page, const TPDFRect* rect, uint32_t resolution) {
  TPDFLib* lib = doc::LibOf(doc);
  // The upper bound is there because the resolution is later narrowed to int32_t; both checks come
  // before the page is touched.
  if (resolution == 0 || resolution > static_cast<uint32_t>(INT32_MAX)) Raise(lib, err::kOutOfBound);
  TCosObj* inner = PDFPagePlaceSignatureForms(doc, page, rect);
  // Moving to the end of the form's stream makes painting append after any content already there.
  core::StreamSetPosition(inner->stm.data, core::StreamGetSize(inner->stm.data));
  // The absolute differences make the width and height independent of corner order; for example,
  // xl = 200 and xr = 100 give a width of 100.
  return content::NewPaintBox(content::PaintBoxTarget{
      doc, inner, nullptr, nullptr, std::abs(rect->xr - rect->xl), std::abs(rect->yr - rect->yl),
      static_cast<int32_t>(resolution), 0, 1.0, content::kBlank});
}

}  // namespace orvo::signature

using namespace orvo;

extern "C" {

ORVO_API TPBX* PDFPagePlaceSignature(TPDFDoc* doc, int32_t page, TPDFRect* rect, uint32_t resolution) {
  return api::CallOn<TPDFDoc, TPBX*>(
      doc, nullptr, [&] { return signature::PDFPagePlaceSignature(doc, page, rect, resolution); });
}

}  // extern "C"
