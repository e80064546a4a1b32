// Subset programs and the completion data drawn by poppler: a page set in
// a subset must render exactly as the same page set in the whole font, and
// its text must extract through the encoding or the ToUnicode CMap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/stream.h"
#include "resources/font.h"
#include "resources/font_embedding.h"
#include "resources/font_fixture.h"
#include "resources/truetype_subset.h"
#include "support/counting_alloc.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

// PdfBuilder takes text, so font bytes travel in a std::string unchanged.
std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

template <class T>
std::string Join(const T& values) {
  std::string s;
  for (const auto& v : values) s += std::to_string(v) + " ";
  return s;
}

// A one-page file whose page shows `content` with font /F1 = object 4.
PdfBuilder Page(const std::string& content) {
  // Objects 1 to 3 and content stream 10 are set here. The caller adds the font objects from 4
  // onward and ends the revision.
  PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Set(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 80] /Contents 10 0 R"
        " /Resources << /Font << /F1 4 0 R >> >> >>");
  b.SetStream(10, "", content);
  return b;
}

struct Rendered {
  std::string pixels;
  std::string text;
};

Rendered Render(const std::string& pdf, const std::string& name) {
  const std::string dir = MakeScratchDir("render");
  const std::string path = dir + "/" + name + ".pdf";
  WriteFileBytes(path, pdf);
  // The "rror" search catches both "Error" and "error" in the tool output.
  CommandResult fonts = RunCommand("pdffonts " + path);
  EXPECT_EQ(fonts.status, 0) << fonts.output;
  EXPECT_EQ(fonts.output.find("rror"), std::string::npos) << fonts.output;
  CommandResult ppm = RunCommand("pdftoppm -r 150 -gray " + path + " " + dir + "/" + name, true);
  EXPECT_EQ(ppm.status, 0) << ppm.output;
  EXPECT_EQ(ppm.output.find("rror"), std::string::npos) << name << ": " << ppm.output;
  Rendered r;
  // pdftoppm appends -1 to the root name for the single page, which gives the PGM read here. Two
  // renders are compared by these raw bytes.
  r.pixels = ReadFileText(dir + "/" + name + "-1.pgm");
  // The trailing "-" sends the extracted UTF-8 text to standard output.
  r.text = RunCommand("pdftotext -enc UTF-8 " + path + " -", false).output;
  return r;
}

// Load keeps the raw file in source so the whole font can be embedded beside its subset. TearDown
// frees the parsed font and expects lib.Done() to give 0.
class RenderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    res::TTFFree(lib, font);
    EXPECT_EQ(lib.Done(), 0);
  }
  void Load(const char* path) {
    source = ReadFileBytes(path);
    TPDFErrorCode code = 0;
    font = LoadFontBytes(lib, source, &code);
    ASSERT_NE(font, nullptr);
  }
  std::string Descriptor(const char* name) {
    TPDFFontMetrics m{};
    res::TTFFillFontMetrics(&m, font);
    // Bounding box, italic angle, ascent and descent come from the loaded font. Flags 32 is the
    // PDF nonsymbolic bit, CapHeight and StemV are fixed, and the program is object 6.
    return std::string("<< /Type /FontDescriptor /FontName /") + name + " /Flags 32 /FontBBox [" +
           Join(m.fontBBox) + "] /ItalicAngle " + std::to_string(m.italicAngle) + " /Ascent " +
           std::to_string(m.ascent) + " /Descent " + std::to_string(m.descent) +
           " /CapHeight 667 /StemV 87 /FontFile2 6 0 R >>";
  }
  CountingLib lib;
  TPDFTrueTypeFont* font = nullptr;
  std::vector<uint8_t> source;
};

TEST_F(RenderTest, SimpleSubsetDrawsLikeTheWholeFont) {
  for (const char* path : {kLiberationSerif, kDejaVuSans}) {
    // Frees the font from the previous pass before the next Load overwrites the pointer.
    res::TTFFree(lib, font);
    Load(path);
    // Letters, accents built of components, and WinAnsi's 0x80..0x9F.
    const std::string text = "Hello, W\x80rld \x85 \x93q\x94 \xC1\xE9\xFF \x8A";
    TPDFFont record{};
    res::TTFFillFontMetrics(&record.metrics, font);
    TPDFFontAnsiEmbed embed{};
    // Every byte of the text is marked, so the width range and the subset cover exactly these
    // codes.
    for (unsigned char c : text) embed.used[c] = 1;
    uint32_t first = 0, last = 0;
    auto widths = ctx::MakeVector<int32_t>(lib);
    ASSERT_TRUE(res::SimpleWidths(&record, &embed, &first, &last, &widths));
    auto units = res::UsedUnits(lib, &embed);
    core::StreamPtr subset(
        res::TTFWriteSimpleSubset(lib, font, units.data(), static_cast<uint32_t>(units.size())));
    // Both files share every object except the program stream and its Length1, so any pixel
    // difference comes from the subset.
    auto pdf = [&](const std::string& program) {
      PdfBuilder b = Page("BT /F1 22 Tf 10 30 Td (" + text + ") Tj ET");
      b.Set(4, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Test /FirstChar " +
                   std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [" +
                   Join(widths) + "] /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>");
      b.Set(5, Descriptor("ABCDEF+Test"));
      b.SetStream(6, "/Length1 " + std::to_string(program.size()), program);
      b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
      return b.bytes();
    };
    const Rendered whole = Render(pdf(Bytes(source)), "simple-whole");
    const Rendered cut = Render(pdf(Bytes(StreamBytes(subset.get()))), "simple-subset");
    // An empty render of the whole font would make the equality below pass trivially.
    ASSERT_FALSE(whole.pixels.empty());
    EXPECT_TRUE(whole.pixels == cut.pixels) << path << ": the subset draws differently";
    // Extraction goes through WinAnsiEncoding: 0x80 is the euro, 0x85 the ellipsis, 0x93 and 0x94
    // the curly quotes, and 0x8A S with caron.
    EXPECT_NE(cut.text.find("Hello, W\u20ACrld \u2026 \u201Cq\u201D \u00C1\u00E9\u00FF \u0160"),
              std::string::npos)
        << cut.text;
  }
}

TEST_F(RenderTest, CompositeSubsetWidthsAndToUnicodeDrawAndExtract) {
  Load(kDejaVuSans);
  const std::u16string text = u"Ωμέγα Жук ﬁx ÀÉ";
  std::string hex;
  for (char16_t u : text) {
    TPDFGlyphEntry* e = res::TTFFindGlyphEntry(font, u);
    ASSERT_NE(e, nullptr);
    e->used = 1;
    // Each glyph id becomes four hex digits, a two-byte code that Identity-H takes as a CID equal
    // to the glyph id.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", e->glyph);
    hex += buf;
  }
  // The set is built from the glyph entries marked above, with no embed record passed.
  res::GlyphSet set = res::CompositeGlyphs(lib, font, nullptr);
  std::string w;
  for (const res::CIDWidth& cw : res::CIDWidths(lib, font, set))
    w += std::to_string(cw.glyph) + " [" + std::to_string(cw.width) + "] ";
  auto entries = res::MarkedToUnicode(lib, font);
  ctx::String cmap = res::ToUnicodeCMap(lib, "DejaVuSans", entries.data(), entries.size());
  // The same content stream serves both programs, so the subset must answer to the same glyph ids
  // as the whole font for the pixels to match.
  core::StreamPtr subset(res::TTFWriteCIDSubset(lib, font, set));
  auto pdf = [&](const std::string& program) {
    PdfBuilder b = Page("BT /F1 22 Tf 10 30 Td <" + hex + "> Tj ET");
    b.Set(4,
          "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H"
          " /DescendantFonts [7 0 R] /ToUnicode 8 0 R >>");
    b.Set(7,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo"
          " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R /DW 1000"
          " /W [" +
              w + "] >>");
    b.Set(5, Descriptor("ABCDEF+DejaVuSans"));
    b.SetStream(6, "/Length1 " + std::to_string(program.size()), program);
    b.SetStream(8, "", std::string(cmap.data(), cmap.size()));
    b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
    return b.bytes();
  };
  const Rendered whole = Render(pdf(Bytes(source)), "cid-whole");
  const Rendered cut = Render(pdf(Bytes(StreamBytes(subset.get()))), "cid-subset");
  ASSERT_FALSE(whole.pixels.empty());
  EXPECT_TRUE(whole.pixels == cut.pixels) << "the subset draws differently";
  // The text, the fi ligature included, can only come back through the ToUnicode stream, since
  // Identity-H codes carry no character meaning.
  EXPECT_NE(cut.text.find("Ωμέγα Жук ﬁx ÀÉ"), std::string::npos) << cut.text;
}

}  // namespace
}  // namespace orvo::test
