// TIFF through libtiff, on an engine stream given to the library as client
// procedures. libtiff reports failures by return values, so no jump is
// involved; the procedures catch the engine's errors themselves and keep
// the code, which the loader raises once the library call has returned.
//
// libtiff has no per-handle allocator hook; it uses its own, with a cap on
// any one block taken from the context's decoding limit.
#include <bit>
#include <cstdarg>
#include <cstring>
#include <new>
#include <utility>

#include <tiffio.h>

#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "platform/shared_library.h"
#include "resources/image.h"
#include "resources/image_loaders.h"

namespace orvo::res {

namespace {

// clang-format off
#define ORVO_TIFF_FUNCTIONS(X) \
  X(TIFFClientOpenExt) \
  X(TIFFClose) \
  X(TIFFGetField) \
  X(TIFFGetFieldDefaulted) \
  X(TIFFIsTiled) \
  X(TIFFNumberOfDirectories) \
  X(TIFFOpenOptionsAlloc) \
  X(TIFFOpenOptionsFree) \
  X(TIFFOpenOptionsSetErrorHandlerExtR) \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc) \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFReadScanline) \
  X(TIFFScanlineSize64) \
  X(TIFFSetDirectory) \
  X(TIFFSetField)
// clang-format on
ORVO_LIBRARY_API(TiffApi, Tiff, ORVO_SONAME_TIFF, ORVO_TIFF_FUNCTIONS)

constexpr uint16_t kUnset = 255;
constexpr uint32_t kMostPages = 65535;

struct TiffClient {
  TULStream* stream;
  // The first engine error a procedure caught, or 0.
  TPDFErrorCode caught;
};

template <class F>
bool Guarded(TiffClient* c, F&& f) noexcept {
  const TPDFErrorCode code = CodeOfCall(f);
  if (code != 0 && c->caught == 0) c->caught = code;
  return code == 0;
}

tmsize_t TiffRead(thandle_t h, void* to, tmsize_t size) {
  auto* c = static_cast<TiffClient*>(h);
  if (size <= 0) return 0;
  uint32_t got = 0;
  const uint32_t want = size > static_cast<tmsize_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
  if (!Guarded(c, [&] { got = core::StreamReadFully(c->stream, to, want); })) return 0;
  return static_cast<tmsize_t>(got);
}

tmsize_t TiffWrite(thandle_t h, void* from, tmsize_t size) {
  auto* c = static_cast<TiffClient*>(h);
  if (size <= 0) return 0;
  uint32_t put = 0;
  const uint32_t want = size > static_cast<tmsize_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
  if (!Guarded(c, [&] { put = core::StreamWriteBuffer(c->stream, from, want); })) return 0;
  return static_cast<tmsize_t>(put);
}

toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  constexpr toff_t kAllSet = static_cast<toff_t>(-1);
  if (offset == kAllSet) return kAllSet;
  auto* c = static_cast<TiffClient*>(h);
  toff_t result = kAllSet;
  Guarded(c, [&] {
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = core::StreamGetPosition(c->stream);
    if (whence == SEEK_END) base = core::StreamGetSize(c->stream);
    const uint64_t target = base + offset;
    // Positions of engine streams are 32-bit; a wrapped or larger target
    // is refused rather than folded onto another position.
    if (target < base || target > UINT32_MAX) return;
    core::StreamSetPosition(c->stream, static_cast<uint32_t>(target));
    result = target;
  });
  return result;
}

int TiffClose(thandle_t) { return 0; }

toff_t TiffSize(thandle_t h) {
  auto* c = static_cast<TiffClient*>(h);
  toff_t size = 0;
  Guarded(c, [&] { size = core::StreamGetSize(c->stream); });
  return size;
}

// No mapping: the library reads everything through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// The library's messages are not the engine's to print.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const noexcept { Tiff().TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr Open(TPDFLib* lib, TiffClient* client) {
  if (LoadTiffApi() == nullptr) Raise(lib, err::kLoadTiffError);
  TIFFOpenOptions* options = Tiff().TIFFOpenOptionsAlloc();
  if (options == nullptr) Raise(lib, err::kNotEnoughMemory);
  Tiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(lib->decodeLimit));
  Tiff().TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  Tiff().TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  // "m": never map the file; every byte comes through the read procedure.
  TIFF* tiff = Tiff().TIFFClientOpenExt("PDFStream", "rm", client, TiffRead, TiffWrite, TiffSeek, TiffClose,
                                        TiffSize, TiffMap, TiffUnmap, options);
  Tiff().TIFFOpenOptionsFree(options);
  if (tiff == nullptr) Raise(lib, client->caught != 0 ? client->caught : err::kLoadTiffError);
  return TiffPtr(tiff);
}

[[noreturn]] void Fail(TPDFLib* lib, const TiffClient& client) {
  Raise(lib, client.caught != 0 ? client.caught : err::kLoadTiffError);
}

uint32_t Pages(TIFF* tiff) {
  const tdir_t count = Tiff().TIFFNumberOfDirectories(tiff);
  return count > kMostPages ? kMostPages : count;
}

bool KnownDepth(uint16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// The colour components of a pixel of `samples` samples, by the page's
// interpretation: samples beyond them are extra ones (alpha, most often),
// which a record has no room for. Four samples are inks only on a
// separated page; under any other interpretation 1, 3 and 4 samples are taken
// as gray, RGB and CMYK. 0: no record can hold the page.
uint16_t ColorSamples(uint16_t photometric, uint16_t samples) {
  uint16_t color = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      color = 1;
      break;
    case PHOTOMETRIC_PALETTE:
      // Only a page of bare indexes is turned into the palette's colours.
      return samples == 1 ? 1 : 0;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
      color = 3;
      break;
    case PHOTOMETRIC_SEPARATED:
      color = 4;
      break;
    default:
      break;
  }
  if (color != 0 && samples >= color) return color;
  return samples == 1 || samples == 3 || samples == 4 ? samples : 0;
}

// The first `keep` samples of each pixel of a scanline of `samples`.
void DropExtraSamples(const uint8_t* in, uint8_t* out, uint32_t width, uint16_t samples, uint16_t keep,
                      uint16_t bits) {
  if (bits >= 8) {
    const size_t from = static_cast<size_t>(samples) * (bits / 8),
                 to = static_cast<size_t>(keep) * (bits / 8);
    for (uint32_t x = 0; x < width; ++x) std::memcpy(out + x * to, in + x * from, to);
    return;
  }
  const uint32_t top = (1u << bits) - 1;
  std::memset(out, 0, (static_cast<size_t>(width) * keep * bits + 7) / 8);
  for (uint32_t x = 0; x < width; ++x)
    for (uint16_t s = 0; s < keep; ++s) {
      const size_t a = (static_cast<size_t>(x) * samples + s) * bits;
      const size_t b = (static_cast<size_t>(x) * keep + s) * bits;
      const uint32_t v = (in[a / 8] >> (8 - bits - a % 8)) & top;
      out[b / 8] = static_cast<uint8_t>(out[b / 8] | v << (8 - bits - b % 8));
    }
}

}  // namespace

uint32_t TiffPageCount(TULStream* stream) {
  TiffClient client{stream, 0};
  TiffPtr tiff = Open(stream->lib, &client);
  return Pages(tiff.get());
}

TPDFImage* LoadTIFF(TULStream* stream, uint32_t tiffIndex, const ShapeCheck* check) {
  TPDFLib* lib = stream->lib;
  TiffClient client{stream, 0};
  TiffPtr owner = Open(lib, &client);
  TIFF* tiff = owner.get();
  if (tiffIndex >= Pages(tiff)) Raise(lib, err::kOutOfBound);
  if (!Tiff().TIFFSetDirectory(tiff, static_cast<tdir_t>(tiffIndex))) Fail(lib, client);

  uint32_t width = 0, height = 0;
  uint16_t bits = kUnset, samples = kUnset;
  Tiff().TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  Tiff().TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  Tiff().TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  Tiff().TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // Either field may be absent; the format's default for each is 1 (a
  // gray page of 8-bit samples often omits SamplesPerPixel).
  if (bits == kUnset) bits = 1;
  if (samples == kUnset) samples = 1;
  uint16_t photometric = kUnset;
  Tiff().TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const uint16_t device = ColorSamples(photometric, samples);
  if (device == 0) Raise(lib, err::kLoadTiffError);
  // A 0 bit of the record is black: bilevel data stored min-is-white, or
  // with no interpretation (the format's default is min-is-white), is
  // inverted; so is gray data stored min-is-white, which would otherwise
  // come out as its negative.
  const bool invert =
      device == 1 && (photometric == PHOTOMETRIC_MINISWHITE || (bits == 1 && photometric == kUnset));
  if (!KnownDepth(bits)) Raise(lib, err::kLoadTiffError);
  // Scanlines cannot be read from tiles; a row of separate planes is put
  // together only from whole-byte samples.
  if (Tiff().TIFFIsTiled(tiff)) Raise(lib, err::kLoadTiffError);
  uint16_t planar = PLANARCONFIG_CONTIG;
  Tiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  if (separate && bits < 8) Raise(lib, err::kLoadTiffError);

  // JPEG-coded YCbCr data is handed out as RGB by the library itself.
  uint16_t compression = COMPRESSION_NONE;
  Tiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
    Tiff().TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  // Palette indexes become the palette's colours: as gray levels they
  // would be no picture at all.
  const uint16_t* map[3] = {};
  const bool indexed = photometric == PHOTOMETRIC_PALETTE && samples == 1 && bits <= 8;
  const bool extra = samples > device;
  if (indexed && Tiff().TIFFGetField(tiff, TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]) != 1)
    Fail(lib, client);

  const uint64_t rowBits = static_cast<uint64_t>(width) * (indexed ? 24 : device * bits);
  if ((rowBits + 7) / 8 * height > lib->decodeLimit) Raise(lib, err::kLoadTiffError);
  if (indexed)
    CheckShape(check, lib, 8, 3);
  else
    CheckShape(check, lib, bits, device);
  ImagePtr image(indexed ? ImageCreate(lib, width, height, 8, 3)
                         : ImageCreate(lib, width, height, bits, device));

  // Room for the longer of the library's scanline and the record's row, so
  // that neither a read nor the copy can run past the buffer.
  const uint64_t scanline = static_cast<uint64_t>(Tiff().TIFFScanlineSize64(tiff));
  const uint64_t room = scanline > image->rowBytes ? scanline : image->rowBytes;
  if (indexed && scanline < (static_cast<uint64_t>(width) * bits + 7) / 8) Raise(lib, err::kLoadTiffError);
  if (scanline == 0 || room > lib->decodeLimit) Raise(lib, err::kLoadTiffError);
  auto buffer = ctx::MakeVector<uint8_t>(lib, static_cast<size_t>(room));
  const uint32_t bytesPerSample = bits / 8;
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* row = ImageScanLine(image.get(), r);
    if (indexed) {
      if (Tiff().TIFFReadScanline(tiff, buffer.data(), r, 0) < 0) Fail(lib, client);
      const uint8_t* in = buffer.data();
      for (uint32_t x = 0; x < width; ++x) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        for (int c = 0; c < 3; ++c)
          row[3 * static_cast<size_t>(x) + c] = static_cast<uint8_t>(map[c][index] >> 8);
      }
      continue;
    }
    if (!separate) {
      if (Tiff().TIFFReadScanline(tiff, buffer.data(), r, 0) < 0) Fail(lib, client);
      if (extra)
        DropExtraSamples(buffer.data(), row, width, samples, device, bits);
      else
        std::memcpy(row, buffer.data(), image->rowBytes);
    } else {
      // The planes of extra samples follow the colour planes; they are not read.
      for (uint16_t s = 0; s < device; ++s) {
        if (Tiff().TIFFReadScanline(tiff, buffer.data(), r, s) < 0) Fail(lib, client);
        for (uint32_t x = 0; x < width; ++x)
          std::memcpy(row + (static_cast<size_t>(x) * device + s) * bytesPerSample,
                      buffer.data() + static_cast<size_t>(x) * bytesPerSample, bytesPerSample);
      }
    }
    // The library gives 16-bit samples in the machine's order; image data
    // in a document is most significant byte first.
    if (bits == 16 && std::endian::native == std::endian::little) {
      for (size_t i = 0; i + 1 < image->rowBytes; i += 2) std::swap(row[i], row[i + 1]);
    }
    if (invert)
      for (uint32_t i = 0; i < image->rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
  if (client.caught != 0) Raise(lib, client.caught);
  return image.release();
}

}  // namespace orvo::res
