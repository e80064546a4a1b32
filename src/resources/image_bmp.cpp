// The BMP reader: the file header, the 40-byte information header (longer
// headers are skipped by their size), palettes of 1, 4 and 8 bits, RLE8,
// 16-bit pixels in 5-5-5 or 5-6-5 form, 24- and 32-bit pixels. Everything
// but 1-bit images becomes 8-bit RGB; 1-bit images stay 1-bit gray.
//
// Headers and pixel data shorter than they claim are not errors: missing
// bytes read as 0. Sizes come from the file, so every product is formed in
// 64 bits and held to the context's decoding limit.
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "resources/image.h"
#include "resources/image_loaders.h"

namespace orvo::res {

namespace {

constexpr uint16_t kMagic = 0x4D42;  // "BM"
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kRgb = 0, kRle8 = 1, kBitFields = 3;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct Header {
  uint32_t offBits;
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t bitCount;
  uint32_t compression;
  int32_t clrUsed;
};

// Reads up to `length` bytes; what the stream does not have reads as 0.
// Returns the count the stream had.
uint32_t ReadZeroFilled(TULStream* s, uint8_t* to, uint32_t length) {
  const uint32_t got = core::StreamReadFully(s, to, length);
  if (got < length) std::memset(to + got, 0, length - got);
  return got;
}

// Moves to an absolute position of the file; one beyond what a stream can
// address reads as the end.
void SeekTo(TULStream* s, uint64_t position) {
  if (position > UINT32_MAX) position = UINT32_MAX;
  core::StreamSetPosition(s, static_cast<uint32_t>(position));
}

struct Palette {
  uint8_t rgb[256][3];  // entries beyond the file's are black
  uint8_t firstBlue;
};

void ReadPalette(TULStream* s, const Header& h, Palette* p) {
  std::memset(p, 0, sizeof *p);
  const uint32_t full = 1u << h.bitCount;
  const uint32_t count = h.clrUsed <= 0 || static_cast<uint32_t>(h.clrUsed) > full ? full : h.clrUsed;
  SeekTo(s, kFileHeaderSize + static_cast<uint64_t>(h.size));
  uint8_t quads[256 * 4];
  ReadZeroFilled(s, quads, count * 4);
  for (size_t i = 0; i < count; ++i) {
    p->rgb[i][0] = quads[4 * i + 2];
    p->rgb[i][1] = quads[4 * i + 1];
    p->rgb[i][2] = quads[4 * i];
  }
  p->firstBlue = quads[0];
}

// Decodes RLE8 data into the first `width` bytes of each file row r,
// rowAt(r), already zeroed. Decoding ends at the end-of-bitmap mark, below
// the last row, or where the stream ends: reading on past the end would
// repeat the same empty run without ever moving down a row.
template <class RowAt>
void DecodeRle8(TULStream* s, RowAt rowAt, uint32_t width, uint32_t height) {
  uint64_t r = 0, c = 0;
  auto next = [&](int* b) { return (*b = core::StreamReadChar(s)) >= 0; };
  while (r < height) {
    int n, m;
    if (!next(&n) || !next(&m)) return;
    uint8_t* row = rowAt(static_cast<uint32_t>(r));
    if (n > 0) {
      const uint64_t run = c < width ? std::min<uint64_t>(static_cast<uint64_t>(n), width - c) : 0;
      std::memset(row + c, m, static_cast<size_t>(run));
      c += run;
      continue;
    }
    if (m == 0) {
      ++r;
      c = 0;
    } else if (m == 1) {
      return;
    } else if (m == 2) {
      int dx, dy;
      if (!next(&dx) || !next(&dy)) return;
      c += static_cast<uint64_t>(dx);
      r += static_cast<uint64_t>(dy);
    } else {
      // An absolute run: m literal bytes, padded to an even count. Those
      // beyond the row's end are read and dropped.
      for (int i = 0; i < m; ++i) {
        int b;
        if (!next(&b)) return;
        if (c < width) row[c++] = static_cast<uint8_t>(b);
      }
      if (m & 1) {
        int pad;
        if (!next(&pad)) return;
      }
    }
  }
}

// Palette indexes at the start of an RGB row become their colours in
// place, from the last: each colour lands at or after its index.
void PaletteRowInPlace(const Palette& p, uint8_t* row, uint32_t width) {
  for (uint32_t x = width; x-- > 0;) std::memcpy(row + 3 * static_cast<size_t>(x), p.rgb[row[x]], 3);
}

// File rows whose bytes are not the record's are read in pieces of this
// many bytes (whole pixels of every depth) and converted as they come: a
// buffer of a whole row would be as large as the record of an image of one
// row, which a header of a few bytes may declare.
constexpr uint32_t kPieceBytes = 16384;

// Converts the `count` pixels from pixel `first` on, whose file bytes are
// at `in`, into the record's RGB row `out`.
struct RowConverter {
  uint32_t bits;
  const Palette* palette;
  bool sixFiveSix;  // 16 bits: 5-6-5 rather than 5-5-5

  void operator()(const uint8_t* in, uint32_t first, uint32_t count, uint8_t* out) const {
    uint8_t* px = out + 3 * static_cast<size_t>(first);
    for (uint32_t k = 0; k < count; ++k, px += 3) {
      switch (bits) {
        case 4: {
          const uint32_t x = first + k;  // pieces start on a byte, an even pixel
          const uint8_t b = in[k / 2];
          std::memcpy(px, palette->rgb[(x & 1) ? b & 0x0F : b >> 4], 3);
          break;
        }
        case 8:
          std::memcpy(px, palette->rgb[in[k]], 3);
          break;
        case 16: {
          const uint32_t p = U16(in + 2 * static_cast<size_t>(k));
          px[2] = static_cast<uint8_t>((p & 0x1F) * 255 / 31);
          if (sixFiveSix) {
            px[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) * 255 / 63);
            px[0] = static_cast<uint8_t>((p >> 11) * 255 / 31);
          } else {
            px[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) * 255 / 31);
            px[0] = static_cast<uint8_t>(((p >> 10) & 0x1F) * 255 / 31);
          }
          break;
        }
        default: {  // 32: B, G, R, unused
          const uint8_t* q = in + 4 * static_cast<size_t>(k);
          px[0] = q[2];
          px[1] = q[1];
          px[2] = q[0];
          break;
        }
      }
    }
  }
};

// Reads file row after file row of `stride` bytes into the record's rows,
// from the file's pixel data at the stream's position. 1-bit and 24-bit
// rows are the record's bytes (24-bit ones with blue and red swapped in
// place); other depths are read a piece at a time through `convert`. Once
// the stream has nothing left, every further file row reads as zeros and
// comes out as the row just made from zeros: it is copied into the rest
// rather than read and converted again, so a short file costs its own
// length, not the length its header claims.
template <class RowAt>
void ReadRows(TULStream* s, TPDFImage* image, RowAt fileRow, uint32_t stride, const RowConverter& convert) {
  const uint32_t width = image->width;
  const uint32_t bits = convert.bits;
  const auto used = static_cast<uint32_t>((static_cast<uint64_t>(width) * bits + 7) / 8);
  uint8_t piece[kPieceBytes];
  for (uint32_t i = 0; i < image->height; ++i) {
    uint8_t* out = fileRow(i);
    uint64_t got = 0;
    if (bits == 1 || bits == 24) {
      got = ReadZeroFilled(s, out, used);
      // Bytes past those read are zeros, the same either way round.
      if (bits == 24)
        for (size_t p = 0; p < got; p += 3) std::swap(out[p], out[p + 2]);
    } else {
      for (uint32_t done = 0; done < used;) {
        const uint32_t n = std::min(kPieceBytes, used - done);
        got += ReadZeroFilled(s, piece, n);
        const auto first = static_cast<uint32_t>(uint64_t{done} * 8 / bits);
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{n} * 8 / bits, width - first));
        convert(piece, first, count, out);
        done += n;
      }
    }
    uint8_t pad[4];
    got += ReadZeroFilled(s, pad, stride - used);
    if (got == 0) {
      for (uint32_t j = i + 1; j < image->height; ++j) std::memcpy(fileRow(j), out, image->rowBytes);
      return;
    }
  }
}

}  // namespace

TPDFImage* LoadBMP(TULStream* stream, const ShapeCheck* check) {
  TPDFLib* lib = stream->lib;
  uint8_t raw[kFileHeaderSize + kInfoHeaderSize];
  ReadZeroFilled(stream, raw, kFileHeaderSize);
  if (U16(raw) != kMagic) Raise(lib, err::kLoadBmpError);
  ReadZeroFilled(stream, raw + kFileHeaderSize, kInfoHeaderSize);
  const uint8_t* info = raw + kFileHeaderSize;
  Header h{};
  h.offBits = U32(raw + 10);
  h.size = U32(info);
  h.width = static_cast<int32_t>(U32(info + 4));
  h.height = static_cast<int32_t>(U32(info + 8));
  h.bitCount = U16(info + 14);
  h.compression = U32(info + 16);
  h.clrUsed = static_cast<int32_t>(U32(info + 32));

  const uint32_t bits = h.bitCount;
  // Other bit counts (0 for embedded JPEG or PNG data, 2, 64) have no
  // reading here; refusing them keeps unread pixels out of documents.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Raise(lib, err::kLoadBmpError);
  if (h.width < 0 || h.height == INT32_MIN) Raise(lib, err::kLoadBmpError);
  const bool palette = bits <= 8;
  if (palette && h.compression != kRgb && h.compression != kRle8)
    Raise(lib, err::kUnsupportedBitmapCompression);
  // RLE8 codes one byte per pixel: in a file of fewer bits per pixel its
  // rows would not fit the file's rows.
  if (palette && h.compression == kRle8 && bits != 8) Raise(lib, err::kUnsupportedBitmapCompression);

  const uint32_t width = static_cast<uint32_t>(h.width);
  const bool bottomUp = h.height >= 0;
  const uint32_t height = static_cast<uint32_t>(bottomUp ? h.height : -static_cast<int64_t>(h.height));
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const bool mono = bits == 1;
  const uint64_t recordBytes = (mono ? (static_cast<uint64_t>(width) + 7) / 8 : 3ull * width) * height;
  if (recordBytes > lib->decodeLimit || stride > lib->decodeLimit) Raise(lib, err::kLoadBmpError);

  CheckShape(check, lib, mono ? 1 : 8, mono ? 1 : 3);
  ImagePtr image(ImageCreate(lib, width, height, mono ? 1 : 8, mono ? 1 : 3));
  auto fileRow = [&](uint32_t i) { return ImageScanLine(image.get(), bottomUp ? height - 1 - i : i); };
  const auto strideBytes = static_cast<uint32_t>(stride);

  if (palette) {
    auto table = MakeCtxPtr(lib, AllocRecord<Palette>(lib));
    ReadPalette(stream, h, table.get());
    SeekTo(stream, h.offBits);
    if (h.compression == kRle8) {
      // The indexes are decoded into the record's rows, three bytes a
      // pixel, and turned into colours there: no second image. Pixels the
      // codes never reach are index 0.
      std::memset(image->pixels, 0, PixelBytes(image.get()));
      DecodeRle8(stream, fileRow, width, height);
      for (uint32_t i = 0; i < height; ++i) PaletteRowInPlace(*table, ImageScanLine(image.get(), i), width);
      return image.release();
    }
    ReadRows(stream, image.get(), fileRow, strideBytes, RowConverter{bits, table.get(), false});
    // The usual palettes are black-and-white or white-and-black; only the
    // first entry's blue byte tells them apart.
    if (mono && table->firstBlue != 0) ImageInvert(image.get());
    return image.release();
  }

  bool sixFiveSix = false;
  if (bits == 16) {
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (h.compression == kBitFields) {
      uint8_t m[12];
      SeekTo(stream, kFileHeaderSize + static_cast<uint64_t>(h.size));
      ReadZeroFilled(stream, m, sizeof m);
      for (size_t i = 0; i < 3; ++i) masks[i] = U32(m + 4 * i);
    }
    sixFiveSix = masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F;
  }
  SeekTo(stream, h.offBits);
  ReadRows(stream, image.get(), fileRow, strideBytes, RowConverter{bits, nullptr, sixFiveSix});
  return image.release();
}

}  // namespace orvo::res
