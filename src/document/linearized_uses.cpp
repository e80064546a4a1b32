#include "document/linearized_uses.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/atoms.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "document/writer.h"

namespace orvo::doc {

Placing PlacingOf(const ObjectUse& u) {
  if (u.root) return Placing::kRoot;
  if (u.outlines) return Placing::kOutlines;
  if (u.openDocument) return Placing::kOpenDocument;
  if (u.firstPage) return u.others || u.pages || u.thumbs ? Placing::kFirstShared : Placing::kFirstPrivate;
  if (u.pages == 1 && !u.others && !u.thumbs) return Placing::kPagePrivate;
  if (u.pages > 1) return Placing::kPageShared;
  if (u.others || u.thumbs || u.pages) return Placing::kOther;
  return Placing::kUnused;
}

namespace {

constexpr uint32_t kFollowed = CosTypeReference | CosTypeDictionary | CosTypeArray | CosTypeStream;

void Bump(uint8_t& counter) {
  if (counter < 2) ++counter;
}

// Pairs of numbers grouped by their first: the seconds of each first in
// one run.
class Runs {
 public:
  explicit Runs(TPDFLib* lib)
      : start_(ctx::MakeVector<uint32_t>(lib)), items_(ctx::MakeVector<uint32_t>(lib)) {}
  // `pairs` (first, second) with every first below `count`.
  void Build(ctx::Vector<std::pair<uint32_t, uint32_t>>& pairs, uint32_t count) {
    std::sort(pairs.begin(), pairs.end());
    start_.assign(count + 1, 0);
    for (const auto& p : pairs) ++start_[p.first + 1];
    for (uint32_t i = 0; i < count; ++i) start_[i + 1] += start_[i];
    items_.clear();
    items_.reserve(pairs.size());
    for (const auto& p : pairs) items_.push_back(p.second);
  }
  template <class F>
  void ForEach(uint32_t first, F&& f) const {
    if (first + 1 >= start_.size()) return;
    for (uint32_t k = start_[first]; k < start_[first + 1]; ++k) f(items_[k]);
  }

 private:
  ctx::Vector<uint32_t> start_;
  ctx::Vector<uint32_t> items_;
};

// Visits every object reachable from a start value once per walk. A page
// dictionary is entered only as the start of RunPage (links between pages
// do not pull a page into another's section), its Parent is not followed,
// and what its Thumb reaches is reported as used by the thumbnail.
class UseWalker {
 public:
  // What a page's walk passes by, and what it counts there all the same.
  struct PassBy {
    const ctx::Vector<ObjectUse>* uses;
    bool outlinesFirst;
    const Runs* beyond;  // the outline objects each passed object leads to
  };

  explicit UseWalker(TPDFDoc* doc)
      : doc_(doc),
        lib_(LibOf(doc)),
        stamps_(ctx::MakeVector<uint32_t>(lib_, doc->entryCount)),
        work_(ctx::MakeVector<Item>(lib_)),
        type_(CachedAtom(lib_, names::Type)),
        page_(CachedAtom(lib_, names::Page)),
        thumb_(CachedAtom(lib_, names::Thumb)),
        parent_(CachedAtom(lib_, names::Parent)) {}

  template <class F>
  void Run(TCosObj* start, F&& use) {
    ++walk_;
    work_.clear();
    work_.push_back({start, 0, 1, 1});
    Drain(use, nullptr);
  }

  // An object that both the page and its thumbnail reach counts for the
  // one met first when the page's keys are walked in sorted order, each
  // key's whole reach before the next: that is how readers that check the
  // file attribute it. So the keys sorting before Thumb are walked, then
  // the thumbnail, then the keys after it, all under one mark.
  template <class F>
  void RunPage(TCosObj* page, const PassBy& passBy, F&& use) {
    ++walk_;
    work_.clear();
    if (page->type != CosTypeDictionary || !page->indirect || page->id.number >= stamps_.size()) return;
    stamps_[page->id.number] = walk_;
    use(page->id.number, false);
    const std::string_view thumbKey = KeyText(thumb_);
    TCosObj* thumb = nullptr;
    for (const bool before : {true, false}) {
      for (uint32_t i = 0; i < page->dict.count; ++i) {
        const cos::CosPair& pair = page->dict.pairs[i];
        if (pair.key == parent_ || !(pair.value->type & kFollowed)) continue;
        if (pair.key == thumb_) {
          thumb = pair.value;
          continue;
        }
        if ((KeyText(pair.key) < thumbKey) == before) work_.push_back({pair.value, 0, 0, 1});
      }
      Drain(use, &passBy);
      if (before && thumb != nullptr) {
        work_.push_back({thumb, 1, 0, 1});
        Drain(use, &passBy);
      }
    }
  }

  // Calls `f(number)` for each object that the object `number` leads to
  // in one step of a walk: the objects its values (through the direct
  // ones) refer to.
  template <class F>
  void ForEachNext(uint32_t number, F&& f) {
    work_.clear();
    const Item start{GetFromDoc(doc_, number), 0, 1, 0};
    Taken t;
    if (!Take(start, t)) return;
    PushValues(t, start);
    while (!work_.empty()) {
      const Item item = work_.back();
      work_.pop_back();
      ++doc_->linearizedWalkSteps;
      if (!Take(item, t)) continue;
      // A value holds an indirect object by reference only.
      if (t.number != 0)
        f(t.number);
      else
        PushValues(t, item);
    }
  }

 private:
  struct Item {
    TCosObj* value;
    uint8_t thumb;
    uint8_t top;     // a page as the start of Run is entered
    uint8_t inDict;  // the value of a dictionary key
  };
  struct Taken {
    TCosObj* object;
    uint32_t number;  // 0 for a direct value
    bool page;
  };

  bool IsPage(TCosObj* o) {
    if (o->type != CosTypeDictionary) return false;
    TCosObj* t = cos::DictValueByName(o, type_);
    return t->type == CosTypeName && t->atom == page_;
  }

  std::string_view KeyText(TULAtom key) {
    const core::AtomNode* node = core::AtomNodeOf(lib_, key);
    return node == nullptr ? std::string_view() : std::string_view(node->text, node->length);
  }

  // The object a walk enters for `item`, or false when it enters none.
  bool Take(const Item& item, Taken& t) {
    TCosObj* o = item.value;
    uint32_t number = 0;
    if (o->type == CosTypeReference) {
      number = o->ref.number;
      if (number == 0 || number >= stamps_.size()) return false;
      const TXRefEntry* e = FindEntry(doc_, number);
      if (e == nullptr || e->kind == kEntryFree) return false;
      o = FileValue(doc_, GetFromDoc(doc_, number));
      // Readers take a key whose value is null for a key that is not
      // there, and so count no object behind it; an array's item they
      // count whatever it holds.
      if (item.inDict && cos::IsNullObject(o)) return false;
    } else if (o->indirect) {
      number = o->id.number;
      if (number >= stamps_.size()) return false;
      o = FileValue(doc_, o);
    }
    t = {o, number, IsPage(o)};
    return !t.page || item.top;
  }

  void PushValues(const Taken& t, const Item& item) {
    TCosObj* o = t.object;
    switch (o->type) {
      case CosTypeArray:
        for (uint32_t i = 0; i < o->arr.count; ++i)
          if (o->arr.items[i]->type & kFollowed) work_.push_back({o->arr.items[i], item.thumb, 0, 0});
        break;
      case CosTypeStream:
        o = o->stm.dict;
        [[fallthrough]];
      case CosTypeDictionary:
        for (uint32_t i = 0; i < o->dict.count; ++i) {
          const cos::CosPair& pair = o->dict.pairs[i];
          if ((pair.value->type & kFollowed) && !(t.page && pair.key == parent_))
            work_.push_back({pair.value, item.thumb, 0, 1});
        }
        break;
      default:
        break;
    }
  }

  bool Passes(const PassBy& p, uint32_t number) const {
    const ObjectUse& u = (*p.uses)[number];
    if (u.outlines) return !p.outlinesFirst;
    return u.openDocument != 0;
  }

  template <class F>
  void Drain(F& use, const PassBy* passBy) {
    while (!work_.empty()) {
      const Item item = work_.back();
      work_.pop_back();
      ++doc_->linearizedWalkSteps;
      Taken t;
      if (!Take(item, t)) continue;
      if (t.number != 0) {
        if (stamps_[t.number] == walk_) continue;
        stamps_[t.number] = walk_;
        if (passBy != nullptr && Passes(*passBy, t.number)) {
          passBy->beyond->ForEach(t.number, [&](uint32_t outline) {
            if (stamps_[outline] == walk_) return;
            stamps_[outline] = walk_;
            use(outline, item.thumb != 0);
          });
          continue;
        }
        use(t.number, item.thumb != 0);
      }
      PushValues(t, item);
    }
  }

  TPDFDoc* doc_;
  TPDFLib* lib_;
  ctx::Vector<uint32_t> stamps_;
  ctx::Vector<Item> work_;
  uint32_t walk_ = 0;
  TULAtom type_, page_, thumb_, parent_;
};

// For each object of the document's opening, the objects of the outlines
// it leads to, when the outlines open with the first page. A page's walk
// passes such an object by but counts those: they are groups of the
// first page that the page names. Found backwards from each object of
// both (few, if any), over the links among the opening's objects.
void OutlinesBeyondTheOpening(TPDFDoc* doc, UseWalker& walker, const ctx::Vector<ObjectUse>& uses,
                              Runs& beyond) {
  TPDFLib* lib = LibOf(doc);
  const auto count = static_cast<uint32_t>(uses.size());
  auto both = ctx::MakeVector<uint32_t>(lib);
  for (uint32_t n = 1; n < count; ++n)
    if (uses[n].openDocument && uses[n].outlines) both.push_back(n);
  if (both.empty()) return;
  // Links among the opening's objects, by the object they lead to.
  auto links = ctx::MakeVector<std::pair<uint32_t, uint32_t>>(lib);
  for (uint32_t n = 1; n < count; ++n)
    if (uses[n].openDocument)
      walker.ForEachNext(n, [&](uint32_t next) {
        if (uses[next].openDocument) links.emplace_back(next, n);
      });
  Runs from(lib);
  from.Build(links, count);
  auto pairs = ctx::MakeVector<std::pair<uint32_t, uint32_t>>(lib);
  auto marks = ctx::MakeVector<uint32_t>(lib, count);
  auto work = ctx::MakeVector<uint32_t>(lib);
  for (uint32_t k = 0; k < both.size(); ++k) {
    const uint32_t outline = both[k];
    marks[outline] = k + 1;
    work.assign(1, outline);
    while (!work.empty()) {
      const uint32_t n = work.back();
      work.pop_back();
      from.ForEach(n, [&](uint32_t earlier) {
        if (marks[earlier] == k + 1) return;
        marks[earlier] = k + 1;
        if (!uses[earlier].outlines) pairs.emplace_back(earlier, outline);
        work.push_back(earlier);
      });
    }
  }
  beyond.Build(pairs, count);
}

}  // namespace

ObjectUses FindObjectUses(TPDFDoc* doc, bool outlinesFirst) {
  TPDFLib* lib = LibOf(doc);
  const uint32_t count = doc->entryCount;
  const uint32_t pageCount = PageCount(doc);
  ObjectUses r{ctx::MakeVector<ObjectUse>(lib, count), ctx::MakeVector<uint32_t>(lib),
               ctx::MakeVector<uint32_t>(lib, pageCount + 1), ctx::MakeVector<uint32_t>(lib)};
  UseWalker walker(doc);
  TCosObj* catalog = doc->root;
  if (doc->info->indirect) walker.Run(doc->info, [&](uint32_t number, bool) { r.uses[number].others = 1; });
  static constexpr const names::StdName* kOpenDocumentKeys[] = {
      &names::ViewerPreferences, &names::PageMode, &names::Threads, &names::OpenAction, &names::AcroForm};
  const TULAtom outlinesKey = CachedAtom(lib, names::Outlines);
  for (uint32_t k = 0; k < catalog->dict.count; ++k) {
    const cos::CosPair pair = catalog->dict.pairs[k];
    bool open = false;
    for (const names::StdName* key : kOpenDocumentKeys) open |= pair.key == CachedAtom(lib, *key);
    const bool outline = pair.key == outlinesKey;
    walker.Run(pair.value, [&](uint32_t number, bool) {
      ObjectUse& u = r.uses[number];
      if (open) {
        u.openDocument = 1;
      } else if (outline) {
        u.outlines = 1;
        r.outlineUses.push_back(number);
      } else {
        u.others = 1;
      }
    });
  }
  r.uses[catalog->id.number].root = 1;

  // An object of the document's opening or of the outlines goes there
  // whoever else uses it, and so does all it leads to (the walk from the
  // catalog went on through it). A page's walk passes such an object by:
  // what lies behind it is neither the page's own nor among the groups its
  // hints name. So a bead does not lead each page's walk through its
  // thread to every other bead, nor a widget through its field to every
  // other widget. Outlines that open with the first page are such groups:
  // the walk enters them, and counts those that the opening leads to.
  Runs beyond(lib);
  if (outlinesFirst) OutlinesBeyondTheOpening(doc, walker, r.uses, beyond);
  const UseWalker::PassBy passBy{&r.uses, outlinesFirst, &beyond};
  for (uint32_t i = 0; i < pageCount; ++i) {
    r.pageStart[i] = static_cast<uint32_t>(r.pageUses.size());
    walker.RunPage(PageEntry(doc, i)->page, passBy, [&](uint32_t number, bool thumb) {
      ObjectUse& u = r.uses[number];
      if (thumb) {
        Bump(u.thumbs);
      } else if (i == 0) {
        u.firstPage = 1;
      } else {
        if (u.pages == 0) u.page = i;
        if (u.pages == 0 || u.page != i) Bump(u.pages);
        r.pageUses.push_back(number);
      }
    });
  }
  r.pageStart[pageCount] = static_cast<uint32_t>(r.pageUses.size());
  return r;
}

}  // namespace orvo::doc
