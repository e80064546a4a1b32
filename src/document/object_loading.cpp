#include "document/object_loading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/context.h"
#include "cos/parser.h"
#include "cos/stream_decode.h"
#include "document/object_deletion.h"
#include "document/table_entries.h"
#include "document/table_index.h"

namespace orvo::doc {

namespace {

constexpr char kEndStream[] = "endstream";
constexpr uint32_t kEndStreamLength = sizeof kEndStream - 1;

// One pass over the source finds every "endstream", so that the search
// for the end of any number of streams costs that pass and a lookup each.
void MakeEndStreams(TableIndex& index, const uint8_t* data, uint64_t size) {
  index.endStreams.clear();
  uint64_t at = 0;
  while (at + kEndStreamLength <= size) {
    const void* hit = memmem(data + at, size - at, kEndStream, kEndStreamLength);
    if (hit == nullptr) break;
    const uint64_t p = static_cast<const uint8_t*>(hit) - data;
    index.endStreams.push_back(static_cast<uint32_t>(p));
    at = p + kEndStreamLength;
  }
  index.endStreamsMade = true;
}

// True when the bytes at `at` begin with `number` and white space: the
// header an entry expects there (an offset that points elsewhere is no
// object start to stop at).
bool HeaderNumberAt(const uint8_t* data, uint64_t size, uint64_t at, uint32_t number) {
  char digits[11];
  const int n = std::snprintf(digits, sizeof digits, "%u", number);
  if (at + static_cast<uint64_t>(n) >= size || std::memcmp(data + at, digits, static_cast<size_t>(n)) != 0)
    return false;
  const uint8_t next = data[at + static_cast<uint64_t>(n)];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\f' || next == 0;
}

// The starts of the objects the table places in the source, each checked
// against the bytes there: in place when the source is held in memory,
// else a few bytes read at each.
void MakeStarts(TPDFDoc* doc, TableIndex& index) {
  index.starts.clear();
  TULStream* s = doc->source;
  const uint8_t* data;
  uint64_t size;
  const bool inPlace = core::StreamContiguousView(s, &data, &size);
  if (!inPlace) size = core::StreamGetSize(s);
  ForEachEntry(doc, [&](uint32_t i, const TXRefEntry& e) {
    if (e.kind != kEntryInUse || e.offset == kNoOffset || e.offset >= size) return;
    bool start;
    if (inPlace) {
      start = HeaderNumberAt(data, size, e.offset, i);
    } else {
      uint8_t head[11];  // the longest number and the byte after it
      core::StreamSetPosition(s, e.offset);
      start = HeaderNumberAt(head, core::StreamReadFully(s, head, sizeof head), 0, i);
    }
    if (start) index.starts.push_back(e.offset);
  });
  std::sort(index.starts.begin(), index.starts.end());
  index.startsMade = true;
}

}  // namespace

namespace {

// Where the next object the table places in the source begins after
// `from`, once the table is complete; 0 when that is not known. May move
// the source's position.
uint32_t NextObjectStart(TPDFDoc* doc, uint32_t from) {
  if (!doc->loadFinished) return 0;
  TableIndex& index = IndexOf(doc);
  if (!index.startsMade) MakeStarts(doc, index);
  const auto next = std::upper_bound(index.starts.begin(), index.starts.end(), from);
  return next == index.starts.end() ? 0 : *next;
}

bool NamedObjectStream(TPDFDoc* doc, uint32_t number) {
  if (doc->tableIndex == nullptr) return false;
  TableIndex& index = *doc->tableIndex;
  if (!index.objectStreamsSorted) {
    ctx::Vector<uint32_t>& v = index.objectStreams;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    index.objectStreamsSorted = true;
  }
  return std::binary_search(index.objectStreams.begin(), index.objectStreams.end(), number);
}

}  // namespace

void NoteObjectStream(TPDFDoc* doc, uint32_t number) {
  ctx::Vector<uint32_t>& v = IndexOf(doc).objectStreams;
  // Rows name their stream in runs: most notes repeat the last.
  if (!v.empty() && v.back() == number) return;
  v.push_back(number);
  IndexOf(doc).objectStreamsSorted = false;
}

int64_t FindEndStream(TPDFDoc* doc, TULStream* s, uint32_t from) {
  if (s != doc->source) return cos::kNotTheSource;
  const uint8_t* data;
  uint64_t size;
  if (!core::StreamContiguousView(s, &data, &size)) return cos::kNotTheSource;
  TableIndex& index = IndexOf(doc);
  if (!index.endStreamsMade) MakeEndStreams(index, data, size);
  const auto hit = std::lower_bound(index.endStreams.begin(), index.endStreams.end(), from);
  if (hit == index.endStreams.end()) return -1;
  // Once the table is complete, a stream ends before the next object
  // begins: without that, every stream lacking its "endstream" would run
  // to one much further on.
  if (doc->loadFinished) {
    if (!index.startsMade) MakeStarts(doc, index);
    const auto next = std::upper_bound(index.starts.begin(), index.starts.end(), from);
    if (next != index.starts.end() && *hit >= *next) return -1;
  }
  return *hit;
}

void CheckOpened(TPDFDoc* doc) {
  if (doc->loadFinished && !doc->opened) Raise(LibOf(doc), err::kCryptedFile);
}

namespace {

bool IsIntegerToken(const cos::CosToken& t) { return t.kind == cos::kTokInteger; }

static_assert(cos::kNoObjectNumber == kFreeNewNumber,
              "a reference to no object reads as one to a freed object");

// The numbers the file's objects may name. While it is being opened, the
// table as read so far; afterwards the table as the file left it, since
// objects added later take the numbers above and must not become the
// target of a reference the file makes to an object it lacks.
uint32_t SourceReferenceLimit(TPDFDoc* doc) {
  return doc->loadFinished ? doc->fileEntryCount : doc->entryCount;
}

}  // namespace

namespace {

// One object of the file, read as readers read it: a body that does not
// parse (an array left open, a dictionary key that is no name) is the
// null object, so that one damaged object costs only itself.
cos::CosPtr ParseOrNull(cos::CosParser& parser) {
  TPDFDoc* doc = parser.doc;
  cos::CosPtr object;
  {
    api::KeepLastError keep(LibOf(doc));
    try {
      object.reset(cos::ParseObject(&parser));
    } catch (const EngineError& e) {
      if (!cos::IsSyntaxError(e.code)) throw;
      return cos::CosPtr(NullOf(doc));
    }
  }
  // A closing delimiter where the object belongs, or "N 0 obj endobj"
  // (an object with no body).
  if (object->type >= cos::kMarkerClose || object->type == CosTypeKeyword) object.reset(NullOf(doc));
  return object;
}

}  // namespace

TCosObj* LoadFromSource(TPDFDoc* doc, uint32_t number, bool forMember) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t offset = FindEntry(doc, number)->offset;
  if (doc->source == nullptr || offset == kNoOffset) return NullOf(doc);
  CheckOpened(doc);
  // An object ends before the next one begins: a damaged one must not
  // read on through the rest of the file.
  const uint32_t end = NextObjectStart(doc, offset);
  core::StreamSetPosition(doc->source, offset);
  // Decrypting works on the data in place, so encrypted files copy them.
  const uint8_t borrow = doc->stableSource && !doc->encrypted ? 1 : 0;
  cos::CosParser parser{doc, doc->source, 1, borrow, LoadObjectAllowance(doc), SourceReferenceLimit(doc)};
  parser.lenient = 1;
  parser.end = end;
  cos::CosToken t;
  cos::ParserNextToken(&parser, &t);
  // A header that is not there (the cross-reference data point elsewhere)
  // gives the null object for this number only; the entry stays unread.
  if (!IsIntegerToken(t) || t.integer != number) return NullOf(doc);
  cos::ParserNextToken(&parser, &t);
  if (!IsIntegerToken(t)) return NullOf(doc);
  const auto generation = static_cast<uint16_t>(t.integer);
  cos::ParserNextToken(&parser, &t);
  if (!t.IsKeyword("obj")) return NullOf(doc);
  cos::CosPtr object = ParseOrNull(parser);
  if (doc->encrypted && doc->hooks.decryptLoaded != nullptr)
    doc->hooks.decryptLoaded(doc, object.get(), static_cast<uint64_t>(generation) << 32 | number);
  TXRefEntry& e = *FindEntry(doc, number);
  e.loaded = 1;
  e.object = object.release();
  Register(e.object, number, generation);
  TCosObj* o = e.object;
  if (o->type == CosTypeStream) {
    TCosObj* type = cos::DictValueByName(o, CachedAtom(lib, names::Type));
    if (type->type == CosTypeName && type->atom == CachedAtom(lib, names::ObjStm) &&
        (forMember || NamedObjectStream(doc, number))) {
      try {
        UnpackObjectStream(doc, o, number);
      } catch (const EngineError& e) {
        // Back to unread. The failure is kept, so that each member asked
        // for later fails at once instead of decoding it all again; a lack
        // of memory says nothing about the stream and is not kept.
        TXRefEntry& back = *FindEntry(doc, number);
        back.loaded = 0;
        back.object = NullOf(doc);
        cos::Free(o);
        if (e.code != err::kNotEnoughMemory) {
          IndexOf(doc).failures[number] = e.code;
          FindEntry(doc, number)->unpackFailed = 1;
        }
        throw;
      } catch (...) {
        TXRefEntry& back = *FindEntry(doc, number);
        back.loaded = 0;
        back.object = NullOf(doc);
        cos::Free(o);
        throw;
      }
      PurgeFromDoc(doc, number);
      return NullOf(doc);
    }
  }
  return o;
}

uint64_t* LoadObjectAllowance(TPDFDoc* doc) {
  return doc->loadBounded && !doc->loadFinished ? &doc->loadObjectsLeft : nullptr;
}

uint32_t LoadDecodeLimit(TPDFDoc* doc) {
  const uint32_t limit = LibOf(doc)->decodeLimit;
  if (doc->loadFinished || !doc->loadBounded) return limit;
  return static_cast<uint32_t>(std::min<uint64_t>(limit, doc->loadDecodeLeft));
}

core::StreamPtr ReaderData(TPDFDoc* doc, TCosObj* stream, uint32_t limit) {
  TPDFLib* lib = LibOf(doc);
  core::StreamPtr data;
  if (stream->stm.filtered) {
    data.reset(cos::StreamDecode(lib, stream, limit));
    ChargeLoadDecode(doc, data->size);
  } else {
    const uint8_t* bytes;
    uint64_t length;
    core::StreamContiguousView(stream->stm.data, &bytes, &length);
    data.reset(core::StreamMemReadOnlyNew(lib, bytes, static_cast<uint32_t>(length)));
  }
  return data;
}

bool ChargeLoadDecode(TPDFDoc* doc, uint64_t bytes) {
  if (doc->loadFinished || !doc->loadBounded) return true;
  if (bytes > doc->loadDecodeLeft) {
    doc->loadDecodeLeft = 0;
    return false;
  }
  doc->loadDecodeLeft -= bytes;
  return true;
}

void UnpackObjectStream(TPDFDoc* doc, TCosObj* stream, uint32_t streamNumber) {
  TPDFLib* lib = LibOf(doc);
  if (stream == nullptr || stream->type != CosTypeStream) Raise(lib, err::kInvalidObject);
  TCosObj* n = cos::DictValueByName(stream, CachedAtom(lib, names::N));
  TCosObj* first = cos::DictValueByName(stream, CachedAtom(lib, names::First));
  if (n->type != CosTypeInteger || first->type != CosTypeInteger || n->intValue <= 0 || first->intValue <= 0)
    Raise(lib, err::kInvalidObjStmDict);
  core::StreamPtr decoded = ReaderData(doc, stream, LoadDecodeLimit(doc));
  const uint32_t size = decoded->size;
  const auto count = static_cast<uint32_t>(n->intValue);
  const auto start = static_cast<uint32_t>(first->intValue);
  // Each pair takes at least four bytes before First ("1 0 "), and First
  // lies inside the data: N is bounded by the decoded size.
  if (start > size || count > (static_cast<uint64_t>(start) + 1) / 4) Raise(lib, err::kInvalidObjStmDict);

  struct Member {
    uint32_t number;
    uint32_t offset;
  };
  // Only entries that expect their object here and do not hold one yet:
  // never entry 0, never an object callers may already have. Only those
  // are kept, so the list is bounded by the table, whatever N says.
  auto wanted = [&](uint32_t number) {
    const TXRefEntry* e = number != 0 ? FindEntry(doc, number) : nullptr;
    return e != nullptr && e->kind == kEntryCompressed && e->offset == streamNumber && !e->loaded;
  };
  auto members = ctx::MakeVector<Member>(lib);
  cos::CosParser parser{doc, decoded.get(), 1, 0, LoadObjectAllowance(doc), SourceReferenceLimit(doc)};
  parser.lenient = 1;
  cos::CosToken t;
  for (uint32_t i = 0; i < count; ++i) {
    cos::ParserNextToken(&parser, &t);
    if (!IsIntegerToken(t) || t.integer < 0 || t.integer > UINT32_MAX) Raise(lib, err::kInvalidObjStm);
    const auto number = static_cast<uint32_t>(t.integer);
    cos::ParserNextToken(&parser, &t);
    if (!IsIntegerToken(t) || t.integer < 0 || start + static_cast<uint64_t>(t.integer) >= size)
      Raise(lib, err::kInvalidObjStm);
    if (wanted(number)) members.push_back(Member{number, start + static_cast<uint32_t>(t.integer)});
  }
  for (const Member& m : members) {
    if (!wanted(m.number)) continue;  // listed twice
    core::StreamSetPosition(decoded.get(), m.offset);
    cos::CosPtr object = ParseOrNull(parser);
    // Streams cannot be members: the member is damaged, the others stand.
    if (object->type == CosTypeStream) object.reset(NullOf(doc));
    TXRefEntry& slot = *FindEntry(doc, m.number);
    slot.loaded = 1;
    slot.kind = kEntryInUse;
    slot.generation = 0;
    slot.offset = kNoOffset;
    slot.object = object.release();
    Register(slot.object, m.number, 0);
  }
}

}  // namespace orvo::doc
