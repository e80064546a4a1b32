// Type 1 programs: the split into parts, names, widths by the built-in
// encoding, the embedded objects, refusals and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/ul.h"
#include "resources/font.h"
#include "resources/font_fixture.h"
#include "resources/standard_fonts.h"
#include "resources/type1_font.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

// Holds the last error code handed to Record. SetUp resets it, so each test sees only its own
// errors.
TPDFErrorCode g_delivered = 0;
// Error callback given to the fixture's CountingLib; it records the code and returns nullptr.
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_delivered = code;
  return nullptr;
}

// Wraps ReadType1Program for byte strings held in a std::string.
res::Type1Program Split(TPDFLib* lib, const std::string& bytes) {
  return res::ReadType1Program(lib, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()));
}

TEST(Type1Program, PartsOfTheTextForm) {
  CountingLib lib;
  {
    // The eexec line ends with its line feed at offset 1499: the clear text
    // includes it. The binary part starts with a byte that looks like a
    // line end and belongs to it.
    std::string clear = "%!PS-AdobeFont-1.0: Test\n";
    // The header is 25 bytes and "\ncurrentfile eexec\n" is 19. So 1456 'x' bytes bring the clear
    // text to 1500, with its last line feed at offset 1499.
    clear += std::string(1500 - clear.size() - 19, 'x') + "\ncurrentfile eexec\n";
    ASSERT_EQ(clear.size(), 1500u);
    std::string trailer;
    // Eight lines of 64 zeros plus "cleartomark" give a 531-byte trailer.
    for (int i = 0; i < 8; ++i) trailer += std::string(64, '0') + "\n";
    trailer += "cleartomark";
    // The binary part is the CR plus 7968 bytes of 0xAA, 7969 bytes in all, so the program totals
    // 10000.
    const std::string binary = "\r" + std::string(10000 - 1500 - trailer.size() - 1, '\xAA');
    const std::string program = clear + binary + trailer;
    ASSERT_EQ(program.size(), 10000u);
    res::Type1Program p = Split(lib, program);
    EXPECT_EQ(p.length1, 1500u);
    EXPECT_EQ(p.length3, trailer.size());
    EXPECT_EQ(p.length2, 10000u - 1500u - trailer.size());

    // Without the zeros and cleartomark, length3 is zero and every byte after the clear text
    // counts as binary.
    res::Type1Program q = Split(lib, clear + binary);
    EXPECT_EQ(q.length3, 0u);
    EXPECT_EQ(q.length2, binary.size());
    // A line end of CR LF belongs to the clear text whole.
    res::Type1Program r = Split(lib, "a eexec \r\n\r\x01\x02");
    // "a eexec " is 8 bytes and CR LF makes it 10; the lone CR after it starts the binary part.
    EXPECT_EQ(r.length1, 10u);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Type1Program, SegmentedProgramsLoseTheirHeaders) {
  const std::vector<uint8_t> t1 = ReadFileBytes(kNimbusSans);
  CountingLib lib;
  {
    res::Type1Program text = res::ReadType1Program(lib, t1.data(), static_cast<uint32_t>(t1.size()));
    // The clear text runs through "eexec" and its carriage return.
    const std::string s(t1.begin(), t1.end());
    // The offset adds the five letters of "eexec" plus its one line-end byte.
    EXPECT_EQ(text.length1, s.find("eexec") + 6);
    EXPECT_EQ(text.length1 + text.length2 + text.length3, t1.size());
    // The same program in segments: ASCII, binary, ASCII, end.
    std::vector<uint8_t> pfb;
    // A segment header is 0x80, the segment type and a 32-bit little-endian length, followed by
    // that many bytes of the text form.
    auto segment = [&](uint8_t type, uint32_t from, uint32_t n) {
      const uint8_t h[6] = {0x80, type, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
      pfb.insert(pfb.end(), h, h + 6);
      pfb.insert(pfb.end(), t1.begin() + from, t1.begin() + from + n);
    };
    segment(1, 0, text.length1);
    segment(2, text.length1, text.length2);
    segment(1, text.length1 + text.length2, text.length3);
    // Type 3 marks the end and carries no length.
    pfb.push_back(0x80);
    pfb.push_back(3);
    res::Type1Program seg = res::ReadType1Program(lib, pfb.data(), static_cast<uint32_t>(pfb.size()));
    // The headers are stripped, so the parts join back to the text-form file byte for byte.
    EXPECT_TRUE(std::equal(seg.bytes.begin(), seg.bytes.end(), t1.begin(), t1.end()));
    EXPECT_EQ(seg.length1, text.length1);
    EXPECT_EQ(seg.length2, text.length2);
    EXPECT_EQ(seg.length3, text.length3);
    pfb[2] = 0xFF;
    // Bytes 2..5 hold the first segment's length, low byte first. Setting its lowest and highest
    // bytes gives a length above 0x7F000000.
    pfb[5] = 0x7F;  // a segment longer than the data
    EXPECT_THROW(res::ReadType1Program(lib, pfb.data(), static_cast<uint32_t>(pfb.size())), EngineError);
  }
  EXPECT_EQ(lib.Done(), 0);
}

class Type1Test : public ::testing::Test {
 protected:
  // Each test starts with no recorded error and a fresh document. TearDown closes the document
  // before checking that the library's count is zero.
  void SetUp() override {
    g_delivered = 0;
    doc = PDFDocCreate(lib);
  }
  void TearDown() override {
    PDFDocClose(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
  TCosObj* Value(TCosObj* dict, const char* key) {
    return cos::DictValueByName(dict, core::StringToAtom(lib, key));
  }
  std::string Name(TCosObj* o) {
    return o->type == CosTypeName ? core::AtomToString(lib, o->atom) : "<none>";
  }
  CountingLib lib{Record};
  TPDFDoc* doc = nullptr;
};

TEST_F(Type1Test, AppendedProgramIsCompleteAndIntact) {
  // The append returns the font's index, or 0xFFFFFFFF on failure, in which case the recorded code
  // is printed.
  const uint32_t i = PDFFontType1AppendFromFile(doc, kNimbusSans);
  ASSERT_NE(i, 0xFFFFFFFFu) << std::hex << g_delivered;
  // Appending the same file again gives back the same index rather than a second entry.
  EXPECT_EQ(PDFFontType1AppendFromFile(doc, kNimbusSans), i);
  TPDFFont* f = res::FontAt(doc, i);
  ASSERT_EQ(f->kind, PDF_FONT_KIND_TYPE1);
  EXPECT_EQ(std::string(core::AtomToString(lib, f->type1->name)), "Nimbus Sans");
  TCosObj* dict = f->type1->fontDict;
  EXPECT_EQ(Name(Value(dict, "BaseFont")), "NimbusSans-Regular");
  EXPECT_EQ(Name(Value(f->type1->descriptor, "FontName")), "NimbusSans-Regular");
  // A null Encoding leaves the program's built-in encoding in force.
  EXPECT_EQ(Value(dict, "Encoding")->type, CosTypeNull);
  EXPECT_EQ(cos::ArrayCount(Value(dict, "Widths")), 256u);

  // Widths by the built-in (standard) encoding agree with the standard
  // font tables for Helvetica wherever the font has a glyph.
  uint32_t compared = 0;
  for (uint32_t c = 0; c < 256; ++c) {
    // Codes without a glyph have width 0 and are not compared.
    if (f->metrics.widths[c] == 0) continue;
    EXPECT_EQ(f->metrics.widths[c], res::StandardWidth(0, PDF_ENC_STANDARD, static_cast<uint8_t>(c))) << c;
    ++compared;
  }
  // More than 140 codes must have matched for the comparison to mean anything.
  EXPECT_GT(compared, 140u);
  EXPECT_EQ(f->metrics.widths[0x27], 222);  // quoteright, not quotesingle

  // The FontFile decodes to the program; fontTools reads it back.
  TCosObj* file = f->type1->fontFile;
  core::StreamPtr plain(cos::StreamDecode(lib, file));
  const std::vector<uint8_t> original = ReadFileBytes(kNimbusSans);
  EXPECT_EQ(StreamBytes(plain.get()), original);
  // Length is the size of the stored, encoded stream, not of the decoded program.
  EXPECT_EQ(Value(cos::StreamGetAttr(file), "Length")->intValue,
            static_cast<int32_t>(core::StreamGetSize(cos::StreamGetValue(file))));
  const int32_t l1 = Value(cos::StreamGetAttr(file), "Length1")->intValue;
  const int32_t l2 = Value(cos::StreamGetAttr(file), "Length2")->intValue;
  const int32_t l3 = Value(cos::StreamGetAttr(file), "Length3")->intValue;
  // The three part lengths add up to the whole decoded program.
  EXPECT_EQ(static_cast<size_t>(l1 + l2 + l3), original.size());
  EXPECT_EQ(l3, 532);
  const std::string dir = MakeScratchDir("type1");
  WriteFileBytes(dir + "/font.pfa", StreamBytes(plain.get()));
  // The decoded program, written as a .pfa, must parse in fontTools and report the expected
  // FontName.
  CommandResult r = RunPython("-c \"from fontTools.t1Lib import T1Font; f=T1Font('" + dir +
                              "/font.pfa'); f.parse(); print(f['FontName'])\"");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("NimbusSans-Regular"), std::string::npos) << r.output;
}

TEST_F(Type1Test, SegmentedFileIsEmbeddedInTextForm) {
  const char* pfb = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
  // A system copy of the same font in segmented form.
  const uint32_t i = PDFFontType1AppendFromFile(doc, pfb);
  ASSERT_NE(i, 0xFFFFFFFFu) << std::hex << g_delivered;
  // The same font as the text form: one entry.
  EXPECT_EQ(PDFFontType1AppendFromFile(doc, kNimbusSans), i);
  TCosObj* file = res::FontAt(doc, i)->type1->fontFile;
  core::StreamPtr plain(cos::StreamDecode(lib, file));
  const std::vector<uint8_t> program = StreamBytes(plain.get());
  ASSERT_GT(program.size(), 100u);
  EXPECT_EQ(std::string(program.begin(), program.begin() + 14), "%!PS-AdobeFont");
  EXPECT_NE(program[0], 0x80);  // no segment header left
  const int32_t l1 = Value(cos::StreamGetAttr(file), "Length1")->intValue;
  const int32_t l3 = Value(cos::StreamGetAttr(file), "Length3")->intValue;
  const std::string clear(program.begin(), program.begin() + l1);
  // The clear part ends in "eexec" and one line-end byte.
  EXPECT_EQ(clear.rfind("eexec"), clear.size() - 6);
  const std::string trailer(program.end() - l3, program.end());
  // Everything in the trailer before "cleartomark" is zeros and line ends.
  EXPECT_EQ(trailer.find_first_not_of("0\r\n"), trailer.find("cleartomark"));
}

TEST_F(Type1Test, OtherFormatsAreRefusedAndTheListStaysAsItWas) {
  // One font is appended first, so a count of 1 at the end shows that every refused append added
  // nothing.
  PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  for (const char* path : {kLiberationSerif, kDejaVuSans}) {
    EXPECT_EQ(PDFFontType1AppendFromFile(doc, path), 0xFFFFFFFFu) << path;
    EXPECT_EQ(g_delivered, err::kCannotReceiveFontData);
  }
  const char junk[] = "%!PS-AdobeFont-1.0: nothing here\n";
  // sizeof counts the terminating NUL, hence the minus one. The text has a header but no eexec.
  TULStream* s = ULStreamMemReadOnlyNew(lib, junk, sizeof junk - 1);
  EXPECT_EQ(PDFFontType1AppendFromStream(doc, s), 0xFFFFFFFFu);
  // The test closes the stream itself after the append returns.
  ULStreamClose(s);
  EXPECT_EQ(g_delivered, err::kCannotReceiveFontData);
  // A path that cannot be opened gives a different code from a file that is not Type 1.
  EXPECT_EQ(PDFFontType1AppendFromFile(doc, "/nonexistent.pfa"), 0xFFFFFFFFu);
  EXPECT_EQ(g_delivered, err::kCannotOpenFile);
  EXPECT_EQ(res::FontCount(doc), 1u);
}

// One share of the sweep per case.
class Type1Memory : public ::testing::TestWithParam<int> {};

TEST_P(Type1Memory, AppendSurvivesEveryAllocationFailure) {
  // Each case runs its own share of the sweep, number GetParam() out of kSweepParts, and the
  // result must be above 100.
  EXPECT_GT(SweepAllocationFailures(
                [](TPDFLib* lib) {
                  TPDFDoc* d = doc::Create(lib);
                  // On any throw the document is closed and the exception rethrown, so the sweep
                  // still sees the failure and the document is not left open.
                  try {
                    res::AppendType1FromFile(d, kNimbusSans);
                  } catch (...) {
                    doc::Close(d);
                    throw;
                  }
                  doc::Close(d);
                },
                GetParam(), kSweepParts),
            100);
}

// One case for each share from 0 to kSweepParts - 1.
INSTANTIATE_TEST_SUITE_P(Shares, Type1Memory, ::testing::Range(0, kSweepParts));

}  // namespace
}  // namespace orvo::test
