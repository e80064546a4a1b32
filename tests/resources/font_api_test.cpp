// Appending fonts to a document: the standard 14, TrueType files, streams
// and installed faces, identity, widths, failures and memory.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "resources/font.h"
#include "resources/font_fixture.h"
#include "resources/standard_font_tables.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"
#include "support/counting_alloc.h"
#include "support/counting_stream.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

// Holds only the latest error code that Record received, so each check reads the most recent
// failure; SetUp and the piecewise-stream loop reset it to 0 before calls that must succeed.
TPDFErrorCode g_delivered = 0;
// The error handler that CountingLib is built with: it stores the delivered code in g_delivered
// and returns nullptr.
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_delivered = code;
  return nullptr;
}

// Each test gets a fresh document from a counting library; TearDown closes that document before it
// checks lib.Done() for 0, so everything the document held is released before the check.
class FontApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_delivered = 0;
    doc = PDFDocCreate(lib);
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    PDFDocClose(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
  // Looks up the font record at the index an append call returned.
  TPDFFont* Font(uint32_t i) { return res::FontAt(doc, i); }
  std::string NameOf(TULAtom a) { return core::AtomToString(lib, a); }
  // Dereferences trueType without a check, so call it only with indices of TrueType fonts.
  std::string PsName(uint32_t i) { return NameOf(Font(i)->trueType->postScriptName); }
  std::string DictName(TCosObj* dict, const char* key) {
    TCosObj* v = cos::DictValueByName(dict, core::StringToAtom(lib, key));
    return v->type == CosTypeName ? NameOf(v->atom) : std::string("<none>");
  }

  // Built with Record so every delivered error lands in g_delivered; declared before doc, so it
  // already exists when SetUp creates the document.
  CountingLib lib{Record};
  TPDFDoc* doc = nullptr;
};

// Standard fonts are shared per font and encoding pair; Symbol ignores the encoding, so PDFDoc and
// Standard give the same index, and its dictionary has three entries with no Encoding, against
// Helvetica's four (Type, Subtype, BaseFont, Encoding).
TEST_F(FontApiTest, StandardFontsAreAppendedOncePerFontAndEncoding) {
  const uint32_t a = PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  EXPECT_EQ(PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI), a);
  const uint32_t b = PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_MACROMAN);
  EXPECT_NE(b, a);
  const uint32_t s = PDFFontStandardAppend(doc, PDF_STD_SYMBOL, PDF_ENC_PDFDOC);
  EXPECT_EQ(PDFFontStandardAppend(doc, PDF_STD_SYMBOL, PDF_ENC_STANDARD), s);
  EXPECT_EQ(res::FontCount(doc), 3u);

  TCosObj* helvetica = Font(a)->fontDict;
  EXPECT_EQ(cos::DictCount(helvetica), 4u);
  EXPECT_EQ(DictName(helvetica, "Type"), "Font");
  EXPECT_EQ(DictName(helvetica, "Subtype"), "Type1");
  EXPECT_EQ(DictName(helvetica, "BaseFont"), "Helvetica");
  EXPECT_EQ(DictName(helvetica, "Encoding"), "WinAnsiEncoding");
  EXPECT_EQ(DictName(Font(b)->fontDict, "Encoding"), "MacRomanEncoding");
  EXPECT_EQ(cos::DictCount(Font(s)->fontDict), 3u);
  EXPECT_EQ(DictName(Font(s)->fontDict, "Encoding"), "<none>");
  EXPECT_EQ(Font(a)->metrics.ascent, 728);
  EXPECT_EQ(Font(a)->metrics.descent, -210);

  // Ids and encodings outside their ranges.
  EXPECT_EQ(PDFFontStandardAppend(doc, 14, 0), 0xFFFFFFFFu);
  // Font id 14 is past the last standard font, and encoding 4 is past the four encodings 0..3;
  // each returns 0xFFFFFFFF, and the count staying at 3 shows that a failed append adds nothing.
  EXPECT_EQ(g_delivered, err::kOutOfBound);
  EXPECT_EQ(PDFFontStandardAppend(doc, 0, 4), 0xFFFFFFFFu);
  EXPECT_EQ(res::FontCount(doc), 3u);
}

// A code's width depends on the glyph the encoding puts there: 0x27 is quoteright in Standard
// (222) but quotesingle in WinAnsi (191); code 0 and the unused 0x81 expect 278, the width given
// for the space at 32.
TEST_F(FontApiTest, StandardWidthsFollowTheEncoding) {
  struct Case {
    TPDFStandardFont font;
    TPDFEncoding encoding;
    uint8_t code;
    int16_t width;
  };
  const Case cases[] = {
      {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 65, 667},     {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 32, 278},
      {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 160, 278},    {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 0, 278},
      {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 0x80, 556},   // Euro
      {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 0x81, 278},   // unused code
      {PDF_STD_HELVETICA, PDF_ENC_STANDARD, 0x27, 222},  // quoteright
      {PDF_STD_HELVETICA, PDF_ENC_WINANSI, 0x27, 191},   // quotesingle
      {PDF_STD_HELVETICA, PDF_ENC_PDFDOC, 0xA0, 556},    // Euro
      {PDF_STD_TIMES_ROMAN, PDF_ENC_WINANSI, 65, 722},   {PDF_STD_TIMES_BOLD, PDF_ENC_MACROMAN, 0xCA, 250},
      {PDF_STD_SYMBOL, PDF_ENC_WINANSI, 65, 722},        {PDF_STD_SYMBOL, PDF_ENC_WINANSI, 32, 250},
      {PDF_STD_ZAPF_DINGBATS, PDF_ENC_WINANSI, 33, 974}, {PDF_STD_ZAPF_DINGBATS, PDF_ENC_WINANSI, 32, 278},
  };
  // Repeated font and encoding pairs reuse one entry through the sharing shown above, so the table
  // may repeat pairs freely.
  for (const Case& c : cases)
    EXPECT_EQ(Font(PDFFontStandardAppend(doc, c.font, c.encoding))->metrics.widths[c.code], c.width)
        << c.font << "/" << c.encoding << " code " << int(c.code);
  // Courier through Courier-Bold-Oblique in all four encodings: every one of the 256 widths must
  // be 600, unmapped codes included.
  for (TPDFStandardFont f = PDF_STD_COURIER; f <= PDF_STD_COURIER_BOLD_OBLIQUE; ++f)
    for (TPDFEncoding e = 0; e < 4; ++e)
      for (int16_t w : Font(PDFFontStandardAppend(doc, f, e))->metrics.widths) ASSERT_EQ(w, 600);
}

// Glyph names laid over codes, as an encoding's Differences lay them: each
// name of every Latin encoding finds its own glyph, with its width, and the
// text forms find a character's code through the glyph the code shows.
TEST(LatinCodes, GlyphNamesFindTheGlyphsOfEveryEncoding) {
  // For each code that shows a glyph, a LatinCodes built with -1 gets only that code, set by glyph
  // name. The name must resolve back to the same glyph, and the width looked up by glyph must
  // equal the width looked up by encoding and code.
  for (int32_t e = 0; e < 4; ++e) {
    const res::LatinCodes codes(e);
    for (uint32_t c = 0; c < 256; ++c) {
      const int32_t glyph = codes.GlyphOf(static_cast<uint8_t>(c));
      if (glyph < 0) continue;
      res::LatinCodes named(-1);
      const char* name = res::std_tables::kLatinGlyphNames[glyph];
      named.SetGlyph(static_cast<uint8_t>(c), name, static_cast<uint32_t>(std::strlen(name)));
      ASSERT_EQ(named.GlyphOf(static_cast<uint8_t>(c)), glyph) << name;
      EXPECT_EQ(res::StandardGlyphWidth(PDF_STD_HELVETICA, glyph),
                res::StandardWidth(PDF_STD_HELVETICA, e, c))
          << name;
    }
  }
  // A and B trade glyphs, the space's code is given Omega, which is not in the Latin set so the
  // code shows no glyph (-1), and code 0 is given the space.
  res::LatinCodes swapped(PDF_ENC_STANDARD);
  swapped.SetGlyph('A', "B", 1);
  swapped.SetGlyph('B', "A", 1);
  swapped.SetGlyph(' ', "Omega", 5);  // outside the Latin set: a glyph not known
  swapped.SetGlyph(0, "space", 5);
  EXPECT_EQ(swapped.GlyphOf(' '), -1);
  // The encoder maps a character to the code whose glyph shows it: 'A' now encodes as 'B' and 'B'
  // as 'A', while 'C' still finds its own code.
  const res::LatinEncoder encoder(swapped);
  uint8_t code = 0;
  ASSERT_TRUE(encoder.Encode('A', &code));
  EXPECT_EQ(code, 'B');
  ASSERT_TRUE(encoder.Encode('B', &code));
  EXPECT_EQ(code, 'A');
  EXPECT_TRUE(encoder.Encode('C', &code));
  // The only code left for the space is 0, which the texts end at.
  EXPECT_FALSE(encoder.Encode(' ', &code));
}

// A second append of the same file returns the first index. A different font read from a memory
// stream gets a new one, giving two fonts in all.
TEST_F(FontApiTest, TrueTypeFontsAreIdentifiedByPostScriptName) {
  const uint32_t a = PDFFontTrueTypeAppendFromFile(doc, kDejaVuSans);
  ASSERT_NE(a, 0xFFFFFFFFu) << std::hex << g_delivered;
  EXPECT_EQ(Font(a)->kind, PDF_FONT_KIND_TRUETYPE);
  EXPECT_EQ(PsName(a), "DejaVuSans");
  EXPECT_EQ(PDFFontTrueTypeAppendFromFile(doc, kDejaVuSans), a);
  const std::vector<uint8_t> bytes = ReadFileBytes(kLiberationSerif);
  TULStream* s = ULStreamMemReadOnlyNew(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint32_t b = PDFFontTrueTypeAppendFromStream(doc, s);
  // The stream is closed straight after the append; the checks on font b that follow run after it
  // is gone.
  ULStreamClose(s);
  EXPECT_NE(b, a);
  EXPECT_EQ(PsName(b), "LiberationSerif");
  EXPECT_EQ(res::FontCount(doc), 2u);
  // Nothing is written into the document at append time.
  EXPECT_EQ(Font(b)->trueType->ansi, nullptr);
  EXPECT_EQ(Font(b)->trueType->unicode, nullptr);
}

// Each failure leaves its own code: a missing path gives kCannotOpenFile, the Type 1 Nimbus Sans
// file given as TrueType gives kInvalidFontFormat, and an empty stream gives
// kCannotReceiveFontData. Only the Courier entry stays.
TEST_F(FontApiTest, FailedTrueTypeAppendsLeaveTheListAsItWas) {
  PDFFontStandardAppend(doc, PDF_STD_COURIER, PDF_ENC_WINANSI);
  EXPECT_EQ(PDFFontTrueTypeAppendFromFile(doc, "/nonexistent/font.ttf"), 0xFFFFFFFFu);
  EXPECT_EQ(g_delivered, err::kCannotOpenFile);
  EXPECT_EQ(PDFFontTrueTypeAppendFromFile(doc, kNimbusSans), 0xFFFFFFFFu);
  EXPECT_EQ(g_delivered, err::kInvalidFontFormat);
  uint8_t nothing = 0;
  TULStream* empty = ULStreamMemReadOnlyNew(lib, &nothing, 0);
  EXPECT_EQ(PDFFontTrueTypeAppendFromStream(doc, empty), 0xFFFFFFFFu);
  EXPECT_EQ(g_delivered, err::kCannotReceiveFontData);
  ULStreamClose(empty);
  EXPECT_EQ(res::FontCount(doc), 1u);
}

// A caller's stream that hands out a few bytes a call, as a pipe or a
// socket does, gives the font its file gives.
TEST_F(FontApiTest, StreamsThatDeliverInPiecesAppendAsTheFile) {
  struct Case {
    const char* path;
    bool trueType;
  };
  // Nimbus Sans goes through the Type 1 append; the two others go through the TrueType append.
  for (const Case& c : {Case{kLiberationSerif, true}, Case{kDejaVuSans, true}, Case{kNimbusSans, false}}) {
    SCOPED_TRACE(c.path);
    auto append = [&](TPDFDoc* d, TULStream* s) {
      return c.trueType ? PDFFontTrueTypeAppendFromStream(d, s) : PDFFontType1AppendFromStream(d, s);
    };
    // What a font holds of its file: the glyph outlines of a TrueType
    // font, the embedded program of a Type 1 font.
    auto program = [&](TPDFDoc* d, uint32_t i) {
      // TrueType fonts are compared by their glyf table bytes, Type 1 fonts by the bytes of their
      // embedded font file stream.
      const TPDFFont* f = res::FontAt(d, i);
      if (c.trueType)
        return std::vector<uint8_t>(f->trueType->font->glyf.data,
                                    f->trueType->font->glyf.data + f->trueType->font->glyf.length);
      return StreamBytes(cos::StreamGetValue(f->type1->fontFile));
    };
    const std::vector<uint8_t> bytes = ReadFileBytes(c.path);
    TULStream* whole = ULStreamMemReadOnlyNew(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The reference font comes from one memory stream holding the whole file.
    const uint32_t expected = append(doc, whole);
    ULStreamClose(whole);
    ASSERT_NE(expected, 0xFFFFFFFFu) << std::hex << g_delivered;
    // The counting source hands out at most 1, 100 or 512 bytes per read.
    for (uint32_t most : {1u, 100u, 512u}) {
      SCOPED_TRACE("at most " + std::to_string(most) + " bytes a read");
      // A new document for each run, so the append can't hit the reference entry by identity and
      // must read the whole stream itself.
      TPDFDoc* other = PDFDocCreate(lib);
      CountingSource source{std::string(bytes.begin(), bytes.end())};
      source.mostPerRead = most;
      TULStream* s = NewCountingStream(lib, &source);
      g_delivered = 0;
      const uint32_t i = append(other, s);
      ULStreamClose(s);
      EXPECT_NE(i, 0xFFFFFFFFu) << std::hex << g_delivered;
      if (i != 0xFFFFFFFFu) {
        // Width and bounding box arrays are compared bytewise; the scalar metrics are compared as
        // one tuple.
        const TPDFFontMetrics &got = res::FontAt(other, i)->metrics, &want = Font(expected)->metrics;
        EXPECT_EQ(std::memcmp(got.widths, want.widths, sizeof got.widths), 0);
        EXPECT_EQ(std::memcmp(got.fontBBox, want.fontBBox, sizeof got.fontBBox), 0);
        EXPECT_EQ(
            std::tie(got.flags, got.italicAngle, got.ascent, got.descent, got.capHeight, got.stemV),
            std::tie(want.flags, want.italicAngle, want.ascent, want.descent, want.capHeight, want.stemV));
        EXPECT_EQ(program(other, i), program(doc, expected));
      }
      PDFDocClose(other);
    }
  }
}

// Renaming the name table's directory tag hides the PostScript name. Copy b differs from a by one
// flipped bit in glyf, so the two must get different entries, and appending a again must return
// ia. The made-up name must begin with "TrueType-".
TEST_F(FontApiTest, NamelessFontsKeepApartAndTheSameOneMerges) {
  // The same font under two outlines tables: without PostScript names they
  // would all share the empty name.
  std::vector<uint8_t> a = ReadFileBytes(kLiberationSerif);
  const TableSpan name = FindTableIn(a, "name");
  // The first four bytes of a table directory entry are its tag; with "xnam" the font has no name
  // table.
  std::memcpy(&a[name.dirEntry], "xnam", 4);
  std::vector<uint8_t> b = a;
  const TableSpan glyf = FindTableIn(b, "glyf");
  b[glyf.offset + 20] ^= 1;
  auto append = [&](const std::vector<uint8_t>& bytes) {
    TULStream* s = ULStreamMemReadOnlyNew(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t i = PDFFontTrueTypeAppendFromStream(doc, s);
    ULStreamClose(s);
    return i;
  };
  const uint32_t ia = append(a), ib = append(b);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(append(a), ia);
  EXPECT_EQ(PsName(ia).rfind("TrueType-", 0), 0u) << PsName(ia);
}

// Pinned installed fonts: family names match case-insensitively, Helvetica, Times Roman and
// Courier fall back to Liberation faces, an unknown face falls back to LiberationSans, and the two
// Orvo Pair faces come from one collection. Source 1 marks each of them.
TEST_F(FontApiTest, InstalledFacesAreFoundOrSubstitutedThroughFontconfig) {
  PinInstalledFonts();
  struct Case {
    const char* face;
    uint8_t bold, italic;
    const char* postScriptName;
  };
  const Case cases[] = {
      {"DejaVu Sans", 0, 0, "DejaVuSans"},
      {"dejavu sans", 1, 0, "DejaVuSans-Bold"},
      {"Liberation Serif", 0, 1, "LiberationSerif-Italic"},
      {"Helvetica", 0, 0, "LiberationSans"},
      {"times roman", 0, 0, "LiberationSerif"},
      {"Courier", 1, 0, "LiberationMono-Bold"},
      {"No Such Face", 0, 0, "LiberationSans"},
      {"Orvo Pair Two", 0, 0, "OrvoPairTwo"},  // face 1 of a collection
      {"Orvo Pair One", 0, 0, "OrvoPairOne"},
  };
  for (const Case& c : cases) {
    const uint32_t i = PDFFontTrueTypeAppend(doc, c.face, c.bold, c.italic);
    ASSERT_NE(i, 0xFFFFFFFFu) << c.face << std::hex << g_delivered;
    EXPECT_EQ(PsName(i), c.postScriptName) << c.face;
    EXPECT_EQ(Font(i)->trueType->font->source, 1);
  }
  // Cached by the name as given; another spelling is a new entry that ends
  // on the same font through the PostScript name.
  const uint32_t fonts = res::FontCount(doc), entries = doc->faceCache->count;
  // "Helvetica" is already cached from the cases; "HELVETICA" adds one cache entry but resolves to
  // the same font, so the font count is unchanged.
  EXPECT_EQ(PDFFontTrueTypeAppend(doc, "Helvetica", 0, 0), PDFFontTrueTypeAppend(doc, "HELVETICA", 0, 0));
  EXPECT_EQ(res::FontCount(doc), fonts);
  EXPECT_EQ(doc->faceCache->count, entries + 1);
}

// Liberation Mono found through fontconfig must give 600 for all 256 codes; DejaVu Sans Mono from
// a file gives 602 for 'A' and 0 for code 0.
TEST_F(FontApiTest, FixedPitchInstalledFaceHasEqualWidths) {
  PinInstalledFonts();
  const uint32_t i = PDFFontTrueTypeAppend(doc, "Liberation Mono", 0, 0);
  ASSERT_NE(i, 0xFFFFFFFFu);
  for (int16_t w : Font(i)->metrics.widths) ASSERT_EQ(w, 600);
  // From a file the same font keeps 0 for codes its map lacks.
  const uint32_t j = PDFFontTrueTypeAppendFromFile(doc, kDejaVuMono);
  EXPECT_EQ(Font(j)->metrics.widths[0], 0);
  EXPECT_EQ(Font(j)->metrics.widths[65], 602);
}

// Widths beyond 16 bits: a glyph advancing 40 em, and an em of 16 units
// (the smallest a font may have) that makes every width large. Fonts are
// DejaVu Sans with head and hmtx changed by fontTools; the saved file's
// Widths are read by pikepdf and the page drawn by poppler and MuPDF. An em
// below 16 or above 16384 units is not a valid font.
TEST_F(FontApiTest, WidthsBeyondSixteenBitsAndEmsOutsideTheValidRange) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  // Fonts, script and PDFs all go into this scratch directory, which the script receives as
  // argv[1].
  const std::string dir = MakeScratchDir("wide-fonts");
  // Each font: its em, the advance given to "A", and the widths of "A" and
  // "B" in 1/1000 em as printed by the script.
  struct Case {
    const char* name;
    int em;
    int advanceA;  // 0: unchanged
    bool valid;
  };
  // The valid ems run from 16 to 16384 units. For example, em16384 with an advance of 65535 prints
  // 65535*1000//16384 = 3999, while em1000-wide prints 40000, above the int16 maximum of 32767.
  const Case cases[] = {
      {"em1000-wide", 1000, 40000, true},
      {"em16", 16, 0, true},
      {"em16384", 16384, 65535, true},
      {"em1", 1, 0, false},
      {"em15", 15, 0, false},
      {"em16385", 16385, 0, false},
  };
  // The Python loop rebuilds DejaVu Sans once per case, sets unitsPerEm, sets A's advance where it
  // is nonzero, and prints the name with the floored widths of A and B in 1/1000 em.
  std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\n"
      "for name, em, a in [";
  for (const Case& c : cases)
    script +=
        "('" + std::string(c.name) + "', " + std::to_string(c.em) + ", " + std::to_string(c.advanceA) + "), ";
  script +=
      "]:\n"
      "    f = TTFont('" +
      std::string(kDejaVuSans) +
      "')\n"
      "    f['head'].unitsPerEm = em\n"
      "    cmap = f.getBestCmap()\n"
      "    if a: f['hmtx'][cmap[65]] = (a, f['hmtx'][cmap[65]][1])\n"
      "    f.save(sys.argv[1] + '/' + name + '.ttf')\n"
      "    print(name, *[f['hmtx'][cmap[c]][0] * 1000 // em for c in (65, 66)])\n";
  WriteFileBytes(dir + "/make.py", script);
  const CommandResult made = RunPython(dir + "/make.py " + dir);
  ASSERT_EQ(made.status, 0) << made.output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".ttf";
    // The trailing space keeps "em16" from matching the start of "em16384".
    const size_t at = made.output.find(std::string(c.name) + " ");
    ASSERT_NE(at, std::string::npos) << made.output;
    long wA = 0, wB = 0;
    ASSERT_EQ(std::sscanf(made.output.c_str() + at + std::strlen(c.name), "%ld %ld", &wA, &wB), 2);
    TPDFDoc* d = PDFDocCreate(lib);
    const uint32_t font = PDFFontTrueTypeAppendFromFile(d, path.c_str());
    // A font with an em outside the valid range must be refused with kInvalidFontFormat; its
    // document is closed before the loop moves on.
    if (!c.valid) {
      EXPECT_EQ(font, 0xFFFFFFFFu);
      EXPECT_EQ(g_delivered, err::kInvalidFontFormat);
      PDFDocClose(d);
      continue;
    }
    ASSERT_NE(font, 0xFFFFFFFFu) << std::hex << g_delivered;
    EXPECT_EQ(res::FontAt(d, font)->metrics.widths['A'], wA);
    PDFDocAppendPage(d, 600, 200);
    TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
    PBXSetActiveFont(pbx, font, 1, 0, 0);
    // The expected width is the printed widths of A and B summed and divided by 1000; the byte and
    // UTF-16 measuring paths must agree.
    EXPECT_DOUBLE_EQ(PBXGetTextWidth(pbx, "AB"), static_cast<double>(wA + wB) / 1000);
    const uint16_t ab[] = {'A', 'B'};
    EXPECT_DOUBLE_EQ(PBXGetUnicodeWidth(pbx, ab, 2), static_cast<double>(wA + wB) / 1000);
    PBXTextOut(pbx, 10, 100, 0, "AB");
    PBXClose(pbx, 0);
    // Drawing the text must deliver no error before the file is written.
    ASSERT_EQ(g_delivered, 0u);
    const std::string pdf = dir + "/" + c.name + ".pdf";
    WriteFileBytes(pdf, SerializeWholeDocument(d));
    PDFDocClose(d);
    // The page's only font must be written with FirstChar 65 and exactly the widths of A and B, as
    // large as the script computed.
    EXPECT_EQ(PythonOverFiles("import pikepdf, sys\n"
                              "pdf = pikepdf.open(sys.argv[1])\n"
                              "for name, f in pdf.pages[0].Resources.Font.items():\n"
                              "    print(int(f.FirstChar), *[int(w) for w in f.Widths])\n",
                              {pdf}),
              "65 " + std::to_string(wA) + " " + std::to_string(wB) + "\n");
    // poppler must draw the page without error or output, and MuPDF must print only its fixed ICC
    // warning.
    const CommandResult poppler = RunCommand("pdftoppm -r 10 -gray " + pdf + " " + dir + "/" + c.name);
    EXPECT_EQ(poppler.status, 0);
    EXPECT_EQ(poppler.output, "");
    const CommandResult mupdf = RunCommand("mutool draw -q -r 10 -o " + dir + "/" + c.name + ".png " + pdf);
    EXPECT_EQ(mupdf.status, 0);
    // The one line this build of MuPDF always prints.
    EXPECT_EQ(mupdf.output, "warning: ICC support is not available\n");
  }
}

// Each sweep run closes the document on every path, including when an append throws. Appending
// Liberation Serif twice also drives the repeat-lookup path under failure. The sweep's result must
// exceed 20.
TEST(FontApiMemory, AppendsSurviveEveryAllocationFailure) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              try {
                res::AppendStandardFont(d, PDF_STD_TIMES_ITALIC, PDF_ENC_MACROMAN);
                res::AppendStandardFont(d, PDF_STD_SYMBOL, PDF_ENC_MACROMAN);
                res::AppendTrueTypeFromFile(d, kLiberationSerif);
                res::AppendTrueTypeFromFile(d, kLiberationSerif);
              } catch (...) {
                doc::Close(d);
                throw;
              }
              doc::Close(d);
            }),
            20);
}

}  // namespace
}  // namespace orvo::test
