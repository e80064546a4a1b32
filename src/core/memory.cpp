#include "core/memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/api.h"
#include "core/context.h"
#include "orvopdf/ul.h"

namespace orvo {

namespace {

void* AllocFailed(TPDFLib* lib) {
  if (lib->raiseOnAllocFailure) Raise(lib, err::kNotEnoughMemory);
  return nullptr;
}

}  // namespace

void* MemAlloc(TPDFLib* lib, size_t size) {
  if (size == 0) return nullptr;
  if (size > kMaxBlock) return AllocFailed(lib);
  void* p;
  if (lib->allocate != nullptr) {
    const uint32_t size32 = static_cast<uint32_t>(size);
    TPDFAllocProc alloc = lib->allocate;
    p = api::CallClient(lib, [alloc, size32] { return alloc(size32); });
  } else {
    p = std::malloc(size);
  }
  return p != nullptr ? p : AllocFailed(lib);
}

void* MemRealloc(TPDFLib* lib, void* block, size_t size) {
  if (size == 0) {
    if (block != nullptr) MemFree(lib, block);
    return nullptr;
  }
  if (block == nullptr) return MemAlloc(lib, size);
  if (size > kMaxBlock) return AllocFailed(lib);
  void* p;
  if (lib->reallocate != nullptr) {
    const uint32_t size32 = static_cast<uint32_t>(size);
    TPDFReallocProc re = lib->reallocate;
    p = api::CallClient(lib, [re, block, size32] { return re(block, size32); });
  } else {
    p = std::realloc(block, size);
  }
  return p != nullptr ? p : AllocFailed(lib);
}

void MemFree(TPDFLib* lib, void* block) {
  if (block == nullptr) return;
  if (lib->free == nullptr) {
    std::free(block);
    return;
  }
  if (lib->ending) {
    lib->free(block);
    return;
  }
  // Freeing runs in destructors and during unwinding, so it must neither
  // fail nor throw: a raise from the client's free routine is absorbed, and
  // when the frame array cannot grow its last slot guards this one call.
  // Only a free made from inside such a call, with no slot left at all,
  // leaks its block rather than call the client unguarded.
  struct Box {
    TPDFFreeProc fn;
    void* block;
  } box{lib->free, block};
  const TPDFErrorCode before = lib->lastError;
  if (api::ReserveFrame(lib) != 0) lib->lastError = before;  // releasing reports nothing
  if (lib->frameDepth >= lib->frameCapacity) return;
  api::RunInSlot(
      lib, [](void* p) { static_cast<Box*>(p)->fn(static_cast<Box*>(p)->block); }, &box);
}

bool SystemAllocates(const TPDFLib* lib) {
  return lib->allocate == nullptr && lib->reallocate == nullptr && lib->free == nullptr;
}

void* TakeKeptDecoder(TPDFLib* lib) { return std::exchange(lib->decoderCache, nullptr); }

bool KeepDecoder(TPDFLib* lib, void* state, void (*release)(TPDFLib*, void*)) {
  if (lib->decoderCache != nullptr) return false;
  lib->decoderCache = state;
  lib->releaseDecoderCache = release;
  return true;
}

void Wipe(void* block, size_t size) {
  if (block == nullptr || size == 0) return;
  // The C library's form clears at memset speed and is never elided, where
  // a volatile byte loop runs a store per byte.
  explicit_bzero(block, size);
}

size_t CheckedMul(TPDFLib* lib, size_t a, size_t b) {
  if (a != 0 && b > kMaxBlock / a) Raise(lib, err::kNotEnoughMemory);
  return a * b;
}

size_t CheckedAdd(TPDFLib* lib, size_t a, size_t b) {
  if (a > kMaxBlock || b > kMaxBlock - a) Raise(lib, err::kNotEnoughMemory);
  return a + b;
}

}  // namespace orvo

extern "C" {

ORVO_API void* ULMemAlloc(TPDFLib* lib, size_t size) {
  return orvo::api::Call<void*>(lib, nullptr, [&] { return orvo::MemAlloc(lib, size); });
}

ORVO_API void* ULMemRealloc(TPDFLib* lib, void* block, size_t size) {
  return orvo::api::Call<void*>(lib, nullptr, [&] { return orvo::MemRealloc(lib, block, size); });
}

ORVO_API void ULMemFree(TPDFLib* lib, void* block) {
  if (lib == nullptr) return;
  orvo::MemFree(lib, block);
}

}  // extern "C"
