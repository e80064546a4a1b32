#include "core/context.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/api.h"
#include "core/atoms.h"
#include "core/memory.h"
#include "orvopdf/pp.h"

namespace orvo {

[[noreturn]] void Raise(TPDFLib* lib, TPDFErrorCode code) {
  lib->lastError = code;
  throw EngineError{code};
}

namespace {

void RawFree(TPDFLib* lib, void* p) {
  if (p == nullptr) return;
  if (lib->free != nullptr)
    lib->free(p);
  else
    std::free(p);
}

void* RawRealloc(TPDFLib* lib, void* p, size_t size) {
  if (size > kMaxBlock) return nullptr;
  const auto size32 = static_cast<uint32_t>(size);
  if (p == nullptr) return lib->allocate != nullptr ? lib->allocate(size32) : std::malloc(size);
  return lib->reallocate != nullptr ? lib->reallocate(p, size32) : std::realloc(p, size);
}

void SetStartValues(TPDFLib* lib) {
  std::memset(static_cast<void*>(lib), 0, sizeof(TPDFLib));
  lib->raiseOnAllocFailure = 1;
  lib->decodeLimit = core::kDefaultDecodeLimit;
}

// Allocates the name cache; on failure the half-made context is released
// and null returned, so a caller never holds a context without its cache.
TPDFLib* FinishInit(TPDFLib* lib) {
  int32_t* cache = nullptr;
  try {
    cache = static_cast<int32_t*>(MemAlloc(lib, core::kNameCacheSlots * sizeof(int32_t)));
  } catch (const EngineError&) {
    cache = nullptr;
  }
  if (cache == nullptr) {
    if (lib->recordFromRuntime)
      std::free(lib);
    else
      RawFree(lib, lib);
    return nullptr;
  }
  for (uint32_t i = 0; i < core::kNameCacheSlots; ++i) cache[i] = -1;
  lib->nameCache = cache;
  return lib;
}

}  // namespace

namespace api {

void* Deliver(TPDFLib* lib, TPDFErrorCode code) {
  lib->lastError = code;
  if (lib->frameDepth > 0) {
    --lib->frameDepth;
    std::longjmp(lib->frames[lib->frameDepth], 1);
  }
  if (lib->errorCallback != nullptr) return lib->errorCallback(lib, code, lib->userData);
  std::exit(1);
}

TPDFExceptionBuffer* PushFrame(TPDFLib* lib) {
  if (lib->frameDepth == lib->frameCapacity) {
    uint32_t grown = GrowCapacity(lib->frameCapacity);
    void* p = RawRealloc(lib, lib->frames, static_cast<size_t>(grown) * sizeof(TPDFExceptionBuffer));
    if (p == nullptr) return nullptr;
    lib->frames = static_cast<TPDFExceptionBuffer*>(p);
    lib->frameCapacity = grown;
  }
  return &lib->frames[lib->frameDepth++];
}

bool RunProtected(TPDFLib* lib, void (*fn)(void*), void* arg) {
  TPDFExceptionBuffer* frame = PushFrame(lib);
  if (frame == nullptr) Raise(lib, err::kNotEnoughMemory);
  volatile uint32_t savedNesting = lib->apiNesting;
  volatile uint32_t myDepth = lib->frameDepth;
  lib->apiNesting = 0;
  if (setjmp(*frame) == 0) {
    fn(arg);
    lib->apiNesting = savedNesting;
    lib->frameDepth = myDepth - 1;
    return true;
  }
  lib->apiNesting = savedNesting;
  return false;
}

}  // namespace api
}  // namespace orvo

using namespace orvo;

extern "C" {

ORVO_API TPDFLib* InitPDFLibrary(void) {
  auto* lib = static_cast<TPDFLib*>(std::malloc(sizeof(TPDFLib)));
  if (lib == nullptr) return nullptr;
  SetStartValues(lib);
  lib->recordFromRuntime = 1;
  return FinishInit(lib);
}

ORVO_API TPDFLib* InitPDFLibraryWithParams(void* /*reserved1*/, void* /*reserved2*/,
                                           TPDFAllocProc allocate, TPDFReallocProc reallocate,
                                           TPDFFreeProc freeProc, TPDFErrorProc errorCallback,
                                           void* userData) {
  void* p = allocate != nullptr ? allocate(sizeof(TPDFLib)) : std::malloc(sizeof(TPDFLib));
  if (p == nullptr) return nullptr;
  auto* lib = static_cast<TPDFLib*>(p);
  SetStartValues(lib);
  lib->recordFromRuntime = allocate == nullptr ? 1 : 0;
  lib->allocate = allocate;
  lib->reallocate = reallocate;
  lib->free = freeProc;
  lib->errorCallback = errorCallback;
  lib->userData = userData;
  return FinishInit(lib);
}

ORVO_API void DonePDFLibrary(TPDFLib** libRef) {
  if (libRef == nullptr || *libRef == nullptr) return;
  TPDFLib* lib = *libRef;
  lib->ending = 1;
  RawFree(lib, lib->nameCache);
  lib->nameCache = nullptr;
  RawFree(lib, lib->frames);
  lib->frames = nullptr;
  lib->frameDepth = lib->frameCapacity = 0;
  core::ClearAtoms(lib);
  if (lib->recordFromRuntime)
    std::free(lib);
  else
    RawFree(lib, lib);
  *libRef = nullptr;
}

ORVO_API void* PPCallException(TPDFLib* lib, TPDFErrorCode code) {
  if (lib == nullptr) return nullptr;
  if (lib->apiNesting > 0) Raise(lib, code);
  return api::Deliver(lib, code);
}

ORVO_API TPDFErrorCode PPGetLastError(TPDFLib* lib) { return lib == nullptr ? 0 : lib->lastError; }

ORVO_API TPDFExceptionBuffer* PPPushExceptionBuffer(TPDFLib* lib) {
  if (lib == nullptr) return nullptr;
  TPDFExceptionBuffer* frame = api::PushFrame(lib);
  if (frame == nullptr) api::Deliver(lib, err::kNotEnoughMemory);
  return frame;
}

ORVO_API uint32_t PPPopExceptionBuffer(TPDFLib* lib) {
  if (lib == nullptr || lib->frameDepth == 0) return 0;
  return --lib->frameDepth;
}

}  // extern "C"
