// The paint box: coordinates, operator text, text and state nesting,
// closing, named graphics states, and the paint boxes pages open, checked
// by rendering with poppler where pixels tell.
#include <algorithm>
#include <cmath>

#include "content/ext_gstate.h"
#include "content/page_paint_box.h"
#include "content_fixture.h"
#include "cos/stream_decode.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/gstate.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "support/doc_file.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  // Counts overlapping matches, because each search restarts one character after the previous hit;
  // "aa" is found twice in "aaa". The balance checks below rely on it to count operator letters.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A fill colour and a filled rectangle between two corners, written the way
// the drawing operations write them: through the operator writer and the
// paint box's matrix.
void FillRect(TPBX* pbx, const TPDFColor& color, double x1, double y1, double x2, double y2) {
  // Only the first three components are written, followed by "rg", so the colour is treated as RGB
  // whatever its device says.
  content::ContentWriter(pbx)
      .Number(color.components[0])
      .Number(color.components[1])
      .Number(color.components[2])
      .Op("rg");
  // Both corners go through the paint box's mapping, and the smaller user coordinates plus the
  // absolute extents are written. Any pair of opposite corners therefore gives the same "re". On a
  // 200×100 page at 72 dpi, corners (100,40) and (140,60) map to (100,60) and (140,40), giving
  // "100 40 40 20 re".
  const content::UserPoint a = content::MapPoint(pbx, x1, y1), b = content::MapPoint(pbx, x2, y2);
  // Dividing by userUnit matches the mapping test's userUnit 2 row, where paint-box 100 becomes
  // 50.
  const double u = pbx->userUnit;
  content::ContentWriter(pbx)
      .Number(std::min(a.x, b.x) / u)
      .Number(std::min(a.y, b.y) / u)
      .Number(std::fabs(b.x - a.x) / u)
      .Number(std::fabs(b.y - a.y) / u)
      .Op("re");
  // The fill is written as its own operator, so each operator ends with the box's separator.
  content::ContentWriter(pbx).Op("f");
}

// Fixture for paint boxes that are not tied to a page. Each Box call replaces stream and
// resources, so checks always read the most recent box.
class PaintBoxTest : public ContentTest {
 protected:
  // A paint box on a new stream, not attached to any page.
  TPBX* Box(double width, double height, int32_t rotation, int32_t resolution, double userUnit = 1,
            uint8_t separator = content::kLineFeed) {
    // The stream's dictionary gets a /Resources entry. Close may later add ProcSet or ExtGState
    // entries there, which the tests inspect.
    stream = cos::StreamNew(doc, true, 1);
    resources = cos::DictNew(doc, true, 1);
    cos::DictAppend(stream, A("Resources"), resources);
    // The two null fields mean no page is attached, so nothing here touches page content arrays.
    return content::NewPaintBox(content::PaintBoxTarget{doc, stream, nullptr, nullptr, width, height,
                                                        resolution, rotation, userUnit, separator});
  }
  // The stream and resources of the latest Box, read back after drawing and closing.
  TCosObj* stream = nullptr;
  TCosObj* resources = nullptr;
};

TEST_F(PaintBoxTest, PointsMapFromTheDisplayedTopLeftCorner) {
  // Each row gives box geometry, one paint-box point, the exact text expected for "Point ... m",
  // and the box size reported afterwards. Rows with rotations 1 and 3 swap width and height. With
  // 612×792 unturned, y is flipped: (0,0) becomes "0 792". With two quarter turns x is flipped: 10
  // becomes 612−10 = 602. At 300 dpi, points scale by 72/300, so 100 becomes 24 and the box is
  // 612·300/72 = 2550 wide. At 144 dpi, (144,144) becomes 72 and 792−72 = 720. With userUnit 2 on
  // 600×800, (100,100) becomes 50 and (800−100)/2 = 350, while the box size stays 600×800.
  const struct {
    double width, height;
    int32_t rotation, resolution;
    double userUnit;
    double x, y;
    const char* written;
    double boxWidth, boxHeight;
  } cases[] = {
      {612, 792, 0, 72, 1, 0, 0, "0 792 m\n", 612, 792},
      {612, 792, 0, 72, 1, 612, 792, "612 0 m\n", 612, 792},
      {612, 792, 1, 72, 1, 100, 0, "0 100 m\n", 792, 612},
      {612, 792, 2, 72, 1, 10, 20, "602 20 m\n", 612, 792},
      {612, 792, 3, 72, 1, 10, 20, "592 782 m\n", 792, 612},
      // 72/300 is held as the float nearest 0.24, just below it.
      {612, 792, 0, 300, 1, 100, 0, "24 792 m\n", 2550, 3300},
      {600, 800, 0, 72, 2, 100, 100, "50 350 m\n", 600, 800},
      {612, 792, 0, 144, 1, 144, 144, "72 720 m\n", 1224, 1584},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    TPBX* pbx = Box(c.width, c.height, c.rotation, c.resolution, c.userUnit);
    // Writing a single "m" isolates the mapping: the stream holds nothing else, so the whole data
    // can be compared.
    content::ContentWriter(pbx).Point(c.x, c.y).Op("m");
    EXPECT_EQ(DataOf(stream), c.written);
    EXPECT_DOUBLE_EQ(PBXGetWidth(pbx), c.boxWidth);
    EXPECT_DOUBLE_EQ(PBXGetHeight(pbx), c.boxHeight);
    // Passing 0 closes without compression. The test of Close with 1 shows a FlateDecode filter
    // appearing.
    PBXClose(pbx, 0);
    // Delivered reports the last error raised; zero means mapping and closing raised none.
    EXPECT_EQ(Delivered(), 0u);
  }
}

TEST_F(PaintBoxTest, OperatorTextAndNumbersThatAreAlwaysFinite) {
  // kBlank makes every token, including the last, end with a space instead of a line feed. That
  // explains the trailing blank in the expected text.
  TPBX* pbx = Box(612, 792, 0, 72, 1, content::kBlank);
  content::ContentWriter(pbx).Op("BT");
  // Non-finite and huge numbers are clamped into the 32-bit range: NaN becomes 0, ±infinity
  // becomes ±2147483647, and 1e300 becomes 2147483647. Only 0.5 is written as given.
  content::ContentWriter(pbx).Number(NAN).Number(INFINITY).Number(-INFINITY).Number(1e300).Number(0.5).Op(
      "cm");
  content::ContentWriter(pbx).Point(NAN, INFINITY).Op("l");
  content::ContentWriter(pbx).Verbatim("[3 1]").Integer(0).Op("d");
  // The space inside the name is escaped as #20. The 2^40 integer is clamped to 2147483647 like
  // the reals.
  content::ContentWriter(pbx).Name(A("GS 1")).Integer(int64_t{1} << 40).Op("x");
  const std::string text = DataOf(stream);
  EXPECT_EQ(text, "BT 0 2147483647 -2147483647 2147483647 0.5 cm 0 0 l [3 1] 0 d /GS#201 2147483647 x ");
  // No spelled-out special value or exponent form may reach the content text.
  for (const char* word : {"nan", "inf", "NaN", "e+"}) EXPECT_EQ(text.find(word), std::string::npos) << word;
  PBXClose(pbx, 0);
}

TEST_F(PaintBoxTest, ColoursFillTheCallersRecord) {
  // Nines fill every slot so the checks can see which components each converter leaves untouched.
  TPDFColor c{0, {9, 9, 9, 9}};
  // The converters return the record they were given. Slots beyond the device's component count
  // keep their old values, and values such as 1.5 are stored as given, not clamped.
  EXPECT_EQ(ULGrayToColor(&c, 0.5), &c);
  EXPECT_EQ(c.device, PDFColorDeviceGray);
  EXPECT_EQ(c.components[0], 0.5);
  EXPECT_EQ(c.components[1], 9);
  ULRGBToColor(&c, 0.1, 0.2, 1.5);
  EXPECT_EQ(c.device, PDFColorDeviceRGB);
  EXPECT_EQ(c.components[2], 1.5);
  EXPECT_EQ(c.components[3], 9);
  ULCMYKToColor(&c, 0, 0.25, 0.5, 1);
  EXPECT_EQ(c.device, PDFColorDeviceCMYK);
  EXPECT_EQ(c.components[3], 1);
  // A null record is answered with null.
  EXPECT_EQ(ULGrayToColor(nullptr, 1), nullptr);
}

TEST_F(PaintBoxTest, TextObjectsAndSavedStatesStayBalanced) {
  TPBX* pbx = Box(612, 792, 0, 72);
  // The sequence traces the save depth and the text-object flag. Restore with no saved state
  // writes nothing. A second BeginText inside a text object writes nothing. StateStore first ends
  // an open text object with ET and then writes q.
  PBXStateRestore(pbx);  // nothing saved: nothing written
  PBXBeginText(pbx);
  PBXBeginText(pbx);
  PBXStateStore(pbx);  // ends the text object first
  // Marking depth 1 as the level that holds the font lets the restores show when the font must be
  // chosen again.
  pbx->fontSaveDepth = 1;
  pbx->fontReselect = 0;
  PBXBeginText(pbx);
  PBXStateStore(pbx);
  PBXStateRestore(pbx);
  // The restore to depth 1 leaves the font's level in place, so no reselection is needed yet.
  EXPECT_EQ(pbx->fontReselect, 0);  // depth 1 is still the font's
  PBXStateRestore(pbx);
  // Popping depth 1 drops the level where the font was set, so fontReselect becomes 1 and the save
  // depth reaches zero.
  EXPECT_EQ(pbx->fontReselect, 1);
  EXPECT_EQ(pbx->saveDepth, 0);
  PBXStateRestore(pbx);
  PBXBeginText(pbx);
  // Close ends the text object opened just before with ET, which produces the final "BT\nET\n"
  // pair.
  PBXClose(pbx, 0);
  EXPECT_EQ(Delivered(), 0u);
  const std::string text = DataOf(stream);
  EXPECT_EQ(text, "BT\nET\nq\nBT\nET\nq\nQ\nQ\nBT\nET\n");
  EXPECT_EQ(Occurrences(text, "BT"), Occurrences(text, "ET"));
  EXPECT_EQ(Occurrences(text, "q"), Occurrences(text, "Q"));
  // Closing writes /Length as the byte count of the uncompressed data next to the existing
  // /Resources reference.
  EXPECT_EQ(ObjectText(cos::StreamGetAttr(stream)), "<</Resources " + std::to_string(resources->id.number) +
                                                        " 0 R/Length " + std::to_string(text.size()) + ">>");
}

TEST_F(PaintBoxTest, CloseRecordsTextInProcSetAndCompressesOnRequest) {
  TPBX* pbx = Box(612, 792, 0, 72);
  cos::CosPtr procSet(cos::ArrayNew(doc, false, 2));
  // A ProcSet array without /Text is placed in the resources beforehand. Close must append /Text
  // to it rather than replace it.
  for (const char* n : {"PDF", "ImageB"}) {
    cos::CosPtr name(cos::NameNew(doc, false, A(n)));
    cos::ArrayAppend(procSet.get(), name.release());
  }
  cos::DictAppend(resources, A("ProcSet"), procSet.release());
  // textUsed stands for single-byte text having been drawn. Only with it set does Close touch
  // ProcSet.
  pbx->textUsed = 1;
  // Fifty short, repetitive lines give Flate enough redundancy that the compressed data is surely
  // smaller.
  for (int i = 0; i < 50; ++i) content::ContentWriter(pbx).Number(i).Number(i).Op("m");
  const std::string plain = DataOf(stream);
  // Closing with compression adds /FlateDecode, sets /Length to the compressed size, and still
  // decodes back to exactly the written text.
  PBXClose(pbx, 1);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_EQ(ObjectText(Value(resources, "ProcSet")), "[ /PDF/ImageB/Text]");
  EXPECT_EQ(ObjectText(Value(stream, "Filter")), "/FlateDecode");
  EXPECT_EQ(Value(stream, "Length")->intValue, static_cast<int32_t>(stream->stm.data->size));
  EXPECT_LT(stream->stm.data->size, plain.size());
  core::StreamPtr decoded(cos::StreamDecode(lib, stream));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded->buffer), decoded->size), plain);

  // Without single-byte text the resources stay as they were; an empty
  // ProcSet of the wrong type is replaced by one that holds both names.
  pbx = Box(612, 792, 0, 72);
  PBXClose(pbx, 0);
  EXPECT_EQ(ObjectText(resources), "<<>>");
  pbx = Box(612, 792, 0, 72);
  // A ProcSet that is an integer, not an array, is replaced by a fresh array holding /PDF and
  // /Text.
  cos::DictAppend(resources, A("ProcSet"), cos::IntNew(doc, false, 3));
  pbx->textUsed = 1;
  PBXClose(pbx, 0);
  EXPECT_EQ(ObjectText(resources), "<</ProcSet[ /PDF/Text]>>");
}

TEST_F(PaintBoxTest, GraphicsStatesAreNamedOnceAndSkipTakenNames) {
  TPBX* pbx = Box(612, 792, 0, 72);
  // No graphics state exists yet, so index 0 is out of bounds and raises kOutOfBound.
  PBXSetGState(pbx, 0);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  // Graphics states are numbered in creation order from 0.
  EXPECT_EQ(PDFExtGraphicStateNew(doc), 0u);
  EXPECT_EQ(PDFExtGraphicStateNew(doc), 1u);
  // Another object already holds GS0 in these resources.
  cos::CosPtr named(cos::DictNew(doc, false, 1));
  // A resource dictionary that already binds GS0 forces the paint box to pick another name for
  // state 0.
  cos::DictAppend(named.get(), A("GS0"), cos::DictNew(doc, true, 1));
  cos::DictAppend(resources, A("ExtGState"), named.release());
  PBXSetGState(pbx, 0);
  // Setting state 0 twice reuses the name GS1 chosen the first time, so the dictionary gains one
  // entry per state, not one per call.
  PBXSetGState(pbx, 0);
  PBXSetGState(pbx, 1);
  // State 2 does not exist. The call raises kOutOfBound and writes no "gs", which the stream text
  // confirms.
  PBXSetGState(pbx, 2);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  EXPECT_EQ(DataOf(stream), "/GS1 gs\n/GS1 gs\n/GS2 gs\n");
  const TCosObj* s0 = content::ExtGState(doc, 0);
  const TCosObj* s1 = content::ExtGState(doc, 1);
  auto ref = [](const TCosObj* o) { return std::to_string(o->id.number) + " 0 R"; };
  // The earlier GS0 entry is kept; states 0 and 1 are added under GS1 and GS2, referring to the
  // document's state objects.
  EXPECT_EQ(ObjectText(Value(resources, "ExtGState")), "<</GS0 " +
                                                           ref(Value(Value(resources, "ExtGState"), "GS0")) +
                                                           "/GS1 " + ref(s0) + "/GS2 " + ref(s1) + ">>");
  PBXClose(pbx, 0);
}

// A page whose earlier content changes the state and never restores it,
// shared with a second page: new drawing goes to a fresh stream, the
// earlier content is wrapped, and the second page does not change.
TEST_F(PaintBoxTest, NewDrawingGetsAFreshStreamAndACleanState) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("qpdf");
  doc::AppendPage(doc, 200, 100);
  doc::AppendPage(doc, 200, 100);
  TCosObj* shared = cos::StreamNew(doc, true, 1);
  // This content scales by 2 and fills blue without a q/Q pair, so any drawing appended after it
  // would also be scaled.
  core::StreamWriteText(shared->stm.data, "2 0 0 2 0 0 cm 0 0 1 rg 0 0 10 10 re f");
  cos::DictAppend(shared, A("Length"), cos::IntNew(doc, false, static_cast<int32_t>(shared->stm.data->size)));
  // Both pages refer to this one stream object, so editing it in place would change page 2 as
  // well.
  for (uint32_t i = 0; i < 2; ++i) cos::DictAppend(doc::PageEntry(doc, i)->page, A("Contents"), shared);

  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  ASSERT_NE(pbx, nullptr);
  TPDFColor red;
  FillRect(pbx, *ULRGBToColor(&red, 1, 0, 0), 100, 40, 140, 60);
  PBXClose(pbx, 0);
  EXPECT_EQ(Delivered(), 0u);

  EXPECT_EQ(DataOf(shared), "2 0 0 2 0 0 cm 0 0 1 rg 0 0 10 10 re f");
  TPDFPageEntry* first = doc::PageEntry(doc, 0);
  // The page's content becomes "q", the untouched shared stream, and a new stream that begins with
  // "Q". The earlier state changes are undone before the new drawing.
  ASSERT_EQ(doc::GetContentCount(first), 3u);
  EXPECT_EQ(DataOf(doc::ContentStream(first, 0)), "q\n");
  EXPECT_EQ(doc::ContentStream(first, 1), shared);
  // The red rectangle (100,40)–(140,60) from the top-left appears as "100 40 40 20 re" in user
  // space because y is flipped on this 100-point-high page.
  EXPECT_EQ(DataOf(doc::ContentStream(first, 2)).rfind("Q\n1 0 0 rg\n100 40 40 20 re\nf\n", 0), 0u);
  EXPECT_EQ(doc::GetContentCount(doc::PageEntry(doc, 1)), 1u);

  // Page numbers for rendering start at 1. Pixel (120,50) lies inside the red rectangle only if
  // the earlier "cm" no longer applies.
  const Raster page = Render(doc, 1, 72);
  ASSERT_EQ(page.width, 200);
  EXPECT_EQ(page.At(120, 50), "255,0,0");  // not moved by the earlier cm
  // The blue 10×10 square, scaled by 2, covers user y 0–20. Pixel row 95 on a 100-pixel page is
  // user y 5.
  EXPECT_EQ(page.At(10, 95), "0,0,255");   // the earlier drawing, still scaled
  EXPECT_EQ(page.At(95, 50), "255,255,255");
  const Raster other = Render(doc, 2, 72);
  // The second page shares only the old stream, so no red appears there.
  EXPECT_EQ(other.At(120, 50), "255,255,255");

  // A page without content gets one stream and no wrapping.
  doc::AppendPage(doc, 200, 100);
  pbx = PDFPageCreatePaintBox(doc, 2, 72);
  PBXClose(pbx, 0);
  EXPECT_EQ(doc::GetContentCount(doc::PageEntry(doc, 2)), 1u);
  // With no earlier content there is nothing to wrap: one empty stream is added and nothing else.
  EXPECT_EQ(DataOf(doc::ContentStream(doc::PageEntry(doc, 2), 0)), "");
  // Only pages 0 to 2 exist here, so index 3 is out of bounds. A resolution of 0 is rejected the
  // same way.
  EXPECT_EQ(PDFPageCreatePaintBox(doc, 3, 72), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  EXPECT_EQ(PDFPageCreatePaintBox(doc, 0, 0), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
}

// A rectangle drawn in paint-box units lands on the same pixels when the
// page is rendered at the paint box's resolution, whatever the rotation.
TEST_F(PaintBoxTest, RectanglesLandOnTheirPixels) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("qpdf");
  // Each case rebuilds the document, so earlier rotations and pages do not carry over.
  const struct {
    int32_t quarterTurns, resolution;
    double width, height;
  } cases[] = {
      {0, 72, 200, 100}, {0, 300, 144, 72}, {1, 72, 200, 100}, {2, 72, 200, 100}, {3, 150, 200, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.quarterTurns << " turns at " << c.resolution);
    doc::Close(doc);
    doc = doc::Create(lib);
    doc::AppendPage(doc, c.width, c.height);
    PDFPageSetRotateAngle(doc, 0, c.quarterTurns);
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, c.resolution);
    ASSERT_NE(pbx, nullptr);
    const double w = PBXGetWidth(pbx), h = PBXGetHeight(pbx);
    const bool turned = c.quarterTurns % 2 == 1;
    // The box measures the displayed page in device pixels. At 300 dpi a 144×72 page gives
    // 600×300, and one or three quarter turns swap the sides.
    EXPECT_DOUBLE_EQ(w, (turned ? c.height : c.width) * c.resolution / 72);
    TPDFColor color;
    // The rectangle sits in the displayed top-left quarter.
    const int x1 = static_cast<int>(w / 8), y1 = static_cast<int>(h / 8);
    const int x2 = static_cast<int>(w / 2), y2 = static_cast<int>(h / 2);
    FillRect(pbx, *ULRGBToColor(&color, 0, 1, 0), x1, y1, x2, y2);
    PBXClose(pbx, 0);
    // Rendering at the paint box's resolution makes paint-box units and raster pixels the same
    // size, so the probes use the rectangle's own coordinates.
    const Raster r = Render(doc, 1, c.resolution);
    EXPECT_EQ(r.width, static_cast<int>(std::ceil(w)));
    EXPECT_EQ(r.height, static_cast<int>(std::ceil(h)));
    EXPECT_EQ(r.At(x1 + 1, y1 + 1), "0,255,0");
    EXPECT_EQ(r.At(x2 - 2, y2 - 2), "0,255,0");
    EXPECT_EQ(r.At(x1 - 2, y1 + 2), "255,255,255");
    EXPECT_EQ(r.At(x2 + 2, y2 - 2), "255,255,255");
    EXPECT_EQ(r.At(x2 - 2, y2 + 2), "255,255,255");
  }
}

// On a page whose MediaBox does not start at 0 0, the shift page.h gives
// for each rotation brings a drawing to the shown page's top-left corner.
TEST_F(PaintBoxTest, MediaBoxAwayFromTheOriginIsReachedByTheDocumentedShift) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("qpdf");
  // The media box starts at (100,200) and is 400 wide and 700 high, so turned pages show 700
  // across.
  const TPDFRect media{100, 200, 500, 900};
  const struct { int32_t quarterTurns, resolution; } cases[] = {{0, 72}, {1, 72}, {2, 72}, {3, 72}, {1, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.quarterTurns << " turns at " << c.resolution);
    doc::Close(doc);
    doc = doc::Create(lib);
    doc::AppendPage(doc, 10, 10);
    PDFPageSetBox(doc, 0, PDFPageMediaBox, &media);
    PDFPageSetRotateAngle(doc, 0, c.quarterTurns);
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, c.resolution);
    ASSERT_NE(pbx, nullptr);
    const double k = c.resolution / 72.0;
    // Per-rotation offsets, scaled by resolution, that bring paint-box coordinates to the
    // displayed top-left corner. With no turn at 72 dpi the drawing starts at x 100. With one turn
    // at 150 dpi, k ≈ 2.083, so dx = 200·k ≈ 416.7 and dy = 100·k ≈ 208.3.
    const double shifts[4][2] = {{media.xl * k, 0}, {media.yl * k, media.xl * k}, {0, media.yl * k}, {0, 0}};
    const double dx = shifts[c.quarterTurns][0], dy = shifts[c.quarterTurns][1];
    TPDFColor color;
    // A 40×20-point rectangle in device pixels, truncated. At 150 dpi this gives 83×41, so the
    // probes stay inside whole pixels.
    const int w = static_cast<int>(40 * k), h = static_cast<int>(20 * k);
    FillRect(pbx, *ULRGBToColor(&color, 0, 1, 0), dx, dy, dx + w, dy + h);
    PBXClose(pbx, 0);
    const bool turned = c.quarterTurns % 2 == 1;
    const Raster r = Render(doc, 1, c.resolution);
    EXPECT_EQ(r.width, static_cast<int>(std::ceil((turned ? 700 : 400) * k)));
    // Pixel (0,0) being green shows the shifted drawing starts exactly at the shown corner.
    EXPECT_EQ(r.At(0, 0), "0,255,0");
    EXPECT_EQ(r.At(w - 2, h - 2), "0,255,0");
    EXPECT_EQ(r.At(w + 2, 2), "255,255,255");
    EXPECT_EQ(r.At(2, h + 2), "255,255,255");
  }
}

// A box may name any two opposite corners, and readers show the rectangle
// between them: a page paint box spans it, and what it draws lands where
// it lands on a page whose box names its lower-left corner first, turned
// or not. The box reads back as stored.
TEST_F(PaintBoxTest, ABoxNamingOtherCornersIsTheRectangleReadersShow) {
  for (const char* tool : {"qpdf", "pdftoppm", "pdftotext", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const struct {
    const char* media;
    TPDFRect stored;
    int rotate;
    double width, height;  // the displayed page, in points
  } cases[] = {
      {"0 0 595 842", {0, 0, 595, 842}, 0, 595, 842},
      {"0 842 595 0", {0, 842, 595, 0}, 0, 595, 842},
      {"595 842 0 0", {595, 842, 0, 0}, 0, 595, 842},
      {"0 841.68 631.08 0", {0, 841.68, 631.08, 0}, 0, 631.08, 841.68},
      {"0 0 595 842", {0, 0, 595, 842}, 90, 842, 595},
      {"595 0 0 842", {595, 0, 0, 842}, 90, 842, 595},
      {"595 842 0 0", {595, 842, 0, 0}, 270, 842, 595},
  };
  // The top of the word "Corner" from the first case. Every later case must put it at the same
  // height, whatever corners the box names.
  double wordTop = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.media << "] turned " << c.rotate);
    const std::string bytes =
        OnePageFile(std::string("/MediaBox [") + c.media + "] /Rotate " + std::to_string(c.rotate));
    doc::Close(doc);
    doc = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(doc, nullptr);
    // The stored box keeps the given corner order; it is not normalized on load.
    const TPDFRect stored = PDFPageGetBox(doc, 0, PDFPageMediaBox);
    EXPECT_EQ(std::vector<double>({stored.xl, stored.yl, stored.xr, stored.yr}),
              std::vector<double>({c.stored.xl, c.stored.yl, c.stored.xr, c.stored.yr}));
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
    ASSERT_NE(pbx, nullptr);
    // The paint box spans the rectangle between the named corners. "0 841.68 631.08 0" gives
    // 631.08×841.68, and a 90 or 270 turn swaps the sides.
    EXPECT_DOUBLE_EQ(PBXGetWidth(pbx), c.width);
    EXPECT_DOUBLE_EQ(PBXGetHeight(pbx), c.height);
    TPDFColor green;
    FillRect(pbx, *ULRGBToColor(&green, 0, 1, 0), 50, 60, 90, 80);
    PBXSetActiveFont(pbx, PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI), 12, 0, 0);
    PBXTextOut(pbx, 50, 100, 0, "Corner");
    PBXClose(pbx, 0);
    ASSERT_EQ(Delivered(), 0u);
    TempDir dir;
    const std::string path = dir.File("corners.pdf");
    WriteChecked(doc, path);
    const std::vector<Word> words = Words(path);
    // Text extraction must find exactly one word, at x 50 within half a point, on every case.
    ASSERT_EQ(words.size(), 1u) << "poppler";
    EXPECT_EQ(words[0].text, "Corner");
    EXPECT_NEAR(words[0].left, 50, 0.5);
    if (wordTop < 0) wordTop = words[0].top;
    EXPECT_NEAR(words[0].top, wordTop, 0.5);
    std::vector<Raster> shown = RenderPages(path, 72);
    // Two renderers must agree, one through RenderPages and one through mutool: the rectangle
    // (50,60)–(90,80) covers pixel (70,70), and pixel (45,70) lies left of it.
    for (const Raster& r : DrawnPages(path, "mutool", 1)) shown.push_back(r);
    ASSERT_EQ(shown.size(), 2u);
    for (const Raster& r : shown) {
      // Raster sizes are rounded up, so a 631.08-point side renders as 632 pixels.
      EXPECT_EQ(r.width, static_cast<int>(std::ceil(c.width)));
      EXPECT_EQ(r.height, static_cast<int>(std::ceil(c.height)));
      EXPECT_EQ(r.At(70, 70), "0,255,0");
      EXPECT_EQ(r.At(45, 70), "255,255,255");
    }
    EXPECT_NE(RunTool("mutool draw -F txt -o - " + ShellQuote(path)).find("Corner"), std::string::npos);
  }
}

TEST_F(PaintBoxTest, PaintBoxOnAContentStreamDecodesItAndAppends) {
  ORVO_REQUIRE_TOOL("qpdf");
  doc::AppendPage(doc, 200, 100);
  TPDFPageEntry* page = doc::PageEntry(doc, 0);
  doc::AddContent(page);
  TCosObj* s = doc::ContentStream(page, 0);
  core::StreamWriteText(s->stm.data, "0 0 1 rg 0 0 50 50 re f");
  // The only content stream is flate-encoded, so the paint box has to decode it before it can
  // append.
  cos::StreamFlateEncode(lib, s);
  // The page has one content stream, so index 1 is out of bounds.
  EXPECT_EQ(PDFPageCreatePaintBoxFromContent(doc, 0, 1, 72), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);

  TPBX* pbx = PDFPageCreatePaintBoxFromContent(doc, 0, 0, 72);
  ASSERT_NE(pbx, nullptr);
  content::ContentWriter(pbx).Point(10, 10).Op("m");
  PBXClose(pbx, 0);
  // The decoded old text is kept, a line feed separates it from the new operator, and (10,10) maps
  // to "10 90" on the 100-point-high page.
  EXPECT_EQ(DataOf(s), "0 0 1 rg 0 0 50 50 re f\n10 90 m\n");
  // The stream is left uncompressed with no /Filter. /Length 32 is the 23-byte old text plus "\n"
  // plus the 8-byte "10 90 m\n".
  EXPECT_EQ(ObjectText(cos::StreamGetAttr(s)), "<</Length 32>>");
  const std::string dir = MakeScratchDir("from-content");
  WriteFileBytes(dir + "/a.pdf", SerializeWholeDocument(doc));
  // qpdf's check must pass on the whole document written out, which shows the rewritten stream and
  // its length are consistent.
  EXPECT_EQ(RunCommand("qpdf --check '" + dir + "/a.pdf'").status, 0);
  RunCommand("rm -rf '" + dir + "'");
}

TEST_F(PaintBoxTest, RepackingWrapsOldContentOrLeavesThePageAsItWas) {
  doc::AppendPage(doc, 200, 100);
  TPDFPageEntry* page = doc::PageEntry(doc, 0);
  // The empty middle part shows that empty streams are still joined in, each contributing its
  // separators to the repacked text.
  const char* parts[] = {"1 0 0 rg", "", "0 0 10 10 re f"};
  TCosObj* streams[3];
  for (int i = 0; i < 3; ++i) {
    doc::AddContent(page);
    streams[i] = doc::ContentStream(page, i);
    core::StreamWriteText(streams[i]->stm.data, parts[i]);
  }
  cos::StreamFlateEncode(lib, streams[2]);
  const std::string packed = DataOf(streams[2]);

  // A broken stream among them: nothing changes.
  TCosObj* broken = cos::StreamNew(doc, true, 1);
  core::StreamWriteText(broken->stm.data, "not deflated");
  cos::DictAppend(broken, A("Filter"), cos::NameNew(doc, false, A("FlateDecode")));
  cos::StreamUpdateFiltered(broken);
  cos::ArrayAppend(Value(page->page, "Contents"), broken);
  const std::string before = ObjectText(page->page);
  // A failed repack raises kFlate, returns null, and leaves the page dictionary and the encoded
  // third stream exactly as before.
  EXPECT_EQ(PDFPageCreatePaintBoxAndRepackContents(doc, 0, 72), nullptr);
  EXPECT_EQ(Delivered(), err::kFlate);
  EXPECT_EQ(ObjectText(page->page), before);
  EXPECT_EQ(DataOf(streams[2]), packed);

  // Removing the broken fourth stream (index 3) lets the repack succeed.
  doc::RemoveContent(page, 3);
  TPBX* pbx = PDFPageCreatePaintBoxAndRepackContents(doc, 0, 72);
  ASSERT_NE(pbx, nullptr);
  // The old content is already closed by its Q, so the paint box starts at save depth 0.
  EXPECT_EQ(pbx->saveDepth, 0);
  content::ContentWriter(pbx).Op("n");
  PBXClose(pbx, 0);
  ASSERT_EQ(doc::GetContentCount(page), 1u);
  // All parts, decoded and in order, sit inside one q/Q pair ahead of the new drawing in a single
  // stream.
  EXPECT_EQ(DataOf(doc::ContentStream(page, 0)), "q\n1 0 0 rg\n\n\n0 0 10 10 re f\n\nQ\nn\n");
  // The old streams themselves are untouched (another page may show them).
  EXPECT_EQ(DataOf(streams[0]), "1 0 0 rg");
  EXPECT_EQ(DataOf(streams[2]), packed);
}

// Each page constructor, failing at every allocation in turn, leaves the
// page and its streams as they were.
TEST_F(PaintBoxTest, AFailedConstructorLeavesThePageAsItWas) {
  using Make = TPBX* (*)(TPDFPageEntry*);
  const struct {
    const char* name;
    Make make;
  } makers[] = {
      {"fresh stream", [](TPDFPageEntry* e) { return content::PagePaintBox(e, 72); }},
      {"on a content stream", [](TPDFPageEntry* e) { return content::PagePaintBoxOnContent(e, 1, 72); }},
      {"repacked", [](TPDFPageEntry* e) { return content::PagePaintBoxRepacked(e, 72); }},
  };
  for (const auto& m : makers) {
    SCOPED_TRACE(m.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    doc::AppendPage(doc, 200, 100);
    TPDFPageEntry* page = doc::PageEntry(doc, 0);
    for (const char* text : {"1 0 0 rg", "0 0 10 10 re f"}) {
      TCosObj* s = doc::ContentStream(page, doc::AddContent(page));
      core::StreamWriteText(s->stm.data, text);
      cos::StreamFlateEncode(lib, s);
    }
    auto state = [&] {
      std::string all = ObjectText(page->page);
      for (uint32_t i = 0; i < doc::GetContentCount(page); ++i)
        all += ObjectText(doc::ContentStream(page, i));
      return all;
    };
    const std::string before = state();
    for (int64_t k = 1;; ++k) {
      // The injected failure moves one allocation later each pass. The loop ends at the first pass
      // where the constructor completes, so every allocation it makes is failed once.
      Stats().failAt = Stats().calls + k;
      TPBX* pbx = nullptr;
      const TPDFErrorCode c = Raised([&] { pbx = m.make(page); });
      // Injection is switched off at once so the state comparison and the later Close allocate
      // normally.
      Stats().failAt = 0;
      if (c == 0) {
        PBXClose(pbx, 0);
        break;
      }
      // Each failure must surface as kNotEnoughMemory and leave the page dictionary and every
      // stream's text unchanged.
      ASSERT_EQ(c, err::kNotEnoughMemory);
      ASSERT_EQ(state(), before) << "allocation " << k;
    }
  }
}

TEST(PaintBoxMemory, EveryAllocationFailureFromCreateToCloseIsClean) {
  // The callback is run under allocation failures, and the return value is the number of
  // allocations the sweep counted. At least 100 shows the path was really exercised.
  const int64_t allocations = SweepAllocationFailures([](TPDFLib* lib) {
    TPDFDoc* doc = doc::Create(lib);
    // Closing the document on every exit means a failure at any allocation still frees what was
    // built.
    ScopedClose closer{doc};
    doc::AppendPage(doc, 612, 792);
    doc::AppendStandardPage(doc, 1, 1);
    const uint32_t state = content::ExtGStateNew(doc);
    const TULAtom alpha = CachedAtom(lib, names::CA);
    content::ExtGStateSet(doc, state, alpha, cos::RealNew(doc, false, 0.5));
    TPDFColor color;
    ULRGBToColor(&color, 1, 0, 0);
    // Round 0 draws on a page with no content. Round 1 finds round 0's stream and wraps it, then
    // closes with compression.
    for (int round = 0; round < 2; ++round) {
      // The pointer owns the box until Close has run. It is released only afterwards, so a failure
      // before Close disposes of the box through the pointer.
      content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
      content::SetGState(pbx.get(), state);
      content::BeginText(pbx.get());
      content::StateStore(pbx.get());
      FillRect(pbx.get(), color, 10, 10, 100, 100);
      content::StateRestore(pbx.get());
      pbx->textUsed = 1;
      content::Close(pbx.get(), round == 1);
      pbx.release();
    }
    // Index 2 relies on the two rounds having left at least three content streams on page 0.
    content::PaintBoxPtr onContent(content::PagePaintBoxOnContent(doc::PageEntry(doc, 0), 2, 144));
    content::Close(onContent.get(), false);
    onContent.release();
    content::PaintBoxPtr repacked(content::PagePaintBoxRepacked(doc::PageEntry(doc, 0), 300));
    content::Close(repacked.get(), true);
    repacked.release();
  });
  // The sweep must cover more than 100 allocation points for the run to count as thorough.
  EXPECT_GT(allocations, 100);
}

}  // namespace
}  // namespace orvo::test
