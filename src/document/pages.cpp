/*
 * Builds and edits the pages of a document's page tree: appending pages under the tree root,
 * reading and writing the five page boxes with UserUnit scaling, rotation, the Contents stream
 * list, Resources and thumbnails, plus the C entry points that wrap them. Box and size writes keep
 * every stored number below kMaxPageUnits by raising UserUnit to a whole factor, and box reads
 * multiply the stored numbers back by it. MediaBox, CropBox and Rotate are read from the entry's
 * inherited dictionary before the page's own, so writes of those, and of Resources, delete the
 * inherited key. The three Contents edits go through ContentsForChange first, so the page holds
 * its own direct array before any change.
 */
#include "document/pages.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "document/list_index.h"

namespace orvo::doc {

namespace {

// Long side, short side in points, by standard size index.
constexpr double kStandardSizes[][2] = {
    {792, 612},  {842, 595}, {1190, 842}, {1008, 612}, {728, 516},  {649, 459}, {792, 595},
    {1031, 728}, {595, 419}, {936, 612},  {756, 522},  {1031, 728}, {708, 499}, {459, 323},
    {623, 312},  {540, 279}, {639, 279},  {684, 297},  {747, 324},
};

// The default MediaBox of a page without any box (A4).
constexpr TPDFRect kDefaultMediaBox{0, 0, 595, 842};

// Indexed directly by TPDFPageBoxType values, so its order must match the enum from
// PDFPageMediaBox to PDFPageArtBox.
constexpr const names::StdName* kBoxKeys[] = {&names::MediaBox, &names::CropBox, &names::BleedBox,
                                              &names::TrimBox, &names::ArtBox};

bool IsNumber(const TCosObj* o) { return o->type == CosTypeInteger || o->type == CosTypeReal; }

// Room for one more item, so that a later append cannot fail.
void ReserveOne(TPDFList* list) {
  // A list with spare room is left alone. Otherwise it grows, and a GrowCapacity result no larger
  // than the current capacity raises out of memory rather than leaving the list full.
  if (list->count < list->capacity) return;
  const uint32_t grown = GrowCapacity(list->capacity);
  if (grown <= list->capacity) Raise(list->lib, err::kNotEnoughMemory);
  core::ListSetCapacity(list, grown);
}

// The factor that brings every value within the page size limit.
double ScaleFactor(const double* values, size_t count) {
  double m = 0;
  for (size_t i = 0; i < count; ++i) m = std::max(m, std::fabs(values[i]));
  // The largest magnitude decides. Example: 20000 gives floor(20000 / 14400) + 1 = 2, 28800 gives
  // 3, and 14400 itself keeps 1. Because m / (floor(m / K) + 1) is always below K, every value
  // divided by the factor fits.
  return m > kMaxPageUnits ? std::floor(m / kMaxPageUnits) + 1 : 1.0;
}

void RequireFinite(TPDFDoc* doc, const double* values, size_t count) {
  // Runs before ScaleFactor, which would otherwise turn an infinity into an infinite factor.
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) Raise(LibOf(doc), err::kInvalidRectangle);
}

// The box value stored for the page (inherited first for the inheritable
// boxes), or the null object.
TCosObj* StoredBox(TPDFPageEntry* entry, TPDFPageBoxType type) {
  const TULAtom key = cos::KeyAtom(entry->doc, *kBoxKeys[type]);
  // Only MediaBox and CropBox are looked up in the inherited dictionary, and a value there hides
  // the page's own.
  if ((type == PDFPageMediaBox || type == PDFPageCropBox) && entry->inherited->type == CosTypeDictionary) {
    TCosObj* v = cos::DictValueByName(entry->inherited, key);
    if (v->type != CosTypeNull) return v;
  }
  return cos::DictValueByName(entry->page, key);
}

// The four numbers of a well-formed box value.
bool BoxValues(TCosObj* v, double* out) {
  // Any other length, or a non-number item, rejects the whole value; out may already hold the
  // items read before the failing one.
  if (v->type != CosTypeArray || v->arr.count != 4) return false;
  for (uint32_t i = 0; i < 4; ++i) {
    TCosObj* item = cos::ArrayItem(v, i);
    if (!IsNumber(item)) return false;
    out[i] = cos::NumberGetValue(item);
  }
  return true;
}

TCosObj* NewBoxArray(TPDFDoc* doc, const TPDFRect& box, double factor) {
  // Dividing by the page's unit means GetBox, which multiplies by that unit, reads the box back as
  // given.
  return cos::RealArray(doc, {box.xl / factor, box.yl / factor, box.xr / factor, box.yr / factor});
}

void RemoveInherited(TPDFPageEntry* entry, TULAtom key) {
  // A null inherited object has no keys to remove.
  if (entry->inherited->type == CosTypeDictionary) cos::DictRemoveKey(entry->inherited, key);
}

// The resolved Contents, checked for the three forms a page may have.
TCosObj* ContentsValue(TPDFPageEntry* entry) {
  if (entry->page->type != CosTypeDictionary) Raise(LibOf(entry->doc), err::kIllegalCosObject);
  const TULAtom key = cos::KeyAtom(entry->doc, names::Contents);
  TCosObj* c = cos::DictValueByName(entry->page, key);
  // An array read only now may still name what was deleted before.
  if (c->type == CosTypeArray) {
    DropNoted(entry->doc, entry);
    c = cos::DictValueByName(entry->page, key);
  }
  // Any other type, such as a number or a dictionary, raises instead of being read as empty.
  if (c->type != CosTypeNull && c->type != CosTypeStream && c->type != CosTypeArray)
    Raise(LibOf(entry->doc), err::kIllegalCosObject);
  return c;
}

// Contents as a direct array [first, second]: each either the page's old
// value (copied, so a reference stays a reference) or the new stream.
void MakeContentsPair(TPDFPageEntry* entry, TCosObj* first, TCosObj* second) {
  TPDFDoc* doc = entry->doc;
  // Owned by CosPtr until Put hands it to the page, so a raise while filling it leaves no
  // half-built array on the page.
  cos::CosPtr array(cos::ArrayNew(doc, false, 2));
  for (TCosObj* item : {first, second})
    cos::Append(array.get(), item->indirect ? item : cos::Copy(doc, item));
  cos::Put(entry->page, names::Contents, array.release());
}

}  // namespace

uint32_t AppendPage(TPDFDoc* doc, double width, double height) {
  TPDFLib* lib = LibOf(doc);
  // An unopened document raises the encrypted-file error before any object is read.
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  TPDFList* list = PageList(doc);
  TCosObj* tree = PageTreeRoot(doc, err::kIllegalCosObject);
  TCosObj* count = cos::DictValueByName(tree, cos::KeyAtom(doc, names::Count));
  TCosObj* kids = cos::DictValueByName(tree, cos::KeyAtom(doc, names::Kids));
  // The new page's Parent names this root, and Count and Kids must have the types updated below.
  if (count->type != CosTypeInteger || kids->type != CosTypeArray || !tree->indirect)
    Raise(lib, err::kIllegalCosObject);
  // Count is incremented after the page is added, so its largest value is refused here rather than
  // overflowing.
  if (count->intValue == INT32_MAX) Raise(lib, err::kIllegalCosObject);
  const double size[2] = {width, height};
  RequireFinite(doc, size, 2);

  TCosObj* page = cos::DictNew(doc, true, 5);
  cos::PutName(page, names::Type, names::Page);
  cos::DictAppend(page, cos::KeyAtom(doc, names::Parent), tree);
  // Example: 20000 by 842 gives factor 2, UserUnit 2 and a MediaBox of 0 0 10000 421; GetBox
  // multiplies these back to 20000 by 842.
  const double f = ScaleFactor(size, 2);
  if (f != 1.0) cos::PutReal(page, names::UserUnit, f);
  cos::CosPtr box(cos::ArrayNew(doc, false, 4));
  cos::Append(box.get(), cos::IntNew(doc, false, 0));
  cos::Append(box.get(), cos::IntNew(doc, false, 0));
  cos::Append(box.get(), cos::RealNew(doc, false, width / f));
  cos::Append(box.get(), cos::RealNew(doc, false, height / f));
  cos::Put(page, names::MediaBox, box.release());
  // An empty Resources of its own, so PageResources later finds this one instead of building one.
  cos::Put(page, names::Resources, cos::DictNew(doc, false, 4));

  // Everything that can fail happens before the tree changes; the page
  // object alone stays behind as an unreachable object otherwise.
  CtxPtr<TPDFPageEntry> entry = MakeCtxPtr(lib, AllocRecord<TPDFPageEntry>(lib));
  MarkListedPage(page);
  entry->page = page;
  // A page appended here sits directly under the root and inherits nothing.
  entry->inherited = NullOf(doc);
  entry->doc = doc;
  // Reserved before Kids and Count change, so the final ListAppend cannot fail once the tree has
  // been modified. CtxPtr owns the entry until then.
  ReserveOne(list);
  cos::ArrayAppend(kids, page);
  ++count->intValue;
  return core::ListAppend(list, entry.release());
}

uint32_t AppendStandardPage(TPDFDoc* doc, int32_t size, int32_t orientation) {
  // Out-of-range indexes raise before the table is read.
  if (size < 0 || static_cast<size_t>(size) >= std::size(kStandardSizes)) Raise(LibOf(doc), err::kOutOfBound);
  const double longSide = kStandardSizes[size][0], shortSide = kStandardSizes[size][1];
  // Orientation 1 puts the long side across as the width; any other value gives the upright page.
  return orientation == 1 ? AppendPage(doc, longSide, shortSide) : AppendPage(doc, shortSide, longSide);
}

double PageUserUnit(TPDFPageEntry* entry) {
  TCosObj* u = cos::DictValueByName(entry->page, cos::KeyAtom(entry->doc, names::UserUnit));
  // A missing or non-number UserUnit reads as 1.
  if (!IsNumber(u)) return 1.0;
  const double v = cos::NumberGetValue(u);
  // A zero, negative or non-finite unit would turn every coordinate into
  // a non-number; such a value is treated as absent.
  return std::isfinite(v) && v > 0 ? v : 1.0;
}

TPDFRect GetBox(TPDFPageEntry* entry, TPDFPageBoxType type) {
  TPDFDoc* doc = entry->doc;
  TPDFLib* lib = LibOf(doc);
  // Raises for values outside the five box types, before kBoxKeys is indexed.
  if (type < PDFPageMediaBox || type > PDFPageArtBox) Raise(lib, err::kIllegalCosObject);
  TCosObj* v = StoredBox(entry, type);
  if (v->type == CosTypeNull) {
    // Fallbacks chain at most two deep: BleedBox, TrimBox and ArtBox fall back to CropBox, CropBox
    // falls back to MediaBox, and a missing MediaBox gives kDefaultMediaBox.
    if (type == PDFPageMediaBox) return kDefaultMediaBox;
    return GetBox(entry, type == PDFPageCropBox ? PDFPageMediaBox : PDFPageCropBox);
  }
  if (v->type != CosTypeArray) Raise(lib, err::kIllegalCosObject);
  double values[4];
  // An array that is not four numbers raises as an invalid rectangle, apart from the wrong-type
  // error above.
  if (!BoxValues(v, values)) Raise(lib, err::kInvalidRectangle);
  const double unit = PageUserUnit(entry);
  // Example: a stored 0 0 10000 421 with UserUnit 2 reads as 0 0 20000 842.
  if (unit != 1.0)
    for (double& value : values) value *= unit;
  return TPDFRect{values[0], values[1], values[2], values[3]};
}

TPDFRect GetNormalizedBox(TPDFPageEntry* entry, TPDFPageBoxType type) {
  const TPDFRect b = GetBox(entry, type);
  // Example: a box read as 612 792 0 0 becomes 0 0 612 792.
  return TPDFRect{std::min(b.xl, b.xr), std::min(b.yl, b.yr), std::max(b.xl, b.xr), std::max(b.yl, b.yr)};
}

void SetBox(TPDFPageEntry* entry, TPDFPageBoxType type, const TPDFRect& box) {
  TPDFDoc* doc = entry->doc;
  // Unknown types return without raising or changing the page.
  if (type < PDFPageMediaBox || type > PDFPageArtBox) return;
  const double values[4] = {box.xl, box.yl, box.xr, box.yr};
  RequireFinite(doc, values, 4);
  // UserUnit scales every box of the page. The page keeps its unit unless
  // the new box needs a larger one; then the page's other boxes are
  // rewritten in the new unit, so that none of them changes size.
  const double oldUnit = PageUserUnit(entry);
  // The unit only grows. A small box on a page with UserUnit 3 is still stored divided by 3, and
  // UserUnit is removed below only when both the old and the needed unit are 1.
  const double unit = std::max(ScaleFactor(values, 4), oldUnit);
  struct Pending {
    TPDFPageBoxType type;
    TULAtom key;
    cos::CosPtr array;
  };
  // One slot per key: at most the four other boxes plus the one being set.
  Pending pending[std::size(kBoxKeys)];
  size_t n = 0;
  // Example: UserUnit 1, MediaBox 0 0 612 792 and a new CropBox 30000 wide give unit 3, so
  // MediaBox is stored as 0 0 204 264 and the CropBox width as 10000.
  if (unit != oldUnit) {
    for (int t = PDFPageMediaBox; t <= PDFPageArtBox; ++t) {
      double stored[4];
      // A malformed box stays as it is: it reads as an error in any unit.
      if (t == type || !BoxValues(StoredBox(entry, t), stored)) continue;
      // Stored numbers are turned back into real sizes with the old unit before NewBoxArray
      // divides them by the new one.
      const TPDFRect r{stored[0] * oldUnit, stored[1] * oldUnit, stored[2] * oldUnit, stored[3] * oldUnit};
      pending[n].type = t;
      pending[n].key = cos::KeyAtom(doc, *kBoxKeys[t]);
      pending[n++].array.reset(NewBoxArray(doc, r, unit));
    }
  }
  // Every array is built before the page is touched, so a raise while building leaves the page as
  // it was, and each slot's CosPtr frees what it holds.
  pending[n].type = type;
  pending[n].key = cos::KeyAtom(doc, *kBoxKeys[type]);
  pending[n++].array.reset(NewBoxArray(doc, box, unit));

  const TULAtom unitKey = cos::KeyAtom(doc, names::UserUnit);
  // A page whose unit stays 1 loses any stored UserUnit key, including a malformed one that
  // PageUserUnit read as 1.
  if (unit != 1.0)
    cos::PutReal(entry->page, unitKey, unit);
  else
    cos::DictRemoveKey(entry->page, unitKey);
  for (size_t i = 0; i < n; ++i) {
    const TULAtom key = pending[i].key;
    // Without this removal StoredBox would still return the inherited box over the new one.
    if (pending[i].type == PDFPageMediaBox || pending[i].type == PDFPageCropBox) RemoveInherited(entry, key);
    cos::Put(entry->page, key, pending[i].array.release());
  }
}

int32_t GetRotateAngle(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  if (entry->page->type != CosTypeDictionary) Raise(LibOf(doc), err::kIllegalCosObject);
  const TULAtom key = cos::KeyAtom(doc, names::Rotate);
  TCosObj* r =
      entry->inherited->type == CosTypeDictionary ? cos::DictValueByName(entry->inherited, key) : NullOf(doc);
  if (r->type != CosTypeInteger) r = cos::DictValueByName(entry->page, key);
  if (r->type != CosTypeInteger) return 0;
  // Pages turn in quarter turns only; any angle is taken modulo 360.
  const int32_t angle = r->intValue;
  if (angle % 90 != 0) Raise(LibOf(doc), err::kIllegalCosObject);
  // Example: -90 gives (-1 % 4 + 4) % 4 = 3, 450 gives 1, and 45 raises.
  return ((angle / 90) % 4 + 4) % 4;
}

void SetRotateAngle(TPDFPageEntry* entry, int32_t quarterTurns) {
  TPDFDoc* doc = entry->doc;
  const TULAtom key = cos::KeyAtom(doc, names::Rotate);
  // Example: -1 becomes 3 and is stored as 270; 5 becomes 1, stored as 90.
  const int32_t turns = (quarterTurns % 4 + 4) % 4;
  cos::PutInt(entry->page, key, turns * 90);
  // Needed because GetRotateAngle reads the inherited value before the page's own.
  RemoveInherited(entry, key);
}

TCosObj* ContentsForChange(TPDFPageEntry* entry) {
  TCosObj* c = ContentsValue(entry);
  // A direct array already belongs to this page and is changed in place.
  if (c->type != CosTypeArray || !c->indirect) return c;
  TPDFDoc* doc = entry->doc;
  TCosObj* copy = cos::Copy(doc, c);
  cos::Put(entry->page, names::Contents, copy);
  return copy;
}

TCosObj* NewContentStream(TPDFDoc* doc) {
  TCosObj* s = cos::StreamNew(doc, true, 1);
  // The stream dictionary has its Length before any data is written.
  cos::PutInt(s, names::Length, 0);
  return s;
}

TCosObj* ContentItemRaw(TPDFPageEntry* entry, uint32_t position) {
  TCosObj* c = ContentsValue(entry);
  // A single stream answers position 0 only, returned raw so a reference comes back as the
  // reference.
  if (c->type == CosTypeStream && position == 0)
    return cos::DictValueByNameRaw(entry->page, cos::KeyAtom(entry->doc, names::Contents));
  if (c->type != CosTypeArray || position >= c->arr.count) Raise(LibOf(entry->doc), err::kOutOfBound);
  return cos::ArrayItemRaw(c, position);
}

uint32_t GetContentCount(TPDFPageEntry* entry) {
  TCosObj* c = ContentsValue(entry);
  if (c->type == CosTypeNull) return 0;
  if (c->type == CosTypeStream) return 1;
  // Counts array items whatever they hold; ContentStream checks each one's type.
  return c->arr.count;
}

uint32_t AddContent(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  TCosObj* c = ContentsForChange(entry);
  // Read raw, before the new stream exists, so the pair below keeps the old value as it was
  // stored.
  TCosObj* old = cos::DictValueByNameRaw(entry->page, cos::KeyAtom(doc, names::Contents));
  TCosObj* fresh = NewContentStream(doc);
  // The result is the new stream's position: 0 as the only stream, 1 after the old single one,
  // else what ArrayAppend returns.
  if (c->type == CosTypeNull) {
    cos::DictAppend(entry->page, cos::KeyAtom(doc, names::Contents), fresh);
    return 0;
  }
  if (c->type == CosTypeStream) {
    MakeContentsPair(entry, old, fresh);
    return 1;
  }
  return cos::ArrayAppend(c, fresh);
}

uint32_t InsertContent(TPDFPageEntry* entry, uint32_t position) {
  TPDFDoc* doc = entry->doc;
  TCosObj* c = ContentsForChange(entry);
  // Position may equal the size, which appends. Example: with a single stream, 0 puts the new one
  // first and 1 puts it after.
  const uint32_t size = c->type == CosTypeNull ? 0 : c->type == CosTypeStream ? 1 : c->arr.count;
  if (position > size) Raise(LibOf(doc), err::kOutOfBound);
  TCosObj* old = cos::DictValueByNameRaw(entry->page, cos::KeyAtom(doc, names::Contents));
  TCosObj* fresh = NewContentStream(doc);
  if (c->type == CosTypeNull) {
    cos::DictAppend(entry->page, cos::KeyAtom(doc, names::Contents), fresh);
  } else if (c->type == CosTypeStream) {
    if (position == 0)
      MakeContentsPair(entry, fresh, old);
    else
      MakeContentsPair(entry, old, fresh);
  } else {
    cos::ArrayInsert(c, fresh, position);
  }
  // The requested position is where the new stream now sits.
  return position;
}

void RemoveContent(TPDFPageEntry* entry, uint32_t position) {
  TPDFDoc* doc = entry->doc;
  TCosObj* c = ContentsForChange(entry);
  // Removing the only stream deletes Contents, so the count drops to 0 instead of leaving an empty
  // array.
  if (c->type == CosTypeStream && position == 0) {
    cos::DictRemoveKey(entry->page, cos::KeyAtom(doc, names::Contents));
    return;
  }
  if (c->type != CosTypeArray || position >= c->arr.count) Raise(LibOf(doc), err::kOutOfBound);
  cos::ArrayRemove(c, position);
}

TCosObj* ContentStream(TPDFPageEntry* entry, uint32_t position) {
  TPDFLib* lib = LibOf(entry->doc);
  TCosObj* c = ContentsValue(entry);
  if (c->type == CosTypeStream) {
    if (position != 0) Raise(lib, err::kOutOfBound);
    return c;
  }
  if (c->type != CosTypeArray || position >= c->arr.count) Raise(lib, err::kOutOfBound);
  // Resolved here, unlike ContentItemRaw, and an item that is not a stream raises.
  TCosObj* s = cos::ArrayItem(c, position);
  if (s->type != CosTypeStream) Raise(lib, err::kIllegalCosObject);
  return s;
}

TCosObj* PageResources(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  const TULAtom key = cos::KeyAtom(doc, names::Resources);
  TCosObj* own = cos::DictValueByName(entry->page, key);
  // A page's own dictionary is used as it is, without consulting the inherited one.
  if (own->type == CosTypeDictionary) return own;
  TCosObj* inherited =
      entry->inherited->type == CosTypeDictionary ? cos::DictValueByName(entry->inherited, key) : NullOf(doc);
  TCosObj* made =
      inherited->type == CosTypeDictionary ? cos::Copy(doc, inherited) : cos::DictNew(doc, false, 4);
  cos::Put(entry->page, key, made);
  // The page has its own now: flattening must not bring the old set back
  // over what is drawn into this one.
  RemoveInherited(entry, key);
  return made;
}

void SetThumbnail(TPDFPageEntry* entry, uint32_t image) {
  TPDFDoc* doc = entry->doc;
  // A document without an image list raises out of bound for any index.
  if (doc->images == nullptr || image >= doc->images->count) Raise(LibOf(doc), err::kOutOfBound);
  auto* item = static_cast<TPDFImageEntry*>(doc->images->items[image]);
  // An image whose XObject was deleted would remove the thumbnail instead.
  if (cos::IsNullObject(item->xobject)) Raise(LibOf(doc), err::kInvalidObject);
  cos::DictAppend(entry->page, cos::KeyAtom(doc, names::Thumb), item->xobject);
}

}  // namespace orvo::doc

using namespace orvo;

namespace {

// Runs `body` on the page entry through the boundary.
template <class R, class F>
R OnPage(TPDFDoc* doc, uint32_t page, R fallback, F&& body) {
  // The page number is turned into its entry inside the wrapped call, together with body, so both
  // run within the same call.
  return api::CallOn<TPDFDoc, R>(doc, fallback, [&] { return body(doc::PageEntry(doc, page)); });
}

}  // namespace

extern "C" {

ORVO_API int PDFDocGetPageCount(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, int>(d, 0, [&] { return static_cast<int>(doc::PageCount(d)); });
}
ORVO_API int PDFDocAppendPage(TPDFDoc* d, double width, double height) {
  // -1 marks failure, as page indexes start at 0.
  return api::CallOn<TPDFDoc, int>(d, -1,
                                   [&] { return static_cast<int>(doc::AppendPage(d, width, height)); });
}
ORVO_API int PDFDocAppendPage2(TPDFDoc* d, int size, int orientation) {
  return api::CallOn<TPDFDoc, int>(
      d, -1, [&] { return static_cast<int>(doc::AppendStandardPage(d, size, orientation)); });
}
ORVO_API TCosObj* PDFPageGetCosObject(TPDFDoc* d, uint32_t page) {
  return OnPage<TCosObj*>(d, page, nullptr, [](TPDFPageEntry* e) { return e->page; });
}
ORVO_API TPDFRect PDFPageGetBox(TPDFDoc* d, uint32_t page, TPDFPageBoxType type) {
  // An all-zero rectangle is the fallback.
  return OnPage<TPDFRect>(d, page, TPDFRect{0, 0, 0, 0},
                          [&](TPDFPageEntry* e) { return doc::GetBox(e, type); });
}
ORVO_API void PDFPageSetBox(TPDFDoc* d, uint32_t page, TPDFPageBoxType type, const TPDFRect* box) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    // A null box raises inside the call rather than being dereferenced.
    if (box == nullptr) Raise(doc::LibOf(d), err::kInvalidRectangle);
    doc::SetBox(e, type, *box);
    return 0;
  });
}
ORVO_API void PDFPageSetRotateAngle(TPDFDoc* d, uint32_t page, int quarterTurns) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    doc::SetRotateAngle(e, quarterTurns);
    return 0;
  });
}
ORVO_API int PDFPageGetRotateAngle(TPDFDoc* d, uint32_t page) {
  return OnPage<int>(d, page, 0, [](TPDFPageEntry* e) { return doc::GetRotateAngle(e); });
}
ORVO_API int PDFPageGetContentCount(TPDFDoc* d, uint32_t page) {
  return OnPage<int>(d, page, 0, [](TPDFPageEntry* e) { return static_cast<int>(doc::GetContentCount(e)); });
}
ORVO_API int PDFPageAddContent(TPDFDoc* d, uint32_t page) {
  // -1 marks failure, as content positions start at 0.
  return OnPage<int>(d, page, -1, [](TPDFPageEntry* e) { return static_cast<int>(doc::AddContent(e)); });
}
ORVO_API int PDFPageInsertContent(TPDFDoc* d, uint32_t page, uint32_t position) {
  return OnPage<int>(d, page, -1,
                     [&](TPDFPageEntry* e) { return static_cast<int>(doc::InsertContent(e, position)); });
}
ORVO_API void PDFPageRemoveContent(TPDFDoc* d, uint32_t page, uint32_t position) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    doc::RemoveContent(e, position);
    return 0;
  });
}
ORVO_API void PDFPageSetTumbnail(TPDFDoc* d, uint32_t page, uint32_t image) {
  OnPage<int>(d, page, 0, [&](TPDFPageEntry* e) {
    doc::SetThumbnail(e, image);
    return 0;
  });
}

}  // extern "C"
