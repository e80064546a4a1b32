/*
 * Builds the objects a pending signature needs before the file is written. These are a signature
 * dictionary with a reserved hex Contents and a fixed-width ByteRange placeholder, a widget that
 * is either new or an existing prepared field, and its entries in the AcroForm's Fields and in the
 * page's Annots. For a visible signature it also builds a pair of appearance forms. Every step
 * reads and updates the document's one TPDFSignInfo, so the widget steps depend on the dictionary
 * stored by the first step and on the page and appearance stored by PDFPagePlaceSignatureForms.
 * The entry order of the signature dictionary is what the fill step relies on when it finds
 * Contents and ByteRange in the written bytes.
 */
#include "signature/signature_dict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/serializer.h"
#include "document/acro_form.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "signature/signature_field.h"

namespace orvo::signature {

namespace {

// Mode 0 selects this pair and also writes the certificate's cached encoding as Cert; any other
// mode selects the PKCS#7 pair below and writes no Cert.
constexpr char kFilterRaw[] = "Adobe.PPKLite";
constexpr char kSubFilterRaw[] = "adbe.x509.rsa_sha1";
constexpr char kFilterPkcs7[] = "Adobe.PPKMS";
constexpr char kSubFilterPkcs7[] = "adbe.pkcs7.sha1";
// Print, Locked: a signature widget is printed and cannot be deleted.
constexpr int32_t kWidgetFlags = 132;
// SignaturesExist | AppendOnly.
constexpr int32_t kSigFlags = 3;
// The outer appearance stream is only this invocation, which draws the inner form registered under
// the same name in its resources.
constexpr char kInnerFormName[] = "FRM";
constexpr char kOuterContent[] = "/FRM Do";
// Page trees of real files nest a few levels; deeper ones are hostile.
constexpr uint32_t kMaxPageTreeDepth = 256;

// A string of the text, empty for none.
TCosObj* TextObj(TPDFDoc* doc, const char* text) { return cos::TextString(doc, text != nullptr ? text : ""); }

// A direct object made into an indirect one of the table; freed when that
// fails.
TCosObj* Register(TPDFDoc* doc, cos::CosPtr& object) {
  doc::AddToDoc(doc, object.get());
  return object.release();
}

// The request only while a signature is pending; every step that starts with it does nothing
// otherwise.
TPDFSignInfo* Pending(TPDFDoc* doc) {
  TPDFSignInfo* r = SignInfoOf(doc);
  return doc->signaturePending && r != nullptr ? r : nullptr;
}

// Days from 1970-01-01 to a Gregorian date, counted in 400-year eras of 146097 days with March as
// the first month, so the leap day ends the year. Example 1970-01-01: y becomes 1969, era 4, yoe
// 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Seconds from the same origin; only the difference of two such values is used, so the zone of the
// fields cancels out.
int64_t SecondsOf(const platform::CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 +
         t.second;
}

}  // namespace

void FormatSignatureDate(const platform::CivilTime& local, const platform::CivilTime& universal,
                         char out[24]) {
  // The zone offset in minutes, taken over the whole date and time of both readings, so a local
  // date on the other side of midnight still gives the right sign. Example: local 01:30 on the 2nd
  // and universal 23:00 on the 1st give 150 minutes, printed +02'30'.
  const int64_t offset = (SecondsOf(local) - SecondsOf(universal)) / 60;
  const int64_t magnitude = offset < 0 ? -offset : offset;
  // The year is clamped to four digits and every other field reduced modulo 100 to keep the
  // 23-character layout; only those 23 characters are copied.
  const int32_t year = local.year < 0 ? 0 : local.year > 9999 ? 9999 : local.year;
  char text[64];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", year, local.month % 100,
                local.day % 100, local.hour % 100, local.minute % 100, local.second % 100,
                offset < 0 ? '-' : '+', static_cast<int>(magnitude / 60 % 100),
                static_cast<int>(magnitude % 60));
  std::memcpy(out, text, 23);
  out[23] = 0;
}

TCosObj* SignaturePageAt(TPDFDoc* doc, int32_t index) {
  TPDFLib* lib = doc::LibOf(doc);
  // A negative index raises at once; indexes that are too large are caught by the page list or by
  // the tree walk.
  if (index < 0) Raise(lib, err::kOutOfBound);
  // The built page list is used whenever it has pages; an unloaded entry raises instead of falling
  // back to the tree.
  if (doc->pages != nullptr && doc->pages->count > 0) {
    TPDFPageEntry* entry = doc::PageEntry(doc, static_cast<uint32_t>(index));
    if (entry == nullptr || entry->page == nullptr) Raise(lib, err::kCannotLoadPages);
    return entry->page;
  }
  return doc::PageInTree(doc, static_cast<uint32_t>(index), kMaxPageTreeDepth);
}

namespace {

// The page the request's widget goes on: where a visible signature was
// placed, else the page of its index.
TCosObj* RequestPage(TPDFDoc* doc, const TPDFSignInfo* r) {
  if (r->pageDict == nullptr) return SignaturePageAt(doc, r->page);
  if (cos::IsNullObject(r->pageDict)) Raise(doc::LibOf(doc), err::kOutOfBound);  // it was deleted
  return r->pageDict;
}

}  // namespace

void CreateSignatureDictAt(TPDFDoc* doc, const platform::CivilTime& local,
                           const platform::CivilTime& universal) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) return;
  TPDFLib* lib = doc::LibOf(doc);
  uint32_t contentsLength = 0;
  uint8_t* contents = SignatureContentsBuffer(r, &contentsLength);
  // The reserved Contents buffer fixes the width of the hole the signing writer later fills, so an
  // absent or empty buffer is refused before anything is built.
  if (contents == nullptr || contentsLength == 0) Raise(lib, err::kSigInvalidObject);

  // Room for nine entries, the most this builds (Cert only in mode 0). The put order matters:
  // Contents follows the three fixed names, so the first /Contents in the printed text is this
  // key, and ByteRange goes last, so its text ends just before the closing >>.
  cos::CosPtr dict(cos::DictNew(doc, false, 9));
  TCosObj* d = dict.get();
  cos::PutName(d, names::Type, names::Sig);
  cos::PutName(d, names::Filter, r->mode != 0 ? kFilterPkcs7 : kFilterRaw);
  cos::PutName(d, names::SubFilter, r->mode != 0 ? kSubFilterPkcs7 : kSubFilterRaw);
  // Printed in hex, so each reserved byte takes exactly two digits, which is the width the fill
  // step computes from the buffer length.
  TCosObj* hex = cos::StringNew(doc, false, contents, contentsLength);
  hex->str.hex = 1;
  cos::Put(d, names::Contents, hex);
  if (r->mode == 0) {
    TX509Cert* cert = r->credential->certificate;
    // The certificate's cached encoding must exist and must fit the 32-bit string length.
    if (cert->cache == nullptr || cert->cacheLength <= 0 || cert->cacheLength > UINT32_MAX)
      Raise(lib, err::kSigInvalidObject);
    cos::Put(d, names::Cert,
             cos::StringNew(doc, false, cert->cache, static_cast<uint32_t>(cert->cacheLength)));
  }
  cos::Put(d, names::Name, cos::StringNew(doc, false, r->signerName, r->signerNameLength));
  char date[24];
  FormatSignatureDate(local, universal, date);
  cos::Put(d, names::M, TextObj(doc, date));
  cos::Put(d, names::Reason, TextObj(doc, r->reason));
  cos::CosPtr range(cos::ArrayNew(doc, false, 4));
  cos::Append(range.get(), cos::IntNew(doc, false, 0));
  // The array starts as [0 max max max] with the largest PDF integer, so its printed width bounds
  // any real offset, since the fill step checks every offset against that same limit.
  for (int i = 0; i < 3; ++i) cos::Append(range.get(), cos::IntNew(doc, false, kByteRangePlaceholder));
  // The width is fixed now, so no later value can move what follows.
  range->arr.minWidth = cos::SerializedLength(range.get());
  cos::Put(d, names::ByteRange, range.release());
  // Indirect, so the field's V and the widget's V refer to one object, which the fill step finds
  // in the written bytes by its "N G obj" header.
  r->signatureDict = Register(doc, dict);
}

void PDFDocCreateSignatureDict(TPDFDoc* doc) {
  if (Pending(doc) == nullptr) return;
  platform::CivilTime local{}, universal{};
  // Both readings are taken in one call, so the offset written in M comes from a single moment.
  platform::NowLocalAndUniversal(&local, &universal);
  CreateSignatureDictAt(doc, local, universal);
}

namespace {

// Makes the widget of a prepared field the signature's: placed where the
// caller put a visible signature (moved off its page when that is another),
// else left where it is; then the field takes the signature as its value.
void SignPreparedField(TPDFDoc* doc, TPDFSignInfo* r, const PreparedField& prepared) {
  TCosObj* w = prepared.widget;
  // The index of the page that already shows the widget, or -1.
  const int32_t holder = WidgetPageIndex(doc, w);
  if (r->visible && !cos::IsNullObject(r->appearance)) {
    TCosObj* page = RequestPage(doc, r);
    if (holder >= 0) {
      TCosObj* from = SignaturePageAt(doc, holder);
      // Taken off the old page so the widget is not left in two Annots;
      // PDFDocAttachSignatureWidget later adds it to the new page.
      if (from != page) RemoveFromAnnots(from, w);
    }
    cos::Put(w, names::Rect, cos::RectArray(doc, r->rect));
    cos::Put(w, names::P, page);
    cos::CosPtr ap(cos::DictNew(doc, false, 1));
    cos::Put(ap.get(), names::N, r->appearance);
    cos::Put(w, names::AP, ap.release());
  } else {
    // An invisible signature stays on the widget's existing page, and the request's page follows
    // it so the attach step targets that page; P and Rect are written only when missing or
    // malformed.
    if (holder >= 0) r->page = holder;
    if (holder < 0 || cos::DictValueByName(w, cos::KeyAtom(doc, names::P))->type != CosTypeDictionary)
      cos::Put(w, names::P, SignaturePageAt(doc, r->page));
    if (cos::DictValueByName(w, cos::KeyAtom(doc, names::Rect))->type != CosTypeArray)
      cos::Put(w, names::Rect, cos::RectArray(doc, r->rect));
  }
  // A field written without a widget of its own becomes one.
  cos::Ensure(w, names::Type, CosTypeName,
              [&] { return cos::NameNew(doc, false, cos::KeyAtom(doc, names::Annot)); });
  cos::Ensure(w, names::Subtype, CosTypeName,
              [&] { return cos::NameNew(doc, false, cos::KeyAtom(doc, names::Widget)); });
  cos::Ensure(w, names::F, CosTypeInteger, [&] { return cos::IntNew(doc, false, kWidgetFlags); });
  // The value last: a field that has it is signed, and refused by a
  // second look. A widget kid has it as well (it would inherit it): some
  // readers take such a kid for the field itself and read only its own V.
  if (!cos::IsNullObject(r->signatureDict)) {
    cos::Put(prepared.field, names::V, r->signatureDict);
    if (w != prepared.field) cos::Put(w, names::V, r->signatureDict);
  }
  r->widget = w;
  r->prepared = 1;
}

}  // namespace

void PDFDocCreateSignatureWidget(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) return;
  // Cleared first, so a request reused after an earlier prepared-field run appends its new widget
  // to Fields.
  r->prepared = 0;
  const PreparedField prepared = FindPreparedField(doc, r->fieldName);
  if (prepared.field != nullptr) {
    SignPreparedField(doc, r, prepared);
    return;
  }
  // The new widget is the field and its widget at once: it carries FT, T and V beside the
  // annotation keys.
  TCosObj* page = RequestPage(doc, r);
  cos::CosPtr widget(cos::DictNew(doc, false, 9));
  TCosObj* w = widget.get();
  cos::PutInt(w, names::F, kWidgetFlags);
  cos::PutName(w, names::Type, names::Annot);
  cos::Put(w, names::Rect, cos::RectArray(doc, r->rect));
  cos::PutName(w, names::FT, names::Sig);
  cos::PutName(w, names::Subtype, names::Widget);
  cos::Put(w, names::P, page);
  if (r->visible && !cos::IsNullObject(r->appearance)) {
    cos::CosPtr ap(cos::DictNew(doc, false, 1));
    cos::Put(ap.get(), names::N, r->appearance);
    cos::Put(w, names::AP, ap.release());
  }
  cos::Put(w, names::T, TextObj(doc, r->fieldName));
  if (!cos::IsNullObject(r->signatureDict)) cos::Put(w, names::V, r->signatureDict);
  r->widget = Register(doc, widget);
}

void PDFDocAddSignatureField(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr || cos::IsNullObject(r->widget)) return;
  const doc::AcroFormParts parts = doc::EnsureAcroForm(doc, doc::kFormIndirect | doc::kFormFields);
  TCosObj* form = parts.form;
  // A prepared field already sits in the form's tree, so appending it again would list it twice.
  if (!r->prepared) cos::Append(parts.fields, r->widget);
  TCosObj* flags = cos::DictValueByName(form, cos::KeyAtom(doc, names::SigFlags));
  // An existing integer SigFlags is overwritten in place, which drops any other bits; a value of
  // any other type is replaced.
  if (flags->type == CosTypeInteger)
    flags->intValue = kSigFlags;
  else
    cos::PutInt(form, names::SigFlags, kSigFlags);
}

void PDFDocAttachSignatureWidget(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr || cos::IsNullObject(r->widget)) return;
  TCosObj* page = RequestPage(doc, r);
  TCosObj* annots = cos::DictValueByName(page, cos::KeyAtom(doc, names::Annots));
  // A missing Annots, or one that is not an array, becomes a new direct array on the page.
  if (annots->type != CosTypeArray) {
    annots = cos::ArrayNew(doc, false, 4);
    cos::Put(page, names::Annots, annots);
  }
  // Entries are compared by object number only, so a prepared widget already on this page is not
  // listed twice.
  const uint32_t number = r->widget->id.number;
  for (uint32_t i = 0; i < cos::ArrayCount(annots); ++i) {
    TCosObj* item = cos::ArrayItemRaw(annots, i);
    if (item->type == CosTypeReference && item->ref.number == number) return;
  }
  cos::Append(annots, r->widget);
}

TCosObj* PDFPagePlaceSignatureForms(TPDFDoc* doc, int32_t page, const TPDFRect* rect) {
  TPDFLib* lib = doc::LibOf(doc);
  // A document still waiting for its password is refused before any object is made.
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) Raise(lib, err::kSignatureNotAppended);
  if (rect == nullptr) Raise(lib, err::kInvalidObject);
  TCosObj* pageDict = SignaturePageAt(doc, page);
  // Width and height come from the distances between the corners, so the corners may be given in
  // any order; xl 300 and xr 100 give a width of 200.
  const double w = std::abs(rect->xr - rect->xl);
  const double h = std::abs(rect->yr - rect->yl);

  // Both forms are indirect; the outer one becomes the widget's normal appearance and only paints
  // the inner one through the name FRM.
  TCosObj* outer = cos::StreamNew(doc, true, 5);
  cos::PutName(outer, names::Type, names::XObject);
  cos::PutName(outer, names::Subtype, names::Form);
  TCosObj* outerResources = cos::DictNew(doc, true, 1);
  cos::Put(outer, names::Resources, outerResources);
  cos::Put(outer, names::BBox, cos::RealArray(doc, {0, 0, w, h}));

  // The AcroForm and its resources exist from here on, before any widget is made.
  doc::EnsureAcroForm(doc, doc::kFormResources);

  TCosObj* inner = cos::StreamNew(doc, true, 5);
  cos::CosPtr xobjects(cos::DictNew(doc, false, 1));
  cos::Put(xobjects.get(), kInnerFormName, inner);
  cos::Put(outerResources, names::XObject, xobjects.release());
  core::StreamWrite(cos::StreamGetValue(outer), kOuterContent, sizeof kOuterContent - 1);
  // The Length is the bytes just written, without the terminating zero of the array.
  cos::PutInt(outer, names::Length, sizeof kOuterContent - 1);
  cos::PutName(inner, names::Type, names::XObject);
  cos::PutName(inner, names::Subtype, names::Form);
  TCosObj* innerResources = cos::DictNew(doc, true, 1);
  cos::PutName(innerResources, names::ProcSet, names::PDF);
  cos::Put(inner, names::Resources, innerResources);
  cos::Put(inner, names::BBox, cos::RealArray(doc, {0, 0, w, h}));
  cos::Put(inner, names::Matrix, cos::RealArray(doc, {1, 0, 0, 1, 0, 0}));
  // Empty until its paint box is closed, which writes the real length.
  cos::PutInt(inner, names::Length, 0);

  // The placement state the widget steps read. pageDict keeps the page object itself, so
  // RequestPage uses it rather than the index and raises if the page is deleted in the meantime.
  r->visible = 1;
  r->page = page;
  r->pageDict = pageDict;
  r->rect = *rect;
  r->appearance = outer;
  doc->signAppearance = outer;
  return inner;
}

}  // namespace orvo::signature
