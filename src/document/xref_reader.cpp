#include "document/xref_reader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/parser.h"
#include "cos/stream_decode.h"
#include "document/object_table.h"

namespace orvo::doc {

namespace {

// Offsets are 32-bit in the table; all bits set means "no position".
constexpr uint64_t kLargestOffset = kNoOffset - 1;
// Byte widths of a cross-reference stream's fields.
constexpr int32_t kMaxFieldWidth = 8;
// The shortest classic entry, "0 0 n" with its separator.
constexpr uint64_t kMinClassicEntryBytes = 5;
// Entries a table may have: every number below the one that stands for
// no object.
constexpr uint64_t kMostEntries = kFreeNewNumber;
// The memory the table may take: a floor that lets a small file list over
// a million entries, and a share of the file's size beyond that well above
// what dense files need. Numbers the file does not list cost nothing.
constexpr uint64_t kTableBytesFloor = 48u << 20;
constexpr uint64_t kTableBytesPerByte = 16;
// Room beyond its rows that a cross-reference stream's decoding may use.
constexpr uint64_t kXRefDecodeSlack = 4096;

// A whole number from the file. Integers beyond 32 bits reach us as reals
// (the parser keeps their value so); anything fractional is not one.
bool WholeNumber(const TCosObj* o, int64_t* value) {
  if (o->type == CosTypeInteger) {
    *value = o->intValue;
    return true;
  }
  if (o->type == CosTypeReal && std::isfinite(o->realValue) && std::floor(o->realValue) == o->realValue &&
      std::fabs(o->realValue) < 9.0e15) {
    *value = static_cast<int64_t>(o->realValue);
    return true;
  }
  return false;
}

class ChainReader {
 public:
  explicit ChainReader(TPDFDoc* doc)
      : doc_(doc),
        lib_(LibOf(doc)),
        source_(doc->source),
        size_(core::StreamGetSize(doc->source)),
        tableLimit_(kTableBytesFloor + kTableBytesPerByte * size_),
        visited_(std::less<uint64_t>(), ctx::Allocator<uint64_t>(lib_)) {}

  cos::CosPtr Run(int64_t start) {
    int64_t offset = start;
    while (offset != kNoSection) {
      const uint32_t tag = NewTag();
      offset = ReadSection(offset, tag, false);
    }
    // "startxref -1", or a chain that never reached a trailer.
    if (!trailer_) Raise(lib_, err::kCorruptedTrailer);
    // The section marks are done with; the field is a save's again.
    ForEachEntry(doc_, [](uint32_t, TXRefEntry& e) { e.saveMark = 0; });
    return std::move(trailer_);
  }

 private:
  // Sections are read newest first, and the first section to give an
  // entry wins. Each section gets an odd tag, which the entries it gives
  // carry in their save mark while the chain is read; its XRefStm stream
  // gets the even tag after it and may override that section's table only.
  uint32_t NewTag() {
    const uint32_t tag = nextTag_;
    nextTag_ += 2;
    return tag;
  }

  uint32_t TagOf(uint32_t number) {
    const TXRefEntry* e = FindEntry(doc_, number);
    return e != nullptr ? static_cast<uint32_t>(e->saveMark) : 0;
  }

  bool MayDefine(uint32_t number, uint32_t tag, bool hybrid) {
    const uint32_t by = TagOf(number);
    return by == 0 || (hybrid && by == tag - 1);
  }

  // Whether the table's memory may grow by `bytes`: what it takes follows
  // from the file's size and the entries it lists, however sparsely it
  // numbers them, and no count the file states costs anything by itself.
  bool Affordable(uint64_t bytes) { return TableBytes(doc_) + bytes <= tableLimit_; }

  // Makes room for a subsection or Index range about to be read.
  void Reserve(uint64_t first, uint64_t count, TPDFErrorCode code) {
    if (first + count > kMostEntries) Raise(lib_, code);
    const auto f = static_cast<uint32_t>(first), n = static_cast<uint32_t>(count);
    if (!Affordable(RangeGrowth(doc_, f, n))) Raise(lib_, code);
    ReserveEntries(doc_, f, n);
  }

  // The entry `number` gets from section `tag`.
  TXRefEntry& Define(uint32_t number, uint32_t tag, TPDFErrorCode code) {
    TXRefEntry* e = FindEntry(doc_, number);
    if (e == nullptr) {
      if (!Affordable(EntryGrowth(doc_, number))) Raise(lib_, code);
      e = &MakeEntry(doc_, number);
    }
    e->saveMark = static_cast<int32_t>(tag);
    return *e;
  }

  void NextToken(cos::CosToken* t) {
    cos::CosParser parser{doc_, source_, 1};
    cos::ParserNextToken(&parser, t);
  }

  int64_t IntegerToken(TPDFErrorCode code) {
    cos::CosToken t;
    NextToken(&t);
    if (t.kind != cos::kTokInteger) Raise(lib_, code);
    return t.integer;
  }

  // Reads the section at `offset`; returns the offset of the next one.
  int64_t ReadSection(int64_t offset, uint32_t tag, bool hybrid) {
    if (offset < 0) Raise(lib_, err::kBadXRef);
    const uint64_t at = static_cast<uint64_t>(offset) + doc_->headerOffset;
    if (at >= size_) Raise(lib_, err::kBadXRef);
    // A Prev or XRefStm leading back to a section already read.
    if (!visited_.insert(at).second) Raise(lib_, err::kBadXRef);
    core::StreamSetPosition(source_, static_cast<uint32_t>(at));
    cos::CosToken t;
    NextToken(&t);
    if (t.IsKeyword("xref")) {
      // An XRefStm must name a stream: a table there would bring its own
      // XRefStm and so on.
      if (hybrid) Raise(lib_, err::kBadXRef);
      return ReadTable(tag);
    }
    if (t.kind != cos::kTokInteger || t.integer < 0 || static_cast<uint64_t>(t.integer) > kLargestOffset)
      Raise(lib_, err::kBadXRef);
    const auto number = static_cast<uint32_t>(t.integer);
    IntegerToken(err::kBadXRef);
    NextToken(&t);
    if (!t.IsKeyword("obj")) Raise(lib_, err::kBadXRef);
    cos::CosParser parser{doc_, source_, 1, doc_->stableSource, LoadObjectAllowance(doc_)};
    parser.lenient = 1;
    cos::CosPtr stream(cos::ParseObject(&parser));
    if (stream->type != CosTypeStream) Raise(lib_, err::kBadXRef);
    TCosObj* type = cos::DictValueByName(stream.get(), CachedAtom(lib_, names::Type));
    if (type->type != CosTypeName || type->atom != CachedAtom(lib_, names::XRef)) Raise(lib_, err::kBadXRef);
    const int64_t next = ReadStream(stream.get(), tag, hybrid);
    stream.reset();
    ForgetStreamEntry(number, static_cast<uint32_t>(at), tag);
    return next;
  }

  // The stream's own entry: never written back. Only the entry that still
  // names this stream is let go; a newer section may have given the number
  // to an object of its own.
  void ForgetStreamEntry(uint32_t number, uint32_t at, uint32_t tag) {
    if (number == 0 || number >= kMostEntries) return;
    const uint32_t by = TagOf(number);
    if (by == 0) {
      // Given by no section yet: older ones must not give it either. One
      // the table cannot afford no section gives.
      if (Affordable(EntryGrowth(doc_, number))) Define(number, tag, err::kBadXRef);
      return;
    }
    TXRefEntry& e = *FindEntry(doc_, number);
    if (e.kind != kEntryInUse || e.offset != at) return;
    if (e.loaded) {
      PurgeFromDoc(doc_, number);
      FindEntry(doc_, number)->saveMark = static_cast<int32_t>(by);
    } else {
      e.kind = kEntryFree;
    }
  }

  int64_t ReadTable(uint32_t tag) {
    cos::CosToken t;
    for (;;) {
      NextToken(&t);
      if (t.IsKeyword("trailer")) break;
      if (t.kind != cos::kTokInteger) Raise(lib_, err::kBadXRef);
      const int64_t first = t.integer;
      const int64_t count = IntegerToken(err::kBadXRef);
      if (first < 0 || count < 0 || static_cast<uint64_t>(first) > kMostEntries ||
          static_cast<uint64_t>(count) > kMostEntries)
        Raise(lib_, err::kBadXRef);
      const uint64_t left = size_ - std::min<uint64_t>(size_, core::StreamGetPosition(source_));
      if (static_cast<uint64_t>(count) > left / kMinClassicEntryBytes + 1) Raise(lib_, err::kBadXRef);
      Reserve(static_cast<uint64_t>(first), static_cast<uint64_t>(count), err::kBadXRef);
      for (int64_t i = 0; i < count; ++i) ReadTableEntry(static_cast<uint32_t>(first + i), tag);
    }
    cos::CosParser parser{doc_, source_, 1, 0, LoadObjectAllowance(doc_)};
    cos::CosPtr trailer(cos::ParseObject(&parser));
    if (trailer->type != CosTypeDictionary) Raise(lib_, err::kBadTrailer);
    const int64_t next = PrevOf(trailer.get(), true);
    TCosObj* dict = trailer.get();
    if (!trailer_) trailer_ = std::move(trailer);
    int64_t hybridAt;
    if (WholeNumber(cos::DictValueByName(dict, CachedAtom(lib_, names::XRefStm)), &hybridAt))
      ReadSection(hybridAt, tag + 1, true);
    return next;
  }

  // An entry in its usual form, digits, one space, digits, one space, 'n'
  // or 'f' and white space, read straight from the bytes; false (nothing
  // read) for any other form, which the tokens then read. Both ways give
  // the same entry and leave the position after the letter.
  bool ReadPlainEntry(int64_t* offset, int64_t* generation, bool* inUse) {
    const uint8_t* data;
    uint64_t size;
    if (!core::StreamContiguousView(source_, &data, &size)) return false;
    uint64_t at = core::StreamGetPosition(source_);
    auto white = [](uint8_t c) {
      return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
    };
    while (at < size && white(data[at])) ++at;
    auto digits = [&](uint32_t most, int64_t* value) {
      const uint64_t from = at;
      int64_t v = 0;
      while (at < size && at - from < most && data[at] >= '0' && data[at] <= '9')
        v = v * 10 + (data[at++] - '0');
      *value = v;
      return at > from && at < size && data[at] == ' ';
    };
    if (!digits(10, offset)) return false;
    ++at;
    if (!digits(5, generation)) return false;
    ++at;
    if (at + 1 >= size || (data[at] != 'n' && data[at] != 'f') || !white(data[at + 1])) return false;
    *inUse = data[at] == 'n';
    core::StreamSetPosition(source_, static_cast<uint32_t>(at + 1));
    return true;
  }

  void ReadTableEntry(uint32_t number, uint32_t tag) {
    int64_t offset, generation;
    bool inUse;
    if (!ReadPlainEntry(&offset, &generation, &inUse)) {
      cos::CosToken t;
      offset = IntegerToken(err::kBadXRef);
      generation = IntegerToken(err::kBadXRef);
      NextToken(&t);
      if (t.kind != cos::kTokKeyword || (t.text[0] != 'n' && t.text[0] != 'f')) Raise(lib_, err::kBadXRef);
      inUse = t.text[0] == 'n';
    }
    uint64_t at = 0;
    if (inUse) {
      if (offset < 0) Raise(lib_, err::kBadXRef);
      at = static_cast<uint64_t>(offset) + doc_->headerOffset;
      if (at > kLargestOffset) Raise(lib_, err::kBadXRef);
    }
    // Entry 0 heads the free list and always stays as the table made it.
    if (number == 0 || !MayDefine(number, tag, false)) return;
    TXRefEntry& e = Define(number, tag, err::kBadXRef);
    if (e.loaded) return;
    e.generation = static_cast<uint16_t>(generation);
    e.kind = inUse ? kEntryInUse : kEntryFree;
    e.offset = inUse ? static_cast<uint32_t>(at) : kNoOffset;
  }

  // Prev of a trailer or cross-reference stream; -1 ends the chain. A
  // reference stands for the number it names, as readers take it; one that
  // names no number the table can read gives its object number (a trailer)
  // or ends the chain (a stream).
  int64_t PrevOf(TCosObj* dict, bool referenceGivesNumber) {
    TCosObj* prev = cos::DictValueByNameRaw(dict, CachedAtom(lib_, names::Prev));
    int64_t value;
    if (prev->type == CosTypeReference) {
      if (ResolvedNumber(prev->ref.number, &value)) return CheckedPrev(value);
      return referenceGivesNumber ? prev->ref.number : kNoSection;
    }
    if (!WholeNumber(prev, &value)) return kNoSection;
    return CheckedPrev(value);
  }

  int64_t CheckedPrev(int64_t value) {
    if (value < 0 && value != kNoSection) Raise(lib_, err::kBadXRef);
    return value;
  }

  // The whole number that object `number` is, where the sections read so
  // far place it in the file; false when it is not one. Read from the
  // bytes, not through the table: nothing may be loaded before the file's
  // encryption is known.
  bool ResolvedNumber(uint32_t number, int64_t* value) {
    const TXRefEntry* e = FindEntry(doc_, number);
    if (e == nullptr || e->kind != kEntryInUse || e->loaded || e->offset == kNoOffset || e->offset >= size_)
      return false;
    const uint32_t here = core::StreamGetPosition(source_);
    core::StreamSetPosition(source_, e->offset);
    // "N G obj", the integer, and what follows it (which must not make it
    // the start of a reference).
    cos::CosToken t[5];
    bool read = true;
    {
      api::KeepLastError keep(lib_);
      try {
        for (cos::CosToken& token : t) NextToken(&token);
      } catch (const EngineError& e) {
        if (e.code == err::kNotEnoughMemory) throw;
        read = false;
      }
    }
    core::StreamSetPosition(source_, here);
    if (!read || t[0].kind != cos::kTokInteger || t[0].integer != number || t[1].kind != cos::kTokInteger ||
        !t[2].IsKeyword("obj") || t[3].kind != cos::kTokInteger || t[4].kind == cos::kTokInteger)
      return false;
    *value = t[3].integer;
    return true;
  }

  int64_t ReadStream(TCosObj* stream, uint32_t tag, bool hybrid) {
    // Size only stands for the default Index: the table grows to the
    // entries the rows define, so that a Size far beyond them costs nothing.
    TCosObj* size = cos::DictValueByName(stream, CachedAtom(lib_, names::Size));
    if (size->type != CosTypeInteger || size->intValue < 0) Raise(lib_, err::kCorruptedXRefStream);
    doc_->packed = 1;

    TCosObj* w = cos::DictValueByName(stream, CachedAtom(lib_, names::W));
    if (w->type != CosTypeArray || w->arr.count < 3) Raise(lib_, err::kCorruptedXRefStream);
    int32_t widths[3];
    for (int i = 0; i < 3; ++i) {
      TCosObj* item = cos::Resolve(w->arr.items[i]);
      if (item->type != CosTypeInteger || item->intValue < 0 || item->intValue > kMaxFieldWidth)
        Raise(lib_, err::kCorruptedXRefStream);
      widths[i] = item->intValue;
    }
    // Entries of no bytes at all would let a tiny stream define any count.
    if (widths[0] + widths[1] + widths[2] == 0) Raise(lib_, err::kCorruptedXRefStream);

    struct Range {
      uint32_t first;
      uint32_t count;
    };
    auto ranges = ctx::MakeVector<Range>(lib_);
    TCosObj* index = cos::DictValueByName(stream, CachedAtom(lib_, names::Index));
    if (index->type == CosTypeArray && index->arr.count > 1) {
      // An unpaired last item is left unread.
      ranges.reserve(index->arr.count / 2);
      for (uint32_t i = 0; i + 1 < index->arr.count; i += 2) {
        TCosObj* first = cos::Resolve(index->arr.items[i]);
        TCosObj* count = cos::Resolve(index->arr.items[i + 1]);
        if (first->type != CosTypeInteger || count->type != CosTypeInteger)
          Raise(lib_, err::kIllegalCosObject);
        if (first->intValue < 0 || count->intValue < 0) Raise(lib_, err::kCorruptedXRefStream);
        // Each range alone must fit before anything is decoded.
        const auto f = static_cast<uint64_t>(first->intValue), n = static_cast<uint64_t>(count->intValue);
        if (f + n > kMostEntries ||
            !Affordable(RangeGrowth(doc_, static_cast<uint32_t>(f), static_cast<uint32_t>(n))))
          Raise(lib_, err::kCorruptedXRefStream);
        ranges.push_back(
            Range{static_cast<uint32_t>(first->intValue), static_cast<uint32_t>(count->intValue)});
      }
    } else {
      ranges.push_back(Range{0, static_cast<uint32_t>(size->intValue)});
    }
    // The rows the stream can hold: one per entry it lists, and never more
    // than a table may have (ranges that repeat or overlap list entries
    // again, not more of them).
    uint64_t rows = 0;
    for (const Range& r : ranges) rows = std::min<uint64_t>(rows + r.count, kMostEntries);
    const uint64_t rowBytes = static_cast<uint64_t>(widths[0]) + widths[1] + widths[2];

    // Decoded for the reader's own use, so bounded by what the rows can
    // fill: room for a predictor's tag byte per row, for an earlier step's
    // output alive beside the last one's, and a little slack.
    const uint64_t most = 2 * rows * (rowBytes + 1) + kXRefDecodeSlack;
    core::StreamPtr decoded =
        ReaderData(doc_, stream, static_cast<uint32_t>(std::min<uint64_t>(most, LoadDecodeLimit(doc_))));
    Fields fields{decoded->buffer, decoded->size, 0, {widths[0], widths[1], widths[2]}};
    for (const Range& r : ranges) ReadStreamEntries(fields, r.first, r.count, tag, hybrid);
    // An XRefStm stream's own Prev is not followed: its section's table
    // carries the chain on.
    const int64_t next = hybrid ? kNoSection : PrevOf(stream, false);
    if (!trailer_) trailer_.reset(cos::Copy(doc_, cos::DictOf(stream)));
    return next;
  }

  struct Fields {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;
    int32_t width[3];
  };

  static uint64_t Field(Fields& f, int32_t width) {
    uint64_t v = 0;
    for (int32_t i = 0; i < width; ++i) v = v << 8 | f.data[f.at++];
    return v;
  }

  void ReadStreamEntries(Fields& f, uint32_t first, uint32_t count, uint32_t tag, bool hybrid) {
    const uint64_t end = static_cast<uint64_t>(first) + count;
    if (end > kMostEntries) Raise(lib_, err::kCorruptedXRefStream);
    // Checked before the table grows: a count the data cannot hold must
    // not cost memory.
    const uint64_t entryBytes = static_cast<uint64_t>(f.width[0]) + f.width[1] + f.width[2];
    if (static_cast<uint64_t>(count) * entryBytes > f.size - f.at) Raise(lib_, err::kUnexpectedEndOfStream);
    // Rows read count against the load allowance as decoded bytes do:
    // sections whose data overlap must not multiply the work.
    if (!ChargeLoadDecode(doc_, static_cast<uint64_t>(count) * entryBytes))
      Raise(lib_, err::kCorruptedXRefStream);
    Reserve(first, count, err::kCorruptedXRefStream);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t type = f.width[0] == 0 ? 1 : Field(f, f.width[0]);
      const uint64_t field2 = Field(f, f.width[1]);
      const uint64_t field3 = Field(f, f.width[2]);
      if (type > 2) Raise(lib_, err::kUnexpectedEndOfStream);
      uint64_t offset = kNoOffset;
      if (type == 1) offset = field2 + doc_->headerOffset;
      if (type == 2) offset = field2;
      if (type != 0 && offset > kLargestOffset) Raise(lib_, err::kCorruptedXRefStream);
      const uint32_t number = first + i;
      if (number == 0 || !MayDefine(number, tag, hybrid)) continue;
      TXRefEntry& e = Define(number, tag, err::kCorruptedXRefStream);
      if (e.loaded) continue;
      e.offset = static_cast<uint32_t>(offset);
      switch (type) {
        case 0:
          e.kind = kEntryFree;
          e.generation = static_cast<uint16_t>(field3);
          break;
        case 1:
          e.kind = kEntryInUse;
          e.generation = static_cast<uint16_t>(field3);
          break;
        default:
          // The index inside the object stream is not kept: object
          // streams are unpacked whole.
          e.kind = kEntryCompressed;
          e.generation = 0;
          NoteObjectStream(doc_, e.offset);
          break;
      }
    }
  }

  TPDFDoc* doc_;
  TPDFLib* lib_;
  TULStream* source_;
  uint64_t size_;
  uint64_t tableLimit_;  // bytes the table may take
  std::set<uint64_t, std::less<uint64_t>, ctx::Allocator<uint64_t>> visited_;
  cos::CosPtr trailer_;
  uint32_t nextTag_ = 1;
};

}  // namespace

cos::CosPtr ReadXRefChain(TPDFDoc* doc, int64_t start) {
  ChainReader reader(doc);
  return reader.Run(start);
}

}  // namespace orvo::doc
