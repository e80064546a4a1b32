// The library context record. Only the core reaches into it directly; other
// folders use the functions of memory.h, error.h and api.h.
#pragma once

#include <cstdint>

#include "orvopdf/types.h"

namespace orvo::core {
struct AtomNode;
}
namespace orvo::platform {
struct Seams;
struct InstalledFonts;
}  // namespace orvo::platform

struct TPDFLib {
  // Atom table.
  uint32_t atomCount;
  orvo::core::AtomNode** atoms;
  uint32_t atomCapacity;
  // Hash index over the atoms: slots hold atom + 1, 0 is empty.
  uint32_t* atomIndex;
  uint32_t atomIndexSize;  // a power of two, or 0
  orvo::core::AtomNode* foundNode;
  // Error state.
  TPDFErrorCode lastError;
  uint32_t frameDepth;
  uint32_t frameCapacity;
  TPDFExceptionBuffer* frames;
  // Standard-name cache.
  int32_t* nameCache;
  // Callbacks.
  TPDFAllocProc allocate;
  TPDFReallocProc reallocate;
  TPDFFreeProc free;
  TPDFErrorProc errorCallback;
  void* userData;
  uint8_t raiseOnAllocFailure;
  // How many exported calls are running on this context; only the outermost
  // one delivers an error to the caller.
  uint32_t apiNesting;
  // The record came from the runtime's malloc rather than the allocate callback.
  uint8_t recordFromRuntime;
  // Most bytes one decoding step may produce; guards against decompression
  // bombs. Tests lower it.
  uint32_t decodeLimit;
  // Set while DonePDFLibrary runs: frees then go straight to the callback,
  // since the frame array they would use is being released.
  uint8_t ending;
  // Stand-ins for the clock, the OS random source and the shell that tests
  // install for reproducible output (platform/seams.h); null: the real ones.
  const orvo::platform::Seams* seams;
  // A decoder's state kept from one decode to the next while the system
  // allocates (its set-up is a large block each time otherwise), and the
  // routine that releases it when the context ends; both null when none.
  void* decoderCache;
  void (*releaseDecoderCache)(TPDFLib* lib, void* cache);
  // A large memory-stream block kept from a closed stream for the next
  // decoder output while the system allocates (core/stream.h); null when
  // none.
  uint8_t* spareBlock;
  uint32_t spareBlockSize;
  // The font configuration and the faces measured through it, made on first
  // need (platform/installed_fonts.h); null until then. The platform layer
  // owns them and sets, with them, the routine that releases them when the
  // context ends.
  orvo::platform::InstalledFonts* installedFonts;
  void (*releaseInstalledFonts)(TPDFLib* lib) noexcept;
  // The last version of stream data handed out (core/stream.h), and the
  // edit version (core/edit_version.h).
  uint64_t lastStreamVersion;
  uint64_t editVersion;
};

namespace orvo::core {
// Slots of the standard-name cache.
constexpr uint32_t kNameCacheSlots = 401;
// Default decoding limit: far above any sane stream, far below exhausting memory.
constexpr uint32_t kDefaultDecodeLimit = 1u << 30;
}  // namespace orvo::core
