// Files other readers take that sit near what a reader bounds: object
// numbers far above the object count, and names longer than 127 bytes,
// loaded and saved in every layout, and checked by the independent
// readers (see producer_files.h) and by reading our own saves back.
#include "orvopdf/orvopdf.h"
#include "producer_files.h"
#include "reader_fixture.h"
#include "save_fixture.h"

namespace orvo::test {
namespace {

using Xref = PdfBuilder::Xref;

// A name's bytes as a file spells them: what our writer escapes, escaped.
std::string Spelled(const std::string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x21 || c > 0x7E || std::string_view("#%()/<>[]{}").find(ch) != std::string_view::npos) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// A font resource named with 139 bytes, used by Tf.
const std::string& LongFontName() {
  static const std::string name =
      std::string(
          "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
          "ut labore et dolore magna aliqua. Ut enim ad minim veniam")
          .substr(0, 139);
  return name;
}

std::string LongFontFile() {
  const std::string font = "/" + Spelled(LongFontName());
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Resources <</Font <<" + font +
               " 5 0 R>>>> /Contents 4 0 R>>");
  b.SetStream(4, "", "BT " + font + " 20 Tf 20 60 Td (Hello long name) Tj ET");
  b.Set(5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>");
  b.EndRevision(Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

// A radio state named as another producer names them: Thai text whose
// escapes were escaped once more, 135 bytes once read.
std::string RadioState(uint8_t first) {
  std::string name;
  for (int i = 0; i < 15; ++i) {
    char piece[16];
    std::snprintf(piece, sizeof piece, "#e0#b8#%02x", first + i);
    name += piece;
  }
  return name;
}

// Two radio buttons whose states and value carry such names; `packed`
// puts every dictionary into an object stream, where the first object
// read parses them all. (Made here: qpdf would spell the names anew.)
std::string LongStateForm(bool packed) {
  const std::string on1 = "/" + Spelled(RadioState(0xa1)), on2 = "/" + Spelled(RadioState(0xb0));
  PdfBuilder b;
  const auto set = [&](uint32_t number, const std::string& body) {
    if (packed)
      b.SetCompressed(number, body);
    else
      b.Set(number, body);
  };
  set(1, "<</Type /Catalog /Pages 2 0 R /AcroForm <</Fields [6 0 R]>>>>");
  set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  set(3,
      "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources <</Font <</F1 5 0 R>>>> "
      "/Contents 4 0 R /Annots [7 0 R 8 0 R]>>");
  b.SetStream(4, "", "BT /F1 12 Tf 20 70 Td (Choose) Tj ET");
  set(5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>");
  set(6, "<</FT /Btn /Ff 49152 /T (choice) /V " + on1 + " /Kids [7 0 R 8 0 R]>>");
  set(7, "<</Type /Annot /Subtype /Widget /Parent 6 0 R /P 3 0 R /F 4 /Rect [20 20 40 40] /AS " + on1 +
             " /AP <</N <<" + on1 + " 9 0 R /Off 10 0 R>>>>>>");
  set(8,
      "<</Type /Annot /Subtype /Widget /Parent 6 0 R /P 3 0 R /F 4 /Rect [60 20 80 40] /AS /Off"
      " /AP <</N <<" +
          on2 + " 9 0 R /Off 10 0 R>>>>>>");
  b.SetStream(9, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f");
  b.SetStream(10, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 G 1 1 18 18 re S");
  b.EndRevision(packed ? Xref::kStream : Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

constexpr WriterLayout kLayouts[] = {{"plain", false, false, false},
                                     {"kept", false, false, true},
                                     {"packed", false, true, false},
                                     {"linearized", true, false, false}};

// Loads `source` and saves it in `layout` to `out`; the code of the first
// failure, 0 when both went through.
TPDFErrorCode LoadAndSave(const std::string& source, const WriterLayout& layout, const std::string& out) {
  CountingLib lib;
  TPDFDoc* doc = nullptr;
  TPDFErrorCode code = CodeOf([&] { doc = doc::LoadFromFile(lib, source.c_str()); });
  if (code == 0) {
    ApplyLayout(doc, layout);
    code = CodeOf([&] { doc::SaveToFile(doc, out.c_str()); });
  }
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0) << out;
  return code;
}

// Each input, saved in each layout, reads as its source with every
// reader; so does our save of that save.
void ExpectEveryLayoutReadsAsTheSource(const std::vector<std::string>& inputs, const TempDir& dir) {
  std::vector<SameAsSourceJob> jobs;
  for (const std::string& input : inputs) {
    const std::string base = input.substr(input.rfind('/') + 1);
    for (const WriterLayout& layout : kLayouts) {
      SCOPED_TRACE(base + " " + layout.kind);
      const std::string out = dir.File(std::string(layout.kind) + "-" + base);
      ASSERT_EQ(LoadAndSave(input, layout, out), 0u);
      jobs.push_back({layout.kind, input, out, "*"});
      const std::string again = dir.File(std::string(layout.kind) + "-again-" + base);
      ASSERT_EQ(LoadAndSave(out, kLayouts[0], again), 0u);
      jobs.push_back({"plain", input, again, "*"});
    }
  }
  ExpectSameAsSource(jobs, dir.path());
}

// One case per highest number and table form: each is saved in every
// layout and read by every reader, and cases run side by side.
struct FarNumbers {
  uint32_t far;
  Xref form;
};

class FarObjectNumbers : public ::testing::TestWithParam<FarNumbers> {};

TEST_P(FarObjectNumbers, LoadAndSaveInEveryLayout) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const FarNumbers c = GetParam();
  TempDir dir;
  const std::string path =
      dir.File(std::string(c.form == Xref::kClassic ? "table-" : "stream-") + std::to_string(c.far) + ".pdf");
  WriteFileBytes(path, FarNumberedFile(c.form, c.far));
  // Other readers take it as it is.
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  ASSERT_EQ(check.status, 0) << check.output;
  ExpectEveryLayoutReadsAsTheSource({path}, dir);
  // Saving with unused objects kept writes the table as the file numbered
  // it; the other layouts number densely.
  const std::string base = path.substr(path.rfind('/') + 1);
  CountingLib lib;
  TPDFDoc* doc = doc::LoadFromFile(lib, path.c_str());
  EXPECT_EQ(doc->entryCount, c.far + 1);
  doc::Close(doc);
  doc = doc::LoadFromFile(lib, dir.File("kept-" + base).c_str());
  EXPECT_EQ(doc::GetFromDoc(doc, c.far)->type, CosTypeStream);
  doc::Close(doc);
  doc = doc::LoadFromFile(lib, dir.File("plain-" + base).c_str());
  EXPECT_LT(doc->entryCount, 10u);
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, FarObjectNumbers,
    ::testing::Values(FarNumbers{65535, Xref::kClassic}, FarNumbers{65535, Xref::kStream},
                      FarNumbers{65536, Xref::kClassic}, FarNumbers{65536, Xref::kStream},
                      FarNumbers{156341, Xref::kClassic}, FarNumbers{156341, Xref::kStream}),
    [](const auto& info) {
      return std::string(info.param.form == Xref::kClassic ? "table" : "stream") +
             std::to_string(info.param.far);
    });

TEST(ReaderBounds, LongNamesLoadAndAreWrittenBackAsRead) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  TempDir dir;
  const std::string font = dir.File("font.pdf"), form = dir.File("form.pdf");
  const std::string fontPacked = dir.File("font-objstm.pdf"), formPacked = dir.File("form-objstm.pdf");
  WriteFileBytes(font, LongFontFile());
  WriteFileBytes(form, LongStateForm(false));
  WriteFileBytes(formPacked, LongStateForm(true));
  ASSERT_EQ(
      RunCommand("qpdf --object-streams=generate " + ShellQuote(font) + " " + ShellQuote(fontPacked)).status,
      0);
  for (const std::string& path : {font, fontPacked})
    EXPECT_NE(RunTool("pdftotext " + ShellQuote(path) + " -").find("Hello long name"), std::string::npos);
  ExpectEveryLayoutReadsAsTheSource({font, form, fontPacked, formPacked}, dir);
  // The names come back spelled as they were read.
  for (const char* layout : {"plain-", "kept-", "linearized-"}) {
    SCOPED_TRACE(layout);
    const std::string fontText = ReadFileText(dir.File(layout + std::string("font-objstm.pdf")));
    EXPECT_NE(fontText.find("/" + Spelled(LongFontName()) + " "), std::string::npos);
    const std::string formText = ReadFileText(dir.File(layout + std::string("form-objstm.pdf")));
    EXPECT_NE(formText.find("/AS/" + Spelled(RadioState(0xa1)) + "/"), std::string::npos);
    EXPECT_NE(formText.find("/" + Spelled(RadioState(0xb0)) + " "), std::string::npos);
  }
}

// What the engine adds to a page and what it copies from one keep the
// page's long names: text in a paint box on the page, the page copied
// into a new document with its form.
TEST(ReaderBounds, LongNamesSurviveDrawingAndCopying) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  TempDir dir;
  const std::string font = dir.File("font.pdf"), form = dir.File("form.pdf");
  WriteFileBytes(font, LongFontFile());
  WriteFileBytes(form, LongStateForm(true));
  std::vector<SameAsSourceJob> jobs;
  for (const std::string& source : {font, form}) {
    SCOPED_TRACE(source);
    Recorder errors;
    CountingLib lib(RecordError, &errors);
    TPDFDoc* src = PDFDocLoadFromFile(lib, source.c_str());
    ASSERT_NE(src, nullptr) << std::hex << errors.code;
    TPDFDoc* dst = PDFDocCreate(lib);
    TPDFDocumentConnection* c = PDFCreateDocumentConnection(src, dst);
    PDFSelectPageFromSourceDocument(c, 0);
    PDFCopyPagesToDestinationDocument(c);
    PDFFreeDocumentConnection(c);
    const std::string copy = dir.File("copy-" + source.substr(source.rfind('/') + 1));
    PDFDocSaveToFile(dst, copy.c_str());
    PDFDocClose(dst);
    jobs.push_back({"copy-plain", source, copy, "0"});
    // Text drawn beside what the long-named font draws.
    TPBX* pbx = PDFPageCreatePaintBox(src, 0, 72);
    PBXSetActiveFont(pbx, PDFFontStandardAppend(src, PDF_STD_COURIER, PDF_ENC_WINANSI), 14, 0, 0);
    PBXTextOut(pbx, 20, 10, 0, "Added");
    PBXClose(pbx, 0);
    const std::string drawn = dir.File("drawn-" + source.substr(source.rfind('/') + 1));
    PDFDocSaveToFile(src, drawn.c_str());
    PDFDocClose(src);
    EXPECT_EQ(errors.calls, 0) << std::hex << errors.code;
    EXPECT_EQ(lib.Done(), 0);
    ExpectValidPdf(drawn);
    // Readers say of the long names what they say of the source's.
    const std::string before = ReaderComplaints(source);
    std::istringstream said(ReaderComplaints(drawn));
    for (std::string line; std::getline(said, line);) EXPECT_NE(before.find(line), std::string::npos) << line;
    const std::string text = RunTool("pdftotext " + ShellQuote(drawn) + " -");
    EXPECT_NE(text.find("Added"), std::string::npos) << text;
    EXPECT_NE(text.find(source == font ? "Hello long name" : "Choose"), std::string::npos) << text;
  }
  ExpectSameAsSource(jobs, dir.path());
}

}  // namespace
}  // namespace orvo::test
