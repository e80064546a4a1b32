// PNG through libpng: 16-bit samples become 8-bit, alpha is dropped,
// palettes and gray below 8 bits are expanded.
//
// libpng's error procedure must not return. Ours long-jumps back to a
// setjmp in one of the plain frames below (no object with a destructor in
// them), so no C++ frame is jumped over; the engine calls made from inside
// libpng (memory, stream reads) catch their own errors and leave through the
// same jump with the code. The C++ caller raises after control is back.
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
  X(png_set_read_fn) \
  X(png_set_strip_16) \
  X(png_set_strip_alpha)
// clang-format on
ORVO_LIBRARY_API(PngApi, Png, ORVO_SONAME_PNG, ORVO_PNG_FUNCTIONS)

struct PngState {
  std::jmp_buf jump;
  TPDFLib* lib;
  TULStream* stream;
  // The engine error caught inside libpng, or 0: libpng's own failure.
  TPDFErrorCode caught;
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

void PngRead(png_structp png, png_bytep to, size_t length) {
  auto* state = static_cast<PngState*>(Png().png_get_io_ptr(png));
  uint32_t got = 0;
  if (length > UINT32_MAX) Png().png_error(png, "read too long");
  const TPDFErrorCode code = GuardedRead(state->stream, to, static_cast<uint32_t>(length), &got);
  if (code != 0) {
    state->caught = code;
    Png().png_error(png, "stream failed");
  }
  // A short read is not an error here: libpng sees the damage in the data.
  // What was not read is zeroed so that it sees defined bytes.
  if (got < length) std::memset(to + got, 0, length - got);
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
  // A compressed chunk (text, a profile) is inflated whole before it is
  // read: no larger than anything else a decoding may make.
  constexpr png_alloc_size_t kLibraryChunkMost = 8000000;
  Png().png_set_chunk_malloc_max(
      s->png, s->lib->decodeLimit < kLibraryChunkMost ? s->lib->decodeLimit : kLibraryChunkMost);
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

TPDFImage* LoadPNG(TULStream* stream) {
  TPDFLib* lib = stream->lib;
  if (LoadPngApi() == nullptr) Raise(lib, err::kLoadPngError);
  auto* s = static_cast<PngState*>(MemAlloc(lib, sizeof(PngState)));
  if (s == nullptr) Raise(lib, err::kNotEnoughMemory);
  auto owner = MakeCtxPtr(lib, s);
  std::memset(s, 0, sizeof *s);
  s->lib = lib;
  s->stream = stream;
  PngGuard guard{s};
  auto fail = [&]() -> TPDFErrorCode { return s->caught != 0 ? s->caught : err::kLoadPngError; };
  if (!ReadHeader(s)) Raise(lib, fail());
  // After the transforms: 8-bit gray or RGB.
  const TPDFColorDevice device = s->channels == 1 ? 1 : 3;
  if (s->depth != 8 || (s->channels != 1 && s->channels != 3)) Raise(lib, err::kLoadPngError);
  const uint64_t bytes = static_cast<uint64_t>(s->width) * static_cast<uint32_t>(device) * s->height;
  if (bytes > lib->decodeLimit) Raise(lib, err::kLoadPngError);
  ImagePtr image(ImageCreate(lib, s->width, s->height, 8, device));
  if (Png().png_get_rowbytes(s->png, s->info) != image->rowBytes) Raise(lib, err::kLoadPngError);
  // libpng decodes straight into the record's rows.
  if (!ReadRows(s, image.get())) Raise(lib, fail());
  return image.release();
}

}  // namespace orvo::res
