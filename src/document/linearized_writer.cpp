#include "document/linearized_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/atoms.h"
#include "core/memory.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/serializer.h"
#include "cos/stream_decode.h"
#include "document/hint_tables.h"
#include "document/linearized_prepare.h"
#include "document/linearized_uses.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "document/renumbering.h"
#include "document/save_security.h"
#include "document/writer.h"

namespace orvo::doc {

namespace {

// The widest value a field of the linearization dictionary or the
// first-page trailer may take; the space they are given is measured with
// it, and the real values are padded with blanks to the same place.
constexpr int32_t kPlaceholder = INT32_MAX;
constexpr uint32_t kHeaderLength = 17;
constexpr uint32_t kTableLine = 20;
constexpr uint32_t kNone = UINT32_MAX;

void PutPadded(char* out, uint64_t value, uint32_t width) {
  for (uint32_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

void PutTableLine(OutputSink& sink, uint32_t offset) {
  char line[kTableLine];
  PutPadded(line, offset, 10);
  std::memcpy(line + 10, " 00000 n\r\n", 10);
  sink.Put(line, kTableLine);
}

void PadTo(OutputSink& sink, uint32_t at) {
  static constexpr char kBlanks[] = "                                ";
  uint32_t here = sink.Position();
  if (here > at) Raise(sink.Lib(), err::kCannotSaveBufferToFile);
  while (here < at) {
    const uint32_t n = std::min<uint32_t>(at - here, sizeof kBlanks - 1);
    sink.Put(kBlanks, n);
    here += n;
  }
}

// The writer's own objects (linearization dictionary, hint stream) leave
// the table on every path out of the save.
class OwnObjects {
 public:
  explicit OwnObjects(TPDFDoc* doc) : doc_(doc) {}
  ~OwnObjects() {
    for (TCosObj* o : objects_)
      if (o != nullptr && o->indirect) DiscardFromDoc(doc_, o->id.number);
  }
  OwnObjects(const OwnObjects&) = delete;
  OwnObjects& operator=(const OwnObjects&) = delete;
  TCosObj* Add(int slot, TCosObj* o) { return objects_[slot] = o; }

 private:
  TPDFDoc* doc_;
  TCosObj* objects_[2] = {nullptr, nullptr};
};

bool IsFree(TPDFDoc* doc, uint32_t number) {
  const TXRefEntry* e = FindEntry(doc, number);
  return e == nullptr || e->kind == kEntryFree;
}

uint32_t Checked(TPDFLib* lib, uint64_t value) {
  if (value >= static_cast<uint64_t>(kPlaceholder)) Raise(lib, err::kCannotSaveBufferToFile);
  return static_cast<uint32_t>(value);
}

}  // namespace

void SaveLinearized(TPDFDoc* doc, TULStream* out) {
  TPDFLib* lib = LibOf(doc);
  // The page list is read afresh: pages added or moved through COS calls
  // since it was built must be in their places in the file, each place a
  // page object of its own.
  LoadPages(doc);
  if (PageCount(doc) == 0) {
    CompactObjects(doc);
    Raise(lib, err::kNoPages);
  }
  DetachPagesFromDocumentEntries(doc);
  FixThreadBeads(doc);
  MakeOutlineTreeIndirect(doc);
  FlattenInheritedAttributes(doc);
  StripInheritedFromTree(doc);
  CompactObjects(doc);
  const uint32_t pageCount = PageCount(doc);

  OwnObjects own(doc);
  TCosObj* lin = own.Add(0, cos::DictNew(doc, true, 7));
  TCosObj* hint = own.Add(1, cos::StreamNew(doc, true, 4));
  {
    cos::PutInt(lin, names::Linearized, 1);
    const int32_t placeholders[] = {kPlaceholder, kPlaceholder};
    cos::Put(lin, names::H, cos::IntArray(doc, placeholders, 2));
    for (const names::StdName* key : {&names::L, &names::O, &names::E, &names::N, &names::T})
      cos::PutInt(lin, *key, kPlaceholder);
  }

  // The outline tree joins the first page when the document opens on it.
  // A catalog naming no outline dictionary (a reference to null) has none,
  // and the file has no outline hints.
  const uint32_t count = doc->entryCount;
  TCosObj* catalog = doc->root;
  const uint32_t rootNumber = catalog->id.number;
  TCosObj* pageMode = cos::DictValueByName(catalog, CachedAtom(lib, names::PageMode));
  TCosObj* outlinesRaw = cos::DictValueByNameRaw(catalog, CachedAtom(lib, names::Outlines));
  uint32_t outlinesNumber = 0;
  if (outlinesRaw->type == CosTypeReference && outlinesRaw->ref.number > 0 &&
      outlinesRaw->ref.number < count && !IsFree(doc, outlinesRaw->ref.number) &&
      !cos::IsNullObject(FileValue(doc, GetFromDoc(doc, outlinesRaw->ref.number))))
    outlinesNumber = outlinesRaw->ref.number;
  const bool outlinesFirst = outlinesNumber != 0 && pageMode->type == CosTypeName &&
                             pageMode->atom == CachedAtom(lib, names::UseOutlines);
  // Who uses what.
  const ObjectUses found = FindObjectUses(doc, outlinesFirst);
  const ctx::Vector<ObjectUse>& uses = found.uses;
  const ctx::Vector<uint32_t>& pageUses = found.pageUses;
  const ctx::Vector<uint32_t>& pageUseStart = found.pageStart;
  const ctx::Vector<uint32_t>& outlineUses = found.outlineUses;

  // Sections, in old numbers.
  const uint32_t linNumber = lin->id.number, hintNumber = hint->id.number;
  const uint32_t firstPage = PageEntry(doc, 0)->page->id.number;
  auto placed = ctx::MakeVector<uint8_t>(lib, count);
  auto part4 = ctx::MakeVector<uint32_t>(lib), part6 = ctx::MakeVector<uint32_t>(lib),
       main = ctx::MakeVector<uint32_t>(lib);
  auto place = [&](ctx::Vector<uint32_t>& part, uint32_t number) {
    if (number == 0 || number >= count || placed[number] || IsFree(doc, number)) return false;
    placed[number] = 1;
    part.push_back(number);
    return true;
  };
  placed[linNumber] = placed[hintNumber] = 1;
  // Each page object opens its own section and none other, whatever else
  // reaches it; /O and the page offset table name it there.
  for (uint32_t i = 0; i < pageCount; ++i) placed[PageEntry(doc, i)->page->id.number] = 1;
  place(part4, rootNumber);
  for (uint32_t i = 1; i < count; ++i)
    if (PlacingOf(uses[i]) == Placing::kOpenDocument) place(part4, i);
  part6.push_back(firstPage);
  for (Placing c : {Placing::kFirstPrivate, Placing::kFirstShared})
    for (uint32_t i = 1; i < count; ++i)
      if (PlacingOf(uses[i]) == c) place(part6, i);
  uint32_t outlineCount = 0;
  auto placeOutlines = [&](ctx::Vector<uint32_t>& part) {
    if (outlinesNumber == 0) return;
    outlineCount = 1;
    place(part, outlinesNumber);
    for (uint32_t i = 1; i < count; ++i)
      if (PlacingOf(uses[i]) == Placing::kOutlines && i != outlinesNumber && place(part, i)) ++outlineCount;
  };
  if (outlinesFirst) placeOutlines(part6);
  auto pageFirst = ctx::MakeVector<uint32_t>(lib, pageCount);  // index in `main`
  auto pageObjects = ctx::MakeVector<uint32_t>(lib, pageCount);
  for (uint32_t i = 1; i < pageCount; ++i) {
    pageFirst[i] = static_cast<uint32_t>(main.size());
    main.push_back(PageEntry(doc, i)->page->id.number);
    for (uint32_t k = pageUseStart[i]; k < pageUseStart[i + 1]; ++k) {
      const uint32_t number = pageUses[k];
      if (PlacingOf(uses[number]) == Placing::kPagePrivate && uses[number].page == i) place(main, number);
    }
    pageObjects[i] = static_cast<uint32_t>(main.size()) - pageFirst[i];
  }
  const auto sharedStart = static_cast<uint32_t>(main.size());
  for (uint32_t i = 1; i < count; ++i)
    if (PlacingOf(uses[i]) == Placing::kPageShared) place(main, i);
  const auto sharedCount = static_cast<uint32_t>(main.size()) - sharedStart;
  if (!outlinesFirst) placeOutlines(main);
  for (uint32_t i = 1; i < count; ++i) place(main, i);

  // New numbers: the main section 1..M, then the first-page section from
  // the linearization dictionary on.
  const auto M = static_cast<uint32_t>(main.size());
  const auto K = static_cast<uint32_t>(2 + part4.size() + part6.size());
  ForEachEntry(doc, [](uint32_t, TXRefEntry& e) { e.newNumber = kFreeNewNumber; });
  for (uint32_t k = 0; k < M; ++k) FindEntry(doc, main[k])->newNumber = k + 1;
  uint32_t next = M + 1;
  FindEntry(doc, linNumber)->newNumber = next++;
  for (uint32_t number : part4) FindEntry(doc, number)->newNumber = next++;
  FindEntry(doc, hintNumber)->newNumber = next++;
  for (uint32_t number : part6) FindEntry(doc, number)->newNumber = next++;
  auto newOf = ctx::MakeVector<uint32_t>(lib, count);
  ForEachEntry(doc, [&](uint32_t i, const TXRefEntry& e) { newOf[i] = e.newNumber; });
  if (count != M + K + 1) Raise(lib, err::kInvalidObject);
  // The document keeps the new numbers only when the whole file is out:
  // a save that fails gives the objects back the numbers they had, so
  // that the next save starts from the same table.
  Renumbering renumbering(doc);
  renumbering.Apply();
  struct Restore {
    Renumbering* renumbering;
    ~Restore() {
      if (renumbering != nullptr) renumbering->Undo();
    }
  } restore{&renumbering};

  // Security is decided once the numbers are final: an Encrypt dictionary
  // joins the first-page section as its last number, and is written ahead
  // of the first page.
  SaveSecurity security(doc);
  const uint32_t firstEnd = doc->entryCount - 1;
  const uint32_t firstCount = firstEnd - M;
  const uint32_t lastFirstPage = M + K;

  const uint32_t linNew = M + 1, hintNew = M + 2 + static_cast<uint32_t>(part4.size());
  const uint32_t pageNew = hintNew + 1;
  // The order the objects follow the hint stream in.
  auto order = ctx::MakeVector<uint32_t>(lib);
  order.reserve(M + K);
  for (uint32_t n = linNew + 1; n < hintNew; ++n) order.push_back(n);
  if (security.Encrypting()) order.push_back(security.EncryptNumber());
  for (uint32_t n = pageNew; n <= lastFirstPage; ++n) order.push_back(n);
  for (uint32_t n = 1; n <= M; ++n) order.push_back(n);

  // Lengths and places in the block behind the hint stream. Encrypted
  // copies are written into memory as they are measured, since encryption
  // draws fresh vectors and the same object would not come out the same
  // twice.
  auto at = ctx::MakeVector<uint32_t>(lib, firstEnd + 1);
  auto length = ctx::MakeVector<uint32_t>(lib, firstEnd + 1);
  core::StreamPtr block;
  OutputSink* blockSink = nullptr;
  uint64_t blockLength = 0;
  std::optional<OutputSink> blockOwner;
  if (security.Encrypting()) {
    block.reset(core::StreamMemNew(lib, 0));
    blockSink = &blockOwner.emplace(lib, block.get());
  }
  for (uint32_t n : order) {
    TCosObj* object = FileValue(doc, FindEntry(doc, n)->object);
    at[n] = Checked(lib, blockLength);
    if (blockSink != nullptr) {
      cos::CosPtr copy;
      TCosObj* written = security.ForWriting(n, object, copy);
      length[n] = FramedLength(doc, n, written);
      const uint64_t need = blockLength + length[n];
      if (need > block->capacity)
        core::StreamSetCapacity(block.get(),
                                Checked(lib, std::max<uint64_t>(need, uint64_t{block->capacity} * 2)));
      WriteFramedObject(doc, *blockSink, n, written);
    } else {
      length[n] = FramedLength(doc, n, object);
    }
    blockLength += length[n];
  }
  const uint32_t B = Checked(lib, blockLength);
  if (blockSink != nullptr && blockSink->Position() != B) Raise(lib, err::kCannotSaveBufferToFile);

  // Fixed places ahead of the hint stream, measured with the placeholders.
  cos::CosPtr trailer(NewTrailer(doc, security));
  cos::PutInt(trailer.get(), names::Prev, kPlaceholder);
  const uint32_t digitsLin = DecimalDigits(linNew);
  const uint32_t X0 = Checked(lib, uint64_t{kHeaderLength} + digitsLin + 6 + cos::SerializedLength(lin) + 8);
  const uint32_t H0 =
      Checked(lib, uint64_t{X0} + 6 + digitsLin + 1 + DecimalDigits(firstCount) + 2 +
                       uint64_t{kTableLine} * firstCount + 9 + cos::SerializedLength(trailer.get()) + 21 + 2);

  // Hint tables, in hint positions (file offsets less the hint stream).
  HintInput in{ctx::MakeVector<PageHint>(lib, pageCount),
               ctx::MakeVector<uint32_t>(lib),
               0,
               ctx::MakeVector<uint32_t>(lib),
               0,
               0,
               0,
               false,
               0,
               0,
               0,
               0};
  auto groupOf = [&](uint32_t n) -> uint32_t {  // n: a new number
    if (n >= pageNew && n <= lastFirstPage) return n - pageNew;
    if (sharedCount > 0 && n >= sharedStart + 1 && n < sharedStart + 1 + sharedCount)
      return static_cast<uint32_t>(part6.size()) + (n - sharedStart - 1);
    return kNone;
  };
  in.firstPagePosition = H0 + at[pageNew];
  {
    uint32_t sum = 0;
    for (uint32_t n = pageNew; n <= lastFirstPage; ++n) {
      sum += length[n];
      in.groupLengths.push_back(length[n]);
    }
    in.pages[0] = {static_cast<uint32_t>(part6.size()), sum, 0, 0};
  }
  for (uint32_t k = 0; k < sharedCount; ++k) in.groupLengths.push_back(length[sharedStart + 1 + k]);
  in.firstPageGroups = static_cast<uint32_t>(part6.size());
  if (sharedCount > 0) {
    in.firstSharedNumber = sharedStart + 1;
    in.firstSharedPosition = H0 + at[sharedStart + 1];
  }
  for (uint32_t i = 1; i < pageCount; ++i) {
    PageHint& p = in.pages[i];
    p.objectCount = pageObjects[i];
    p.length = 0;
    for (uint32_t k = 0; k < pageObjects[i]; ++k) p.length += length[pageFirst[i] + 1 + k];
    p.sharedBegin = static_cast<uint32_t>(in.shared.size());
    for (uint32_t k = pageUseStart[i]; k < pageUseStart[i + 1]; ++k) {
      const uint32_t group = groupOf(newOf[pageUses[k]]);
      if (group != kNone) in.shared.push_back(group);
    }
    p.sharedCount = static_cast<uint32_t>(in.shared.size()) - p.sharedBegin;
  }
  if (outlinesNumber != 0) {
    const uint32_t n = newOf[outlinesNumber];
    uint32_t end = at[n] + length[n];
    for (uint32_t old : outlineUses) end = std::max(end, at[newOf[old]] + length[newOf[old]]);
    in.outlines = true;
    in.outlineNumber = n;
    in.outlinePosition = H0 + at[n];
    in.outlineCount = outlineCount;
    in.outlineLength = end - at[n];
  }
  uint32_t sharedAt = 0, outlineAt = 0;
  WriteHintTables(in, hint->stm.data, &sharedAt, &outlineAt);
  cos::PutInt(hint->stm.dict, names::S, static_cast<int32_t>(sharedAt));
  if (in.outlines) cos::PutInt(hint->stm.dict, names::O, static_cast<int32_t>(outlineAt));
  cos::StreamFlateEncode(lib, hint);
  cos::CosPtr hintCopy;
  TCosObj* hintWritten = security.ForWriting(hintNew, hint, hintCopy);
  const uint32_t Lh = FramedLength(doc, hintNew, hintWritten);

  // The real values.
  const uint32_t mainXref = Checked(lib, uint64_t{H0} + Lh + B);
  const uint32_t fileLength = Checked(lib, uint64_t{mainXref} + 69 + uint64_t{2} * DecimalDigits(M + 1) +
                                               uint64_t{kTableLine} * M + DecimalDigits(X0));
  const uint32_t firstPageEnd = H0 + Lh + at[lastFirstPage] + length[lastFirstPage];
  cos::ArrayItem(cos::DictValueByName(lin, CachedAtom(lib, names::H)), 0)->intValue =
      static_cast<int32_t>(H0);
  cos::ArrayItem(cos::DictValueByName(lin, CachedAtom(lib, names::H)), 1)->intValue =
      static_cast<int32_t>(Lh);
  auto set = [&](TCosObj* dict, const names::StdName& key, uint32_t value) {
    cos::DictValueByName(dict, CachedAtom(lib, key))->intValue = static_cast<int32_t>(value);
  };
  set(lin, names::L, fileLength);
  set(lin, names::O, pageNew);
  set(lin, names::E, firstPageEnd);
  set(lin, names::N, pageCount);
  set(lin, names::T, mainXref + 9 + DecimalDigits(M + 1));
  set(trailer.get(), names::Prev, mainXref);

  OutputSink sink(lib, out);
  WriteHeader(sink, security);
  if (sink.Position() != kHeaderLength) Raise(lib, err::kCannotSaveBufferToFile);
  sink.PutUnsigned(linNew);
  sink.Put(" 0 obj", 6);
  cos::WriteToStream(lin, sink.Stream());
  sink.Put("\nendobj", 7);
  PadTo(sink, X0 - 1);
  sink.Put("\n", 1);
  FindEntry(doc, linNew)->offset = kHeaderLength;
  FindEntry(doc, hintNew)->offset = H0;
  for (uint32_t n : order) FindEntry(doc, n)->offset = H0 + Lh + at[n];

  sink.Put("xref\r\n", 6);
  sink.PutUnsigned(linNew);
  sink.Put(" ", 1);
  sink.PutUnsigned(firstCount);
  sink.Put("\r\n", 2);
  for (uint32_t n = linNew; n <= firstEnd; ++n) PutTableLine(sink, FindEntry(doc, n)->offset);
  sink.Put("trailer\r\n", 9);
  cos::WriteToStream(trailer.get(), sink.Stream());
  sink.Put("\r\nstartxref\r\n0\r\n%%EOF", 21);
  PadTo(sink, H0 - 2);
  sink.Put("\r\n", 2);
  WriteFramedObject(doc, sink, hintNew, hintWritten);
  if (sink.Position() != H0 + Lh) Raise(lib, err::kCannotSaveBufferToFile);
  if (block) {
    sink.Put(block->buffer, block->size);
  } else {
    for (uint32_t n : order) {
      const TXRefEntry& e = *FindEntry(doc, n);
      if (sink.Position() != e.offset) Raise(lib, err::kCannotSaveBufferToFile);
      WriteFramedObject(doc, sink, n, FileValue(doc, e.object));
    }
  }
  for (uint32_t n : order) FindEntry(doc, n)->offset = H0 + Lh + at[n];
  if (sink.Position() != mainXref) Raise(lib, err::kCannotSaveBufferToFile);
  sink.Put("xref\r\n0 ", 8);
  sink.PutUnsigned(M + 1);
  sink.Put("\r\n0000000000 65535 f\r\n", 22);
  for (uint32_t n = 1; n <= M; ++n) {
    PutTableLine(sink, FindEntry(doc, n)->offset);
    if ((n & 4095) == 0) sink.MaybeFlush();
  }
  sink.Put("trailer\r\n<</Size ", 17);
  sink.PutUnsigned(M + 1);
  sink.Put(">>\r\nstartxref\r\n", 15);
  sink.PutUnsigned(X0);
  sink.Put("\r\n%%EOF", 7);
  if (sink.Position() != fileLength) Raise(lib, err::kCannotSaveBufferToFile);
  sink.Flush();
  restore.renumbering = nullptr;
}

}  // namespace orvo::doc
