// Paint boxes and graphics states whose objects are deleted through the
// object table while they hold them: the box is cut off and refuses every
// drawing call, a state is refused, a box whose font dictionary went names
// the font anew, and what is left works and saves whole.
#include <functional>

#include "content/ext_gstate.h"
#include "content_fixture.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/gstate.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"

namespace orvo::test {
namespace {

class DeletedObjectsTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    PDFDocAppendPage(doc, 200, 200);
    PDFDocAppendPage(doc, 200, 200);
  }
  // The saved file passes qpdf and draws both pages.
  void ExpectSavesWhole() {
    TempDir dir;
    const std::string path = dir.File("out.pdf");
    PDFDocSaveToFile(doc, path.c_str());
    ASSERT_EQ(Delivered(), 0u) << "the save";
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    const CommandResult drawn = RunCommand("mutool draw -o /dev/null " + ShellQuote(path) + " 2>&1");
    EXPECT_EQ(drawn.output.find("error"), std::string::npos) << drawn.output;
  }
};

TEST_F(DeletedObjectsTest, ABoxWhoseStreamOrResourcesGoRefusesToDraw) {
  for (const char* tool : {"qpdf", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  struct Case {
    const char* name;
    TPBX* (*open)(TPDFDoc* doc, TCosObj** pattern);
    TCosObj* (*deleted)(TPDFDoc* doc, TPBX* pbx, TCosObj* pattern);
  };
  const Case cases[] = {
      {"the page's content stream", [](TPDFDoc* d, TCosObj**) { return PDFPageCreatePaintBox(d, 0, 72); },
       [](TPDFDoc*, TPBX* pbx, TCosObj*) { return pbx->target; }},
      {"the page, which holds its resources",
       [](TPDFDoc* d, TCosObj**) { return PDFPageCreatePaintBox(d, 0, 72); },
       [](TPDFDoc* d, TPBX*, TCosObj*) { return PDFPageGetCosObject(d, 0); }},
      {"a tiling pattern",
       [](TPDFDoc* d, TCosObj** pattern) {
         *pattern = PDFDocCreateTilingPattern(d, 10, 10, 10, 10);
         return PDFPatternCreatePaintBox(*pattern);
       },
       [](TPDFDoc*, TPBX*, TCosObj* pattern) { return pattern; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    PDFDocAppendPage(doc, 200, 200);
    PDFDocAppendPage(doc, 200, 200);
    TCosObj* pattern = nullptr;
    TPBX* pbx = c.open(doc, &pattern);
    TPBX* other = PDFPageCreatePaintBox(doc, 1, 72);
    PBXRectangle(pbx, 10, 10, 50, 50);
    ASSERT_EQ(Delivered(), 0u);
    CosDeleteFromDoc(doc, CosGetID(c.deleted(doc, pbx, pattern)));
    ASSERT_EQ(Delivered(), 0u);
    PBXRectangle(pbx, 10, 10, 50, 50);
    EXPECT_EQ(Delivered(), err::kInvalidObject);
    PBXSetActiveFont(pbx, PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI), 12, 0, 0);
    EXPECT_EQ(Delivered(), err::kInvalidObject);
    PBXTextOut(pbx, 10, 10, 0, "text");
    EXPECT_EQ(Delivered(), err::kInvalidObject);
    EXPECT_GT(PBXGetWidth(pbx), 0);
    // The box on the other page is untouched by it.
    PBXRectangle(other, 10, 10, 50, 50);
    PBXFill(other);
    EXPECT_EQ(Delivered(), 0u);
    ExpectSavesWhole();
    PBXClose(pbx, 1);
    EXPECT_EQ(Delivered(), 0u) << "closing frees the box";
    PBXClose(other, 1);
    ExpectSavesWhole();
  }
}

TEST_F(DeletedObjectsTest, ADeletedGraphicsStateIsRefusedAndTheOthersKeepTheirIndices) {
  for (const char* tool : {"qpdf", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const uint32_t gone = PDFExtGraphicStateNew(doc);
  const uint32_t kept = PDFExtGraphicStateNew(doc);
  TCosObj* keptDict = content::ExtGState(doc, kept);
  CosDeleteFromDoc(doc, CosGetID(content::ExtGState(doc, gone)));
  ASSERT_EQ(Delivered(), 0u);
  PDFExtGraphicStateSetAlphaFill(doc, gone, 0.5);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  PDFExtGraphicStateSetAlphaFill(doc, kept, 0.5);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_EQ(content::ExtGState(doc, kept), keptDict);
  EXPECT_EQ(PDFExtGraphicStateNew(doc), 2u);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  PBXSetGState(pbx, gone);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  PBXSetGState(pbx, kept);
  EXPECT_EQ(Delivered(), 0u);
  PBXClose(pbx, 0);
  ExpectSavesWhole();
}

// Text after the font's dictionary went names a new one, which the file
// holds.
TEST_F(DeletedObjectsTest, AnOpenBoxNamesItsFontAgainAfterItsDictionaryGoes) {
  for (const char* tool : {"qpdf", "mutool", "pdftotext"}) ORVO_REQUIRE_TOOL(tool);
  const uint32_t font = PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  PBXSetActiveFont(pbx, font, 12, 0, 0);
  PBXTextOut(pbx, 20, 20, 0, "Before");
  CosDeleteFromDoc(doc, CosGetID(Value(Value(pbx->resources, "Font"), "Fnt0")));
  PBXTextOut(pbx, 20, 60, 0, "After");
  PBXClose(pbx, 0);
  ASSERT_EQ(Delivered(), 0u);
  TempDir dir;
  const std::string path = dir.File("font.pdf");
  PDFDocSaveToFile(doc, path.c_str());
  ASSERT_EQ(Delivered(), 0u);
  EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(path)).status, 0);
  const std::string text = RunCommand("pdftotext -f 1 -l 1 " + ShellQuote(path) + " - 2>/dev/null").output;
  EXPECT_NE(text.find("After"), std::string::npos) << text;
  EXPECT_EQ(text.find("Before"), std::string::npos) << "the deleted font's text has no font: " << text;
}

}  // namespace
}  // namespace orvo::test
