#include "content/content_counts.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"

namespace orvo::content {

namespace {

// A stream's balance counted from a boundary to a boundary, under the
// stamp of the data it was counted from and the print of its filters.
struct StreamEntry {
  uint64_t stamp, print;
  SaveBalance balance;
};
// Direct-mapped by stamp: stamps are handed out in turn, so the streams of
// a page, counted together, fall into slots of their own.
constexpr uint32_t kStreamSlots = 256;

// The bytes of a stream without a stamp as they were read, and the print
// of its filters.
struct BytesPrint {
  const TCosObj* stream;
  const TULStream* data;
  uint64_t size, hash, filters;
};

// What the last page paint box left of a page: how the items of its
// Contents array in front of that box's stream leave the reader. It holds
// while the array is the same one with just that stream more (its items
// are held, so that removing one is heard of), no forgetter has run, no
// stamped stream has changed, and the streams without a stamp hold the
// bytes they held.
struct PageMemo {
  TCosObj* contents;
  TCosObj* opening;
  uint32_t counted;
  SaveBalance before;
  uint64_t forgets, changes;
  BytesPrint unwatched[Unwatched::kMost];
  uint32_t unwatchedCount;
  bool valid;
};

using PageMemos =
    std::unordered_map<const TCosObj*, PageMemo, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                       ctx::Allocator<std::pair<const TCosObj* const, PageMemo>>>;

}  // namespace

using StreamSet = std::unordered_set<const TCosObj*, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                                     ctx::Allocator<const TCosObj*>>;

struct ContentCounts {
  explicit ContentCounts(TPDFLib* lib)
      : pages(ctx::Allocator<std::pair<const TCosObj* const, PageMemo>>(lib)),
        read(0, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
             ctx::Allocator<const TCosObj*>(lib)) {}
  StreamEntry streams[kStreamSlots] = {};
  PageMemos pages;
  // The streams counts have read: of the streams that go, only these end
  // what was kept of pages.
  StreamSet read;
  // Forgetter calls so far that may end what was kept of pages.
  uint64_t forgets = 0;
  CountingWork work = {};
};

namespace {

void ReleaseCounts(TPDFDoc* doc, void* item) {
  auto* counts = static_cast<ContentCounts*>(item);
  counts->~ContentCounts();
  MemFree(cos::LibOf(doc), counts);
}

ContentCounts& CountsOf(TPDFDoc* doc) {
  if (doc->contentCounts == nullptr) {
    TPDFLib* lib = cos::LibOf(doc);
    void* block = MemAlloc(lib, sizeof(ContentCounts));
    if (block == nullptr) Raise(lib, err::kNotEnoughMemory);
    doc->contentCounts = new (block) ContentCounts(lib);
    doc->hooks.releaseContentCounts = &ReleaseCounts;
  }
  return *static_cast<ContentCounts*>(doc->contentCounts);
}

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v;
  return h * 0x100000001b3ull;
}

// What a value says, deep enough for the filters and parameters of a
// stream; a change to any of them changes the print.
uint64_t PrintOf(const TCosObj* o, uint64_t h, int depth) {
  h = Mix(h, o->type);
  constexpr uint32_t kMostItems = 64;
  switch (o->type) {
    case CosTypeName:
      return Mix(h, o->atom);
    case CosTypeInteger:
      return Mix(h, static_cast<uint32_t>(o->intValue));
    case CosTypeReal: {
      uint64_t bits;
      std::memcpy(&bits, &o->realValue, sizeof bits);
      return Mix(h, bits);
    }
    case CosTypeBoolean:
      return Mix(h, o->boolValue);
    case CosTypeReference:
      return Mix(Mix(h, o->ref.number), o->ref.generation);
    case CosTypeArray:
      h = Mix(h, o->arr.count);
      if (depth > 0)
        for (uint32_t i = 0; i < o->arr.count && i < kMostItems; ++i)
          h = PrintOf(o->arr.items[i], h, depth - 1);
      return h;
    case CosTypeDictionary:
      h = Mix(h, o->dict.count);
      if (depth > 0)
        for (uint32_t i = 0; i < o->dict.count && i < kMostItems; ++i)
          h = PrintOf(o->dict.pairs[i].value, Mix(h, o->dict.pairs[i].key), depth - 1);
      return h;
    default:
      return h;
  }
}

// 0 for data read as they are; else what names the filter chain.
uint64_t FilterPrint(TCosObj* stream) {
  if (!stream->stm.filtered) return 0;
  TPDFDoc* doc = stream->doc;
  uint64_t h = 0xcbf29ce484222325ull;
  for (const names::StdName* key : {&names::Filter, &names::F, &names::DecodeParms, &names::DP})
    h = PrintOf(cos::DictValueByNameRaw(stream->stm.dict, cos::KeyAtom(doc, *key)), h, 3);
  return h | 1;
}

uint64_t HashBytes(const uint8_t* data, uint64_t size) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
  uint64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h ^ (h >> 32);
}

// The stream's bytes as they stand, or false when they are not at hand.
bool PrintBytes(TCosObj* s, BytesPrint* out) {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (s->type != CosTypeStream || s->stm.data == nullptr ||
      !core::StreamContiguousView(s->stm.data, &data, &size))
    return false;
  *out = BytesPrint{s, s->stm.data, size, HashBytes(data, size), FilterPrint(s)};
  return true;
}

bool StillHolds(const BytesPrint& p) {
  BytesPrint now{};
  auto* s = const_cast<TCosObj*>(p.stream);
  return s->stm.data == p.data && PrintBytes(s, &now) && now.size == p.size && now.hash == p.hash &&
         now.filters == p.filters;
}

// The decoded data of streams read past a boundary, for their next
// listing within one count: a page may list a stream many times.
class DecodedKeep {
 public:
  TULStream* Find(const TCosObj* s) const {
    for (const Kept& k : kept_)
      if (k.stream == s) return k.data.get();
    return nullptr;
  }
  TULStream* Keep(const TCosObj* s, core::StreamPtr data) {
    Kept& k = kept_[next_++ % std::size(kept_)];
    k.stream = s;
    k.data = std::move(data);
    return k.data.get();
  }

 private:
  struct Kept {
    const TCosObj* stream = nullptr;
    core::StreamPtr data;
  };
  Kept kept_[4];
  uint32_t next_ = 0;
};

// The balances of streams without a stamp read from a boundary to a
// boundary, for their next listing within one count: their data cannot
// change while it lasts.
class UnstampedKeep {
 public:
  const SaveBalance* Find(const TCosObj* s) const {
    for (const Kept& k : kept_)
      if (k.stream == s) return &k.balance;
    return nullptr;
  }
  void Keep(const TCosObj* s, const SaveBalance& balance) {
    kept_[next_++ % std::size(kept_)] = Kept{s, balance};
  }

 private:
  struct Kept {
    const TCosObj* stream = nullptr;
    SaveBalance balance = {};
  };
  Kept kept_[8];
  uint32_t next_ = 0;
};

class ContentReader {
 public:
  ContentReader(TPDFDoc* doc, ContentCounts& counts) : lib_(cos::LibOf(doc)), counts_(counts) {}

  // Reads one item of Contents after what was read before it; returns the
  // stream it names, or null.
  TCosObj* Read(TCosObj* item) {
    TCosObj* s = nullptr;
    {
      api::KeepLastError keep(lib_);
      try {
        s = cos::Resolve(item);
      } catch (const EngineError& e) {
        // A stream that cannot be read counts for nothing: readers show
        // what they can of the page, and it can still be drawn on.
        if (e.code == err::kNotEnoughMemory) throw;
        running_.EndStream();
        return nullptr;
      }
    }
    if (s->type != CosTypeStream) return nullptr;  // readers skip anything else
    counts_.read.insert(s);
    const uint64_t stamp = s->stm.data != nullptr ? core::StreamStamp(s->stm.data) : 0;
    if (stamp == 0) NoteUnwatched(s);
    if (!running_.AtBoundary()) {
      // Read on from where the item before left off.
      const uint64_t before = running_.BytesFed();
      Feed(running_, s, &keep_);
      counts_.work.bytes += running_.BytesFed() - before;
      return s;
    }
    if (stamp == 0) {
      if (const SaveBalance* seen = unstamped_.Find(s)) {
        running_.Skip(*seen);
        return s;
      }
    }
    const uint64_t print = FilterPrint(s);
    StreamEntry& slot = counts_.streams[stamp % kStreamSlots];
    if (stamp != 0 && slot.stamp == stamp && slot.print == print) {
      running_.Skip(slot.balance);
      return s;
    }
    SaveCounter one;
    Feed(one, s, nullptr);
    counts_.work.bytes += one.BytesFed();
    if (one.AtBoundary()) {
      if (stamp != 0)
        slot = StreamEntry{stamp, print, one.Result()};
      else
        unstamped_.Keep(s, one.Result());
    }
    running_.ContinueWith(one);
    return s;
  }

  SaveCounter& counter() { return running_; }
  bool watched() const { return watched_; }
  const Unwatched& unwatched() const { return unwatched_; }
  void NoteUnwatched(const TCosObj* s) {
    for (uint32_t i = 0; i < unwatched_.count; ++i)
      if (unwatched_.streams[i] == s) return;
    if (unwatched_.count < Unwatched::kMost)
      unwatched_.streams[unwatched_.count++] = s;
    else
      watched_ = false;
  }

 private:
  // The stream's data as readers draw them: filtered data decoded as far
  // as they decode, and nothing of data that do not decode at all.
  void Feed(SaveCounter& counter, TCosObj* s, DecodedKeep* keep) {
    if (s->stm.data == nullptr) {
      counter.EndStream();
      return;
    }
    if (!s->stm.filtered) {
      FeedStream(counter, s->stm.data);
      return;
    }
    TULStream* data = keep != nullptr ? keep->Find(s) : nullptr;
    core::StreamPtr decoded;
    if (data == nullptr) {
      api::KeepLastError keepError(lib_);
      try {
        ++counts_.work.decodes;
        decoded.reset(cos::StreamDecodeHead(lib_, s));
      } catch (const EngineError& e) {
        if (e.code == err::kNotEnoughMemory) throw;
        counter.EndStream();
        return;
      }
      data = keep != nullptr ? keep->Keep(s, std::move(decoded)) : decoded.get();
    }
    FeedStream(counter, data);
  }

  TPDFLib* lib_;
  ContentCounts& counts_;
  SaveCounter running_;
  DecodedKeep keep_;
  UnstampedKeep unstamped_;
  Unwatched unwatched_ = {};
  bool watched_ = true;
};

// A stream of nothing but "q" lines, as page paint boxes open a page.
bool HoldsOnlySaves(const TCosObj* s) {
  if (s == nullptr || s->type != CosTypeStream || s->stm.filtered || s->stm.data == nullptr) return false;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (!core::StreamContiguousView(s->stm.data, &data, &size) || size == 0 || size % 2 != 0) return false;
  for (uint64_t i = 0; i < size; i += 2)
    if (data[i] != 'q' || data[i + 1] != '\n') return false;
  return true;
}

TCosObj* RawContents(TPDFPageEntry* entry) {
  return cos::DictValueByNameRaw(entry->page, cos::KeyAtom(entry->doc, names::Contents));
}

}  // namespace

PageContent CountPageContent(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  ContentCounts& counts = CountsOf(doc);
  ContentReader reader(doc, counts);
  const auto found = counts.pages.find(entry->page);
  PageMemo* memo = found != counts.pages.end() ? &found->second : nullptr;
  TCosObj* raw = RawContents(entry);
  if (memo != nullptr && memo->valid && memo->forgets == counts.forgets &&
      memo->changes == core::StampedChanges(cos::LibOf(doc)) && raw == memo->contents &&
      raw->arr.count == memo->counted + 1 &&
      std::all_of(memo->unwatched, memo->unwatched + memo->unwatchedCount, StillHolds)) {
    for (uint32_t i = 0; i < memo->unwatchedCount; ++i) reader.NoteUnwatched(memo->unwatched[i].stream);
    reader.counter().Skip(memo->before);
    reader.Read(raw->arr.items[memo->counted]);
    return PageContent{reader.counter().Result(), reader.counter().AtBoundary(), reader.watched(),
                       memo->opening, reader.unwatched()};
  }
  const uint32_t count = doc::GetContentCount(entry);
  TCosObj* first = nullptr;
  uint32_t firstListings = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* s = reader.Read(doc::ContentItemRaw(entry, i));
    if (i == 0) first = s;
    if (s != nullptr && s == first) ++firstListings;
  }
  // The opening stream an earlier paint box made may take more q, if it
  // is still that alone, first in an array.
  TCosObj* opening = memo != nullptr && memo->opening != nullptr && first == memo->opening &&
                             firstListings == 1 && HoldsOnlySaves(first) &&
                             cos::Resolve(raw)->type == CosTypeArray
                         ? first
                         : nullptr;
  return PageContent{reader.counter().Result(), reader.counter().AtBoundary(), reader.watched(), opening,
                     reader.unwatched()};
}

SaveBalance CountListed(TPDFDoc* doc, const ListedStream* listed, size_t count, uint64_t decodes) {
  ContentCounts& counts = CountsOf(doc);
  counts.work.decodes += decodes;
  SaveCounter running;
  UnstampedKeep seen;
  for (size_t i = 0; i < count; ++i) {
    const ListedStream& l = listed[i];
    if (!running.AtBoundary()) {
      const uint64_t before = running.BytesFed();
      FeedStream(running, l.bytes);
      counts.work.bytes += running.BytesFed() - before;
      continue;
    }
    if (const SaveBalance* known = seen.Find(l.stream)) {
      running.Skip(*known);
      continue;
    }
    SaveCounter one;
    FeedStream(one, l.bytes);
    counts.work.bytes += one.BytesFed();
    if (one.AtBoundary()) seen.Keep(l.stream, one.Result());
    running.ContinueWith(one);
  }
  return running.Result();
}

void ReserveMemo(TPDFPageEntry* entry) { CountsOf(entry->doc).pages.try_emplace(entry->page); }

void RememberPage(TPDFPageEntry* entry, TCosObj* contents, TCosObj* opening, const PageContent& before,
                  uint32_t firstNew) noexcept {
  TPDFDoc* doc = entry->doc;
  auto* counts = static_cast<ContentCounts*>(doc->contentCounts);
  if (counts == nullptr) return;
  const auto found = counts->pages.find(entry->page);
  if (found == counts->pages.end()) return;
  PageMemo& m = found->second;
  cos::MarkHeld(contents);
  for (uint32_t i = firstNew; i < contents->arr.count; ++i) cos::MarkHeld(contents->arr.items[i]);
  m.contents = contents;
  m.opening = opening;
  m.counted = contents->arr.count - 1;
  m.before = before.balance;
  m.forgets = counts->forgets;
  m.changes = core::StampedChanges(cos::LibOf(doc));
  // Data whose changes would go unseen, or a reader left inside a token,
  // a string or an image, are read again in full next time.
  m.valid = before.atBoundary && before.watched && core::StreamStamp(opening->stm.data) != 0;
  m.unwatchedCount = 0;
  for (uint32_t i = 0; m.valid && i < before.unwatched.count; ++i)
    m.valid = PrintBytes(const_cast<TCosObj*>(before.unwatched.streams[i]), &m.unwatched[m.unwatchedCount++]);
}

CountingWork CountingWorkOf(TPDFDoc* doc) {
  const auto* counts = static_cast<const ContentCounts*>(doc->contentCounts);
  return counts != nullptr ? counts->work : CountingWork{};
}

void ForgetCounts(TPDFDoc* doc, const TCosObj* object) noexcept {
  auto* counts = static_cast<ContentCounts*>(doc->contentCounts);
  if (counts == nullptr) return;
  if (object->indirect) counts->pages.erase(object);
  // What a page's count leans on: the streams it read, its Contents array
  // and the items there. Other objects (a dictionary, a stream no count
  // read) may go without it.
  switch (object->type) {
    case CosTypeStream:
      if (counts->read.erase(object) == 0) return;
      break;
    case CosTypeArray:
    case CosTypeReference:
      break;
    default:
      return;
  }
  ++counts->forgets;
}

}  // namespace orvo::content
