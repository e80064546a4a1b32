// Paint boxes and graphics states whose objects are deleted through the
// object table while they hold them: the box is cut off and refuses every
// drawing call, a state is refused, a box whose font dictionary went names
// the font anew, and what is left works and saves whole. A box whose
// resources its page or pattern drops (removed, replaced, cleared) names
// what it draws next in the resources its page or pattern has then.
#include <functional>
#include <string>

#include "content/ext_gstate.h"
#include "content_fixture.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/gstate.h"
#include "orvopdf/image.h"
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
  // Saves the document to `path`, which must raise nothing and pass qpdf
  // without a warning.
  void SaveChecked(const std::string& path) {
    PDFDocSaveToFile(doc, path.c_str());
    ASSERT_EQ(Delivered(), 0u) << "the save";
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  }
  // The saved file passes qpdf and draws both pages.
  void ExpectSavesWhole() {
    TempDir dir;
    const std::string path = dir.File("out.pdf");
    ASSERT_NO_FATAL_FAILURE(SaveChecked(path));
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
  CosDeleteFromDoc(doc,
                   CosGetID(Value(Value(Value(PDFPageGetCosObject(doc, 0), "Resources"), "Font"), "Fnt0")));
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

// Each way a caller can drop the resources an open box draws into, on a
// page and on a tiling pattern, then everything that names a resource.
// The box names the font, image, state and pattern it uses next in what
// the page or pattern holds then; the file passes qpdf, and read back it
// holds them.
TEST_F(DeletedObjectsTest, ABoxWhoseResourcesAreDroppedNamesWhatItDrawsNextWhereTheyAreNow) {
  for (const char* tool : {"qpdf", "pdftotext"}) ORVO_REQUIRE_TOOL(tool);
  struct Drop {
    const char* name;
    void (*drop)(TPDFDoc* doc, TCosObj* holder, TULAtom resources, TULAtom font);
    bool keepsText = true;  // the page's text stays on it
  };
  const Drop drops[] = {
      {"Resources removed", [](TPDFDoc*, TCosObj* h, TULAtom r, TULAtom) { CosDictRemoveKey(h, r); }},
      {"Resources replaced",
       [](TPDFDoc* d, TCosObj* h, TULAtom r, TULAtom) { CosDictAppend(h, r, CosDictNew(d, 0, 1)); }},
      {"Resources made indirect",
       [](TPDFDoc* d, TCosObj* h, TULAtom r, TULAtom) { CosDictAppend(h, r, CosDictNew(d, 1, 1)); }},
      {"Resources made indirect, then deleted",
       [](TPDFDoc* d, TCosObj* h, TULAtom r, TULAtom) {
         TCosObj* resources = CosDictNew(d, 1, 1);
         CosDictAppend(h, r, resources);
         CosDeleteFromDoc(d, CosGetID(resources));
       }},
      // The box goes on writing into its stream, which the page no longer
      // shows.
      {"Contents removed",
       [](TPDFDoc* d, TCosObj* h, TULAtom, TULAtom) {
         CosDictRemoveKey(h, core::StringToAtom(cos::LibOf(d), "Contents"));
       },
       false},
      {"holder cleared and rebuilt without Resources",
       [](TPDFDoc* d, TCosObj* h, TULAtom r, TULAtom) {
         TCosObj* was = CosCopy(d, h->type == CosTypeStream ? CosStreamGetAttr(h) : h);
         CosDictClear(h);
         for (uint32_t i = 0; i < CosDictCount(was); ++i) {
           TULAtom key = 0;
           TCosObj* value = nullptr;
           CosDictGetPair(was, i, &key, &value);
           if (key != r) CosDictAppend(h, key, CosCopy(d, value));
         }
         CosFree(was);
       }},
      {"Resources cleared",
       [](TPDFDoc*, TCosObj* h, TULAtom r, TULAtom) { CosDictClear(CosDictValueByName(h, r)); }},
      {"Font removed from Resources",
       [](TPDFDoc*, TCosObj* h, TULAtom r, TULAtom f) { CosDictRemoveKey(CosDictValueByName(h, r), f); }},
      {"Font replaced in Resources",
       [](TPDFDoc* d, TCosObj* h, TULAtom r, TULAtom f) {
         CosDictAppend(CosDictValueByName(h, r), f, CosDictNew(d, 0, 1));
       }},
  };
  for (const bool onPattern : {false, true}) {
    for (const Drop& drop : drops) {
      SCOPED_TRACE(std::string(onPattern ? "pattern: " : "page: ") + drop.name);
      doc::Close(doc);
      doc = doc::Create(lib);
      PDFDocAppendPage(doc, 200, 200);
      const uint32_t font = PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
      const uint32_t state = PDFExtGraphicStateNew(doc);
      PDFExtGraphicStateSetAlphaFill(doc, state, 0.5);
      TPDFImage* pixels = PDFImageCreate(lib, 1, 1, 8, PDFColorDeviceGray);
      PDFImageGetScanLine(pixels, 0)[0] = 128;
      const uint32_t image = PDFImageAppendToDoc(pixels, doc, PDFImageCompressionFlate);
      PDFImageFree(pixels);
      TCosObj* filler = PDFDocCreateTilingPattern(doc, 10, 10, 10, 10);
      TCosObj* pattern = onPattern ? PDFDocCreateTilingPattern(doc, 100, 100, 100, 100) : nullptr;
      TPBX* pbx = onPattern ? PDFPatternCreatePaintBox(pattern) : PDFPageCreatePaintBox(doc, 0, 72);
      TCosObj* holder = onPattern ? pattern : PDFPageGetCosObject(doc, 0);
      PBXSetActiveFont(pbx, font, 12, 0, 0);
      PBXTextOut(pbx, 10, 10, 0, "Before");
      PBXSetGState(pbx, state);
      PBXShowImage(pbx, image, 10, 30, 10, 10, 0);
      ASSERT_EQ(Delivered(), 0u);

      drop.drop(doc, holder, A("Resources"), A("Font"));
      ASSERT_EQ(Delivered(), 0u) << "the drop";
      // Every deletion asks the boxes what they hold.
      CosDeleteFromDoc(doc, CosGetID(CosDictNew(doc, 1, 0)));
      ASSERT_EQ(Delivered(), 0u) << "a deletion after the drop";
      PBXTextOut(pbx, 10, 50, 0, "After");
      PBXSetGState(pbx, state);
      PBXShowImage(pbx, image, 10, 70, 10, 10, 0);
      PBXSetPatternFill(pbx, filler);
      PBXRectangle(pbx, 50, 50, 20, 20);
      PBXFill(pbx);
      EXPECT_EQ(Delivered(), 0u) << "drawing after the drop";
      // A save while the box is open.
      uint32_t size = 0;
      MemFree(lib, PDFDocSaveToBuffer(doc, &size));
      EXPECT_EQ(Delivered(), 0u) << "a save with the box open";
      EXPECT_GT(size, 0u);
      PBXClose(pbx, 1);
      ASSERT_EQ(Delivered(), 0u) << "the close";
      if (onPattern) {
        TPBX* page = PDFPageCreatePaintBox(doc, 0, 72);
        PBXSetPatternFill(page, pattern);
        PBXRectangle(page, 0, 0, 200, 200);
        PBXFill(page);
        PBXClose(page, 1);
        ASSERT_EQ(Delivered(), 0u);
      }

      TempDir dir;
      const std::string path = dir.File("dropped.pdf");
      ASSERT_NO_FATAL_FAILURE(SaveChecked(path));
      if (!onPattern && drop.keepsText) {
        const std::string text = RunCommand("pdftotext " + ShellQuote(path) + " - 2>&1").output;
        EXPECT_NE(text.find("After"), std::string::npos) << text;
      }
      // Read back, the resources of the page or pattern name everything
      // drawn after the drop.
      TPDFDoc* back = PDFDocLoadFromFile(lib, path.c_str());
      ASSERT_NE(back, nullptr);
      TCosObj* resources = Value(PDFPageGetCosObject(back, 0), "Resources");
      if (onPattern) {
        TCosObj* patterns = Value(resources, "Pattern");
        ASSERT_EQ(CosGetType(patterns), CosTypeDictionary);
        resources = Value(CosDictValueByName(patterns,
                                             [&] {
                                               TULAtom key = 0;
                                               CosDictGetPair(patterns, 0, &key, nullptr);
                                               return key;
                                             }()),
                          "Resources");
      }
      ASSERT_EQ(CosGetType(resources), CosTypeDictionary);
      for (const char* kind : {"Font", "ExtGState", "XObject", "Pattern"}) {
        TCosObj* named = Value(resources, kind);
        EXPECT_EQ(CosGetType(named), CosTypeDictionary) << kind;
        if (CosGetType(named) == CosTypeDictionary) {
          EXPECT_GT(CosDictCount(named), 0u) << kind;
        }
      }
      PDFDocClose(back);
      ASSERT_EQ(Delivered(), 0u);
    }
  }
}

// A pattern paint box may draw into a stream of its caller's that is not
// an object of the table yet; freeing that stream cuts the box off.
TEST_F(DeletedObjectsTest, ABoxOnAFreeStandingStreamIsCutOffWhenTheStreamIsFreed) {
  TCosObj* stream = CosStreamNew(doc, 0, 2);
  TCosObj* box = CosArrayNew(doc, 0, 4);
  for (int i : {0, 0, 20, 20}) CosArrayAppend(box, CosIntNew(doc, 0, i));
  CosDictAppend(stream, A("BBox"), box);
  CosDictAppend(stream, A("Resources"), CosDictNew(doc, 0, 1));
  TPBX* pbx = PDFPatternCreatePaintBox(stream);
  ASSERT_NE(pbx, nullptr);
  PBXRectangle(pbx, 1, 1, 5, 5);
  ASSERT_EQ(Delivered(), 0u);
  CosFree(stream);
  PBXRectangle(pbx, 1, 1, 5, 5);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  PBXSetActiveFont(pbx, PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI), 12, 0, 0);
  PBXTextOut(pbx, 1, 1, 0, "x");
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  CosDeleteFromDoc(doc, CosGetID(CosDictNew(doc, 1, 0)));
  PBXClose(pbx, 1);
  EXPECT_EQ(Delivered(), 0u);
}

}  // namespace
}  // namespace orvo::test
