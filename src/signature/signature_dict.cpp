#include "signature/signature_dict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/serializer.h"
#include "document/object_table.h"

namespace orvo::signature {

namespace {

constexpr char kFilterRaw[] = "Adobe.PPKLite";
constexpr char kSubFilterRaw[] = "adbe.x509.rsa_sha1";
constexpr char kFilterPkcs7[] = "Adobe.PPKMS";
constexpr char kSubFilterPkcs7[] = "adbe.pkcs7.sha1";
// Print, Locked: a signature widget is printed and cannot be deleted.
constexpr int32_t kWidgetFlags = 132;
// SignaturesExist | AppendOnly.
constexpr int32_t kSigFlags = 3;
constexpr char kInnerFormName[] = "FRM";
constexpr char kOuterContent[] = "/FRM Do";
// Page trees of real files nest a few levels; deeper ones are hostile.
constexpr uint32_t kMaxPageTreeDepth = 256;

TULAtom Atom(TPDFDoc* doc, const names::StdName& name) { return CachedAtom(doc::LibOf(doc), name); }
TULAtom Atom(TPDFDoc* doc, const char* text) { return core::StringToAtom(doc::LibOf(doc), text); }

// Stores `value` under `key`; a direct value is freed when the store fails.
// The key's atom is looked up only once the value is owned, so a failing
// lookup cannot leak it.
void PutAtom(TCosObj* dict, TULAtom (*key)(TPDFDoc*, const void*), const void* keyArg, TCosObj* value) {
  cos::CosPtr owner(value->indirect ? nullptr : value);
  cos::DictAppend(dict, key(dict->doc, keyArg), value);
  owner.release();
}
void Put(TCosObj* dict, const names::StdName& key, TCosObj* value) {
  PutAtom(
      dict, [](TPDFDoc* doc, const void* k) { return Atom(doc, *static_cast<const names::StdName*>(k)); },
      &key, value);
}
void Put(TCosObj* dict, const char* key, TCosObj* value) {
  PutAtom(
      dict, [](TPDFDoc* doc, const void* k) { return Atom(doc, static_cast<const char*>(k)); }, key, value);
}

void Append(TCosObj* array, TCosObj* value) {
  cos::CosPtr owner(value->indirect ? nullptr : value);
  cos::ArrayAppend(array, value);
  owner.release();
}

TCosObj* NameObj(TPDFDoc* doc, const char* text) { return cos::NameNew(doc, false, Atom(doc, text)); }

TCosObj* TextObj(TPDFDoc* doc, const char* text) {
  return cos::StringNew(doc, false, text != nullptr ? text : "",
                        text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

TCosObj* RealArray(TPDFDoc* doc, std::initializer_list<double> values) {
  cos::CosPtr a(cos::ArrayNew(doc, false, static_cast<uint32_t>(values.size())));
  for (double v : values) Append(a.get(), cos::RealNew(doc, false, v));
  return a.release();
}

// A direct object made into an indirect one of the table; freed when that
// fails.
TCosObj* Register(TPDFDoc* doc, cos::CosPtr& object) {
  doc::AddToDoc(doc, object.get());
  return object.release();
}

TPDFSignInfo* Pending(TPDFDoc* doc) {
  TPDFSignInfo* r = SignInfoOf(doc);
  return doc->signaturePending && r != nullptr ? r : nullptr;
}

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t SecondsOf(const platform::CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 +
         t.second;
}

bool IsType(TCosObj* dict, TPDFDoc* doc, const names::StdName& type) {
  TCosObj* t = cos::DictValueByName(dict, Atom(doc, names::Type));
  return t->type == CosTypeName && t->atom == Atom(doc, type);
}

TCosObj* WalkPageTree(TPDFDoc* doc, uint32_t index) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* root = cos::DictValueByName(doc::GetRoot(doc), Atom(doc, names::Pages));
  if (root->type != CosTypeDictionary) Raise(lib, err::kCannotLoadPages);
  // Every indirect node is entered once: a page tree is a tree, and a node
  // met again (a cycle or shared kids) would make the walk endless or
  // exponential.
  ctx::Vector<uint8_t> seen = ctx::MakeVector<uint8_t>(lib, doc->entryCount);
  auto enter = [&](TCosObj* node) {
    if (!node->indirect) return;
    const uint32_t n = node->id.number;
    if (n >= seen.size() || seen[n]) Raise(lib, err::kCannotLoadPages);
    seen[n] = 1;
  };
  struct Level {
    TCosObj* kids;
    uint32_t next;
  };
  ctx::Vector<Level> path = ctx::MakeVector<Level>(lib);
  uint32_t leaves = 0;
  enter(root);
  TCosObj* kids = cos::DictValueByName(root, Atom(doc, names::Kids));
  if (kids->type != CosTypeArray) Raise(lib, err::kCannotLoadPages);
  path.push_back(Level{kids, 0});
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next >= cos::ArrayCount(level.kids)) {
      path.pop_back();
      continue;
    }
    TCosObj* kid = cos::ArrayItem(level.kids, level.next++);
    if (kid->type != CosTypeDictionary) Raise(lib, err::kCannotLoadPages);
    enter(kid);
    TCosObj* grand = cos::DictValueByName(kid, Atom(doc, names::Kids));
    if (!IsType(kid, doc, names::Page) && grand->type == CosTypeArray) {
      if (path.size() >= kMaxPageTreeDepth) Raise(lib, err::kCannotLoadPages);
      path.push_back(Level{grand, 0});
      continue;
    }
    if (leaves++ == index) return kid;
  }
  Raise(lib, err::kOutOfBound);
}

}  // namespace

void FormatSignatureDate(const platform::CivilTime& local, const platform::CivilTime& universal,
                         char out[24]) {
  const int64_t offset = (SecondsOf(local) - SecondsOf(universal)) / 60;
  const int64_t magnitude = offset < 0 ? -offset : offset;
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
  if (index < 0) Raise(lib, err::kOutOfBound);
  if (doc->pages != nullptr && doc->pages->count > 0) {
    if (static_cast<uint32_t>(index) >= doc->pages->count) Raise(lib, err::kOutOfBound);
    auto* entry = static_cast<TPDFPageEntry*>(doc->pages->items[index]);
    if (entry == nullptr || entry->page == nullptr) Raise(lib, err::kCannotLoadPages);
    return entry->page;
  }
  return WalkPageTree(doc, static_cast<uint32_t>(index));
}

void CreateSignatureDictAt(TPDFDoc* doc, const platform::CivilTime& local,
                           const platform::CivilTime& universal) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) return;
  TPDFLib* lib = doc::LibOf(doc);
  uint32_t contentsLength = 0;
  uint8_t* contents = SignatureContentsBuffer(r, &contentsLength);
  if (contents == nullptr || contentsLength == 0) Raise(lib, err::kSigInvalidObject);

  cos::CosPtr dict(cos::DictNew(doc, false, 9));
  TCosObj* d = dict.get();
  Put(d, names::Type, cos::NameNew(doc, false, Atom(doc, names::Sig)));
  Put(d, names::Filter, NameObj(doc, r->mode != 0 ? kFilterPkcs7 : kFilterRaw));
  Put(d, names::SubFilter, NameObj(doc, r->mode != 0 ? kSubFilterPkcs7 : kSubFilterRaw));
  TCosObj* hex = cos::StringNew(doc, false, contents, contentsLength);
  hex->str.hex = 1;
  Put(d, names::Contents, hex);
  if (r->mode == 0) {
    TX509Cert* cert = r->credential->certificate;
    if (cert->cache == nullptr || cert->cacheLength <= 0 || cert->cacheLength > UINT32_MAX)
      Raise(lib, err::kSigInvalidObject);
    Put(d, names::Cert, cos::StringNew(doc, false, cert->cache, static_cast<uint32_t>(cert->cacheLength)));
  }
  Put(d, names::Name, cos::StringNew(doc, false, r->signerName, r->signerNameLength));
  char date[24];
  FormatSignatureDate(local, universal, date);
  Put(d, names::M, TextObj(doc, date));
  Put(d, names::Reason, TextObj(doc, r->reason));
  cos::CosPtr range(cos::ArrayNew(doc, false, 4));
  Append(range.get(), cos::IntNew(doc, false, 0));
  for (int i = 0; i < 3; ++i) Append(range.get(), cos::IntNew(doc, false, kByteRangePlaceholder));
  // The width is fixed now, so no later value can move what follows.
  range->arr.minWidth = cos::SerializedLength(range.get());
  Put(d, names::ByteRange, range.release());
  r->signatureDict = Register(doc, dict);
}

void PDFDocCreateSignatureDict(TPDFDoc* doc) {
  if (Pending(doc) == nullptr) return;
  platform::CivilTime local{}, universal{};
  platform::NowLocalAndUniversal(&local, &universal);
  CreateSignatureDictAt(doc, local, universal);
}

void PDFDocCreateSignatureWidget(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) return;
  TCosObj* page = SignaturePageAt(doc, r->page);
  cos::CosPtr widget(cos::DictNew(doc, false, 9));
  TCosObj* w = widget.get();
  Put(w, names::F, cos::IntNew(doc, false, kWidgetFlags));
  Put(w, names::Type, cos::NameNew(doc, false, Atom(doc, names::Annot)));
  Put(w, names::Rect, RealArray(doc, {r->rect.xl, r->rect.yl, r->rect.xr, r->rect.yr}));
  Put(w, names::FT, cos::NameNew(doc, false, Atom(doc, names::Sig)));
  Put(w, names::Subtype, cos::NameNew(doc, false, Atom(doc, names::Widget)));
  Put(w, names::P, page);
  if (r->visible && !cos::IsNullObject(r->appearance)) {
    cos::CosPtr ap(cos::DictNew(doc, false, 1));
    Put(ap.get(), names::N, r->appearance);
    Put(w, names::AP, ap.release());
  }
  Put(w, names::T, TextObj(doc, r->fieldName));
  if (!cos::IsNullObject(r->signatureDict)) Put(w, names::V, r->signatureDict);
  r->widget = Register(doc, widget);
}

void PDFDocAddSignatureField(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr || cos::IsNullObject(r->widget)) return;
  TCosObj* catalog = doc::GetRoot(doc);
  TCosObj* form = cos::DictValueByName(catalog, Atom(doc, names::AcroForm));
  if (form->type != CosTypeDictionary) {
    cos::CosPtr made(cos::DictNew(doc, false, 2));
    form = Register(doc, made);
    Put(catalog, names::AcroForm, form);
  }
  TCosObj* fields = cos::DictValueByName(form, Atom(doc, names::Fields));
  if (fields->type != CosTypeArray) {
    fields = cos::ArrayNew(doc, false, 1);
    Put(form, names::Fields, fields);
  }
  Append(fields, r->widget);
  TCosObj* flags = cos::DictValueByName(form, Atom(doc, names::SigFlags));
  if (flags->type == CosTypeInteger)
    flags->intValue = kSigFlags;
  else
    Put(form, names::SigFlags, cos::IntNew(doc, false, kSigFlags));
}

void PDFDocAttachSignatureWidget(TPDFDoc* doc) {
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr || cos::IsNullObject(r->widget)) return;
  TCosObj* page = SignaturePageAt(doc, r->page);
  TCosObj* annots = cos::DictValueByName(page, Atom(doc, names::Annots));
  if (annots->type != CosTypeArray) {
    annots = cos::ArrayNew(doc, false, 4);
    Put(page, names::Annots, annots);
  }
  const uint32_t number = r->widget->id.number;
  for (uint32_t i = 0; i < cos::ArrayCount(annots); ++i) {
    TCosObj* item = cos::ArrayItemRaw(annots, i);
    if (item->type == CosTypeReference && item->ref.number == number) return;
  }
  Append(annots, r->widget);
}

TCosObj* PDFPagePlaceSignatureForms(TPDFDoc* doc, int32_t page, const TPDFRect* rect) {
  TPDFLib* lib = doc::LibOf(doc);
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  TPDFSignInfo* r = Pending(doc);
  if (r == nullptr) Raise(lib, err::kSignatureNotAppended);
  if (rect == nullptr) Raise(lib, err::kInvalidObject);
  SignaturePageAt(doc, page);
  const double w = std::abs(rect->xr - rect->xl);
  const double h = std::abs(rect->yr - rect->yl);

  TCosObj* outer = cos::StreamNew(doc, true, 5);
  Put(outer, names::Type, cos::NameNew(doc, false, Atom(doc, names::XObject)));
  Put(outer, names::Subtype, cos::NameNew(doc, false, Atom(doc, names::Form)));
  TCosObj* outerResources = cos::DictNew(doc, true, 1);
  Put(outer, names::Resources, outerResources);
  Put(outer, names::BBox, RealArray(doc, {0, 0, w, h}));

  TCosObj* catalog = doc::GetRoot(doc);
  TCosObj* form = cos::DictValueByName(catalog, Atom(doc, names::AcroForm));
  if (form->type != CosTypeDictionary) {
    form = cos::DictNew(doc, false, 2);
    Put(catalog, names::AcroForm, form);
  }
  if (cos::DictValueByName(form, Atom(doc, names::DR))->type != CosTypeDictionary)
    Put(form, names::DR, cos::DictNew(doc, false, 1));

  TCosObj* inner = cos::StreamNew(doc, true, 5);
  cos::CosPtr xobjects(cos::DictNew(doc, false, 1));
  Put(xobjects.get(), kInnerFormName, inner);
  Put(outerResources, names::XObject, xobjects.release());
  core::StreamWrite(cos::StreamGetValue(outer), kOuterContent, sizeof kOuterContent - 1);
  Put(outer, names::Length, cos::IntNew(doc, false, sizeof kOuterContent - 1));
  Put(inner, names::Type, cos::NameNew(doc, false, Atom(doc, names::XObject)));
  Put(inner, names::Subtype, cos::NameNew(doc, false, Atom(doc, names::Form)));
  TCosObj* innerResources = cos::DictNew(doc, true, 1);
  Put(innerResources, names::ProcSet, cos::NameNew(doc, false, Atom(doc, names::PDF)));
  Put(inner, names::Resources, innerResources);
  Put(inner, names::BBox, RealArray(doc, {0, 0, w, h}));
  Put(inner, names::Matrix, RealArray(doc, {1, 0, 0, 1, 0, 0}));
  // Empty until its paint box is closed, which writes the real length.
  Put(inner, names::Length, cos::IntNew(doc, false, 0));

  r->visible = 1;
  r->page = page;
  r->rect = *rect;
  r->appearance = outer;
  doc->signAppearance = outer;
  return inner;
}

}  // namespace orvo::signature
