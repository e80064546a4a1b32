/*
 * Creates, configures and tears down the document record. Create zeroes the record through
 * InitRecord, attaches a screen reference context, the page list and the object table, and builds
 * an indirect catalog with an empty Pages node plus an Info dictionary. Close frees everything,
 * calling the releasers that other layers installed in the hooks for the lists they fill. The
 * exported C functions wrap the setters, and an int becomes a flag by its low byte.
 */
#include "document/document.h"

#include <cstring>
#include <type_traits>

#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "document/list_index.h"
#include "document/name_tree.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "platform/device_context.h"

static_assert(std::is_standard_layout_v<TPDFDoc>, "the COS layer reads the record's head");

namespace orvo::doc {

namespace {

constexpr char kProducer[] = "Quorlin Engine 3.x";

// Frees each non-null item with the list's releaser, or with MemFree when none is given, then
// frees the list itself; clearing the caller's pointer makes a repeat call do nothing.
void FreeList(TPDFDoc* doc, TPDFList*& list, ItemReleaser release) noexcept {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->items[i] == nullptr) continue;
    if (release != nullptr)
      release(doc, list->items[i]);
    else
      MemFree(LibOf(doc), list->items[i]);
  }
  core::ListFree(list);
  list = nullptr;
}

// Overwrites the text up to its first zero byte before the memory goes back, then nulls the
// pointer.
void FreeSecret(TPDFLib* lib, char*& text) noexcept {
  if (text == nullptr) return;
  Wipe(text, std::strlen(text));
  MemFree(lib, text);
  text = nullptr;
}

// Frees an object the record holds outside the table.
void FreeHeld(TCosObj*& o) noexcept {
  // Indirect objects belong to the object table, so only direct ones are freed here.
  if (o != nullptr && !o->indirect) cos::Free(o);
  o = nullptr;
}

// A context from GetScreenDC is given back with ReleaseDC, and one made with CreateCompatibleDC is
// deleted; dcFromGetDC records which kind it is.
void ReleaseReferenceDC(TPDFDoc* doc) noexcept {
  if (doc->referenceDC == nullptr) return;
  if (doc->dcFromGetDC)
    platform::ReleaseDC(doc->referenceDC);
  else
    platform::DeleteDC(doc->referenceDC);
  doc->referenceDC = nullptr;
}

}  // namespace

// Runs the installed hooks in a fixed order (paint boxes, then controls, then fonts) and skips any
// hook that is not set.
void CompletePending(TPDFDoc* doc) {
  const DocumentHooks& hooks = doc->hooks;
  if (hooks.syncPaintBoxes != nullptr) hooks.syncPaintBoxes(doc);
  if (hooks.realizeControls != nullptr) hooks.realizeControls(doc);
  if (hooks.flushFonts != nullptr) hooks.flushFonts(doc);
}

// Climbs parent links from inner: for a number in an array in a dictionary, the walk visits the
// number, the array and the dictionary, and it stops after the first indirect object it meets.
bool IsWithin(const TCosObj* inner, const TCosObj* outer) noexcept {
  // Only direct objects have a parent; an indirect one ends the chain.
  for (const TCosObj* o = inner; o != nullptr; o = o->indirect ? nullptr : o->parent)
    if (o == outer) return true;
  return false;
}

void InitRecord(TPDFDoc* doc, TPDFLib* lib) {
  // Zeroing first gives every field not set below its empty value, so Close can run on a record
  // that is only partly built.
  std::memset(doc, 0, sizeof *doc);
  doc->head.lib = lib;
  doc->head.ops = &kDocOps;
  cos::InitNullObject(doc);
  TCosObj* null = NullOf(doc);
  doc->root = null;
  doc->info = null;
  doc->opened = 1;
  doc->keepLoadedSecurity = 1;
  doc->linearized = 1;
  doc->removeUnused = 1;
  doc->encryptMetadata = 1;
  // New documents start at minor version 3, with JPEG quality 65 on the 0 to 100 scale that the
  // setter enforces.
  doc->minorVersion = 3;
  doc->security.id = null;
  doc->security.cryptFilterDict = null;
  doc->jpegQuality = 65;
  doc->signAppearance = null;
  doc->dcFromGetDC = 1;
}

TPDFDoc* Create(TPDFLib* lib) {
  // The owner closes the record if any step below raises, so a half-built document is freed
  // through Close.
  Owned<TPDFDoc> owner(lib, AllocRecord<TPDFDoc>(lib), [](TPDFLib*, TPDFDoc* d) { Close(d); });
  TPDFDoc* doc = owner.get();
  InitRecord(doc, lib);
  doc->referenceDC = platform::GetScreenDC(lib);
  doc->pages = core::ListNew(lib, 0);
  InitTable(doc);
  // The catalog, the Pages node and Info are indirect (true); the Kids array stays a direct value
  // of the Pages node, which starts with Count 0.
  TCosObj* catalog = cos::DictNew(doc, true, 4);
  cos::PutName(catalog, names::Type, names::Catalog);
  TCosObj* pages = cos::DictNew(doc, true, 3);
  cos::PutName(pages, names::Type, names::Pages);
  cos::Put(pages, names::Kids, cos::ArrayNew(doc, false, 1));
  cos::PutInt(pages, names::Count, 0);
  cos::DictAppend(catalog, CachedAtom(lib, names::Pages), pages);
  TCosObj* info = cos::DictNew(doc, true, 3);
  cos::Put(info, names::Producer, cos::StringNew(doc, false, kProducer, sizeof kProducer - 1));
  doc->root = catalog;
  doc->info = info;
  return owner.release();
}

void Close(TPDFDoc* doc) noexcept {
  if (doc == nullptr) return;
  TPDFLib* lib = LibOf(doc);
  // Every record goes below: none needs telling of the objects freed first.
  DocumentHooks& hooks = doc->hooks;
  hooks.forgetPaintBoxes = hooks.forgetGraphicStates = hooks.forgetFonts = nullptr;
  hooks.forgetControls = hooks.forgetFields = hooks.forgetSignRequest = nullptr;
  FreeTable(doc);
  FreeHeld(doc->security.id);
  MemFree(lib, doc->security.cryptFilters);
  FreeHeld(doc->security.cryptFilterDict);
  Wipe(&doc->security, sizeof doc->security);  // the file key
  FreeSecret(lib, doc->userPassword);
  FreeSecret(lib, doc->ownerPassword);
  // For each entry, the inherited attributes are freed when direct, along with the entry itself;
  // the page dictionary is not freed here.
  if (doc->pages != nullptr) {
    for (uint32_t i = 0; i < doc->pages->count; ++i) {
      auto* entry = static_cast<TPDFPageEntry*>(doc->pages->items[i]);
      if (entry == nullptr) continue;
      FreeHeld(entry->inherited);
      MemFree(lib, entry);
    }
    core::ListFree(doc->pages);
  }
  FreeDeletedContents(doc);
  FreeListIndexes(doc);
  FreeList(doc, doc->fonts, doc->hooks.releaseFont);
  FreeList(doc, doc->images, nullptr);
  FreeList(doc, doc->openPaintBoxes, nullptr);
  // Content counts and field names are left alone when no releaser is installed; either way the
  // pointer is cleared.
  if (doc->contentCounts != nullptr && hooks.releaseContentCounts != nullptr)
    hooks.releaseContentCounts(doc, doc->contentCounts);
  doc->contentCounts = nullptr;
  core::RecordListFree(doc->graphicStates);
  FreeList(doc, doc->pendingControls, doc->hooks.releaseControl);
  FreeList(doc, doc->faceCache, doc->hooks.releaseFaceEntry);
  ReleaseReferenceDC(doc);
  if (doc->signRequest != nullptr) {
    if (doc->hooks.releaseSignRequest != nullptr)
      doc->hooks.releaseSignRequest(doc, doc->signRequest);
    else
      MemFree(lib, doc->signRequest);
    doc->signRequest = nullptr;
  }
  FreeList(doc, doc->fields, doc->hooks.releaseField);
  if (doc->fieldNames != nullptr && hooks.releaseFieldNames != nullptr)
    hooks.releaseFieldNames(doc, doc->fieldNames);
  doc->fieldNames = nullptr;
  ReleaseNameTreeRecords(doc);
  // What callers made and never placed or freed goes with the document.
  cos::ReleaseFreeStanding(doc);
  // Last: stream data of loaded objects may point into the source's bytes.
  if (doc->ownsSource) core::StreamCloseQuietly(doc->source);
  doc->source = nullptr;
  cos::ReleaseObjectPool(doc);
  MemFree(lib, doc);
}

// Raises kCryptedFile while opened is 0; InitRecord sets it to 1.
TCosObj* GetRoot(TPDFDoc* doc) {
  if (!doc->opened) Raise(LibOf(doc), err::kCryptedFile);
  return doc->root;
}

// Only ever raises the version and returns the one before: from 3, asking for 5 sets 5 and returns
// 3, and asking for 4 afterwards keeps 5 and returns 5.
int32_t SetVersion(TPDFDoc* doc, int32_t version) {
  const int32_t before = doc->minorVersion;
  if (version > doc->minorVersion) doc->minorVersion = version;
  return before;
}

// Packing lifts the minor version to at least 5; turning packing off clears the flag but never
// lowers the version.
void SetPacked(TPDFDoc* doc, bool packed) {
  doc->packed = packed ? 1 : 0;
  if (packed && doc->minorVersion < 5) doc->minorVersion = 5;
}

// With a null dc the screen context is used; otherwise a context compatible with dc is made. The
// document holds the returned context, and dcFromGetDC decides how it is let go.
HDC SetUsedDC(TPDFDoc* doc, HDC dc) {
  TPDFLib* lib = LibOf(doc);
  // Make the new context first so a failure leaves the old one in place.
  HDC made = dc != nullptr ? platform::CreateCompatibleDC(lib, dc) : platform::GetScreenDC(lib);
  ReleaseReferenceDC(doc);
  doc->referenceDC = made;
  doc->dcFromGetDC = dc != nullptr ? 0 : 1;
  return made;
}

}  // namespace orvo::doc

using namespace orvo;

namespace {

// Only the low byte counts: 1 and 0x101 are true, and 0x100 is false.
inline bool Flag(int value) { return (value & 0xFF) != 0; }

}  // namespace

extern "C" {

ORVO_API TPDFDoc* PDFDocCreate(TPDFLib* lib) {
  return api::Call<TPDFDoc*>(lib, nullptr, [&] { return doc::Create(lib); });
}
// Not through the boundary: closing never raises, and an exported call a
// releaser makes must stay outermost rather than throw into this
// non-throwing path.
ORVO_API void PDFDocClose(TPDFDoc* d) { doc::Close(d); }
ORVO_API int PDFDocGetVersion(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, int>(d, 0, [&] { return static_cast<int>(d->minorVersion); });
}
ORVO_API int PDFDocSetVersion(TPDFDoc* d, int version) {
  return api::CallOn<TPDFDoc, int>(d, 0, [&] { return doc::SetVersion(d, version); });
}
ORVO_API void PDFDocSetPacked(TPDFDoc* d, int packed) {
  api::CallOnVoid(d, [&] { doc::SetPacked(d, Flag(packed)); });
}
ORVO_API void PDFDocSetRemoveUnUsed(TPDFDoc* d, int remove) {
  api::CallOnVoid(d, [&] { d->removeUnused = Flag(remove); });
}
ORVO_API void PDFDocSetLinearized(TPDFDoc* d, int linearized) {
  api::CallOnVoid(d, [&] { d->linearized = Flag(linearized); });
}
ORVO_API void PDFDocSetAutoLaunch(TPDFDoc* d, int autoLaunch) {
  api::CallOnVoid(d, [&] { d->autoLaunch = Flag(autoLaunch); });
}
ORVO_API void PDFDocSetEMFColorImagesAsJpeg(TPDFDoc* d, int asJpeg) {
  api::CallOnVoid(d, [&] { d->emfColorImagesAsJpeg = Flag(asJpeg); });
}
ORVO_API void PDFDocSetEMFBWImagesAsJBIG2(TPDFDoc* d, int asJbig2) {
  api::CallOnVoid(d, [&] { d->emfBWImagesAsJbig2 = Flag(asJbig2); });
}
ORVO_API void PDFDocSetJpegImageQuality(TPDFDoc* d, uint32_t quality) {
  api::CallOnVoid(d, [&] {
    // Values above 100 raise; every value from 0 to 100 fits the uint8_t field unchanged.
    if (quality > 100) Raise(doc::LibOf(d), err::kInvalidJpegQuality);
    d->jpegQuality = static_cast<uint8_t>(quality);
  });
}
ORVO_API HDC PDFDocSetUsedDC(TPDFDoc* d, HDC dc) {
  return api::CallOn<TPDFDoc, HDC>(d, nullptr, [&] { return doc::SetUsedDC(d, dc); });
}
ORVO_API TCosObj* PDFDocGetRoot(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, [&] { return doc::GetRoot(d); });
}

}  // extern "C"
