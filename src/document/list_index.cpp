#include "document/list_index.h"

#include <functional>
#include <unordered_map>

#include "core/memory.h"

namespace orvo::doc {

namespace {

const TCosObj* PageOf(const void* item) {
  const auto* entry = static_cast<const TPDFPageEntry*>(item);
  return entry != nullptr ? entry->page : nullptr;
}

const TCosObj* XObjectOf(const void* item) {
  const auto* entry = static_cast<const TPDFImageEntry*>(item);
  return entry != nullptr ? entry->xobject : nullptr;
}

using ObjectOf = const TCosObj* (*)(const void* item);

// The places of one list's objects as they were when read from the list.
// A place is an answer only once the list shows the object there.
class ListPlaces {
 public:
  ListPlaces(TPDFLib* lib, ObjectOf objectOf)
      : objectOf_(objectOf),
        places_(0, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
                ctx::Allocator<std::pair<const TCosObj* const, uint32_t>>(lib)) {}

  // Reads the items not read yet: all of them when `list` is not the list
  // read before or holds fewer items than were read. Of an object listed
  // twice, the first place read stays. May raise 0x00002; what was read
  // before the failure stays.
  void Update(TPDFDoc* doc, const TPDFList* list) {
    if (list != list_ || list->count < read_) Clear(list);
    for (; read_ < list->count; ++read_) {
      ++doc->listItemsVisited;
      const TCosObj* o = objectOf_(list->items[read_]);
      if (o != nullptr && !cos::IsNullObject(o)) places_.emplace(o, read_);
    }
  }
  // Reads the whole list again.
  void Reread(TPDFDoc* doc, const TPDFList* list) {
    Clear(list);
    Update(doc, list);
  }
  // The place of `o` once the list shows it there, else -1.
  int64_t Find(const TPDFList* list, const TCosObj* o) const {
    if (list != list_) return -1;
    const auto hit = places_.find(o);
    if (hit == places_.end() || hit->second >= list->count || objectOf_(list->items[hit->second]) != o)
      return -1;
    return hit->second;
  }

 private:
  void Clear(const TPDFList* list) {
    places_.clear();
    list_ = list;
    read_ = 0;
  }

  ObjectOf objectOf_;
  std::unordered_map<const TCosObj*, uint32_t, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                     ctx::Allocator<std::pair<const TCosObj* const, uint32_t>>>
      places_;
  const TPDFList* list_ = nullptr;
  uint32_t read_ = 0;  // items of `list_` read, from the first
};

}  // namespace

struct ListIndexes {
  explicit ListIndexes(TPDFLib* lib) : pages(lib, PageOf), images(lib, XObjectOf) {}
  ListPlaces pages;
  ListPlaces images;
};

namespace {

ListIndexes& Indexes(TPDFDoc* doc) {
  if (doc->listIndexes == nullptr) doc->listIndexes = NewInContext<ListIndexes>(LibOf(doc), LibOf(doc));
  return *doc->listIndexes;
}

}  // namespace

int64_t FindPageEntry(TPDFDoc* doc, const TCosObj* page) {
  const TPDFList* list = doc->pages;
  if ((page->listed & kListedPage) == 0 || list == nullptr) return -1;
  ListPlaces& places = Indexes(doc).pages;
  places.Update(doc, list);
  const int64_t at = places.Find(list, page);
  if (at >= 0) return at;
  // The list changed in place since it was read (a page left it, or came
  // in before its end), or no longer holds the page.
  places.Reread(doc, list);
  return places.Find(list, page);
}

void PrepareImagePlaces(TPDFDoc* doc) {
  if (doc->images != nullptr && doc->images->count > 0) Indexes(doc).images.Update(doc, doc->images);
}

void ForgetImage(TPDFDoc* doc, const TCosObj* xobject) noexcept {
  TPDFList* list = doc->images;
  if ((xobject->listed & kListedImage) == 0 || list == nullptr) return;
  TCosObj* null = NullOf(doc);
  if ((xobject->listed & kListedImageTwice) == 0 && doc->listIndexes != nullptr) {
    const int64_t at = doc->listIndexes->images.Find(list, xobject);
    if (at >= 0) {
      static_cast<TPDFImageEntry*>(list->items[at])->xobject = null;
      return;
    }
  }
  // Unprepared, or listed more than once: every entry is looked at.
  for (uint32_t i = 0; i < list->count; ++i) {
    ++doc->listItemsVisited;
    auto* entry = static_cast<TPDFImageEntry*>(list->items[i]);
    if (entry != nullptr && entry->xobject == xobject) entry->xobject = null;
  }
}

void FreeListIndexes(TPDFDoc* doc) noexcept { DeleteInContext(LibOf(doc), doc->listIndexes); }

}  // namespace orvo::doc
