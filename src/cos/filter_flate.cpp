// Flate decoding and encoding through zlib.
//
// zlib is C: nothing may unwind through it. Its memory comes from the
// context through callbacks that catch every engine error and report plain
// failure; each zlib call's status is checked, and the raise happens only
// after control is back here.
#include <zlib.h>

#include <cstring>
#include <optional>
#include <utility>

#include "core/api.h"
#include "core/memory.h"
#include "cos/filter_predictor.h"
#include "cos/filter_util.h"
#include "cos/filters.h"
#include "orvopdf/ul.h"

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

void ReleaseKeptInflater(TPDFLib* lib, void* kept) {
  auto* z = static_cast<z_stream*>(kept);
  if (z == nullptr) return;
  inflateEnd(z);
  MemFree(lib, z);
}

// The zlib state of one inflate. While the system allocates, the context
// keeps one from decode to decode and resets it, since setting one up takes
// a block of several kilobytes each time; with client callbacks each decode
// has its own, so the client sees (and may refuse) every block.
class Inflater {
 public:
  explicit Inflater(TPDFLib* lib) : lib_(lib) {
    if (!SystemAllocates(lib)) {
      Start(&local_);
      return;
    }
    if (void* kept = TakeKeptDecoder(lib)) {
      z_ = static_cast<z_stream*>(kept);
      if (inflateReset(z_) == Z_OK) return;
      ReleaseKeptInflater(lib, std::exchange(z_, nullptr));
    }
    auto* z = static_cast<z_stream*>(MemAlloc(lib, sizeof(z_stream)));
    if (z == nullptr) Raise(lib, err::kNotEnoughMemory);
    auto owner = MakeCtxPtr(lib, z);
    Start(z);
    owner.release();
  }
  ~Inflater() {
    if (z_ == &local_)
      inflateEnd(z_);
    else if (!KeepDecoder(lib_, z_, ReleaseKeptInflater))
      ReleaseKeptInflater(lib_, z_);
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

// Inflates the whole of `data` into `sink`.
void Inflate(TPDFLib* lib, const uint8_t* data, uint32_t size, DecodeSink& sink) {
  Inflater inflater(lib);
  z_stream& z = *inflater;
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
    if (status == Z_BUF_ERROR && (produced > 0 || z.avail_in != inputBefore)) status = Z_OK;
    // Only what zlib produced is taken: a call may return early with the
    // room part filled (input running out) and that must not add stale bytes.
    // Z_NEED_DICT is positive but fatal: a stream preset with a dictionary
    // cannot be decoded, and calling again would never progress.
    if (status < 0 || status == Z_NEED_DICT) RaiseZlib(lib, status == Z_NEED_DICT ? Z_DATA_ERROR : status);
    if (window != nullptr)
      sink.Commit(produced);
    else
      sink.Write(block, produced);
    if (status == Z_STREAM_END) break;
    // No progress with room to spare: the input ended before the stream.
    if (produced == 0 && z.avail_in == 0) RaiseZlib(lib, Z_DATA_ERROR);
  }
  sink.Flush();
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
    sink.Reserve(static_cast<uint64_t>(source->size) *
                 (source->size <= kSmallInput ? kSmallInputRatio : kExpectedRatio));
    Inflate(lib, data, source->size, sink);
  }
  if (temporary) core::StreamWrite(output, temporary->buffer, temporary->size);
}

TULStream* FlateEncode(TULStream* source) {
  TPDFLib* lib = source->lib;
  const uint8_t* data = MemoryInput(source, true);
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
