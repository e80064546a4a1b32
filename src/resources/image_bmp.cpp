// The BMP reader: the file header, the 40-byte information header (longer
// headers are skipped by their size), palettes of 1, 4 and 8 bits, RLE8,
// 16-bit pixels in 5-5-5 or 5-6-5 form, 24- and 32-bit pixels. Everything
// but 1-bit images becomes 8-bit RGB; 1-bit images stay 1-bit gray.
//
// Headers and pixel data shorter than they claim are not errors: missing
// bytes read as 0. Sizes come from the file, so every product is formed in
// 64 bits and held to the context's decoding limit.
#include <cstring>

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

void PaletteRow(const Palette& p, const uint8_t* in, uint32_t width, uint32_t bits, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t index = bits == 8 ? in[x] : (x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4;
    std::memcpy(out + 3 * static_cast<size_t>(x), p.rgb[index], 3);
  }
}

}  // namespace

TPDFImage* LoadBMP(TULStream* stream) {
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

  ImagePtr image(ImageCreate(lib, width, height, mono ? 1 : 8, mono ? 1 : 3));
  // Every way of reading below but RLE8 writes each row whole, from the
  // file's bytes or, past their end, as a copy of the row zeros make.
  auto fileRow = [&](uint32_t i) { return ImageScanLine(image.get(), bottomUp ? height - 1 - i : i); };
  auto rowBuffer = ctx::MakeVector<uint8_t>(lib, static_cast<size_t>(stride));
  uint8_t* buffer = rowBuffer.data();
  const uint32_t strideBytes = static_cast<uint32_t>(stride);
  // Once the stream has nothing left, every further file row reads as
  // zeros and comes out as the row just made from zeros: it is copied into
  // the rest rather than read and converted again, so a short file costs
  // its own length, not the length its header claims.
  auto fillRest = [&](uint32_t i) {
    for (uint32_t j = i + 1; j < height; ++j) std::memcpy(fileRow(j), fileRow(i), image->rowBytes);
  };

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
    for (uint32_t i = 0; i < height; ++i) {
      const uint32_t got = ReadZeroFilled(stream, buffer, strideBytes);
      if (mono)
        std::memcpy(fileRow(i), buffer, image->rowBytes);
      else
        PaletteRow(*table, buffer, width, bits, fileRow(i));
      if (got == 0) {
        fillRest(i);
        break;
      }
    }
    // The usual palettes are black-and-white or white-and-black; only the
    // first entry's blue byte tells them apart.
    if (mono && table->firstBlue != 0) ImageInvert(image.get());
    return image.release();
  }

  if (bits == 16) {
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (h.compression == kBitFields) {
      uint8_t m[12];
      SeekTo(stream, kFileHeaderSize + static_cast<uint64_t>(h.size));
      ReadZeroFilled(stream, m, sizeof m);
      for (size_t i = 0; i < 3; ++i) masks[i] = U32(m + 4 * i);
    }
    const bool six = masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F;
    SeekTo(stream, h.offBits);
    for (uint32_t i = 0; i < height; ++i) {
      const uint32_t got = ReadZeroFilled(stream, buffer, strideBytes);
      uint8_t* out = fileRow(i);
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = U16(buffer + 2 * static_cast<size_t>(x));
        uint8_t* px = out + 3 * static_cast<size_t>(x);
        px[2] = static_cast<uint8_t>((p & 0x1F) * 255 / 31);
        if (six) {
          px[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) * 255 / 63);
          px[0] = static_cast<uint8_t>((p >> 11) * 255 / 31);
        } else {
          px[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) * 255 / 31);
          px[0] = static_cast<uint8_t>(((p >> 10) & 0x1F) * 255 / 31);
        }
      }
      if (got == 0) {
        fillRest(i);
        break;
      }
    }
    return image.release();
  }

  const uint32_t step = bits / 8;  // 3 or 4: B, G, R (, unused)
  SeekTo(stream, h.offBits);
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t got = ReadZeroFilled(stream, buffer, strideBytes);
    uint8_t* out = fileRow(i);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* in = buffer + static_cast<size_t>(x) * step;
      out[3 * static_cast<size_t>(x)] = in[2];
      out[3 * static_cast<size_t>(x) + 1] = in[1];
      out[3 * static_cast<size_t>(x) + 2] = in[0];
    }
    if (got == 0) {
      fillRest(i);
      break;
    }
  }
  return image.release();
}

}  // namespace orvo::res
