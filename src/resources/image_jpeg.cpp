// JPEG through libjpeg: the loader (source manager on an engine stream) and
// the DCT encoder (destination manager on an engine stream).
//
// libjpeg reports errors by calling error_exit, which must not return. Ours
// long-jumps back to a setjmp in one of the plain frames below, which hold
// no object with a destructor, so no C++ frame is ever jumped over. The
// engine's stream calls inside the managers can raise: they run in a small
// noexcept step that catches, and the manager then leaves through the same
// jump with the caught code. The C++ callers raise after control is back.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "platform/shared_library.h"
#include "resources/image.h"
#include "resources/image_loaders.h"

namespace orvo::res {

namespace {

// clang-format off
#define ORVO_JPEG_FUNCTIONS(X) \
  X(jpeg_CreateCompress) \
  X(jpeg_CreateDecompress) \
  X(jpeg_abort) \
  X(jpeg_destroy_compress) \
  X(jpeg_destroy_decompress) \
  X(jpeg_finish_compress) \
  X(jpeg_finish_decompress) \
  X(jpeg_quality_scaling) \
  X(jpeg_read_header) \
  X(jpeg_read_scanlines) \
  X(jpeg_resync_to_restart) \
  X(jpeg_set_defaults) \
  X(jpeg_set_linear_quality) \
  X(jpeg_start_compress) \
  X(jpeg_start_decompress) \
  X(jpeg_std_error) \
  X(jpeg_write_scanlines)
// clang-format on
ORVO_LIBRARY_API(JpegApi, Jpeg, ORVO_SONAME_JPEG, ORVO_JPEG_FUNCTIONS)

constexpr uint32_t kBufferSize = 4096;

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  TPDFLib* lib;
  // The engine error a manager caught, or 0: libjpeg's own failure.
  TPDFErrorCode caught;
};

struct JpegSource {
  jpeg_source_mgr pub;
  TULStream* stream;
  JOCTET* buffer;
  bool startOfFile;
};

struct JpegDestination {
  jpeg_destination_mgr pub;
  TULStream* stream;
  JOCTET* buffer;
};

// The stream calls the managers make, with every engine error caught.
TPDFErrorCode GuardedRead(TULStream* s, void* to, uint32_t length, uint32_t* got) noexcept {
  return CodeOfCall([&] { *got = core::StreamReadFully(s, to, length); });
}

TPDFErrorCode GuardedWrite(TULStream* s, const void* from, uint32_t length, uint32_t* put) noexcept {
  return CodeOfCall([&] { *put = core::StreamWriteBuffer(s, from, length); });
}

JpegError* ErrorOf(j_common_ptr cinfo) { return reinterpret_cast<JpegError*>(cinfo->err); }

[[noreturn]] void LeaveWith(j_common_ptr cinfo, TPDFErrorCode code) {
  JpegError* e = ErrorOf(cinfo);
  e->caught = code;
  Jpeg().jpeg_abort(cinfo);
  std::longjmp(e->jump, 1);
}

// Aborts the codec (its image memory goes, its state returns to the start)
// and leaves for the setjmp of the running step.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  JpegError* e = ErrorOf(cinfo);
  Jpeg().jpeg_abort(cinfo);
  std::longjmp(e->jump, 1);
}

void EmitNothing(j_common_ptr, int) {}

void SetUpErrors(JpegError* e, TPDFLib* lib) {
  Jpeg().jpeg_std_error(&e->pub);
  e->pub.error_exit = ErrorExit;
  e->pub.emit_message = EmitNothing;
  e->lib = lib;
  e->caught = 0;
}

// The source manager.

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = true; }

boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  uint32_t got = 0;
  const TPDFErrorCode code = GuardedRead(src->stream, src->buffer, kBufferSize, &got);
  if (code != 0) LeaveWith(reinterpret_cast<j_common_ptr>(cinfo), code);
  if (got == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A fake end-of-image marker lets the decoder finish what it has.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  src->startOfFile = false;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInput(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The destination manager.

void InitDestination(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<JpegDestination*>(cinfo->dest);
  dst->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferSize));
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kBufferSize;
}

void WriteOut(j_compress_ptr cinfo, uint32_t length) {
  auto* dst = reinterpret_cast<JpegDestination*>(cinfo->dest);
  uint32_t put = 0;
  const TPDFErrorCode code = GuardedWrite(dst->stream, dst->buffer, length, &put);
  if (code != 0) LeaveWith(reinterpret_cast<j_common_ptr>(cinfo), code);
  if (put != length) ERREXIT(cinfo, JERR_FILE_WRITE);
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  WriteOut(cinfo, kBufferSize);
  auto* dst = reinterpret_cast<JpegDestination*>(cinfo->dest);
  dst->pub.next_output_byte = dst->buffer;
  dst->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  const size_t used = kBufferSize - cinfo->dest->free_in_buffer;
  if (used > 0) WriteOut(cinfo, static_cast<uint32_t>(used));
}

// Decoding, in steps that return false after a jump. None of these frames
// holds an object with a destructor.

struct Decoder {
  jpeg_decompress_struct cinfo;
  JpegError error;
  JpegSource source;
  bool created;
};

bool DecodeHeader(Decoder* d, TULStream* stream) {
  if (setjmp(d->error.jump) != 0) return false;
  Jpeg().jpeg_CreateDecompress(&d->cinfo, JPEG_LIB_VERSION, sizeof d->cinfo);
  d->created = true;
  d->source.stream = stream;
  d->source.buffer = static_cast<JOCTET*>(
      (*d->cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&d->cinfo), JPOOL_PERMANENT, kBufferSize));
  d->source.pub.init_source = InitSource;
  d->source.pub.fill_input_buffer = FillInput;
  d->source.pub.skip_input_data = SkipInput;
  d->source.pub.resync_to_restart = Jpeg().jpeg_resync_to_restart;
  d->source.pub.term_source = TermSource;
  d->source.pub.bytes_in_buffer = 0;
  d->source.pub.next_input_byte = nullptr;
  d->cinfo.src = &d->source.pub;
  Jpeg().jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

// The record and the library's own buffers share the decoding limit: a
// progressive or multi-scan file keeps every coefficient of the image
// until its last scan, twice the record's size and more, which a header of
// a few bytes may ask for. libjpeg has no backing store here, so buffers
// beyond what it is allowed fail the start with its own error.
bool StartDecoding(Decoder* d, uint64_t recordBytes, uint32_t limit) {
  if (setjmp(d->error.jump) != 0) return false;
  // 0 would mean no limit at all.
  const uint64_t room = limit - recordBytes;
  d->cinfo.mem->max_memory_to_use = static_cast<long>(room > 0 ? room : 1);
  Jpeg().jpeg_start_decompress(&d->cinfo);
  return true;
}

// Rows go straight into the record: it has the library's row layout, 8-bit
// samples of as many components as it delivers.
bool DecodeRows(Decoder* d, TPDFImage* image) {
  if (setjmp(d->error.jump) != 0) return false;
  jpeg_decompress_struct* c = &d->cinfo;
  const bool cmyk = c->out_color_space == JCS_CMYK;
  while (c->output_scanline < c->output_height) {
    uint8_t* out = image->pixels + static_cast<size_t>(c->output_scanline) * image->rowBytes;
    JSAMPROW row = out;
    // Our source never suspends: a row not delivered is a broken decoder.
    if (Jpeg().jpeg_read_scanlines(c, &row, 1) != 1) return false;
    // Adobe's CMYK JPEGs store inverted samples (0 = full ink).
    if (cmyk)
      for (uint32_t i = 0; i < image->rowBytes; ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
  }
  Jpeg().jpeg_finish_decompress(c);
  return true;
}

struct DecoderGuard {
  Decoder* d;
  ~DecoderGuard() {
    if (d->created) Jpeg().jpeg_destroy_decompress(&d->cinfo);
  }
};

TPDFErrorCode Failure(const JpegError& e) { return e.caught != 0 ? e.caught : err::kLoadJpegError; }

// Encoding.

struct Encoder {
  jpeg_compress_struct cinfo;
  JpegError error;
  JpegDestination destination;
  bool created;
};

// Samples of another depth as 8-bit ones, a row at a time: 16-bit samples
// (most significant byte first) keep their high byte, narrower ones are
// scaled up.
void EightBitRow(const TPDFImage* image, uint32_t y, uint8_t* to) {
  const size_t samples = static_cast<size_t>(image->width) * static_cast<uint32_t>(image->colorDevice);
  const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->rowBytes;
  const int32_t bits = image->bitsPerComponent;
  const uint32_t top = (1u << (bits < 16 ? bits : 8)) - 1;
  for (size_t i = 0; i < samples; ++i) {
    if (bits == 16) {
      to[i] = row[2 * i];
      continue;
    }
    const size_t bit = i * static_cast<size_t>(bits);
    const uint32_t v = (row[bit / 8] >> (8 - bits - bit % 8)) & top;
    to[i] = static_cast<uint8_t>(v * 255 / top);
  }
}

// `converted`: room for one row of 8-bit samples when the record has
// another depth, else null.
bool EncodeRows(Encoder* e, TPDFImage* image, uint8_t* converted, TULStream* stream, int quality) {
  if (setjmp(e->error.jump) != 0) return false;
  Jpeg().jpeg_CreateCompress(&e->cinfo, JPEG_LIB_VERSION, sizeof e->cinfo);
  e->created = true;
  e->destination.stream = stream;
  e->destination.pub.init_destination = InitDestination;
  e->destination.pub.empty_output_buffer = EmptyOutput;
  e->destination.pub.term_destination = TermDestination;
  jpeg_compress_struct* c = &e->cinfo;
  c->dest = &e->destination.pub;
  c->image_width = image->width;
  c->image_height = image->height;
  c->input_components = image->colorDevice;
  c->in_color_space = image->colorDevice == 1 ? JCS_GRAYSCALE : image->colorDevice == 3 ? JCS_RGB : JCS_CMYK;
  Jpeg().jpeg_set_defaults(c);
  Jpeg().jpeg_set_linear_quality(c, Jpeg().jpeg_quality_scaling(quality), FALSE);
  Jpeg().jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = image->pixels + static_cast<size_t>(c->next_scanline) * image->rowBytes;
    if (converted != nullptr) {
      EightBitRow(image, c->next_scanline, converted);
      row = converted;
    }
    Jpeg().jpeg_write_scanlines(c, &row, 1);
  }
  Jpeg().jpeg_finish_compress(c);
  return true;
}

// 0 for a colour space no record has.
TPDFColorDevice DeviceOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return 1;
    case JCS_RGB:
      return 3;
    case JCS_CMYK:
      return 4;
    default:
      return 0;
  }
}

struct EncoderGuard {
  Encoder* e;
  ~EncoderGuard() {
    if (e->created) Jpeg().jpeg_destroy_compress(&e->cinfo);
  }
};

}  // namespace

TPDFImage* LoadJPEG(TULStream* stream, const ShapeCheck* check) {
  TPDFLib* lib = stream->lib;
  if (LoadJpegApi() == nullptr) Raise(lib, err::kLoadJpegError);
  auto* d = static_cast<Decoder*>(MemAlloc(lib, sizeof(Decoder)));
  if (d == nullptr) Raise(lib, err::kNotEnoughMemory);
  auto owner = MakeCtxPtr(lib, d);
  std::memset(d, 0, sizeof *d);
  SetUpErrors(&d->error, lib);
  d->cinfo.err = &d->error.pub;
  DecoderGuard guard{d};
  if (!DecodeHeader(d, stream)) Raise(lib, Failure(d->error));
  // Output as many components as the file has (gray, RGB from YCbCr, CMYK
  // from YCCK) and no scaling: the header tells the record's size.
  const uint64_t recordBytes = static_cast<uint64_t>(d->cinfo.image_width) *
                               static_cast<uint32_t>(d->cinfo.num_components) * d->cinfo.image_height;
  if (recordBytes > lib->decodeLimit) Raise(lib, err::kLoadJpegError);
  // The header sets the output colour space. The start decodes the whole
  // of a progressive file: a caller that cannot take the record is asked
  // before it. A colour space no record has is refused after the start,
  // where a file damaged beyond its header fails first.
  const TPDFColorDevice device = DeviceOf(d->cinfo.out_color_space);
  if (device != 0) CheckShape(check, lib, 8, device);
  if (!StartDecoding(d, recordBytes, lib->decodeLimit)) Raise(lib, Failure(d->error));
  if (device == 0) Raise(lib, err::kUnsupportedJpegColorSpace);
  const uint64_t bytes =
      static_cast<uint64_t>(d->cinfo.output_width) * static_cast<uint32_t>(device) * d->cinfo.output_height;
  if (bytes > lib->decodeLimit) Raise(lib, err::kLoadJpegError);
  if (static_cast<uint32_t>(d->cinfo.output_components) != static_cast<uint32_t>(device))
    Raise(lib, err::kUnsupportedJpegColorSpace);
  ImagePtr image(ImageCreate(lib, d->cinfo.output_width, d->cinfo.output_height, 8, device));
  if (!DecodeRows(d, image.get())) Raise(lib, Failure(d->error));
  return image.release();
}

void EncodeJPEG(TPDFImage* image, TULStream* stream, uint32_t quality) {
  TPDFLib* lib = stream->lib;
  if (LoadJpegApi() == nullptr) Raise(lib, err::kLoadJpegError);
  if (image->colorDevice != 1 && image->colorDevice != 3 && image->colorDevice != 4)
    Raise(lib, err::kLoadJpegError);
  auto converted = ctx::MakeVector<uint8_t>(lib);
  if (image->bitsPerComponent != 8)
    converted.resize(static_cast<size_t>(image->width) * static_cast<uint32_t>(image->colorDevice));
  auto* e = static_cast<Encoder*>(MemAlloc(lib, sizeof(Encoder)));
  if (e == nullptr) Raise(lib, err::kNotEnoughMemory);
  auto owner = MakeCtxPtr(lib, e);
  std::memset(e, 0, sizeof *e);
  SetUpErrors(&e->error, lib);
  e->cinfo.err = &e->error.pub;
  EncoderGuard guard{e};
  const int q = quality > 100 ? 101 : static_cast<int>(quality);
  if (!EncodeRows(e, image, converted.empty() ? nullptr : converted.data(), stream, q))
    Raise(lib, Failure(e->error));
}

}  // namespace orvo::res
