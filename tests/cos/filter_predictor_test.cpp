#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "cos/filter_test_util.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

Bytes Compress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

cos::FilterParams Params(int32_t predictor, int32_t columns, int32_t colors, int32_t bits) {
  cos::FilterParams p;
  p.predictor = predictor;
  p.columns = columns;
  p.colors = colors;
  p.bitsPerComponent = bits;
  return p;
}

Step Flate(const cos::FilterParams& p) {
  return [p](TULStream* s, TULStream* o) { cos::FlateDecode(s, o, p); };
}

// The PNG filters applied forward, written from the PNG format's definition.
int PaethPredict(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

Bytes PngFilterRows(const Bytes& raw, size_t rowBytes, size_t bpp, const std::vector<uint8_t>& types) {
  Bytes out;
  const size_t rows = raw.size() / rowBytes;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t type = types[r % types.size()];
    out.push_back(type);
    for (size_t i = 0; i < rowBytes; ++i) {
      const int x = raw[r * rowBytes + i];
      const int a = i >= bpp ? raw[r * rowBytes + i - bpp] : 0;
      const int b = r > 0 ? raw[(r - 1) * rowBytes + i] : 0;
      const int c = (r > 0 && i >= bpp) ? raw[(r - 1) * rowBytes + i - bpp] : 0;
      int pred = 0;
      switch (type) {
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4:
          pred = PaethPredict(a, b, c);
          break;
        default:
          break;  // 0 and unknown types carry the bytes as they are
      }
      out.push_back(static_cast<uint8_t>(x - pred));
    }
  }
  return out;
}

struct Layout {
  int32_t columns, colors, bits;
};

size_t RowBytesOf(const Layout& l) { return (static_cast<size_t>(l.columns) * l.colors * l.bits + 7) / 8; }

TEST(PngPredictor, UndoesEveryFilterType) {
  const Layout layouts[] = {{7, 1, 8}, {5, 3, 8}, {4, 2, 16}, {13, 1, 1}, {6, 3, 4}, {9, 4, 2}};
  // Every type alone, then all mixed row by row, with 7 as an unknown type.
  const std::vector<std::vector<uint8_t>> typeSets = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4, 7}};
  CountingLib lib;
  for (const Layout& l : layouts) {
    const size_t rowBytes = RowBytesOf(l);
    const size_t bpp = (static_cast<size_t>(l.colors) * l.bits + 7) / 8;
    // Few distinct values make Paeth ties common.
    for (int range : {4, 256}) {
      const Bytes raw = RandomBytes(rowBytes * 12, static_cast<uint32_t>(rowBytes * range), range);
      for (const auto& types : typeSets) {
        for (int32_t predictor : {10, 15}) {  // the row's type byte decides
          SCOPED_TRACE(testing::Message()
                       << l.columns << "x" << l.colors << "x" << l.bits << " range " << range
                       << " first type " << int(types[0]) << " predictor " << predictor);
          const Bytes encoded = Compress(PngFilterRows(raw, rowBytes, bpp, types));
          EXPECT_EQ(RunStep(lib, encoded, Flate(Params(predictor, l.columns, l.colors, l.bits))), raw);
        }
      }
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

// Ties of the Paeth predictor must go to the left byte, then the one above:
// picking the upper-left byte here would be off by 2.
TEST(PngPredictor, PaethTiesPreferLeftThenAbove) {
  CountingLib lib;
  struct Case {
    const char* name;
    Bytes filtered;
    Bytes decoded;
  } cases[] = {
      // Row 2, second byte: left 0, above 3, upper-left 2: left and upper-left tie.
      {"left ties upper-left", {0, 2, 3, 4, 254, 10}, {2, 3, 0, 10}},
      // Row 2, second byte: left 3, above 0, upper-left 2: above and upper-left tie.
      {"above ties upper-left", {0, 2, 0, 4, 1, 20}, {2, 0, 3, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunStep(lib, Compress(c.filtered), Flate(Params(12, 2, 1, 8))), c.decoded);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// libpng as an independent encoder: each filter forced in turn, then its
// own adaptive choice; the IDAT data are what a PDF image stream holds.
void PngAbort(png_structp, png_const_charp message) {
  ADD_FAILURE() << "libpng: " << message;
  std::abort();  // nothing may unwind through libpng
}

Bytes PngIdat(const Bytes& raw, uint32_t width, uint32_t height, int colorType, int depth, int filters) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes file;
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* f = static_cast<Bytes*>(png_get_io_ptr(p));
        f->insert(f->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_write_info(png, info);
  const size_t rowBytes = raw.size() / height;
  for (uint32_t r = 0; r < height; ++r) png_write_row(png, raw.data() + r * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Collect the IDAT chunks' data.
  Bytes idat;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length =
        (uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      idat.insert(idat.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
    at += 12 + length;
  }
  return idat;
}

TEST(PngPredictor, DecodesLibpngImageData) {
  struct Case {
    int colorType, depth, colors;
  } cases[] = {{PNG_COLOR_TYPE_RGB, 8, 3},
               {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
               {PNG_COLOR_TYPE_GRAY, 16, 1},
               {PNG_COLOR_TYPE_GRAY, 2, 1}};
  const int filterSets[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                            PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  const uint32_t width = 37, height = 23;
  CountingLib lib;
  for (const auto& c : cases) {
    const size_t rowBytes = (static_cast<size_t>(width) * c.colors * c.depth + 7) / 8;
    // Smooth data with a little noise, so adaptive filtering picks all kinds.
    Bytes raw(rowBytes * height);
    std::mt19937 rng(static_cast<uint32_t>(c.depth * 10 + c.colors));
    for (uint32_t r = 0; r < height; ++r)
      for (size_t i = 0; i < rowBytes; ++i)
        raw[r * rowBytes + i] = static_cast<uint8_t>(r * 3 + i + rng() % 4);
    for (int filters : filterSets) {
      SCOPED_TRACE(testing::Message()
                   << "type " << c.colorType << " depth " << c.depth << " filters " << filters);
      const Bytes idat = PngIdat(raw, width, height, c.colorType, c.depth, filters);
      EXPECT_EQ(RunStep(lib, idat, Flate(Params(15, width, c.colors, c.depth))), raw);
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

// TIFF horizontal differencing applied forward, per component.
Bytes TiffDifference(const Bytes& raw, const Layout& l) {
  const size_t rowBytes = RowBytesOf(l);
  Bytes out = raw;
  const uint32_t bits = static_cast<uint32_t>(l.bits);
  const uint32_t mask = bits == 16 ? 0xFFFF : (1u << bits) - 1;
  auto get = [&](const Bytes& b, size_t row, size_t k) -> uint32_t {
    const uint8_t* p = b.data() + row * rowBytes;
    if (bits == 16) return (uint32_t(p[2 * k]) << 8) | p[2 * k + 1];
    const size_t bit = k * bits;
    return (p[bit / 8] >> (8 - bits - bit % 8)) & mask;
  };
  auto set = [&](Bytes& b, size_t row, size_t k, uint32_t v) {
    uint8_t* p = b.data() + row * rowBytes;
    if (bits == 16) {
      p[2 * k] = static_cast<uint8_t>(v >> 8);
      p[2 * k + 1] = static_cast<uint8_t>(v);
      return;
    }
    const size_t bit = k * bits;
    const uint32_t shift = 8 - bits - bit % 8;
    p[bit / 8] = static_cast<uint8_t>((p[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
  };
  const size_t count = static_cast<size_t>(l.columns) * l.colors;
  for (size_t r = 0; r < raw.size() / rowBytes; ++r)
    for (size_t k = l.colors; k < count; ++k) set(out, r, k, get(raw, r, k) - get(raw, r, k - l.colors));
  return out;
}

TEST(TiffPredictor, UndoesHorizontalDifferencing) {
  const Layout layouts[] = {{9, 1, 8}, {5, 3, 8}, {6, 2, 16}, {11, 1, 1}, {7, 3, 2}, {5, 3, 4}};
  CountingLib lib;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.columns << "x" << l.colors << "x" << l.bits);
    const Bytes raw = RandomBytes(RowBytesOf(l) * 6, static_cast<uint32_t>(l.bits * 100 + l.colors));
    EXPECT_EQ(RunStep(lib, Compress(TiffDifference(raw, l)), Flate(Params(2, l.columns, l.colors, l.bits))),
              raw);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Predictors, DropAPartialLastRow) {
  CountingLib lib;
  const Bytes rows = {0, 0, 1, 2, 3, 2, 1, 1, 1, 1, 0, 5};  // two rows of 4, then a type byte and one byte
  EXPECT_EQ(RunStep(lib, Compress(rows), Flate(Params(12, 4, 1, 8))), Bytes({0, 1, 2, 3, 1, 2, 3, 4}));
  EXPECT_EQ(RunStep(lib, Compress({1}), Flate(Params(12, 4, 1, 8))), Bytes{});  // a lone type byte
  // Predictor 2 and the values that name no predictor keep whole rows only.
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7};
  for (int32_t predictor : {3, 0, -1, 9})
    EXPECT_EQ(RunStep(lib, Compress(plain), Flate(Params(predictor, 3, 1, 8))), Bytes({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(RunStep(lib, Compress(plain), Flate(Params(2, 3, 1, 8))), Bytes({1, 3, 6, 4, 9, 15}));
  EXPECT_EQ(lib.Done(), 0);
}

// Parameters come from the file: ones that describe no row are refused
// before any decoding (a zero-length row would never advance, a huge one
// would overflow the row arithmetic).
TEST(Predictors, RefuseBadParameters) {
  struct Case {
    const char* name;
    cos::FilterParams p;
  } cases[] = {
      {"no columns", Params(12, 0, 1, 8)},
      {"negative columns", Params(2, -4, 1, 8)},
      {"no colors", Params(12, 4, 0, 8)},
      {"too many colors", Params(12, 4, 33, 8)},
      {"three-bit components", Params(12, 4, 1, 3)},
      {"zero-bit components", Params(2, 4, 1, 0)},
      {"32-bit components", Params(12, 4, 1, 32)},
      {"row past 32 bits", Params(12, INT32_MAX, 32, 16)},
      {"row past the decode limit", Params(15, 1 << 20, 4, 8)},
      {"other predictor, no columns", Params(5, 0, 1, 8)},
  };
  CountingLib lib;
  lib.get()->decodeLimit = 1 << 20;
  const Bytes data = Compress(Bytes(64, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepError(lib, data, Flate(c.p)), err::kFlate);
    const cos::FilterParams p = c.p;
    EXPECT_EQ(
        StepError(lib, Bytes{0x80, 0x00, 0x40}, [p](TULStream* s, TULStream* o) { cos::LZWDecode(s, o, p); }),
        err::kUnfilteredStream);
  }
  // Predictor 1 reads none of them.
  EXPECT_EQ(RunStep(lib, data, Flate(Params(1, 0, 0, 3))), Bytes(64, 0));
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Predictors, SurviveAllocationFailures) {
  const Bytes raw = RandomBytes(30 * 40, 9);
  const Bytes encoded = Compress(PngFilterRows(raw, 30, 3, {0, 1, 2, 3, 4}));
  EXPECT_GT(
      SweepAllocationFailures([&](TPDFLib* lib) { RunStep(lib, encoded, Flate(Params(12, 10, 3, 8))); }), 5);
}

}  // namespace
}  // namespace orvo::test
