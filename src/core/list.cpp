/*
 * Keeps two kinds of growable list: one holds pointers it does not own, the other holds fixed-size
 * records copied in by value. Both kinds keep items, count and capacity and change their storage
 * through SetStorage, which reallocates to exactly the capacity asked for. Appending to a full
 * list grows it by GrowCapacity: 0 → 4 → 8 → 12 → 28 → 44 → 60 → 76 → 95. Each new record is
 * zero-filled, so storage starts null with capacity 0.
 */
#include "core/list.h"

#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "orvopdf/pp.h"

namespace orvo::core {

namespace {

// A new empty list record, owned until the caller releases it.
template <class L>
CtxPtr<L> NewRecord(TPDFLib* lib) {
  // The context pointer frees the bare record if a later step raises before the caller releases
  // it.
  CtxPtr<L> l = MakeCtxPtr(lib, AllocRecord<L>(lib));
  l->lib = lib;
  return l;
}

// Reallocates to exactly `capacity` slots of `itemSize` bytes; 0 frees.
void SetStorage(TPDFLib* lib, void*& items, uint32_t& cap, uint32_t count, uint32_t capacity,
                size_t itemSize) {
  // Shrinking below the live count would drop items, so it raises instead. Equal capacity returns
  // at once, so a new list asked for capacity 0 allocates nothing.
  if (capacity < count) Raise(lib, err::kCannotChangeCapacity);
  if (capacity == cap) return;
  if (capacity == 0) {
    MemFree(lib, items);
    items = nullptr;
    cap = 0;
    return;
  }
  // CheckedMul raises before a slot count times item size can pass the 32-bit block limit. A null
  // result raises and leaves `items` and `cap` as they were.
  void* p = MemRealloc(lib, items, CheckedMul(lib, capacity, itemSize));
  if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
  items = p;
  cap = capacity;
}

uint32_t NextCapacity(TPDFLib* lib, uint32_t capacity) {
  const uint32_t grown = GrowCapacity(capacity);
  // Near the top of the range, capacity + capacity/4 wraps past 2^32 to a smaller value. That case
  // is raised as out of memory rather than shrinking the list.
  if (grown <= capacity) Raise(lib, err::kNotEnoughMemory);
  return grown;
}

}  // namespace

TPDFList* ListNew(TPDFLib* lib, uint32_t capacity) {
  auto l = NewRecord<TPDFList>(lib);
  ListSetCapacity(l.get(), capacity);  // the storage is all a failure can leave, and it failed
  return l.release();
}

void ListSetCapacity(TPDFList* l, uint32_t capacity) {
  // A `void**` cannot bind to SetStorage's `void*&`, so the pointer goes through a local and is
  // stored back.
  void* items = l->items;
  SetStorage(l->lib, items, l->capacity, l->count, capacity, sizeof(void*));
  l->items = static_cast<void**>(items);
}

uint32_t ListAppend(TPDFList* l, void* item) {
  if (l->count == l->capacity) ListSetCapacity(l, NextCapacity(l->lib, l->capacity));
  l->items[l->count] = item;
  // Returns the new item's index, which is the count before the increment.
  return l->count++;
}

void ListFree(TPDFList* l) {
  if (l == nullptr) return;
  MemFree(l->lib, l->items);
  MemFree(l->lib, l);
}

TPDFRecordList* RecordListNew(TPDFLib* lib, uint32_t itemSize, uint32_t capacity) {
  // With size 0, SetStorage would ask MemRealloc for 0 bytes, get null and report out of memory.
  // The explicit check reports a bad argument instead.
  if (itemSize == 0) Raise(lib, err::kOutOfBound);
  auto l = NewRecord<TPDFRecordList>(lib);
  l->itemSize = itemSize;
  RecordListSetCapacity(l.get(), capacity);
  return l.release();
}

void RecordListSetCapacity(TPDFRecordList* l, uint32_t capacity) {
  SetStorage(l->lib, l->items, l->capacity, l->count, capacity, l->itemSize);
}

uint32_t RecordListAppend(TPDFRecordList* l, const void* record) {
  if (l->count == l->capacity) RecordListSetCapacity(l, NextCapacity(l->lib, l->capacity));
  // The offset is computed in size_t, so index times item size cannot wrap in 32 bits. For
  // example, count 3 with 24-byte records writes at offset 72.
  std::memcpy(static_cast<uint8_t*>(l->items) + static_cast<size_t>(l->count) * l->itemSize, record,
              l->itemSize);
  return l->count++;
}

void* RecordListAt(TPDFRecordList* l, uint32_t index) {
  // Only slots below the count hold records; the capacity beyond them is uninitialised.
  if (index >= l->count) Raise(l->lib, err::kOutOfBound);
  return static_cast<uint8_t*>(l->items) + static_cast<size_t>(index) * l->itemSize;
}

void RecordListFree(TPDFRecordList* l) {
  if (l == nullptr) return;
  MemFree(l->lib, l->items);
  MemFree(l->lib, l);
}

}  // namespace orvo::core

using namespace orvo;

extern "C" {

ORVO_API TPDFList* PDFListNew(TPDFLib* lib, uint32_t capacity) {
  return api::Call<TPDFList*>(lib, nullptr, [&] { return core::ListNew(lib, capacity); });
}
ORVO_API void PDFListSetCapacity(TPDFList* l, uint32_t capacity) {
  api::CallOnVoid(l, [&] { core::ListSetCapacity(l, capacity); });
}
ORVO_API uint32_t PDFListAppend(TPDFList* l, void* item) {
  return api::CallOn<TPDFList, uint32_t>(l, 0, [&] { return core::ListAppend(l, item); });
}
ORVO_API void PDFListFree(TPDFList* l) { core::ListFree(l); }
ORVO_API TPDFRecordList* PDFRecordListNew(TPDFLib* lib, uint32_t itemSize, uint32_t capacity) {
  return api::Call<TPDFRecordList*>(lib, nullptr,
                                    [&] { return core::RecordListNew(lib, itemSize, capacity); });
}
ORVO_API void PDFRecordListSetCapacity(TPDFRecordList* l, uint32_t capacity) {
  api::CallOnVoid(l, [&] { core::RecordListSetCapacity(l, capacity); });
}
ORVO_API uint32_t PDFRecordListAppend(TPDFRecordList* l, const void* record) {
  // A null record is turned away before any list work and returns 0.
  if (record == nullptr) return 0;
  return api::CallOn<TPDFRecordList, uint32_t>(l, 0, [&] { return core::RecordListAppend(l, record); });
}
ORVO_API void PDFRecordListFree(TPDFRecordList* l) { core::RecordListFree(l); }

}  // extern "C"
