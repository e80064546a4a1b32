// Memory through the context, size arithmetic that cannot wrap, the growth
// rule of every growable array, and standard containers backed by the context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "orvopdf/types.h"

namespace orvo {

// Largest single block the callbacks can be asked for (their size is 32-bit).
constexpr size_t kMaxBlock = std::numeric_limits<uint32_t>::max();

// Null for size 0; raises 0x00002 on failure while the context's
// raise-on-failure flag is set, else returns null.
void* MemAlloc(TPDFLib* lib, size_t size);
// Size 0 frees and returns null; on failure the old block stays valid.
void* MemRealloc(TPDFLib* lib, void* block, size_t size);
// Null-safe.
void MemFree(TPDFLib* lib, void* block);

// True when the context leaves every allocation to the system (no client
// callbacks): the engine may then keep blocks for reuse, which a client
// would otherwise see held past the call that made them.
bool SystemAllocates(const TPDFLib* lib);

// The context's one slot for a decoder state kept between decodes: Take
// empties it (null when it holds none); Keep fills an empty slot and
// returns false, leaving the state the caller's, when it is full. `release`
// frees the kept state when the context ends.
void* TakeKeptDecoder(TPDFLib* lib);
bool KeepDecoder(TPDFLib* lib, void* state, void (*release)(TPDFLib*, void*));

// Overwrites memory in a way the optimiser keeps.
void Wipe(void* block, size_t size);

// a * b and a + b, raising 0x00002 when the result would not fit a block.
size_t CheckedMul(TPDFLib* lib, size_t a, size_t b);
size_t CheckedAdd(TPDFLib* lib, size_t a, size_t b);

// The growth rule: +4 below 9, +16 up to 64, else +capacity/4.
constexpr uint32_t GrowCapacity(uint32_t capacity) {
  if (capacity < 9) return capacity + 4;
  if (capacity <= 64) return capacity + 16;
  return capacity + capacity / 4;
}

// Reallocates a trivially copyable array to exactly `capacity` items
// (0 frees it). Leaves the array untouched when the allocation raises.
template <class T>
void ResizeArray(TPDFLib* lib, T*& items, uint32_t& capacity, uint32_t newCapacity) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (newCapacity == capacity) return;
  if (newCapacity == 0) {
    MemFree(lib, items);
    items = nullptr;
    capacity = 0;
    return;
  }
  void* p = MemRealloc(lib, items, CheckedMul(lib, newCapacity, sizeof(T)));
  if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
  items = static_cast<T*>(p);
  capacity = newCapacity;
}

// Makes room for one more item by the growth rule.
template <class T>
void GrowForAppend(TPDFLib* lib, T*& items, uint32_t count, uint32_t& capacity) {
  if (count < capacity) return;
  if (capacity == std::numeric_limits<uint32_t>::max()) Raise(lib, err::kNotEnoughMemory);
  uint32_t grown = GrowCapacity(capacity);
  if (grown < capacity) grown = std::numeric_limits<uint32_t>::max();
  ResizeArray(lib, items, capacity, grown);
}

// Frees a block through the context; for unique_ptr.
struct CtxFree {
  TPDFLib* lib;
  void operator()(void* p) const { MemFree(lib, p); }
};
template <class T = void>
using CtxPtr = std::unique_ptr<T, CtxFree>;

template <class T>
CtxPtr<T> MakeCtxPtr(TPDFLib* lib, T* p) {
  return CtxPtr<T>(p, CtxFree{lib});
}

// A zero-filled record from the context; raises 0x00002 when there is no
// memory, whatever the context's raise-on-failure flag says.
template <class T>
T* AllocRecord(TPDFLib* lib) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  void* p = MemAlloc(lib, sizeof(T));
  if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

// An object of class type in context memory (a record holding standard
// containers, which allocate as they are made); raises 0x00002 when there
// is no memory, and frees the block when the constructor throws.
template <class T, class... Args>
T* NewInContext(TPDFLib* lib, Args&&... args) {
  void* p = MemAlloc(lib, sizeof(T));
  if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
  try {
    return ::new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    MemFree(lib, p);
    throw;
  }
}

// Destroys and frees what NewInContext made, and clears the pointer.
template <class T>
void DeleteInContext(TPDFLib* lib, T*& object) noexcept {
  if (object == nullptr) return;
  object->~T();
  MemFree(lib, object);
  object = nullptr;
}

// Owns a record that has its own free routine (one that releases what the
// record points at too) until release(); frees it on the error path.
template <class T>
class Owned {
 public:
  using Destroy = void (*)(TPDFLib*, T*);
  Owned(TPDFLib* lib, T* rec, Destroy destroy) : lib_(lib), rec_(rec), destroy_(destroy) {}
  ~Owned() {
    if (rec_ != nullptr) destroy_(lib_, rec_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return rec_; }
  T* operator->() const { return rec_; }
  T* release() { return std::exchange(rec_, nullptr); }

 private:
  TPDFLib* lib_;
  T* rec_;
  Destroy destroy_;
};

namespace ctx {

// std allocator drawing from the context. Failure raises 0x00002 even when
// the context's flag is clear: a container cannot accept null.
template <class T, bool kWipe = false>
struct Allocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = Allocator<U, kWipe>;
  };
  TPDFLib* lib;
  explicit Allocator(TPDFLib* l) noexcept : lib(l) {}
  template <class U>
  Allocator(const Allocator<U, kWipe>& other) noexcept : lib(other.lib) {}
  T* allocate(size_t n) {
    void* p = MemAlloc(lib, CheckedMul(lib, n, sizeof(T)));
    if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (kWipe) Wipe(p, n * sizeof(T));
    MemFree(lib, p);
  }
  template <class U>
  bool operator==(const Allocator<U, kWipe>& o) const noexcept {
    return lib == o.lib;
  }
  template <class U>
  bool operator!=(const Allocator<U, kWipe>& o) const noexcept {
    return lib != o.lib;
  }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;
using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

// Bytes that may hold secrets: every block is wiped (its whole capacity)
// before it goes back to the context, on growth and on destruction alike.
using SecureBytes = std::vector<uint8_t, Allocator<uint8_t, true>>;

template <class T>
Vector<T> MakeVector(TPDFLib* lib, size_t n = 0) {
  return Vector<T>(n, T{}, Allocator<T>(lib));
}
inline String MakeString(TPDFLib* lib, const char* s = "") { return String(s, Allocator<char>(lib)); }
inline SecureBytes MakeSecureBytes(TPDFLib* lib, size_t n = 0) {
  return SecureBytes(n, 0, Allocator<uint8_t, true>(lib));
}

}  // namespace ctx
}  // namespace orvo
