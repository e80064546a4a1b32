#include "content/content_counts.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "core/atoms.h"
#include "core/edit_version.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/object_table.h"

namespace orvo::content {

namespace {

// What a reference names, or null where that cannot be read.
const TCosObj* Referred(TPDFDoc* doc, const TCosObj* reference) {
  api::KeepLastError keep(cos::LibOf(doc));
  try {
    return cos::Resolve(const_cast<TCosObj*>(reference));
  } catch (const EngineError& e) {
    // Decoding with such parameters fails as well: the stream is read
    // as it decodes at every count.
    if (e.code == err::kNotEnoughMemory) throw;
    return nullptr;
  }
}

// The filters and parameters of a filtered stream, written out value by
// value (types, names, numbers, strings, the objects references lead to),
// so that two of them are equal only where they say the same. Chains that
// do not fit are not kept: their stream is read at every count.
class FilterChain {
 public:
  bool operator==(const FilterChain& other) const {
    return size_ == other.size_ && std::memcmp(bytes_, other.bytes_, size_) == 0;
  }
  // False when the chain does not fit.
  bool Of(TCosObj* stream) {
    TPDFDoc* doc = stream->doc;
    size_ = 0;
    for (const names::StdName* key : {&names::Filter, &names::F, &names::DecodeParms, &names::DP})
      if (!Put(doc, cos::DictValueByNameRaw(stream->stm.dict, cos::KeyAtom(doc, *key)), kDepth)) return false;
    return true;
  }

 private:
  static constexpr int kDepth = 3;

  bool Bytes(const void* data, size_t n) {
    if (n > sizeof bytes_ - size_) return false;
    std::memcpy(bytes_ + size_, data, n);
    size_ = static_cast<uint8_t>(size_ + n);
    return true;
  }
  bool Put(TPDFDoc* doc, const TCosObj* o, int depth) {
    if (o->type == CosTypeReference && (o = Referred(doc, o)) == nullptr) return false;
    const auto type = static_cast<uint8_t>(o->type);
    if (!Bytes(&type, 1)) return false;
    switch (o->type) {
      case CosTypeNull:
        return true;
      case CosTypeName:
        return Bytes(&o->atom, sizeof o->atom);
      case CosTypeInteger:
        return Bytes(&o->intValue, sizeof o->intValue);
      case CosTypeReal:
        return Bytes(&o->realValue, sizeof o->realValue);
      case CosTypeBoolean:
        return Bytes(&o->boolValue, sizeof o->boolValue);
      case CosTypeString:
        return Bytes(&o->str.length, sizeof o->str.length) && Bytes(o->str.bytes, o->str.length);
      case CosTypeArray:
        if (depth == 0 || !Bytes(&o->arr.count, sizeof o->arr.count)) return false;
        for (uint32_t i = 0; i < o->arr.count; ++i)
          if (!Put(doc, o->arr.items[i], depth - 1)) return false;
        return true;
      case CosTypeDictionary:
        if (depth == 0 || !Bytes(&o->dict.count, sizeof o->dict.count)) return false;
        for (uint32_t i = 0; i < o->dict.count; ++i)
          if (!Bytes(&o->dict.pairs[i].key, sizeof o->dict.pairs[i].key) ||
              !Put(doc, o->dict.pairs[i].value, depth - 1))
            return false;
        return true;
      default:
        return false;
    }
  }

  uint8_t size_ = 0;
  uint8_t bytes_[47] = {};
};

// A content stream as a count reads it: the version of its data (0 when
// they may change unseen, StreamVersion), and whether they are filtered,
// with the chain.
struct StreamData {
  uint64_t version = 0;
  bool filtered = false;
  FilterChain chain;
};

StreamData DataOf(TCosObj* s) {
  StreamData d;
  if (s->type != CosTypeStream || s->stm.data == nullptr) return d;
  d.version = core::StreamVersion(s->stm.data);
  d.filtered = s->stm.filtered != 0;
  if (d.filtered && !d.chain.Of(s)) d.version = 0;
  return d;
}

// A stream's balance counted from a boundary to a boundary, under the
// version of the data it was counted from and their filters.
struct StreamEntry {
  uint64_t version;
  bool filtered;
  FilterChain chain;
  SaveBalance balance;
};
// Direct-mapped by version: versions are handed out in turn, so the
// streams of a page, counted together, fall into slots of their own.
constexpr uint32_t kStreamSlots = 256;

constexpr uint32_t kNoChain = UINT32_MAX;

// An item of a page's Contents as the last count read it: the stream it
// named and the version of its data, or no stream for an item read again
// at every count (one that names no stream, or a stream whose data may
// change unseen).
struct Counted {
  const TCosObj* stream;
  uint64_t version;
  uint32_t chain;  // in PageMemo::chains, or kNoChain when not filtered
};

// The filters of a filtered item, kept in the order of the items.
struct ItemChain {
  uint32_t item;
  FilterChain chain;
};

// Items `begin` to `end` of a page's Contents, each a stream of a known
// version, read from a boundary: `state` is the counter that read them,
// as they left it.
struct Run {
  uint32_t begin, end;
  SaveCounter state;
};

template <class T>
ctx::Vector<T> VectorOf(TPDFLib* lib) {
  return ctx::Vector<T>(ctx::Allocator<T>(lib));
}

// What the last count of a page read. Every item is listed; the runs,
// apart from one another, hold the items whose reading can be taken again
// while each of them still names the stream it named, at that version.
struct PageMemo {
  explicit PageMemo(TPDFLib* lib)
      : items(VectorOf<Counted>(lib)), runs(VectorOf<Run>(lib)), chains(VectorOf<ItemChain>(lib)) {}
  ctx::Vector<Counted> items;
  ctx::Vector<Run> runs;
  ctx::Vector<ItemChain> chains;
  // The page's Contents value and what it names, and the context's edit
  // version, when the items were last found as listed: while all three
  // are the same, so is every item the runs hold, and only the filters
  // (dictionary values) are compared again.
  const TCosObj* value = nullptr;
  const TCosObj* contents = nullptr;
  uint64_t edits = 0;
  // The opening stream a paint box made, and the version of its data then.
  const TCosObj* opening = nullptr;
  uint64_t openingVersion = 0;
  // False while a count is under way, and where what was read does not
  // stand for the page.
  bool valid = false;
};

using PageMemos =
    std::unordered_map<const TCosObj*, PageMemo, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                       ctx::Allocator<std::pair<const TCosObj* const, PageMemo>>>;

}  // namespace

struct ContentCounts {
  explicit ContentCounts(TPDFLib* lib)
      : pages(0, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
              ctx::Allocator<std::pair<const TCosObj* const, PageMemo>>(lib)) {}
  StreamEntry streams[kStreamSlots] = {};
  PageMemos pages;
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

// What an item names now, as far as the table has it in memory: null for
// an object not read (which no count read either).
const TCosObj* NamedNow(TPDFDoc* doc, const TCosObj* item) {
  if (item->type != CosTypeReference) return item;
  const TXRefEntry* e = doc::FindEntry(doc, item->ref.number);
  return e != nullptr && e->loaded ? e->object : nullptr;
}

// How many of the `n` items, from the first, name the unfiltered stream
// that `c` lists for them at the version it lists, each through a dense
// entry of the table or as the stream itself. A count after anything was
// edited compares every item in front of what is new, so this loop stays
// apart and tight.
[[gnu::noinline]] size_t FirstToCheck(TPDFDoc* doc, TCosObj* const* items, const Counted* c, size_t n) {
  const TXRefEntry* const entries = doc->entries;
  const uint32_t dense = doc->denseCount;
  for (size_t j = 0; j < n; ++j) {
    const TCosObj* s = items[j];
    if (s->type == CosTypeReference) {
      const uint32_t number = s->ref.number;
      if (number >= dense || entries[number].loaded == 0) return j;
      s = entries[number].object;
    }
    // The address alone may be that of another object made since: its
    // type comes first, then the version, which no other data share.
    if (s != c[j].stream || s->type != CosTypeStream || s->stm.filtered != 0 || s->stm.data == nullptr ||
        core::StreamVersionGiven(s->stm.data) != c[j].version)
      return j;
  }
  return n;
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

// The balances of streams without a version read from a boundary to a
// boundary, for their next listing within one count: their data cannot
// change while it lasts.
class UnversionedKeep {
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

// One count of a page's Contents, item by item, into the page's memo.
class ContentReader {
 public:
  ContentReader(TPDFDoc* doc, ContentCounts& counts, PageMemo& memo)
      : doc_(doc), lib_(cos::LibOf(doc)), counts_(counts), memo_(memo) {}

  // Reads the `count` items of Contents `value` (naming `contents`) in
  // turn, taking the runs the memo kept where every item of them names
  // what it named, and leaves in the memo what this count read.
  void ReadPage(const TCosObj* value, const TCosObj* contents, TCosObj* const* items, uint32_t count) {
    // Taken first: what changes while this count reads is read again by
    // the next.
    const uint64_t edits = core::EditVersion(lib_);
    const bool kept = memo_.valid;
    memo_.valid = false;
    unchanged_ = kept && memo_.edits == edits && memo_.value == value && memo_.contents == contents;
    opening_ = memo_.opening;
    uint32_t i = 0;
    size_t runs = 0;
    if (kept) TakeKept(items, count, i, runs);
    // What the memo lists from here on is read again.
    size_t chains = chain_;
    while (chains < memo_.chains.size() && memo_.chains[chains].item < i) ++chains;
    memo_.items.resize(i);
    memo_.runs.resize(runs);
    memo_.chains.resize(chains);
    for (; i < count; ++i) Step(i, items[i]);
    CloseRun();
    memo_.value = value;
    memo_.contents = contents;
    memo_.edits = edits;
    memo_.valid = true;
  }

  const SaveCounter& counter() const { return running_; }
  // Whether the memo's opening stream is listed past item 0.
  bool openingListedAgain() const { return openingAgain_; }

 private:
  // Takes the memo's runs from the first on while they hold, with the
  // items read again between them; `i` and `runs` end past what was taken.
  void TakeKept(TCosObj* const* items, uint32_t count, uint32_t& i, size_t& runs) {
    for (; runs < memo_.runs.size(); ++runs) {
      const Run& run = memo_.runs[runs];
      for (; i < run.begin; ++i) {
        if (i >= count) return;
        ++counts_.work.items;
        const TCosObj* named = NamedNow(doc_, items[i]);
        // An item that now names a stream of a known version is listed
        // anew, with what follows.
        if (named != nullptr && named->type == CosTypeStream &&
            DataOf(const_cast<TCosObj*>(named)).version != 0)
          return;
        CloseRun();
        ReadAgain(items[i], i);
      }
      if (inRun_ || !running_.AtBoundary() || run.end > count) return;
      if (unchanged_ ? !ChainsHold(run) : !Holds(run, items)) return;
      run_ = run.state;
      inRun_ = true;
      runIndex_ = runs;
      i = run.end;
    }
  }

  // Whether every item of the run names the stream it named, with the
  // data of the version it had.
  bool Holds(const Run& run, TCosObj* const* items) {
    const Counted* c = memo_.items.data() + run.begin;
    const size_t n = run.end - run.begin;
    const TCosObj* chained = nullptr;
    for (size_t j = 0;; ++j) {
      const size_t same = FirstToCheck(doc_, items + run.begin + j, c + j, n - j);
      j += same;
      counts_.work.items += same + (j < n ? 1 : 0);
      if (j == n) break;
      // An object the table holds beyond its dense entries, or a filtered
      // stream, whose chain is compared too.
      const TCosObj* s = NamedNow(doc_, items[run.begin + j]);
      if (s != c[j].stream || s->type != CosTypeStream || s->stm.data == nullptr ||
          core::StreamVersionGiven(s->stm.data) != c[j].version ||
          (s->stm.filtered != 0) != (c[j].chain != kNoChain))
        return false;
      if (c[j].chain == kNoChain || s == chained) continue;
      FilterChain now;
      if (!now.Of(const_cast<TCosObj*>(s)) || !(now == memo_.chains[c[j].chain].chain)) return false;
      chained = s;
    }
    chain_ = ChainPast(run.end);
    return true;
  }

  // Nothing of what the run read has been edited since (unchanged_):
  // whether the filters of its filtered streams, which are dictionary
  // values, are those it read them with.
  bool ChainsHold(const Run& run) {
    const TCosObj* chained = nullptr;
    const size_t end = ChainPast(run.end);
    for (size_t k = chain_; k < end; ++k) {
      const ItemChain& kept = memo_.chains[k];
      const TCosObj* s = memo_.items[kept.item].stream;
      ++counts_.work.items;
      if (s == chained) continue;
      FilterChain now;
      if (!now.Of(const_cast<TCosObj*>(s)) || !(now == kept.chain)) return false;
      chained = s;
    }
    chain_ = end;
    return true;
  }

  // The first of the memo's chains of an item from `end` on, looked for
  // from chain_ on.
  size_t ChainPast(uint32_t end) const {
    size_t at = chain_;
    while (at < memo_.chains.size() && memo_.chains[at].item < end) ++at;
    return at;
  }

  // Item `i` read and listed.
  void Step(uint32_t i, TCosObj* item) {
    ++counts_.work.items;
    bool failed = false;
    TCosObj* s = Resolved(item, &failed);
    if (i > 0 && s != nullptr && s == opening_) openingAgain_ = true;
    StreamData d;
    if (s != nullptr) d = DataOf(s);
    if (d.version != 0 && (inRun_ || running_.AtBoundary())) {
      if (!inRun_) {
        memo_.runs.push_back(Run{i, i, SaveCounter()});
        run_ = SaveCounter();
        inRun_ = true;
        runIndex_ = memo_.runs.size() - 1;
      }
      uint32_t chain = kNoChain;
      if (d.filtered) {
        chain = static_cast<uint32_t>(memo_.chains.size());
        memo_.chains.push_back(ItemChain{i, d.chain});
      }
      memo_.items.push_back(Counted{s, d.version, chain});
      memo_.runs[runIndex_].end = i + 1;
      ReadInto(run_, s, d);
      return;
    }
    CloseRun();
    memo_.items.push_back(Counted{nullptr, 0, kNoChain});
    if (failed)
      running_.EndStream();
    else if (s != nullptr)
      ReadInto(running_, s, d);
  }

  // An item listed as read at every count, read again.
  void ReadAgain(TCosObj* item, uint32_t i) {
    bool failed = false;
    TCosObj* s = Resolved(item, &failed);
    if (i > 0 && s != nullptr && s == opening_) openingAgain_ = true;
    if (failed)
      running_.EndStream();
    else if (s != nullptr)
      ReadInto(running_, s, StreamData());
  }

  void CloseRun() {
    if (!inRun_) return;
    memo_.runs[runIndex_].state = run_;
    running_.ContinueWith(run_);
    inRun_ = false;
  }

  // The stream an item names, or null; `failed` for an item that cannot
  // be read, which counts for nothing: readers show what they can of the
  // page, and it can still be drawn on.
  TCosObj* Resolved(TCosObj* item, bool* failed) {
    TCosObj* s = nullptr;
    {
      api::KeepLastError keep(lib_);
      try {
        s = cos::Resolve(item);
      } catch (const EngineError& e) {
        if (e.code == err::kNotEnoughMemory) throw;
        *failed = true;
        return nullptr;
      }
    }
    return s->type == CosTypeStream ? s : nullptr;  // readers skip anything else
  }

  // Reads stream `s`, whose data are `d`, on from where `counter` stands.
  void ReadInto(SaveCounter& counter, TCosObj* s, const StreamData& d) {
    if (!counter.AtBoundary()) {
      // Read on from where the item before left off.
      const uint64_t before = counter.BytesFed();
      Feed(counter, s, &keep_);
      counts_.work.bytes += counter.BytesFed() - before;
      return;
    }
    StreamEntry& slot = counts_.streams[d.version % kStreamSlots];
    if (d.version == 0) {
      if (const SaveBalance* seen = unversioned_.Find(s)) {
        counter.Skip(*seen);
        return;
      }
    } else if (slot.version == d.version && slot.filtered == d.filtered &&
               (!d.filtered || slot.chain == d.chain)) {
      counter.Skip(slot.balance);
      return;
    }
    SaveCounter one;
    Feed(one, s, nullptr);
    counts_.work.bytes += one.BytesFed();
    if (one.AtBoundary()) {
      if (d.version != 0)
        slot = StreamEntry{d.version, d.filtered, d.chain, one.Result()};
      else
        unversioned_.Keep(s, one.Result());
    }
    counter.ContinueWith(one);
  }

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

  TPDFDoc* doc_;
  TPDFLib* lib_;
  ContentCounts& counts_;
  PageMemo& memo_;
  // What the items read so far leave, apart from the run being read.
  SaveCounter running_;
  // The run being read, and its place among the memo's runs.
  SaveCounter run_;
  bool inRun_ = false;
  size_t runIndex_ = 0;
  const TCosObj* opening_ = nullptr;
  bool openingAgain_ = false;
  // Nothing has been edited since the memo last found the items as
  // listed; and the first of its chains not taken yet.
  bool unchanged_ = false;
  size_t chain_ = 0;
  DecodedKeep keep_;
  UnversionedKeep unversioned_;
};

// Contents as a list of items: the array's, or the one value that names
// a stream; with the value and what it names.
struct ContentItems {
  TCosObj* const* items;
  uint32_t count;
  bool array;
  const TCosObj* value;
  const TCosObj* contents;
};

ContentItems ItemsOf(TPDFPageEntry* entry, TCosObj** single) {
  const uint32_t count = doc::GetContentCount(entry);  // drops what names deleted objects first
  *single = cos::DictValueByNameRaw(entry->page, cos::KeyAtom(entry->doc, names::Contents));
  TCosObj* contents = cos::Resolve(*single);
  if (contents->type == CosTypeArray)
    return ContentItems{contents->arr.items, count, true, *single, contents};
  return ContentItems{single, count, false, *single, contents};
}

template <class T>
void RoomForOneMore(ctx::Vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<size_t>(4, v.size() * 2));
}

PageMemo* MemoOf(TPDFDoc* doc, const TCosObj* page) {
  auto* counts = static_cast<ContentCounts*>(doc->contentCounts);
  if (counts == nullptr) return nullptr;
  const auto found = counts->pages.find(page);
  return found != counts->pages.end() ? &found->second : nullptr;
}

}  // namespace

PageContent CountPageContent(TPDFPageEntry* entry) {
  TPDFDoc* doc = entry->doc;
  ContentCounts& counts = CountsOf(doc);
  PageMemo& memo = counts.pages.try_emplace(entry->page, cos::LibOf(doc)).first->second;
  TCosObj* single = nullptr;
  const ContentItems items = ItemsOf(entry, &single);
  ContentReader reader(doc, counts, memo);
  reader.ReadPage(items.value, items.contents, items.items, items.count);
  // Room for what RememberPage adds, growing as a vector grows.
  RoomForOneMore(memo.items);
  RoomForOneMore(memo.runs);
  // The opening stream an earlier paint box made may take more q while
  // its data are those that box left, and it is listed once, first in an
  // array.
  TCosObj* opening = nullptr;
  if (memo.opening != nullptr && items.array && items.count > 0 && !reader.openingListedAgain()) {
    const TCosObj* first = NamedNow(doc, items.items[0]);
    if (first == memo.opening && first->type == CosTypeStream && first->stm.data != nullptr &&
        first->stm.filtered == 0 && core::StreamVersionGiven(first->stm.data) == memo.openingVersion)
      opening = const_cast<TCosObj*>(first);
  }
  return PageContent{reader.counter().Result(), opening};
}

SaveBalance CountListed(TPDFDoc* doc, const ListedStream* listed, size_t count, uint64_t decodes) {
  ContentCounts& counts = CountsOf(doc);
  counts.work.decodes += decodes;
  SaveCounter running;
  UnversionedKeep seen;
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

void RememberPage(TPDFPageEntry* entry, const TCosObj* contents, TCosObj* opening, uint64_t saves, bool made,
                  uint32_t dropped) noexcept {
  PageMemo* found = MemoOf(entry->doc, entry->page);
  if (found == nullptr || !found->valid) return;
  PageMemo& m = *found;
  const uint64_t version = core::StreamVersion(opening->stm.data);
  const SaveBalance q{0, saves, 0, 0, TextObject::kAsFound, false};
  if (!made) {
    // The opening is item 0, the first of the first run, and holds more
    // q now.
    if (m.items.empty() || m.items[0].stream != opening || m.runs.empty() || m.runs[0].begin != 0) {
      m.valid = false;
      return;
    }
    m.items[0].version = version;
    m.runs[0].state.Prepend(q);
  } else {
    // Items left out would move the ones after them.
    if (dropped > 0) {
      m.valid = false;
      return;
    }
    m.items.insert(m.items.begin(), Counted{opening, version, kNoChain});
    for (Run& r : m.runs) {
      ++r.begin;
      ++r.end;
    }
    for (ItemChain& c : m.chains) ++c.item;
    if (!m.runs.empty() && m.runs[0].begin == 1) {
      m.runs[0].begin = 0;
      m.runs[0].state.Prepend(q);
    } else {
      SaveCounter counted;
      counted.Skip(q);
      m.runs.insert(m.runs.begin(), Run{0, 1, counted});
    }
  }
  m.opening = opening;
  m.openingVersion = version;
  // What changed since the count is what the box did, mirrored above,
  // where the page lists the items counted and then the box's stream. A
  // new array, or the copy of one the table held, lists copies of the
  // items, which name what they named: containers hold streams only by
  // reference.
  const bool mirrored = contents->arr.count == m.items.size() + 1;
  m.value = m.contents = mirrored ? contents : nullptr;
  m.edits = core::EditVersion(cos::LibOf(entry->doc));
  m.valid = version != 0;
}

CountingWork CountingWorkOf(TPDFDoc* doc) {
  const auto* counts = static_cast<const ContentCounts*>(doc->contentCounts);
  return counts != nullptr ? counts->work : CountingWork{};
}

void ForgetCounts(TPDFDoc* doc, const TCosObj* object) noexcept {
  auto* counts = static_cast<ContentCounts*>(doc->contentCounts);
  if (counts != nullptr && object->indirect) counts->pages.erase(object);
}

}  // namespace orvo::content
