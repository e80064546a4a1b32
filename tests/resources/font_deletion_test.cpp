// A font's objects deleted through the object table while the font record
// still holds them: the next use or the save's completion works on what is
// left (a new dictionary, descriptor, program, CIDFont or map where the old
// one was), or the font is refused, and the file the save reports says what
// it holds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "content/page_paint_box.h"
#include "content/text.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "document/save.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "resources/font.h"
#include "resources/font_fixture.h"
#include "resources/truetype_fonts.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

enum class Kind { kStandard, kTrueType, kType1 };
enum class Text { kSimple, kComposite };

// Which of the font's objects the case deletes.
using Pick = TCosObj* (*)(const TPDFFont* f);

struct FontDeletionCase {
  const char* name;
  Kind kind;
  Text text;
  Pick pick;
  // Text is drawn on the second page after the deletion; the first page's
  // text is read back only when the deletion left its font whole.
  bool drawAfter;
  bool firstPageReads;
  TPDFErrorCode drawCode;  // what the drawing after the deletion gives
};

const FontDeletionCase kCases[] = {
    {"simple font dictionary", Kind::kTrueType, Text::kSimple,
     [](const TPDFFont* f) { return f->trueType->ansi->fontDict; }, true, false, 0},
    {"simple font descriptor", Kind::kTrueType, Text::kSimple,
     [](const TPDFFont* f) { return f->trueType->ansi->descriptor; }, false, true, 0},
    {"simple font program", Kind::kTrueType, Text::kSimple,
     [](const TPDFFont* f) { return f->trueType->ansi->fontFile; }, true, true, 0},
    {"composite Type0 font", Kind::kTrueType, Text::kComposite,
     [](const TPDFFont* f) { return f->trueType->unicode->type0; }, true, false, 0},
    {"composite CIDFont", Kind::kTrueType, Text::kComposite,
     [](const TPDFFont* f) { return f->trueType->unicode->cidFont; }, false, true, 0},
    {"composite descriptor", Kind::kTrueType, Text::kComposite,
     [](const TPDFFont* f) { return f->trueType->unicode->descriptor; }, false, true, 0},
    {"composite program", Kind::kTrueType, Text::kComposite,
     [](const TPDFFont* f) { return f->trueType->unicode->fontFile; }, false, true, 0},
    {"composite ToUnicode", Kind::kTrueType, Text::kComposite,
     [](const TPDFFont* f) { return f->trueType->unicode->toUnicode; }, true, true, 0},
    {"standard font dictionary", Kind::kStandard, Text::kSimple,
     [](const TPDFFont* f) { return f->fontDict; }, true, false, 0},
    {"Type 1 font dictionary", Kind::kType1, Text::kSimple,
     [](const TPDFFont* f) { return f->type1->fontDict; }, true, false, err::kInvalidObject},
};

constexpr char16_t kCyrillic[] = u"Привет";

void Draw(TPDFDoc* d, uint32_t page, uint32_t font, Text text, const char* latin) {
  TPBX* pbx = PDFPageCreatePaintBox(d, page, 72);
  PBXSetActiveFont(pbx, font, 20, 0, 0);
  if (text == Text::kSimple) {
    PBXTextOut(pbx, 50, 50, 0, latin);
  } else {
    const std::u16string s(kCyrillic);
    const std::vector<uint16_t> units(s.begin(), s.end());
    PBXUnicodeTextOut(pbx, 50, 50, 0, units.data(), static_cast<int>(units.size()));
  }
  PBXClose(pbx, 0);
}

std::string Output(const std::string& command) { return RunCommand(command + " 2>&1").output; }

TEST(FontDeletion, TheSaveCompletesWhatIsLeftOrTheFontIsRefused) {
  for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  for (const FontDeletionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    CountingLib lib(RecordError, &recorder);
    TPDFDoc* d = PDFDocCreate(lib);
    PDFDocAppendPage(d, 400, 200);
    PDFDocAppendPage(d, 400, 200);
    const uint32_t font = c.kind == Kind::kStandard
                              ? PDFFontStandardAppend(d, PDF_STD_HELVETICA, PDF_ENC_WINANSI)
                          : c.kind == Kind::kType1 ? PDFFontType1AppendFromFile(d, kNimbusSans)
                                                   : PDFFontTrueTypeAppendFromFile(d, kDejaVuSans);
    Draw(d, 0, font, c.text, "Hello");
    ASSERT_EQ(recorder.code, 0u);
    CosDeleteFromDoc(d, CosGetID(c.pick(res::FontAt(d, font))));
    if (c.drawAfter) {
      Draw(d, 1, font, c.text, "World");
      EXPECT_EQ(std::exchange(recorder.code, 0), c.drawCode);
    }
    const std::string path = dir.File("font.pdf");
    PDFDocSaveToFile(d, path.c_str());
    ASSERT_EQ(recorder.code, 0u) << "the save";
    PDFDocClose(d);
    EXPECT_EQ(lib.Done(), 0);

    const std::string q = ShellQuote(path);
    const CommandResult check = RunCommand("qpdf --check " + q);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    // The pages whose fonts are whole: each font listed, embedded where the
    // engine embeds, and read without a complaint; the text extracts.
    for (const int page : {1, 2}) {
      if (page == 1 ? !c.firstPageReads : !c.drawAfter || c.drawCode != 0) continue;
      SCOPED_TRACE("page " + std::to_string(page));
      const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
      const std::string fonts = Output("pdffonts" + range + q);
      EXPECT_EQ(fonts.find("rror"), std::string::npos) << fonts;
      if (c.kind == Kind::kTrueType) {
        std::istringstream lines(fonts);
        int listed = 0;
        for (std::string line; std::getline(lines, line);) {
          if (line.find("DejaVuSans") == std::string::npos) continue;
          ++listed;
          EXPECT_NE(line.find(" yes yes "), std::string::npos) << "an embedded subset: " << line;
        }
        EXPECT_EQ(listed, 1) << fonts;
      }
      const std::string text = Output("pdftotext" + range + q + " -");
      EXPECT_NE(text.find(c.text == Text::kComposite ? "Привет"
                          : page == 1                ? "Hello"
                                                     : "World"),
                std::string::npos)
          << text;
      const std::string drawn = Output("mutool draw -o /dev/null " + q + " " + std::to_string(page));
      EXPECT_EQ(drawn.find("error"), std::string::npos) << drawn;
    }
  }
}

// Deletions on the way from drawing to the save: a font's program, a page,
// a font dictionary under an open box, then the completion that makes
// what went anew. Each allocation may fail and leaves nothing behind.
TEST(FontDeletion, EveryAllocationAroundDeletionsAndTheSaveCanFail) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* doc = doc::Create(lib);
              ScopedClose closer{doc};
              doc::AppendPage(doc, 200, 200);
              doc::AppendPage(doc, 200, 200);
              const uint32_t tt = res::AppendTrueTypeFromFile(doc, kLiberationSerif);
              content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
              content::SetActiveFont(pbx.get(), tt, 10, 0, false, false);
              content::TextOut(pbx.get(), 10, 10, 0, "Hi");
              const uint16_t omega[] = {'x', 0x03C9};
              content::UnicodeTextOut(pbx.get(), 10, 50, 0, omega, 2);
              const TPDFFont* f = res::FontAt(doc, tt);
              doc::DeleteFromDoc(doc, cos::GetID(f->trueType->ansi->fontFile));
              doc::DeleteFromDoc(doc, cos::GetID(f->trueType->unicode->cidFont));
              doc::DeleteFromDoc(doc, cos::GetID(doc::PageEntry(doc, 1)->page));
              doc::DeleteFromDoc(doc, cos::GetID(f->trueType->ansi->fontDict));
              content::TextOut(pbx.get(), 10, 30, 0, "Again");
              content::Close(pbx.get(), true);
              pbx.release();
              uint32_t size = 0;
              MemFree(lib, doc::SaveToBuffer(doc, &size));
            }),
            100);
}

}  // namespace
}  // namespace orvo::test
