// Whole documents of text, saved and read back by independent tools: the
// fonts pdffonts lists, the text pdftotext extracts, the glyph positions
// mutool traces, each subset program checked by fontTools, and the page
// drawn alike with the subsets and with the whole fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/page_paint_box.h"
#include "content/text.h"
#include "content/text_box.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/serializer.h"
#include "document/pages.h"
#include "document/save.h"
#include "resources/font.h"
#include "resources/font_fixture.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"
#include "resources/type1_font.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

// Writes the COS object into a new memory stream and returns the bytes as text, so a test can
// compare a dictionary value with its written form, such as a number entry reading "65".
std::string ObjectTextOf(TCosObj* o) {
  core::StreamPtr s(core::StreamMemNew(cos::LibOf(o), 0));
  cos::WriteToStream(o, s.get());
  return std::string(reinterpret_cast<const char*>(s->buffer), s->size);
}

// One element per UTF-16 code unit; every test string here is in the Basic Multilingual Plane, so
// each unit is one character.
std::vector<uint16_t> Utf16(const std::u16string& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

// What the saved document should show, gathered while it is written and shared by every test of
// the suite through TextDocumentTest::written_.
struct Written {
  std::string path;
  // What each TrueType form received: characters of the simple form,
  // glyph ids of the composite form, by PostScript name.
  std::map<std::string, std::set<uint16_t>> simpleChars, cidGlyphs;
  // Expected advances (points) of the traced line.
  std::vector<double> advances;
  double traceY = 0;
};

// The Unicode lines: Latin and Cyrillic go through DejaVu, the CJK line through the fallback font,
// and each is later looked for, as UTF-8, in pdftotext's output.
constexpr char16_t kLatin[] = u"Latin text: Hello, World!";
constexpr char16_t kCyrillic[] = u"Кириллица: съешь же ещё";
constexpr char16_t kCjk[] = u"中文字体回退";
// The WinAnsi bytes 0x80..0x9F that have characters, as Helvetica text.
constexpr char kWinAnsiHigh[] =
    "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97"
    "\x98\x99\x9A\x9B\x9C\x9E\x9F";
// The characters the bytes of kWinAnsiHigh stand for, in the same order, which extraction must
// give back.
constexpr char16_t kWinAnsiHighText[] = u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ";
// Long enough to wrap in its box; TextOutBox must still consume every byte of it.
constexpr char kParagraph[] =
    "Wrapped text in a box: the quick brown fox jumps over the lazy dog, again and again, "
    "until the box is full.";

// Sorts each character into the form it is expected to land in: characters InsideWinAnsi are
// recorded by code for the simple form, the others by the glyph id the font's own cmap gives for
// the composite form. The sets later become the used lists that check_subset.py checks each subset
// against.
void Remember(TPDFDoc* doc, uint32_t index, const std::vector<uint16_t>& text, Written* w) {
  const TPDFFont* f = res::FontAt(doc, index);
  const std::string name = core::AtomToString(doc::LibOf(doc), f->trueType->postScriptName);
  for (uint16_t u : text) {
    if (content::InsideWinAnsi(u))
      w->simpleChars[name].insert(u);
    else
      w->cidGlyphs[name].insert(res::TTFCodeToGlyph(f->trueType->font, u));
  }
}

// Writes the page of every kind of text and saves it.
void WriteDocument(TPDFLib* lib, const std::string& path, Written* w) {
  TPDFDoc* doc = doc::Create(lib);
  ScopedClose closer{doc};
  // The page height of 842 comes back in traceY, which turns the top-down y given to TextOut into
  // the bottom-up y of the trace.
  doc::AppendPage(doc, 595, 842);
  // Four fonts: Helvetica, which pdffonts must show as not embedded, two TrueType files, and one
  // Type 1 file.
  const uint32_t helvetica = res::AppendStandardFont(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  const uint32_t dejavu = res::AppendTrueTypeFromFile(doc, kDejaVuSans);
  const uint32_t cjk = res::AppendTrueTypeFromFile(doc, kDroidFallback);
  const uint32_t type1 = res::AppendType1FromFile(doc, kNimbusSans);
  content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
  TPBX* p = pbx.get();
  content::SetActiveFont(p, helvetica, 14, 0, false, false);
  content::TextOut(p, 40, 40, 0, "ASCII in Helvetica");
  // Single bytes through Helvetica's WinAnsi encoding, which extraction must turn back into
  // kWinAnsiHighText.
  content::TextOut(p, 40, 60, 0, kWinAnsiHigh);

  const auto latin = Utf16(kLatin), cyrillic = Utf16(kCyrillic), cjkText = Utf16(kCjk);
  // Spacing on, so that the trace checks it is applied once, in points.
  content::SetActiveFont(p, dejavu, 16, 0, false, false);
  content::SetCharacterSpacing(p, 1.5);
  content::SetWordSpacing(p, 4);
  // This Latin line is the only one TracedGlyphsAdvanceAsMeasured looks at.
  content::UnicodeTextOut(p, 40, 100, 0, latin.data(), static_cast<int32_t>(latin.size()));
  const content::TextFont f = content::ActiveFont(p);
  // One advance per character, measured while the spacing is still set, so the expected gaps
  // include it.
  for (uint16_t u : latin) w->advances.push_back(content::UnicodeAdvance(p, f, u));
  // The trace reports glyphs at their baseline, so y 100 from the top is moved down by the ascent
  // at size 16; with an ascent of 900 units the line would sit at 842 - 100 - 14.4 = 727.6.
  w->traceY = 842 - 100 - f.ascent * 16 / 1000.0;
  // Spacing goes back to zero so that it applies only to the traced line.
  content::SetCharacterSpacing(p, 0);
  content::SetWordSpacing(p, 0);
  content::UnicodeTextOut(p, 40, 130, 0, cyrillic.data(), static_cast<int32_t>(cyrillic.size()));
  Remember(doc, dejavu, latin, w);
  // Both lines use DejaVu, so their characters add to the same simple and composite sets.
  Remember(doc, dejavu, cyrillic, w);

  content::SetActiveFont(p, cjk, 16, 0, false, false);
  content::UnicodeTextOut(p, 40, 160, 0, cjkText.data(), static_cast<int32_t>(cjkText.size()));
  Remember(doc, cjk, cjkText, w);

  content::SetActiveFont(p, type1, 16, 0, false, false);
  content::TextOut(p, 40, 200, 0, "Type 1 text");

  content::SetActiveFont(p, dejavu, 11, 0, false, false);
  // The return value is the number of bytes consumed; all of them means the paragraph fit in the
  // box.
  const uint32_t consumed = content::TextOutBox(p, {40, 240, 200, 200, 14}, kParagraph);
  EXPECT_EQ(consumed, sizeof kParagraph - 1);
  // The single-byte box marks every byte of its text in the simple form.
  for (const char* c = kParagraph; *c; ++c) w->simpleChars["DejaVuSans"].insert(static_cast<uint8_t>(*c));
  content::Close(p, true);
  // Released after Close, so that pbx does not act on the box again when it leaves scope.
  pbx.release();
  doc::SaveToFile(doc, path.c_str());
}

// Encodes each UTF-16 unit on its own as one, two or three bytes; 'К' (0x41A) gives 0xD0 0x9A and
// '中' (0x4E2D) gives 0xE4 0xB8 0xAD.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The document is written and saved once for the whole suite, and every TEST_F reads the same file
// and the same Written.
class TextDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // All four tools are checked before anything is written, since each test runs one of them on
    // the file.
    ASSERT_TRUE(RequireTool("pdffonts") && RequireTool("pdftotext") && RequireTool("mutool") &&
                RequireTool("pdftoppm"));
    dir_ = new TempDir;
    written_ = new Written;
    written_->path = dir_->File("text.pdf");
    // The library counts its allocations, and a Done of 0 shows that writing and saving left
    // nothing behind.
    CountingLib lib;
    WriteDocument(lib, written_->path, written_);
    EXPECT_EQ(lib.Done(), 0);
  }
  static void TearDownTestSuite() {
    delete written_;
    delete dir_;
  }
  static TempDir* dir_;
  static Written* written_;
};
TempDir* TextDocumentTest::dir_ = nullptr;
Written* TextDocumentTest::written_ = nullptr;

TEST_F(TextDocumentTest, FontsAreEmbeddedAsUniquelyTaggedSubsetsWithMaps) {
  const CommandResult fonts = RunCommand("pdffonts " + written_->path);
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  std::istringstream lines(fonts.output);
  std::string line;
  int trueType = 0, type1 = 0;
  std::set<std::string> tags;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string name, type;
    in >> name >> type;
    // pdffonts may print the type as two words; the second word is read so that the TrueType and
    // Type 1 rows can be told apart.
    if (type == "CID") in >> type;   // "CID TrueType"
    if (type == "Type") in >> type;  // "Type 1"
    std::string encoding, emb, sub, uni;
    in >> encoding >> emb >> sub >> uni;
    if (name == "Helvetica") {
      EXPECT_EQ(emb, "no");
    } else if (type == "TrueType") {
      ++trueType;
      EXPECT_EQ(emb + sub + uni, "yesyesyes") << line;
      // A subset name is a six-character tag, then '+', then the font's name.
      ASSERT_EQ(name[6], '+') << line;
      // A tag used for two subsets would make the two fonts clash, so each must be new.
      EXPECT_TRUE(tags.insert(name.substr(0, 6)).second) << "tag used twice: " << line;
    } else if (type == "1") {
      ++type1;
      EXPECT_EQ(emb, "yes") << line;
    }
  }
  // DejaVu counts twice because its text was split between the simple and composite forms.
  EXPECT_EQ(trueType, 3) << "DejaVu in both forms, the CJK font in the composite form\n" << fonts.output;
  EXPECT_EQ(type1, 1) << fonts.output;
  // The descriptor carries the same tagged name as the font.
  const CommandResult list = RunPython(FontScriptDir() + "/font_objects.py list " + written_->path);
  ASSERT_EQ(list.status, 0) << list.output;
  std::istringstream objects(list.output);
  std::string form, number, baseFont, fontName;
  while (objects >> form >> number >> baseFont >> fontName) EXPECT_EQ(baseFont, fontName);
}

TEST_F(TextDocumentTest, TextExtractsAsWritten) {
  // The trailing "-" sends the text to standard output.
  const CommandResult text = RunCommand("pdftotext -enc UTF-8 " + written_->path + " -", false);
  ASSERT_EQ(text.status, 0);
  for (const std::string& expected :
       {std::string("ASCII in Helvetica"), Utf8(kWinAnsiHighText), Utf8(kLatin), Utf8(kCyrillic), Utf8(kCjk),
        std::string("Type 1 text"), std::string("Wrapped text in a box:")})
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
}

TEST_F(TextDocumentTest, TracedGlyphsAdvanceAsMeasured) {
  const CommandResult trace = RunCommand("mutool trace " + written_->path, false);
  ASSERT_EQ(trace.status, 0);
  // The glyphs of the traced line: the x of each <g> at its y.
  std::vector<double> xs;
  std::istringstream lines(trace.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t g = line.find("<g ");
    if (g == std::string::npos) continue;
    const size_t xAt = line.find(" x=\"", g), yAt = line.find(" y=\"", g);
    const double x = std::stod(line.substr(xAt + 4)), y = std::stod(line.substr(yAt + 4));
    // Only glyphs on the traced line's baseline are kept, within 0.01 points.
    if (std::fabs(y - written_->traceY) < 0.01) xs.push_back(x);
  }
  ASSERT_EQ(xs.size(), written_->advances.size()) << trace.output.substr(0, 2000);
  // The first glyph starts at the x given to UnicodeTextOut.
  EXPECT_NEAR(xs[0], 40, 0.01);
  // Each gap must equal the measured advance of the glyph before it, which shows the spacing was
  // applied once and in points.
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    EXPECT_NEAR(xs[i + 1] - xs[i], written_->advances[i], 0.01) << "glyph " << i;
}

TEST_F(TextDocumentTest, SubsetsPassFontToolsAndDrawLikeTheWholeFonts) {
  const CommandResult list = RunPython(FontScriptDir() + "/font_objects.py list " + written_->path);
  ASSERT_EQ(list.status, 0) << list.output;
  const CommandResult extract =
      RunCommand("cd " + dir_->path() + " && mutool extract " + written_->path + " >/dev/null");
  ASSERT_EQ(extract.status, 0) << extract.output;
  const std::map<std::string, std::string> sources = {{"DejaVuSans", kDejaVuSans},
                                                      {"DroidSansFallback", kDroidFallback}};
  std::istringstream objects(list.output);
  std::string form, number, baseFont, fontName;
  int checked = 0;
  while (objects >> form >> number >> baseFont >> fontName) {
    // Drops the six-character tag and the '+'.
    const std::string name = baseFont.substr(7);
    ASSERT_TRUE(sources.count(name)) << name;
    char file[32];
    // mutool extract names each font file after its object number, so object 12 becomes
    // font-0012.ttf.
    std::snprintf(file, sizeof file, "/font-%04d.ttf", std::stoi(number));
    std::string used;
    char item[16];
    // The simple form's used list holds hexadecimal character codes; the composite form's list
    // holds decimal glyph ids.
    if (form == "simple") {
      for (uint16_t u : written_->simpleChars[name])
        used += (std::snprintf(item, sizeof item, "%x\n", u), item);
    } else {
      for (uint16_t g : written_->cidGlyphs[name]) used += std::to_string(g) + "\n";
    }
    const std::string usedPath = dir_->File(number + ".used");
    WriteFileBytes(usedPath, used);
    const CommandResult check = RunPython(FontScriptDir() + "/check_subset.py " + dir_->path() + file + " " +
                                          sources.at(name) + " " + form + " " + usedPath);
    EXPECT_EQ(check.status, 0) << baseFont << " " << form << ": " << check.output;
    ++checked;
  }
  // Three: DejaVu's two forms and the fallback font's composite form.
  EXPECT_EQ(checked, 3);

  const std::string whole = dir_->File("whole.pdf");
  // A copy of the document with each subset replaced by the whole font program it came from.
  const CommandResult replace = RunPython(FontScriptDir() + "/font_objects.py whole " + written_->path + " " +
                                          whole + " " + kDejaVuSans + " " + kDroidFallback);
  ASSERT_EQ(replace.status, 0) << replace.output;
  ASSERT_EQ(RunCommand("pdftoppm -r 100 -gray " + written_->path + " " + dir_->File("subset")).status, 0);
  ASSERT_EQ(RunCommand("pdftoppm -r 100 -gray " + whole + " " + dir_->File("whole")).status, 0);
  const Bytes a = ReadFileBytes(dir_->File("subset-1.pgm")), b = ReadFileBytes(dir_->File("whole-1.pgm"));
  ASSERT_GT(a.size(), 1000u);
  // The two renderings must be identical byte for byte.
  EXPECT_TRUE(a == b) << "the page draws differently with the whole fonts";
}

TEST(TextDocument, SecondSaveRebuildsOnlyWhatNewTextChanged) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  doc::AppendPage(doc, 200, 200);
  const uint32_t tt = res::AppendTrueTypeFromFile(doc, kLiberationSerif);
  const uint32_t idle = res::AppendTrueTypeFromFile(doc, kDejaVuSans);
  content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
  // Selected for text but never given a character.
  content::SetActiveFont(pbx.get(), idle, 10, 0, false, false);
  content::TextOut(pbx.get(), 0, 0, 0, "");
  content::SetActiveFont(pbx.get(), tt, 10, 0, false, false);
  content::TextOut(pbx.get(), 0, 0, 0, "AB");
  content::Close(pbx.get(), false);
  pbx.release();
  auto save = [&] {
    uint32_t size = 0;
    void* data = doc::SaveToBuffer(doc, &size);
    std::string s(static_cast<char*>(data), size);
    MemFree(lib, data);
    return s;
  };
  TPDFFontAnsiEmbed* e = res::FontAt(doc, tt)->trueType->ansi;
  auto text = [&](TCosObj* o, const char* key) {
    return ObjectTextOf(cos::DictValueByName(o, core::StringToAtom(lib, key)));
  };
  save();
  // After the first save, "AB" gives the range 65 to 66.
  EXPECT_EQ(text(e->fontDict, "FirstChar") + " " + text(e->fontDict, "LastChar"), "65 66");
  const TPDFFontAnsiEmbed* none = res::FontAt(doc, idle)->trueType->ansi;
  EXPECT_EQ(text(none->fontDict, "FirstChar") + " " + text(none->fontDict, "LastChar"), "32 32");
  // A copy of the subset program, to compare with after later saves.
  const std::vector<uint8_t> program = StreamBytes(e->fontFile->stm.data);
  save();
  // A save with no new characters must leave the program's bytes as they were.
  EXPECT_EQ(StreamBytes(e->fontFile->stm.data), program) << "nothing new, nothing rebuilt";
  pbx.reset(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
  content::SetActiveFont(pbx.get(), tt, 10, 0, false, false);
  // The new 'Z' widens the range to 90 and requires a rebuilt program.
  content::TextOut(pbx.get(), 0, 20, 0, "Z");
  content::Close(pbx.get(), false);
  pbx.release();
  save();
  EXPECT_EQ(text(e->fontDict, "LastChar"), "90");
  EXPECT_NE(StreamBytes(e->fontFile->stm.data), program);
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(TextDocument, EveryAllocationOfCreateTextAndSaveCanFail) {
  // The sweep runs the whole body again and again, and each run makes a different allocation fail;
  // the test expects the sweep to return more than 100.
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* doc = doc::Create(lib);
              ScopedClose closer{doc};
              doc::AppendPage(doc, 200, 200);
              const uint32_t helvetica = res::AppendStandardFont(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
              const uint32_t tt = res::AppendTrueTypeFromFile(doc, kLiberationSerif);
              content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
              content::SetActiveFont(pbx.get(), helvetica, 10, 0, true, false);
              content::TextOut(pbx.get(), 10, 10, 0, "Hi (there)");
              content::SetActiveFont(pbx.get(), tt, 10, 204, false, false);
              content::TextOutBox(pbx.get(), {10, 30, 100, 100, 12}, "Ab \xCF\xF0\xE8 cd");
              const uint16_t omega[] = {'x', 0x03C9};
              // An 'x' and an omega passed as UTF-16 code units.
              content::UnicodeTextOut(pbx.get(), 10, 150, 30, omega, 2);
              content::Close(pbx.get(), true);
              pbx.release();
              uint32_t size = 0;
              MemFree(lib, doc::SaveToBuffer(doc, &size));
            }),
            100);
}

}  // namespace
}  // namespace orvo::test
