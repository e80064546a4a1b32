#include "core/context.h"

#include <csetjmp>
#include <cstdio>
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

// Allocates the frame array and the name cache; on failure the half-made
// context is released and null returned, so a caller never holds a context
// without them. The first frames come straight from the allocate routine:
// no frame exists yet to guard that call, but with none pushed and no
// exported call running, a raise inside it can only reach the error
// callback or end the process; it cannot unwind through our code.
TPDFLib* FinishInit(TPDFLib* lib) {
  const uint32_t frames = GrowCapacity(0);
  lib->frames = static_cast<TPDFExceptionBuffer*>(
      RawRealloc(lib, nullptr, static_cast<size_t>(frames) * sizeof(TPDFExceptionBuffer)));
  if (lib->frames != nullptr) lib->frameCapacity = frames;
  int32_t* cache = nullptr;
  if (lib->frames != nullptr) {
    try {
      cache = static_cast<int32_t*>(MemAlloc(lib, core::kNameCacheSlots * sizeof(int32_t)));
    } catch (const EngineError&) {
      cache = nullptr;
    }
  }
  if (cache == nullptr) {
    RawFree(lib, lib->frames);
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

// Grows the frame array by the growth rule. The call to the client's
// reallocate routine runs under the last free frame, which still lies in
// the old array while the routine runs: a raise inside it jumps there and
// leaves the array as it was. Returns 0, or the code to raise.
TPDFErrorCode GrowFrames(TPDFLib* lib) {
  struct Box {
    TPDFLib* lib;
    size_t size;
    void* grown;
  } box{lib, 0, nullptr};
  const uint32_t capacity = GrowCapacity(lib->frameCapacity);
  if (capacity <= lib->frameCapacity) return err::kNotEnoughMemory;
  box.size = static_cast<size_t>(capacity) * sizeof(TPDFExceptionBuffer);
  const bool ran = api::RunInSlot(
      lib,
      [](void* p) {
        auto* b = static_cast<Box*>(p);
        b->grown = RawRealloc(b->lib, b->lib->frames, b->size);
      },
      &box);
  if (!ran) return lib->lastError != 0 ? lib->lastError : err::kNotEnoughMemory;
  if (box.grown == nullptr) return err::kNotEnoughMemory;
  lib->frames = static_cast<TPDFExceptionBuffer*>(box.grown);
  lib->frameCapacity = capacity;
  return 0;
}

}  // namespace

namespace api {

constexpr char kExitPrefix[] = "orvopdf: ";

void* Deliver(TPDFLib* lib, TPDFErrorCode code) {
  lib->lastError = code;
  if (lib->frameDepth > 0) {
    --lib->frameDepth;
    std::longjmp(lib->frames[lib->frameDepth], 1);
  }
  if (lib->errorCallback != nullptr) return lib->errorCallback(lib, code, lib->userData);
  // Ending the process in silence would leave a user no way to tell why
  // their program stopped: one line on standard error first, holding only
  // the error's text and code.
  char line[160];
  std::memcpy(line, kExitPrefix, sizeof kExitPrefix - 1);
  char* at = line + sizeof kExitPrefix - 1;
  at += QNGetErrorStr(code, at);
  std::snprintf(at, sizeof line - static_cast<size_t>(at - line), " [0x%05X]\n", code);
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::exit(1);
}

TPDFErrorCode ReserveFrame(TPDFLib* lib) {
  if (lib->frameDepth + 1 < lib->frameCapacity) return 0;
  if (lib->frameDepth >= lib->frameCapacity) return err::kNotEnoughMemory;  // no slot to guard with
  return GrowFrames(lib);
}

bool RunInSlot(TPDFLib* lib, void (*fn)(void*), void* arg) {
  TPDFExceptionBuffer* frame = &lib->frames[lib->frameDepth++];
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

bool RunProtected(TPDFLib* lib, void (*fn)(void*), void* arg) {
  const TPDFErrorCode code = ReserveFrame(lib);
  if (code != 0) Raise(lib, code);
  return RunInSlot(lib, fn, arg);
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

ORVO_API TPDFLib* InitPDFLibraryWithParams(void* /*reserved1*/, void* /*reserved2*/, TPDFAllocProc allocate,
                                           TPDFReallocProc reallocate, TPDFFreeProc freeProc,
                                           TPDFErrorProc errorCallback, void* userData) {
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
  // From here the free routine is called directly, since the frame array
  // goes early. With no frame and no exported call left, a raise inside it
  // can reach only the error callback or end the process, never unwind.
  lib->ending = 1;
  lib->frameDepth = 0;
  lib->apiNesting = 0;
  if (lib->releaseDecoderCache != nullptr) lib->releaseDecoderCache(lib, lib->decoderCache);
  lib->decoderCache = nullptr;
  RawFree(lib, lib->spareBlock);
  lib->spareBlock = nullptr;
  if (lib->releaseInstalledFonts != nullptr) lib->releaseInstalledFonts(lib);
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
  const TPDFErrorCode code = api::ReserveFrame(lib);
  if (code != 0) {
    api::Deliver(lib, code);
    return nullptr;
  }
  return &lib->frames[lib->frameDepth++];
}

ORVO_API uint32_t PPPopExceptionBuffer(TPDFLib* lib) {
  if (lib == nullptr || lib->frameDepth == 0) return 0;
  return --lib->frameDepth;
}

}  // extern "C"
