// PNG through libpng: 16-bit samples become 8-bit, alpha is dropped,
// palettes and gray below 8 bits are expanded.
//
// libpng's error procedure must not return. Ours long-jumps back to a
// setjmp in one of the plain frames below (no object with a destructor in
// them), so no C++ frame is jumped over; the engine calls made from inside
// libpng (memory, stream reads) catch their own errors and leave through the
// same jump with the code. The C++ caller raises after control is back.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "platform/shared_library.h"
#include "resources/image.h"
#include "resources/image_loaders.h"

namespace orvo::res {

namespace {

// clang-format off
#define ORVO_PNG_FUNCTIONS(X) \
  X(png_create_info_struct) \
  X(png_create_read_struct_2) \
  X(png_destroy_read_struct) \
  X(png_error) \
  X(png_get_bit_depth) \
  X(png_get_channels) \
  X(png_get_error_ptr) \
  X(png_get_image_height) \
  X(png_get_image_width) \
  X(png_get_io_ptr) \
  X(png_get_mem_ptr) \
  X(png_get_rowbytes) \
  X(png_read_end) \
  X(png_read_info) \
  X(png_read_row) \
  X(png_read_update_info) \
  X(png_set_chunk_malloc_max) \
  X(png_set_expand) \
  X(png_set_interlace_handling) \
  X(png_set_keep_unknown_chunks) \
  X(png_set_read_fn) \
  X(png_set_strip_16) \
  X(png_set_strip_alpha)
// clang-format on
ORVO_LIBRARY_API(PngApi, Png, ORVO_SONAME_PNG, ORVO_PNG_FUNCTIONS)

// A chunk may hold no more than this, bar IDAT, which libpng streams
// through inflate instead of reading it whole: libpng's own cap, below
// which its buffers for a chunk stay.
constexpr png_alloc_size_t kLibraryChunkMost = 8000000;

// The chunks in the bytes libpng reads, followed as they pass: a chunk's
// header is judged before libpng sees it, so that a length the file does
// not hold, or more than a chunk may hold, fails before libpng makes room
// for it or reads on into bytes that are not there.
struct ChunkWalk {
  uint64_t consumed;    // bytes handed to libpng
  uint64_t available;   // bytes the stream holds from the signature on; 0 when unknown
  uint64_t nextHeader;  // offset of the next chunk header
  uint64_t chunkMost;
  uint8_t header[8];
  uint32_t have;  // bytes of that header seen
};

struct PngState {
  std::jmp_buf jump;
  TPDFLib* lib;
  TULStream* stream;
  // The engine error caught inside libpng, or 0: libpng's own failure.
  TPDFErrorCode caught;
  ChunkWalk walk;
  png_structp png;
  png_infop info;
  png_infop end;
  png_uint_32 width, height;
  int channels, depth;
  int passes;
};

PngState* StateOf(png_structp png) { return static_cast<PngState*>(Png().png_get_error_ptr(png)); }

[[noreturn]] void PngError(png_structp png, png_const_charp) { std::longjmp(StateOf(png)->jump, 1); }

void PngWarning(png_structp, png_const_charp) {}

// Memory from the context; null goes back to libpng, which then fails
// through the error procedure, and the failure is remembered as the
// context's "Not Enough Memory".
png_voidp PngMalloc(png_structp png, png_alloc_size_t size) noexcept {
  auto* state = static_cast<PngState*>(Png().png_get_mem_ptr(png));
  TPDFLib* lib = state->lib;
  void* p = nullptr;
  const TPDFErrorCode code = CodeOfCall([&] { p = MemAlloc(lib, size); });
  if (code != 0) state->caught = code;
  if (p == nullptr && state->caught == 0) state->caught = err::kNotEnoughMemory;
  return p;
}

void PngFree(png_structp png, png_voidp block) noexcept {
  auto* state = static_cast<PngState*>(Png().png_get_mem_ptr(png));
  MemFree(state->lib, block);
}

TPDFErrorCode GuardedRead(TULStream* s, void* to, uint32_t length, uint32_t* got) noexcept {
  return CodeOfCall([&] { *got = core::StreamReadFully(s, to, length); });
}

constexpr uint32_t kChunkIDAT = 0x49444154;

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// False when a chunk header among the bytes claims what the file cannot
// give.
bool WalkChunks(ChunkWalk& w, const uint8_t* bytes, size_t length) {
  const uint64_t end = w.consumed + length;
  while (w.consumed < end) {
    if (w.consumed < w.nextHeader) {
      w.consumed = std::min(end, w.nextHeader);
      continue;
    }
    w.header[w.have++] = bytes[length - (end - w.consumed)];
    ++w.consumed;
    if (w.have < sizeof w.header) continue;
    w.have = 0;
    const uint32_t size = BigEndian32(w.header);
    // The chunk's data and its CRC must follow.
    const uint64_t chunkEnd = w.consumed + uint64_t{size} + 4;
    if (w.available != 0 && chunkEnd > w.available) return false;
    if (size > w.chunkMost && BigEndian32(w.header + 4) != kChunkIDAT) return false;
    w.nextHeader = chunkEnd;
  }
  return true;
}

// Every byte asked for is read, however the stream hands them out; a read
// past the end of the input fails: a chunk is judged before it is read,
// so libpng asks for bytes beyond the end only of a damaged file.
void PngRead(png_structp png, png_bytep to, size_t length) {
  auto* state = static_cast<PngState*>(Png().png_get_io_ptr(png));
  if (length > UINT32_MAX) Png().png_error(png, "read too long");
  uint32_t got = 0;
  const TPDFErrorCode code = GuardedRead(state->stream, to, static_cast<uint32_t>(length), &got);
  if (code != 0) {
    state->caught = code;
    Png().png_error(png, "stream failed");
  }
  if (got < length) Png().png_error(png, "end of input");
  if (!WalkChunks(state->walk, to, length)) Png().png_error(png, "chunk longer than the input");
}

// The steps, each returning false after a jump.

bool ReadHeader(PngState* s) {
  if (setjmp(s->jump) != 0) return false;
  s->png =
      Png().png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning, s, PngMalloc, PngFree);
  if (s->png == nullptr) return false;
  s->info = Png().png_create_info_struct(s->png);
  if (s->info == nullptr) return false;
  s->end = Png().png_create_info_struct(s->png);
  if (s->end == nullptr) return false;
  Png().png_set_read_fn(s->png, s, PngRead);
  Png().png_set_chunk_malloc_max(s->png, s->walk.chunkMost);
  // Of the chunks, the image is made from the header, the palette, the
  // transparency (which the expansion turns into the alpha it then strips)
  // and the data. The others (texts, profiles, colorimetry, ...) are not
  // used: they are skipped, never buffered or inflated, so a file of many
  // costs the bytes it holds.
  Png().png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  Png().png_read_info(s->png, s->info);
  Png().png_set_strip_16(s->png);
  Png().png_set_strip_alpha(s->png);
  Png().png_set_expand(s->png);
  s->passes = Png().png_set_interlace_handling(s->png);
  Png().png_read_update_info(s->png, s->info);
  s->width = Png().png_get_image_width(s->png, s->info);
  s->height = Png().png_get_image_height(s->png, s->info);
  s->channels = Png().png_get_channels(s->png, s->info);
  s->depth = Png().png_get_bit_depth(s->png, s->info);
  return true;
}

// Row by row into the record, each pass of an interlaced image over the
// rows the passes before it left: a table of row pointers would cost
// eight bytes a row, more than the rows of a narrow image themselves.
bool ReadRows(PngState* s, TPDFImage* image) {
  if (setjmp(s->jump) != 0) return false;
  for (int pass = 0; pass < s->passes; ++pass)
    for (uint32_t y = 0; y < image->height; ++y)
      Png().png_read_row(s->png, image->pixels + static_cast<size_t>(y) * image->rowBytes, nullptr);
  Png().png_read_end(s->png, s->end);
  return true;
}

struct PngGuard {
  PngState* s;
  ~PngGuard() {
    if (s->png != nullptr) Png().png_destroy_read_struct(&s->png, &s->info, &s->end);
  }
};

}  // namespace

TPDFImage* LoadPNG(TULStream* stream, const ShapeCheck* check) {
  TPDFLib* lib = stream->lib;
  if (LoadPngApi() == nullptr) Raise(lib, err::kLoadPngError);
  auto* s = static_cast<PngState*>(MemAlloc(lib, sizeof(PngState)));
  if (s == nullptr) Raise(lib, err::kNotEnoughMemory);
  auto owner = MakeCtxPtr(lib, s);
  std::memset(s, 0, sizeof *s);
  s->lib = lib;
  s->stream = stream;
  s->walk.nextHeader = 8;  // after the signature
  s->walk.chunkMost = lib->decodeLimit < kLibraryChunkMost ? lib->decodeLimit : kLibraryChunkMost;
  const uint32_t start = core::StreamGetPosition(stream);
  const uint32_t size = core::StreamGetSize(stream);
  // A client stream that cannot tell its size says 0.
  if (size > start) s->walk.available = size - start;
  PngGuard guard{s};
  auto fail = [&]() -> TPDFErrorCode { return s->caught != 0 ? s->caught : err::kLoadPngError; };
  if (!ReadHeader(s)) Raise(lib, fail());
  // After the transforms: 8-bit gray or RGB.
  const TPDFColorDevice device = s->channels == 1 ? 1 : 3;
  if (s->depth != 8 || (s->channels != 1 && s->channels != 3)) Raise(lib, err::kLoadPngError);
  const uint64_t bytes = static_cast<uint64_t>(s->width) * static_cast<uint32_t>(device) * s->height;
  if (bytes > lib->decodeLimit) Raise(lib, err::kLoadPngError);
  CheckShape(check, lib, 8, device);
  ImagePtr image(ImageCreate(lib, s->width, s->height, 8, device));
  if (Png().png_get_rowbytes(s->png, s->info) != image->rowBytes) Raise(lib, err::kLoadPngError);
  // libpng decodes straight into the record's rows.
  if (!ReadRows(s, image.get())) Raise(lib, fail());
  return image.release();
}

}  // namespace orvo::res
