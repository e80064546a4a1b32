// Flate decoding and encoding through libdeflate where it can be opened,
// and through zlib otherwise.
//
// zlib is C: nothing may unwind through it. Its memory comes from the
// context through callbacks that catch every engine error and report plain
// failure; each zlib call's status is checked, and the raise happens only
// after control is back here.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "core/api.h"
#include "core/memory.h"
#include "cos/filter_predictor.h"
#include "cos/filter_util.h"
#include "cos/filters.h"
#include "orvopdf/ul.h"
#include "platform/shared_library.h"

namespace orvo::cos {

namespace {

constexpr uInt kBlockSize = 16384;
// Room reserved for the output before inflating: deflated page contents
// and object streams commonly expand five to ten times, so small inputs get
// room for 16 times their size (address space, mostly never touched, and
// given back once the output is complete); larger ones, whose ratio varies
// more, 4 times, and grow from there.
constexpr uint32_t kSmallInput = 16384;
constexpr uint64_t kSmallInputRatio = 16;
constexpr uint64_t kExpectedRatio = 4;

voidpf ZAlloc(voidpf opaque, uInt items, uInt size) noexcept {
  auto* lib = static_cast<TPDFLib*>(opaque);
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes > kMaxBlock) return Z_NULL;
  try {
    return MemAlloc(lib, static_cast<size_t>(bytes));
  } catch (...) {  // zlib sees Z_MEM_ERROR; the caller raises 0x00002
    return Z_NULL;
  }
}

void ZFree(voidpf opaque, voidpf block) noexcept { MemFree(static_cast<TPDFLib*>(opaque), block); }

void InitZStream(z_stream& z, TPDFLib* lib) {
  std::memset(&z, 0, sizeof z);
  z.zalloc = ZAlloc;
  z.zfree = ZFree;
  z.opaque = lib;
}

// Turns a failed zlib status into the engine's error.
[[noreturn]] void RaiseZlib(TPDFLib* lib, int status) {
  Raise(lib, status == Z_MEM_ERROR ? err::kNotEnoughMemory : err::kFlate);
}

// Ends the zlib state on every path.
struct DeflateGuard {
  z_stream* z;
  ~DeflateGuard() { deflateEnd(z); }
};

// libdeflate works on whole buffers, which is what the engine holds, and
// inflates and deflates about twice as fast as zlib. It is opened on first
// use; where it is missing, or a decode does not finish cleanly with it,
// zlib does the work, so every outcome (errors, the decoding limit) is
// zlib's. One exception: codes the format reserves and no encoder writes
// (length symbols 286 and 287, distance symbols 30 and 31) zlib refuses,
// and libdeflate decodes; telling them apart would take a second decode.
// clang-format off
#define ORVO_DEFLATE_FUNCTIONS(X) \
  X(libdeflate_alloc_compressor) \
  X(libdeflate_alloc_decompressor) \
  X(libdeflate_free_compressor) \
  X(libdeflate_free_decompressor) \
  X(libdeflate_zlib_compress) \
  X(libdeflate_zlib_compress_bound) \
  X(libdeflate_zlib_decompress_ex)
// clang-format on
ORVO_LIBRARY_API(DeflateApi, Deflate, ORVO_SONAME_DEFLATE, ORVO_DEFLATE_FUNCTIONS)

std::atomic<bool> libdeflateAllowed{true};
std::atomic<uint64_t> libdeflateDecodes{0};

// zlib's default level, which libdeflate's scale shares.
constexpr int kDeflateLevel = 6;

// The codec states one context keeps from stream to stream, while the
// system allocates: setting one up takes several kilobytes (for the
// compressor several hundred) each time. With client callbacks each decode
// has its own zlib state, so the client sees (and may refuse) every block;
// libdeflate, which allocates through the C library, is then not used.
struct KeptCodecs {
  z_stream z;
  bool zReady;
  libdeflate_decompressor* decompressor;
  libdeflate_compressor* compressor;
};

void ReleaseKeptCodecs(TPDFLib* lib, void* kept) {
  auto* k = static_cast<KeptCodecs*>(kept);
  if (k == nullptr) return;
  if (k->zReady) inflateEnd(&k->z);
  if (k->decompressor != nullptr) Deflate().libdeflate_free_decompressor(k->decompressor);
  if (k->compressor != nullptr) Deflate().libdeflate_free_compressor(k->compressor);
  MemFree(lib, k);
}

// Lends the context's kept codecs for one call and gives them back after;
// null when the context has client callbacks, or while another call (a
// nested decode) holds them.
class KeptCodecsLoan {
 public:
  explicit KeptCodecsLoan(TPDFLib* lib) : lib_(lib) {
    if (!SystemAllocates(lib)) return;
    kept_ = static_cast<KeptCodecs*>(TakeKeptDecoder(lib));
    if (kept_ != nullptr) return;
    kept_ = static_cast<KeptCodecs*>(MemAlloc(lib, sizeof(KeptCodecs)));
    if (kept_ == nullptr) Raise(lib, err::kNotEnoughMemory);
    std::memset(kept_, 0, sizeof(KeptCodecs));
  }
  ~KeptCodecsLoan() {
    if (kept_ != nullptr && !KeepDecoder(lib_, kept_, ReleaseKeptCodecs)) ReleaseKeptCodecs(lib_, kept_);
  }
  KeptCodecsLoan(const KeptCodecsLoan&) = delete;
  KeptCodecsLoan& operator=(const KeptCodecsLoan&) = delete;
  KeptCodecs* get() const { return kept_; }

 private:
  TPDFLib* lib_;
  KeptCodecs* kept_ = nullptr;
};

// libdeflate's table for this context, or null (absent, turned off, or a
// context whose memory the client provides).
const DeflateApi* LibdeflateFor(TPDFLib* lib) {
  if (!libdeflateAllowed.load(std::memory_order_relaxed) || !SystemAllocates(lib)) return nullptr;
  return LoadDeflateApi();
}

// The zlib state of one inflate: the kept one, reset, where there is one.
class Inflater {
 public:
  Inflater(TPDFLib* lib, KeptCodecs* kept) : lib_(lib) {
    if (kept == nullptr) {
      Start(&local_);
      return;
    }
    if (kept->zReady) {
      if (inflateReset(&kept->z) == Z_OK) {
        z_ = &kept->z;
        return;
      }
      inflateEnd(&kept->z);
      kept->zReady = false;
    }
    Start(&kept->z);
    kept->zReady = true;
  }
  ~Inflater() {
    if (z_ == &local_) inflateEnd(z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream& operator*() const { return *z_; }

 private:
  void Start(z_stream* z) {
    InitZStream(*z, lib_);
    const int status = inflateInit(z);
    if (status != Z_OK) RaiseZlib(lib_, status);
    z_ = z;
  }

  TPDFLib* lib_;
  z_stream local_;
  z_stream* z_ = nullptr;
};

// The two bytes of a zlib header: data cut before them are no Flate data.
constexpr uLong kZlibHeaderBytes = 2;

// Inflates the whole of `data` into `sink`. Readers take Flate data whose
// end is missing (the data stop before the last block or its checksum) or
// whose checksum is wrong: every byte before that decoded soundly, so
// those bytes are the output. Damage inside the data raises 0x1001C,
// unless `keepHead`: then what decoded before the damage is the output.
void Inflate(TPDFLib* lib, KeptCodecs* kept, const uint8_t* data, uint32_t size, DecodeSink& sink,
             bool keepHead) {
  Inflater inflater(lib, kept);
  z_stream& z = *inflater;
  // Set on every use: a kept state keeps it across resets.
  inflateValidate(&z, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = size;
  int status;
  // zlib writes straight into the output where it can; through a block
  // otherwise (a predictor to undo, an output elsewhere).
  uint8_t block[kBlockSize];
  for (;;) {
    uint32_t room = 0;
    uint8_t* window = sink.Window(kBlockSize, &room);
    uint8_t* into = window != nullptr ? window : block;
    if (window == nullptr) room = kBlockSize;
    z.next_out = into;
    z.avail_out = room;
    const uInt inputBefore = z.avail_in;
    // All the input is there, so zlib is told to finish: while the output
    // fits the room it needs no window of its own (no block to allocate,
    // no copy of every byte into it). A call that fills the room first
    // returns Z_BUF_ERROR, which only means "more room"; without any
    // progress it means the input ended before the stream did.
    status = inflate(&z, Z_FINISH);
    const uint32_t produced = room - z.avail_out;
    const bool progress = produced > 0 || z.avail_in != inputBefore;
    if (status == Z_BUF_ERROR && progress) status = Z_OK;
    // The input ended before the stream did: sound up to there, once the
    // header was read.
    const bool cut = (status == Z_BUF_ERROR || (status == Z_OK && !progress)) && z.avail_in == 0;
    // Only what zlib produced is taken: a call may return early with the
    // room part filled (input running out) and that must not add stale bytes.
    // Z_NEED_DICT is positive but fatal: a stream preset with a dictionary
    // cannot be decoded, and calling again would never progress. What a
    // failing call produced before the damage is sound.
    const bool failed = status < 0 || status == Z_NEED_DICT || cut;
    const bool taken = keepHead || (cut && z.total_in >= kZlibHeaderBytes);
    if (failed && (status == Z_MEM_ERROR || !taken))
      RaiseZlib(lib, status == Z_NEED_DICT || cut ? Z_DATA_ERROR : status);
    if (window != nullptr)
      sink.Commit(produced);
    else
      sink.Write(block, produced);
    if (failed || status == Z_STREAM_END) break;
  }
}

// Each retry with more room decodes from the start again, so the room
// grows steeply.
constexpr uint64_t kRetryGrowth = 8;
// A scratch buffer (for a predictor) larger than this is not tried: zlib
// then decodes in blocks rather than hold the whole output twice.
constexpr uint64_t kLargestScratch = 64u << 20;

// Inflates the whole of `data` into `sink` with libdeflate. Returns false,
// having written nothing, where zlib is to decode instead: any result but a
// clean end, or an output that would not fit the budget.
bool InflateWhole(TPDFLib* lib, const DeflateApi& api, KeptCodecs& kept, const uint8_t* data, uint32_t size,
                  uint64_t expected, DecodeSink& sink) {
  if (kept.decompressor == nullptr && (kept.decompressor = api.libdeflate_alloc_decompressor()) == nullptr)
    return false;
  const uint64_t limit = std::min<uint64_t>(sink.left(), kMaxBlock);
  uint64_t want = std::max<uint64_t>(std::min(expected, limit), 1);
  CtxPtr<uint8_t> scratch(nullptr, CtxFree{lib});
  uint64_t scratchSize = 0;
  uint64_t lastRoom = 0;
  for (;;) {
    // In place where the output allows it, else through a scratch buffer
    // (a predictor to undo, an output elsewhere).
    sink.Reserve(want);
    uint32_t room = 0;
    uint8_t* into = sink.Window(static_cast<uint32_t>(want), &room);
    if (into == nullptr) {
      if (want > kLargestScratch) return false;
      if (scratchSize < want) {
        scratch.reset(static_cast<uint8_t*>(MemAlloc(lib, static_cast<size_t>(want))));
        if (!scratch) Raise(lib, err::kNotEnoughMemory);
        scratchSize = want;
      }
      into = scratch.get();
      room = static_cast<uint32_t>(scratchSize);
    }
    const uint64_t usable = std::min<uint64_t>(room, limit);
    if (usable <= lastRoom) return false;  // the output cannot grow further
    lastRoom = usable;
    size_t used = 0, produced = 0;
    const libdeflate_result result =
        api.libdeflate_zlib_decompress_ex(kept.decompressor, data, size, into, usable, &used, &produced);
    if (result == LIBDEFLATE_SUCCESS) {
      libdeflateDecodes.fetch_add(1, std::memory_order_relaxed);
      if (into == scratch.get())
        sink.Write(into, static_cast<uint32_t>(produced));
      else
        sink.Commit(static_cast<uint32_t>(produced));
      return true;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || usable >= limit) return false;
    want = std::min(limit, usable * kRetryGrowth);
  }
}

const uint8_t* MemoryInput(TULStream* source, bool allowEmpty) {
  if (source->kind != core::kStreamMemory ||
      (source->buffer == nullptr && !(allowEmpty && source->size == 0)))
    Raise(source->lib, err::kCosOtherError);
  return source->buffer;
}

}  // namespace

void FlateDecode(TULStream* source, TULStream* output, const FilterParams& p, DecodeBudget* budget) {
  TPDFLib* lib = source->lib;
  const uint8_t* data = MemoryInput(source, false);
  CheckPredictorParams(lib, p, err::kFlate);
  // Inflating reads the source's buffer in place, so output into the same
  // stream (which may move that buffer) goes through a temporary.
  core::StreamPtr temporary;
  TULStream* into = output;
  if (output == source) {
    temporary.reset(core::StreamMemNew(lib, 0));
    into = temporary.get();
  }
  {
    DecodeSink sink(into, err::kFlate, budget);
    // The predictor is undone row by row as zlib delivers them.
    std::optional<RowPredictor> rows;
    if (p.predictor != 1) {
      rows.emplace(lib, p);
      sink.SetPredictor(&*rows);
    }
    // Room for the expected output at once saves growing it step by step
    // (and zlib a window of its own, which it needs only when the output
    // does not fit at once).
    const uint64_t expected = static_cast<uint64_t>(source->size) *
                              (source->size <= kSmallInput ? kSmallInputRatio : kExpectedRatio);
    KeptCodecsLoan kept(lib);
    const DeflateApi* api = kept.get() != nullptr ? LibdeflateFor(lib) : nullptr;
    if (api == nullptr || !InflateWhole(lib, *api, *kept.get(), data, source->size, expected, sink)) {
      sink.Reserve(expected);
      Inflate(lib, kept.get(), data, source->size, sink, budget != nullptr && budget->keepHead);
    }
    sink.Flush();
  }
  if (temporary) core::StreamWrite(output, temporary->buffer, temporary->size);
}

namespace {

// The libdeflate encoding of the whole input, or null where zlib is to
// encode (libdeflate not there, or its compressor not made).
TULStream* DeflateWhole(TPDFLib* lib, const uint8_t* data, uint32_t size) {
  const DeflateApi* api = LibdeflateFor(lib);
  if (api == nullptr) return nullptr;
  KeptCodecsLoan kept(lib);
  if (kept.get() == nullptr) return nullptr;
  libdeflate_compressor*& compressor = kept.get()->compressor;
  if (compressor == nullptr && (compressor = api->libdeflate_alloc_compressor(kDeflateLevel)) == nullptr)
    return nullptr;
  const size_t bound = api->libdeflate_zlib_compress_bound(compressor, size);
  if (bound > kMaxBlock) return nullptr;
  core::StreamPtr out(core::StreamMemNew(lib, static_cast<uint32_t>(bound)));
  static const uint8_t kNothing = 0;
  const size_t n =
      api->libdeflate_zlib_compress(compressor, data != nullptr ? data : &kNothing, size, out->buffer, bound);
  if (n == 0) return nullptr;
  out->size = static_cast<uint32_t>(n);
  out->position = out->size;
  core::StreamSetCapacity(out.get(), out->size);  // the bound is mostly far above the result
  return out.release();
}

}  // namespace

void AllowLibdeflate(bool allowed) { libdeflateAllowed.store(allowed, std::memory_order_relaxed); }

bool FlateUsesLibdeflate(TPDFLib* lib) { return LibdeflateFor(lib) != nullptr; }

uint64_t FlateLibdeflateDecodes() { return libdeflateDecodes.load(std::memory_order_relaxed); }

TULStream* FlateEncode(TULStream* source) {
  TPDFLib* lib = source->lib;
  const uint8_t* data = MemoryInput(source, true);
  if (TULStream* whole = DeflateWhole(lib, data, source->size)) return whole;
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  z_stream z;
  InitZStream(z, lib);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = source->size;
  int status = deflateInit(&z, Z_DEFAULT_COMPRESSION);
  if (status != Z_OK) RaiseZlib(lib, status);
  DeflateGuard guard{&z};
  auto block = ctx::MakeVector<uint8_t>(lib, kBlockSize);
  for (;;) {
    z.next_out = block.data();
    z.avail_out = kBlockSize;
    status = deflate(&z, Z_FINISH);
    if (status < 0) RaiseZlib(lib, status);
    core::StreamWrite(out.get(), block.data(), kBlockSize - z.avail_out);
    if (status == Z_STREAM_END) break;
  }
  return out.release();
}

}  // namespace orvo::cos

using namespace orvo;

extern "C" {

ORVO_API void ULStreamFlateDecode(TULStream* source, TULStream* output, int32_t predictor, int32_t columns,
                                  int32_t colors, int32_t bitsPerComponent) {
  if (output == nullptr) return;
  api::CallOnVoid(source, [&] {
    cos::FilterParams p;
    p.predictor = predictor;
    p.columns = columns;
    p.colors = colors;
    p.bitsPerComponent = bitsPerComponent;
    cos::FlateDecode(source, output, p);
  });
}

ORVO_API TULStream* ULStreamFlateEncode(TULStream* source) {
  return api::CallOn<TULStream, TULStream*>(source, nullptr, [&] { return cos::FlateEncode(source); });
}

}  // extern "C"
