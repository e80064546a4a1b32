// Bilevel pages for the Group 4 and JBIG2 coder tests: rows in which a 0
// bit is black, made from patterns or seeded noise, the independent
// decoders (libtiff for Group 4, jbig2dec for JBIG2) and a pixel compare.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/stream.h"
#include "support/tools.h"

namespace orvo::test {

struct Page {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
  Bytes rows;  // 0 bit black

  Page() = default;
  Page(uint32_t w, uint32_t h)
      : width(w), height(h), rowBytes((w + 7) / 8), rows(static_cast<size_t>((w + 7) / 8) * h, 0xFF) {}
  bool Black(uint32_t x, uint32_t y) const {
    return ((rows[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1) == 0;
  }
  void Set(uint32_t x, uint32_t y, bool black) {
    uint8_t& b = rows[static_cast<size_t>(y) * rowBytes + x / 8];
    const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
    b = black ? static_cast<uint8_t>(b & ~bit) : static_cast<uint8_t>(b | bit);
  }
  void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h = 1, bool black = true) {
    for (uint32_t j = y; j < y + h && j < height; ++j)
      for (uint32_t i = x; i < x + w && i < width; ++i) Set(i, j, black);
  }
  // A page drawn pixel by pixel.
  static Page Draw(uint32_t w, uint32_t h, const std::function<bool(uint32_t, uint32_t)>& black) {
    Page p(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) p.Set(x, y, black(x, y));
    return p;
  }
  static Page Noise(uint32_t w, uint32_t h, double density, uint32_t seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution coin(density);
    return Draw(w, h, [&](uint32_t, uint32_t) { return coin(rng); });
  }
};

// Pixels (within the width) that differ between two pages of one size.
inline uint64_t DifferingPixels(const Page& a, const Page& b) {
  uint64_t n = 0;
  const auto last = static_cast<uint8_t>(a.width % 8 == 0 ? 0xFF : 0xFF00u >> (a.width % 8));
  for (uint32_t y = 0; y < a.height; ++y) {
    const uint8_t* ra = a.rows.data() + static_cast<size_t>(y) * a.rowBytes;
    const uint8_t* rb = b.rows.data() + static_cast<size_t>(y) * b.rowBytes;
    for (uint32_t i = 0; i < a.rowBytes; ++i) {
      const uint8_t mask = i + 1 == a.rowBytes ? last : 0xFF;
      n += static_cast<uint64_t>(__builtin_popcount((ra[i] ^ rb[i]) & mask));
    }
  }
  return n;
}

// The bytes a memory stream holds.
inline Bytes StreamBytes(TULStream* s) {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  EXPECT_TRUE(core::StreamContiguousView(s, &data, &size));
  return Bytes(data, data + size);
}

// A glyph: one 8-connected shape, a frame with two bars, its size and bar
// positions varying with `k`. Strokes are 2 pixels wide, so glyphs that
// differ by a stroke never pass for each other.
inline Page Glyph(uint32_t k) {
  const uint32_t w = 8 + k % 5 * 2;
  const uint32_t h = k % 4 == 3 ? 6 + k % 3 : 14 + k % 3 * 3;
  Page g(w, h);
  g.Fill(0, 0, w, 2);
  g.Fill(0, h - 2, w, 2);
  g.Fill(0, 0, 2, h);
  g.Fill(w - 2, 0, 2, h);
  g.Fill(2 + k / 3 % (w - 4), 0, 2, h);
  g.Fill(0, 2 + k / 7 % (h - 4), w, 2);
  return g;
}

inline void Stamp(Page& page, const Page& g, uint32_t x, uint32_t y) {
  for (uint32_t j = 0; j < g.height; ++j)
    for (uint32_t i = 0; i < g.width; ++i)
      if (g.Black(i, j) && x + i < page.width && y + j < page.height) page.Set(x + i, y + j, true);
}

// Lines of glyphs drawn from `kinds` shapes, at least 3 pixels apart;
// `placed` receives the number drawn.
inline Page TextPage(uint32_t width, uint32_t height, uint32_t kinds, uint32_t seed, uint32_t* placed) {
  std::mt19937 rng(seed);
  Page page(width, height);
  *placed = 0;
  for (uint32_t y = 6; y + 24 < height; y += 27) {
    uint32_t x = 3 + rng() % 9;
    for (;;) {
      const Page g = Glyph(rng() % kinds);
      if (x + g.width + 3 > width) break;
      // Baselines line up, as in text: short glyphs sit low.
      Stamp(page, g, x, y + 20 - g.height);
      ++*placed;
      x += g.width + 3 + rng() % 6;
    }
  }
  return page;
}

// `count` distinct shapes of 9 × 3 pixels in rows: a full middle row with
// the bits of a number above and below it (each half never empty), so that
// no two may be drawn as one another.
inline Page ManyShapesPage(uint32_t count) {
  const uint32_t perRow = 545;
  Page page(perRow * 11, (count + perRow - 1) / perRow * 4);
  uint32_t drawn = 0;
  for (uint32_t k = 0; drawn < count; ++k) {
    const uint32_t top = k % 511 + 1, bottom = k / 511 + 1;
    const uint32_t x = drawn % perRow * 11, y = drawn / perRow * 4;
    page.Fill(x, y + 1, 9);
    for (uint32_t i = 0; i < 9; ++i) {
      if ((top >> i) & 1) page.Set(x + i, y, true);
      if ((bottom >> i) & 1) page.Set(x + i, y + 2, true);
    }
    ++drawn;
  }
  return page;
}

// Binary PBM (1 bit black) or PGM (below 128 black) into a page; an empty
// page when it is neither.
inline Page ReadPbm(const Bytes& f) {
  std::string text(f.begin(), f.end());
  size_t pos = 0;
  auto token = [&]() {
    while (pos < text.size()) {
      if (text[pos] == '#') {
        while (pos < text.size() && text[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    const size_t start = pos;
    while (pos < text.size() && !isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
  };
  const std::string magic = token();
  if (magic != "P4" && magic != "P5") return {};
  const uint32_t w = static_cast<uint32_t>(std::stoul(token()));
  const uint32_t h = static_cast<uint32_t>(std::stoul(token()));
  if (magic == "P5") token();  // maximum value
  ++pos;
  Page p(w, h);
  if (magic == "P4") {
    if (f.size() < pos + static_cast<size_t>(p.rowBytes) * h) return {};
    for (size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = static_cast<uint8_t>(~f[pos + i]);
    return p;
  }
  if (f.size() < pos + static_cast<size_t>(w) * h) return {};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.Set(x, y, f[pos + static_cast<size_t>(y) * w + x] < 128);
  return p;
}

// The part of a page at (x, y) of the size of `like`.
inline Page Crop(const Page& page, uint32_t x, uint32_t y, const Page& like) {
  Page p(like.width, like.height);
  for (uint32_t j = 0; j < p.height; ++j)
    for (uint32_t i = 0; i < p.width; ++i)
      p.Set(i, j, x + i < page.width && y + j < page.height && page.Black(x + i, y + j));
  return p;
}

// A page of real text: Ghostscript renders `lines` lines of Times at 300
// dpi to a PBM. An empty page when gs fails.
inline Page RenderedTextPage(const TempDir& dir, uint32_t lines = 60) {
  const std::string ps = dir.File("text.ps");
  const std::string pbm = dir.File("text.pbm");
  WriteFileBytes(ps,
                 "%!PS\n/Times-Roman findfont 10 scalefont setfont\n0 1 " + std::to_string(lines - 1) +
                     " { /l exch def 54 760 l 11.5 mul sub moveto\n"
                     "(Bilevel pages: the quick brown fox jumps over the lazy dog; 0123456789, line ) show\n"
                     "l 3 string cvs show } for\nshowpage\n");
  bool ok = false;
  RunTool(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -o " + ShellQuote(pbm) + " " + ShellQuote(ps),
      &ok);
  return ok ? ReadPbm(ReadFileBytes(pbm)) : Page();
}

// Decodes an embedded JBIG2 stream with jbig2dec; an empty page when it
// fails (the tool's messages then go to the test log).
inline Page DecodeJBIG2(const Bytes& stream, const TempDir& dir) {
  const std::string in = dir.File("page.jb2");
  const std::string out = dir.File("page.pbm");
  std::remove(out.c_str());
  WriteFileBytes(in, stream);
  const CommandResult r = RunCommand("jbig2dec -e -t pbm -o " + ShellQuote(out) + " " + ShellQuote(in), true);
  if (r.status != 0 || r.output.find("FATAL") != std::string::npos ||
      r.output.find("error") != std::string::npos) {
    ADD_FAILURE() << "jbig2dec: " << r.output;
    return {};
  }
  return ReadPbm(ReadFileBytes(out));
}

// libtiff's messages, collected so that a decode that complains fails.
inline std::string& TiffMessages() {
  static std::string messages;
  return messages;
}
inline void CollectTiffMessage(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  TiffMessages() += std::string(module != nullptr ? module : "") + ": " + buf + "\n";
}

// Wraps Group 4 data in a one-strip TIFF and decodes it with libtiff.
inline Page DecodeG4WithLibtiff(const Bytes& g4, uint32_t width, uint32_t height, const std::string& path) {
  TiffMessages().clear();
  TIFFSetErrorHandler(CollectTiffMessage);
  TIFFSetWarningHandler(CollectTiffMessage);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(g4.data()), static_cast<tmsize_t>(g4.size()));
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return {};
  Page p(width, height);
  Bytes line(static_cast<size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0) break;
    // Min-is-white: a decoded 1 bit is black.
    for (uint32_t i = 0; i < p.rowBytes; ++i) p.rows[static_cast<size_t>(y) * p.rowBytes + i] = ~line[i];
  }
  TIFFClose(t);
  return p;
}

}  // namespace orvo::test
