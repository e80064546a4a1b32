// Graphics-state parameter dictionaries: one key per setter, indices, the
// caller's dash object, and a state used on a page as poppler draws it.
#include "content/ext_gstate.h"

#include <functional>

#include "content/page_paint_box.h"
#include "content_fixture.h"
#include "document/reader.h"
#include "orvopdf/gstate.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

// Fixture that prints the ExtGState dictionary stored at a given index, so each test compares a
// whole serialized dictionary against an expected string.
class ExtGStateTest : public ContentTest {
 protected:
  std::string StateText(uint32_t index) { return ObjectText(content::ExtGState(doc, index)); }
};

TEST_F(ExtGStateTest, EverySetterWritesItsKey) {
  using Setter = std::function<void(TPDFDoc*, uint32_t)>;
  // Each case pairs one setter call with the single entry it must add; a nonzero flag such as 7 is
  // written as true and 0 as false, and intent and blend codes are written as their names.
  const struct {
    Setter set;
    const char* entry;
  } cases[] = {
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetCTM(d, i, 1, 0, 0, 1, 10, 20); },
       "/CTM[ 1 0 0 1 10 20]"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetLineWidth(d, i, 2.5); }, "/LW 2.5"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetLineCap(d, i, 1); }, "/LC 1"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetLineJoin(d, i, 2); }, "/LJ 2"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetMitterLimit(d, i, 4); }, "/ML 4"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetAlphaIsShape(d, i, 7); }, "/AIS true"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetAlphaStroke(d, i, 0.25); }, "/CA 0.25"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetAlphaFill(d, i, 0.75); }, "/ca 0.75"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetTextKnockout(d, i, 0); }, "/TK false"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetOverprintStroke(d, i, 1); }, "/OP true"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetOverprintFill(d, i, 1); }, "/op true"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetOverprintMode(d, i, 1); }, "/OPM 1"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetFlatness(d, i, 0.5); }, "/FL 0.5"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetRenderingIntent(d, i, 3); }, "/RI/Perceptual"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetRenderingIntent(d, i, 0); },
       "/RI/AbsoluteColorimetric"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetBlendMode(d, i, 8); }, "/BM/HardLight"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetBlendMode(d, i, 11); }, "/BM/Exclusion"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetSmoothness(d, i, 0.1); }, "/SM 0.1"},
      {[](TPDFDoc* d, uint32_t i) { PDFExtGraphicStateSetStrokeAdjustment(d, i, 1); }, "/SA true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // A fresh state for each case keeps the dictionary down to Type plus the one key under test.
    const uint32_t i = PDFExtGraphicStateNew(doc);
    c.set(doc, i);
    // Delivered() returning 0 shows the setter reported no error code.
    EXPECT_EQ(Delivered(), 0u);
    EXPECT_EQ(StateText(i), std::string("<</Type/ExtGState") + c.entry + ">>");
  }
  // The 19 cases took indices 0 to 18, so the next state gets index 19, which equals the table's
  // size and shows indices run from 0 without gaps.
  EXPECT_EQ(PDFExtGraphicStateNew(doc), std::size(cases));
}

TEST_F(ExtGStateTest, IndicesCodesAndReplacedValues) {
  // Before any state exists, even index 0 is refused with kOutOfBound.
  PDFExtGraphicStateSetLineWidth(doc, 0, 1);
  EXPECT_EQ(Delivered(), err::kOutOfBound);  // no list yet
  EXPECT_EQ(PDFExtGraphicStateNew(doc), 0u);
  EXPECT_EQ(PDFExtGraphicStateNew(doc), 1u);
  // Only indices 0 and 1 exist here, so index 2 is refused.
  PDFExtGraphicStateSetLineWidth(doc, 2, 1);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  // Intent code 4 and blend code -1 fall outside the accepted codes and are refused with the same
  // out-of-bound code as a bad index.
  PDFExtGraphicStateSetRenderingIntent(doc, 0, 4);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  PDFExtGraphicStateSetBlendMode(doc, 0, -1);
  EXPECT_EQ(Delivered(), err::kOutOfBound);

  // Setting LW again replaces its value where it stands, so LW stays first with 2 and the later
  // keys follow in the order they were first set.
  PDFExtGraphicStateSetLineWidth(doc, 0, 1);
  PDFExtGraphicStateSetMitterLimit(doc, 0, 3);
  PDFExtGraphicStateSetLineWidth(doc, 0, 2);
  PDFExtGraphicStateSetStrokeAdjustment(doc, 0, 1);
  EXPECT_EQ(StateText(0), "<</Type/ExtGState/LW 2/ML 3/SA true>>");
  // A state that was never set still holds only its Type and is stored as an indirect object.
  EXPECT_EQ(StateText(1), "<</Type/ExtGState>>");
  EXPECT_TRUE(content::ExtGState(doc, 1)->indirect);
}

TEST_F(ExtGStateTest, DashPatternIsTheCallersObject) {
  const uint32_t i = PDFExtGraphicStateNew(doc);
  // Builds the dash array [[3] 0]; releasing lengths hands it to the outer array.
  cos::CosPtr dash(cos::ArrayNew(doc, false, 2));
  cos::CosPtr lengths(cos::ArrayNew(doc, false, 2));
  cos::ArrayAppend(lengths.get(), cos::IntNew(doc, false, 3));
  cos::ArrayAppend(dash.get(), lengths.release());
  cos::ArrayAppend(dash.get(), cos::IntNew(doc, false, 0));
  PDFExtGraphicStateSetDashPattern(doc, i, dash.get());
  EXPECT_EQ(Delivered(), 0u);
  // After a successful set the state owns the array, so the smart pointer gives it up; the raw
  // pointer is kept to reach its first item.
  TCosObj* stored = dash.release();
  EXPECT_EQ(StateText(i), "<</Type/ExtGState/D[ [ 3] 0]>>");

  // An object that already has a parent, or that belongs to another
  // document, is refused and stays where it was.
  PDFExtGraphicStateSetDashPattern(doc, i, cos::ArrayItem(stored, 0));
  // The inner array already sits inside the dash array, so it cannot be taken as a second dash
  // pattern.
  EXPECT_EQ(Delivered(), err::kObjectHasParent);
  TPDFDoc* other = doc::Create(lib);
  cos::CosPtr foreign(cos::ArrayNew(other, false, 1));
  PDFExtGraphicStateSetDashPattern(doc, i, foreign.get());
  EXPECT_EQ(Delivered(), err::kObjectFromOtherDoc);
  // The foreign array is freed while its own document is still open, and only then is that
  // document closed.
  foreign.reset();
  doc::Close(other);
  // Neither refused call changed or moved the stored dash pattern.
  EXPECT_EQ(StateText(i), "<</Type/ExtGState/D[ [ 3] 0]>>");
}

// A paint box writes into the page's own resources, made from the
// inherited ones; flattening later must not bring the old set back.
TEST_F(ExtGStateTest, NamesGoIntoThePagesOwnResources) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  // Resources exist only on the Pages node, so the page inherits them and has none of its own.
  b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1 /Resources <</ProcSet [/PDF]>>>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]>>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  const std::string bytes = b.bytes();
  doc::Close(doc);
  // The fixture's document is replaced by one loaded from these bytes.
  doc = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint32_t state = PDFExtGraphicStateNew(doc);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  ASSERT_NE(pbx, nullptr);
  PBXSetGState(pbx, state);
  PBXClose(pbx, 0);
  EXPECT_EQ(Delivered(), 0u);
  doc::FlattenInheritedAttributes(doc);
  TCosObj* page = doc::PageEntry(doc, 0)->page;
  // The page now has its own Resources, holding the inherited ProcSet plus GS0, which refers to
  // the state's object number.
  EXPECT_EQ(ObjectText(Value(page, "Resources")),
            "<</ProcSet[ /PDF]/ExtGState<</GS0 " + std::to_string(content::ExtGState(doc, state)->id.number) +
                " 0 R>>>>");
  // The Pages node's dictionary is left as it was, so flattening has nothing to add back.
  EXPECT_EQ(ObjectText(Value(doc::GetFromDoc(doc, 2), "Resources")), "<</ProcSet[ /PDF]>>");
}

// A half-transparent fill through a named state: qpdf sees the keys, and
// poppler blends the colour with the white page.
TEST_F(ExtGStateTest, AStateOnAPageIsWhatViewersApply) {
  // The test is skipped when either external tool is missing.
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftoppm");
  doc::AppendPage(doc, 100, 100);
  const uint32_t state = PDFExtGraphicStateNew(doc);
  PDFExtGraphicStateSetAlphaFill(doc, state, 0.5);
  // Blend code 0 is written as /Normal, as the qpdf output below shows.
  PDFExtGraphicStateSetBlendMode(doc, state, 0);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  ASSERT_NE(pbx, nullptr);
  PBXSetGState(pbx, state);
  // Blue fill (0 0 1) over the rectangle from x 0 to 50 at full height.
  content::ContentWriter(pbx).Number(0).Number(0).Number(1).Op("rg");
  content::ContentWriter(pbx).Number(0).Number(0).Number(50).Number(100).Op("re");
  content::ContentWriter(pbx).Op("f");
  PBXClose(pbx, 1);
  EXPECT_EQ(Delivered(), 0u);

  const std::string dir = MakeScratchDir("gstate");
  WriteFileBytes(dir + "/a.pdf", SerializeWholeDocument(doc));
  const uint32_t number = content::ExtGState(doc, state)->id.number;
  const CommandResult shown =
      RunCommand("qpdf --show-object=" + std::to_string(number) + " '" + dir + "/a.pdf'");
  EXPECT_EQ(shown.output, "<< /BM /Normal /Type /ExtGState /ca 0.5 >>\n");
  RunCommand("rm -rf '" + dir + "'");

  const Raster r = Render(doc, 1, 72);
  const std::string blended = r.At(25, 50);
  // Half blue over white gives 0.5*255 = 127.5 for red and green, so either rounding passes, and
  // blue stays 255.
  EXPECT_TRUE(blended == "127,127,255" || blended == "128,128,255") << blended;
  // x 75 lies outside the 50-wide rectangle, so that pixel stays white.
  EXPECT_EQ(r.At(75, 50), "255,255,255");
}

}  // namespace
}  // namespace orvo::test
