#include "document/packed_writer.h"

#include <algorithm>

#include "core/atoms.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "cos/serializer.h"
#include "cos/stream_decode.h"
#include "document/object_table.h"
#include "document/save_security.h"
#include "document/writer.h"

namespace orvo::doc {

namespace {

// One cross-reference stream entry: type, then two fields.
struct XRefItem {
  uint8_t type;
  uint32_t field2;
  uint32_t field3;
};

uint32_t WidthOf(uint32_t value) {
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value < 0x1000000) return 3;
  return 4;
}

// A decimal number and one blank.
void PutDecimal(TULStream* s, uint32_t value) {
  char digits[12];
  char* p = digits + sizeof digits;
  *--p = ' ';
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  core::StreamWrite(s, p, static_cast<uint32_t>(digits + sizeof digits - p));
}

// The object stream being filled: member texts and the header of pairs
// "number offset ", written out once it is full.
class ObjectStream {
 public:
  ObjectStream(TPDFDoc* doc, OutputSink& sink, const SaveSecurity& security)
      : doc_(doc), sink_(sink), security_(security) {}

  uint32_t Members() const { return members_; }

  // Adds an object; returns its index in the stream.
  uint32_t Add(uint32_t number, TCosObj* object) {
    TPDFLib* lib = LibOf(doc_);
    if (!header_) {
      header_.reset(core::StreamMemNew(lib, 4096));
      bodies_.reset(core::StreamMemNew(lib, 64 * 1024));
    }
    PutDecimal(header_.get(), number);
    PutDecimal(header_.get(), core::StreamGetSize(bodies_.get()));
    cos::WriteToStream(object, bodies_.get());
    core::StreamWriteChar(bodies_.get(), ' ');
    return members_++;
  }

  // Compresses and writes the stream as object `number`; returns its offset.
  uint32_t Finish(uint32_t number) {
    TPDFLib* lib = LibOf(doc_);
    cos::CosPtr stream(cos::StreamNew(doc_, false, 5));
    TULStream* data = stream->stm.data;
    const uint32_t first = core::StreamGetSize(header_.get());
    core::StreamSetPosition(header_.get(), 0);
    core::StreamCopy(header_.get(), data);
    core::StreamSetPosition(bodies_.get(), 0);
    core::StreamCopy(bodies_.get(), data);
    header_.reset();
    bodies_.reset();
    TCosObj* dict = stream->stm.dict;
    cos::PutName(dict, names::Type, names::ObjStm);
    cos::PutInt(dict, names::N, static_cast<int32_t>(members_));
    cos::PutInt(dict, names::First, static_cast<int32_t>(first));
    cos::StreamFlateEncode(lib, stream.get());
    members_ = 0;
    // Members are encrypted with the stream, as one.
    cos::CosPtr encrypted;
    return WriteFramed(sink_, number, 0, security_.ForWriting(number, stream.get(), encrypted));
  }

 private:
  TPDFDoc* doc_;
  OutputSink& sink_;
  const SaveSecurity& security_;
  core::StreamPtr header_, bodies_;
  uint32_t members_ = 0;
};

}  // namespace

void SavePacked(TPDFDoc* doc, TULStream* out) {
  TPDFLib* lib = LibOf(doc);
  if (doc->removeUnused) CompactObjects(doc);
  // Security comes first: the header's version and the catalog's
  // Extensions depend on it, and both are written before anything else.
  SaveSecurity security(doc);

  // Everything is loaded first: loading may use up an object stream of the
  // source and shorten the table.
  for (uint32_t i = NextEntry(doc, 0); i < doc->entryCount; i = NextEntry(doc, i)) {
    if (FindEntry(doc, i)->kind == kEntryFree) continue;
    TCosObj* object = GetFromDoc(doc, i);
    if (i >= doc->entryCount) break;
    TXRefEntry& e = *FindEntry(doc, i);
    if (e.kind != kEntryFree && !e.loaded) {
      e.loaded = 1;
      e.kind = kEntryInUse;
      e.object = object;
    }
  }
  const uint32_t count = doc->entryCount;
  // What stays outside object streams besides streams: objects a stream's
  // indirect Length names, and, in an encrypted file, the catalog (readers
  // need it before they can decrypt anything) and the Encrypt dictionary.
  // So does an entry that holds nothing readable (null): some readers take
  // a null member of an object stream for a member that is missing.
  EntryMarks<uint8_t> outside(doc);
  const TULAtom lengthKey = CachedAtom(lib, names::Length);
  ForEachEntry(doc, [&](uint32_t, const TXRefEntry& e) {
    if (e.kind == kEntryFree || e.object->type != CosTypeStream) return;
    TCosObj* length = cos::DictValueByNameRaw(e.object->stm.dict, lengthKey);
    if (length->type == CosTypeReference && length->ref.number < count) outside[length->ref.number] = 1;
  });
  if (security.Encrypting()) {
    if (doc->root->indirect && doc->root->id.number < count) outside[doc->root->id.number] = 1;
    if (security.EncryptNumber() < count) outside[security.EncryptNumber()] = 1;
  }

  OutputSink sink(lib, out);
  WriteHeader(sink, security);
  // One row per entry the table holds, in number order, less those that
  // stand for no number given (a save keeping the numbers of a sparse
  // file lists only what it holds).
  struct Row {
    uint32_t number;
    XRefItem item;
  };
  auto rows = ctx::MakeVector<Row>(lib);
  rows.reserve(EntriesHeld(doc));
  rows.push_back({0, {0, 0, kPurgedGeneration}});
  auto extraOffsets = ctx::MakeVector<uint32_t>(lib);  // object streams, then the xref stream
  ObjectStream current(doc, sink, security);
  // Object streams take the numbers after the table's, in order of making.
  auto finish = [&] {
    const uint32_t number = count + static_cast<uint32_t>(extraOffsets.size());
    extraOffsets.push_back(current.Finish(number));
  };
  for (uint32_t k = NextEntry(doc, 0); k < count; k = NextEntry(doc, k)) {
    TXRefEntry& e = *FindEntry(doc, k);
    if (IsBlankEntry(&e)) continue;
    if (e.kind == kEntryFree) {
      rows.push_back({k, {0, 0, e.generation}});
      continue;
    }
    TCosObj* object = FileValue(doc, e.object);
    if (object->type == CosTypeStream || object->type == CosTypeNull || e.generation != 0 || outside.Get(k)) {
      cos::CosPtr encrypted;
      WriteFramedObject(doc, sink, k, security.ForWriting(k, object, encrypted));
      const TXRefEntry& written = *FindEntry(doc, k);
      rows.push_back({k, {1, written.offset, written.generation}});
      continue;
    }
    if (current.Members() == kObjectStreamMembers) finish();
    const uint32_t index = current.Add(k, object);
    rows.push_back({k, {2, count + static_cast<uint32_t>(extraOffsets.size()), index}});
  }
  if (current.Members() > 0) finish();

  // The cross-reference stream, never encrypted.
  const uint32_t xrefNumber = count + static_cast<uint32_t>(extraOffsets.size());
  const uint32_t total = xrefNumber + 1;
  const uint32_t X = sink.Position();
  extraOffsets.push_back(X);
  // Free entries are linked in number order, the last back to 0.
  size_t lastFree = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].item.type != 0) continue;
    rows[lastFree].item.field2 = rows[r].number;
    lastFree = r;
  }
  uint32_t w2 = 1, w3 = 1;
  for (const Row& row : rows) {
    w2 = std::max(w2, WidthOf(row.item.field2));
    w3 = std::max(w3, WidthOf(row.item.field3));
  }
  for (uint32_t offset : extraOffsets) w2 = std::max(w2, WidthOf(offset));
  w2 = std::max(w2, WidthOf(xrefNumber));

  cos::CosPtr dict(NewTrailer(doc, security));
  cos::DictValueByName(dict.get(), CachedAtom(lib, names::Size))->intValue = static_cast<int32_t>(total);
  cos::PutName(dict.get(), names::Type, names::XRef);
  const uint32_t widths[] = {1u, w2, w3};
  cos::Put(dict.get(), names::W, cos::IntArray(doc, widths, 3));
  // Runs of consecutive numbers, the writer's own objects ending the last;
  // a table with no gap needs no Index.
  if (rows.size() != count) {
    auto index = ctx::MakeVector<uint32_t>(lib);
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r == 0 || rows[r].number != rows[r - 1].number + 1) {
        index.push_back(rows[r].number);
        index.push_back(0);
      }
      ++index.back();
    }
    if (rows.back().number + 1 == count) {
      index.back() += total - count;
    } else {
      index.push_back(count);
      index.push_back(total - count);
    }
    cos::Put(dict.get(), names::Index, cos::IntArray(doc, index.data(), static_cast<uint32_t>(index.size())));
  }
  cos::CosPtr xref(cos::StreamFromDict(dict.get()));
  dict.release();
  TULStream* data = xref->stm.data;
  const uint64_t listed = rows.size() + uint64_t{total} - count;
  core::StreamSetCapacity(data,
                          static_cast<uint32_t>(std::min<uint64_t>(listed * (1 + w2 + w3), UINT32_MAX)));
  for (const Row& row : rows) {
    core::StreamWriteChar(data, row.item.type);
    core::StreamWriteBigEndian(data, row.item.field2, w2);
    core::StreamWriteBigEndian(data, row.item.field3, w3);
  }
  for (uint32_t offset : extraOffsets) {
    core::StreamWriteChar(data, 1);
    core::StreamWriteBigEndian(data, offset, w2);
    core::StreamWriteBigEndian(data, 0, w3);
  }
  cos::StreamFlateEncode(lib, xref.get());
  WriteFramed(sink, xrefNumber, 0, xref.get());
  sink.Put("startxref\r\n", 11);
  sink.PutUnsigned(X);
  sink.Put("\r\n%%EOF", 7);
  sink.Flush();
}

}  // namespace orvo::doc
