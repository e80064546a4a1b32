// Flate decoding and encoding through zlib.
//
// zlib is C: nothing may unwind through it. Its memory comes from the
// context through callbacks that catch every engine error and report plain
// failure; each zlib call's status is checked, and the raise happens only
// after control is back here.
#include <zlib.h>

#include <cstring>

#include "core/api.h"
#include "core/memory.h"
#include "cos/filter_predictor.h"
#include "cos/filter_util.h"
#include "cos/filters.h"
#include "orvopdf/ul.h"

namespace orvo::cos {

namespace {

constexpr uInt kBlockSize = 16384;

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
struct InflateGuard {
  z_stream* z;
  ~InflateGuard() { inflateEnd(z); }
};
struct DeflateGuard {
  z_stream* z;
  ~DeflateGuard() { deflateEnd(z); }
};

// Inflates the whole of `data` into `sink`.
void Inflate(TPDFLib* lib, const uint8_t* data, uint32_t size, DecodeSink& sink) {
  z_stream z;
  InitZStream(z, lib);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = size;
  int status = inflateInit(&z);
  if (status != Z_OK) RaiseZlib(lib, status);
  InflateGuard guard{&z};
  auto block = ctx::MakeVector<uint8_t>(lib, kBlockSize);
  for (;;) {
    z.next_out = block.data();
    z.avail_out = kBlockSize;
    status = inflate(&z, Z_NO_FLUSH);
    // Only what zlib produced is written: a call may return early with the
    // block part filled (input running out) and that must not add stale bytes.
    // Z_NEED_DICT is positive but fatal: a stream preset with a dictionary
    // cannot be decoded, and calling again would never progress.
    if (status < 0 || status == Z_NEED_DICT) RaiseZlib(lib, status == Z_NEED_DICT ? Z_DATA_ERROR : status);
    sink.Write(block.data(), kBlockSize - z.avail_out);
    if (status == Z_STREAM_END) break;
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

void FlateDecode(TULStream* source, TULStream* output, const FilterParams& p) {
  TPDFLib* lib = source->lib;
  const uint8_t* data = MemoryInput(source, false);
  CheckPredictorParams(lib, p, err::kFlate);
  // Inflating reads the source's buffer in place, so output into the same
  // stream (which may move that buffer) goes through a temporary as well.
  if (p.predictor == 1 && output != source) {
    DecodeSink sink(output, err::kFlate);
    Inflate(lib, data, source->size, sink);
    return;
  }
  core::StreamPtr inflated(core::StreamMemNew(lib, 0));
  {
    DecodeSink sink(inflated.get(), err::kFlate);
    Inflate(lib, data, source->size, sink);
  }
  if (p.predictor == 1) {
    core::StreamWrite(output, inflated->buffer, inflated->size);
    return;
  }
  DecodeSink sink(output, err::kFlate);
  UndoPredictor(inflated->buffer, inflated->size, p, sink);
  sink.Flush();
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
