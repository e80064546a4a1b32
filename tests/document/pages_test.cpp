// The page list, appended pages, boxes, rotation and content streams, in
// memory and in files other producers wrote.
#include "document/pages.h"

#include <cmath>
#include <map>
#include <sstream>

#include "core/list.h"
#include "orvopdf/doc.h"
#include "orvopdf/page.h"
#include "reader_fixture.h"
#include "support/doc_file.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

// A file whose objects are the given bodies, catalog 1 and page tree root 2.
std::string TreeFile(const std::map<uint32_t, std::string>& objects) {
  // Object 1 is written first as a catalog whose Pages points at object 2; the map then adds every
  // other object, so a test may make object 2 anything, even an array, or leave objects out.
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  for (const auto& [number, body] : objects) b.Set(number, body);
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

class PagesTest : public ReaderTest {
 protected:
  // PageEntry raises kOutOfBound for an index past the last page, as the content test shows at its
  // end.
  TCosObj* Page(uint32_t index) { return doc::PageEntry(doc, index)->page; }
  // A key that is absent reads as an object of type CosTypeNull rather than a null pointer, so
  // tests can check ->type directly.
  TCosObj* Value(TCosObj* dict, const char* key) { return cos::DictValueByName(dict, A(key)); }
  // Replaces whatever Load produced with an empty document from the same lib, so the page count
  // starts at 0.
  void NewDoc() {
    doc::Close(doc);
    doc = doc::Create(lib);
  }
};

// The tolerance absorbs rounding from boxes that are stored divided by UserUnit and read back
// multiplied, such as 1000 / 3 * 3.
void ExpectRect(const TPDFRect& r, double xl, double yl, double xr, double yr) {
  EXPECT_NEAR(r.xl, xl, 1e-9);
  EXPECT_NEAR(r.yl, yl, 1e-9);
  EXPECT_NEAR(r.xr, xr, 1e-9);
  EXPECT_NEAR(r.yr, yr, 1e-9);
}

TEST_F(PagesTest, AppendedPagesHaveTheirSizesAndTheTreeCountsThem) {
  NewDoc();
  EXPECT_EQ(doc::PageCount(doc), 0u);
  // Each append returns the new page's index; the four failing calls below append nothing, so the
  // count stays at 4.
  EXPECT_EQ(PDFDocAppendPage(doc, 612, 792), 0);
  EXPECT_EQ(PDFDocAppendPage(doc, 30000, 1000), 1);
  EXPECT_EQ(PDFDocAppendPage2(doc, 1, 0), 2);
  EXPECT_EQ(PDFDocAppendPage2(doc, 1, 1), 3);
  // Standard-size indexes 19 and -1 both fall outside the accepted range, while NaN or infinite
  // sizes are refused as rectangles.
  EXPECT_EQ(CodeOf([&] { doc::AppendStandardPage(doc, 19, 0); }), err::kOutOfBound);
  EXPECT_EQ(CodeOf([&] { doc::AppendStandardPage(doc, -1, 0); }), err::kOutOfBound);
  EXPECT_EQ(CodeOf([&] { doc::AppendPage(doc, NAN, 100); }), err::kInvalidRectangle);
  EXPECT_EQ(CodeOf([&] { doc::AppendPage(doc, 100, INFINITY); }), err::kInvalidRectangle);
  EXPECT_EQ(PDFDocGetPageCount(doc), 4);

  // 612 x 792 fits as it stands, so no UserUnit key is written.
  EXPECT_EQ(TextOf(Value(Page(0), "MediaBox")), "[ 0 0 612 792]");
  EXPECT_EQ(Value(Page(0), "UserUnit")->type, CosTypeNull);
  // 30000 is too large to store, so the page gets UserUnit 3 and its box is stored divided: 30000
  // / 3 = 10000 and 1000 / 3 = 333.333…; GetBox multiplies back to 30000 x 1000.
  EXPECT_EQ(TextOf(Value(Page(1), "MediaBox")), "[ 0 0 10000 333.3333333333333]");
  EXPECT_EQ(TextOf(Value(Page(1), "UserUnit")), "3");
  ExpectRect(PDFPageGetBox(doc, 1, PDFPageMediaBox), 0, 0, 30000, 1000);
  ExpectRect(PDFPageGetBox(doc, 2, PDFPageMediaBox), 0, 0, 595, 842);
  // Orientation 1 swaps the standard size's sides, and ArtBox has no value of its own, so it falls
  // back to the MediaBox.
  ExpectRect(PDFPageGetBox(doc, 3, PDFPageArtBox), 0, 0, 842, 595);

  // Every appended page hangs from the one root node, whose Count and Kids follow each append.
  TCosObj* tree = Value(doc->root, "Pages");
  EXPECT_EQ(TextOf(Value(tree, "Count")), "4");
  EXPECT_EQ(Value(tree, "Kids")->arr.count, 4u);
  EXPECT_EQ(Value(Page(2), "Parent"), tree);

  // What qpdf and poppler make of it.
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdfinfo");
  // The serialized document must pass qpdf's check, and poppler must report the sizes that were
  // asked for.
  const std::string dir = MakeScratchDir("append");
  WriteFileBytes(dir + "/a.pdf", SerializeWholeDocument(doc));
  EXPECT_EQ(RunCommand("qpdf --check '" + dir + "/a.pdf'").status, 0);
  const CommandResult info = RunCommand("pdfinfo -f 1 -l 4 '" + dir + "/a.pdf'");
  EXPECT_NE(info.output.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    3 size:  595 x 842 pts"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    4 size:  842 x 595 pts"), std::string::npos) << info.output;
  // EXPECT failures do not return early, so the scratch directory is removed on every run that got
  // past the tool checks.
  RunCommand("rm -rf '" + dir + "'");
}

TEST_F(PagesTest, BoxesFallBackAndKeepTheirSizesAcrossUserUnitChanges) {
  // Page 3 has no boxes at all; page 4 has UserUnit 2, a BleedBox of three numbers and an ArtBox
  // that is a number.
  ASSERT_EQ(Load(TreeFile({{2, "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2>>"},
                           {3, "<</Type /Page /Parent 2 0 R>>"},
                           {4,
                            "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /UserUnit 2"
                            " /TrimBox [10 10 20 20] /BleedBox [1 2 3] /ArtBox 5>>"}})),
            0u);
  // With no MediaBox anywhere, each of the five box types falls back to the default 595 x 842.
  for (int type = PDFPageMediaBox; type <= PDFPageArtBox; ++type)
    ExpectRect(doc::GetBox(doc::PageEntry(doc, 0), type), 0, 0, 595, 842);
  TPDFPageEntry* p = doc::PageEntry(doc, 1);
  // The stored 200 x 100 times UserUnit 2 gives 400 x 200, and the absent CropBox takes that
  // value.
  ExpectRect(doc::GetBox(p, PDFPageMediaBox), 0, 0, 400, 200);
  ExpectRect(doc::GetBox(p, PDFPageCropBox), 0, 0, 400, 200);
  ExpectRect(doc::GetBox(p, PDFPageTrimBox), 20, 20, 40, 40);
  // Three numbers make a bad rectangle, but a value that is not an array at all, like an unknown
  // box type 5, is an illegal object.
  EXPECT_EQ(CodeOf([&] { doc::GetBox(p, PDFPageBleedBox); }), err::kInvalidRectangle);
  EXPECT_EQ(CodeOf([&] { doc::GetBox(p, PDFPageArtBox); }), err::kIllegalCosObject);
  EXPECT_EQ(CodeOf([&] { doc::GetBox(p, 5); }), err::kIllegalCosObject);

  // A box beyond the size limit raises the unit; the boxes already there
  // are rewritten so they keep their sizes.
  const TPDFRect big{0, 0, 43300, 100};
  // Stored at unit 2, the 43300-wide box is too large, so the unit becomes 4 and the crop box is
  // stored as 10825 x 25. The MediaBox is rewritten from 200 x 100 to 100 x 50 and still reads 400
  // x 200.
  PDFPageSetBox(doc, 1, PDFPageCropBox, &big);
  EXPECT_EQ(TextOf(Value(p->page, "UserUnit")), "4");
  ExpectRect(doc::GetBox(p, PDFPageCropBox), 0, 0, 43300, 100);
  ExpectRect(doc::GetBox(p, PDFPageMediaBox), 0, 0, 400, 200);
  ExpectRect(doc::GetBox(p, PDFPageTrimBox), 20, 20, 40, 40);
  // A small box later keeps the unit the page has.
  const TPDFRect small{0, 0, 100, 50};
  // At unit 4 this box is stored as 25 x 12.5, and the unit is not lowered.
  doc::SetBox(p, PDFPageArtBox, small);
  ExpectRect(doc::GetBox(p, PDFPageArtBox), 0, 0, 100, 50);
  ExpectRect(doc::GetBox(p, PDFPageCropBox), 0, 0, 43300, 100);
  // Nothing but finite numbers goes into a box; an unknown type writes nothing.
  const TPDFRect bad{0, NAN, 1, 1};
  // The NaN is refused before anything is written; box type 9 is ignored without an error, leaving
  // the MediaBox unchanged.
  EXPECT_EQ(CodeOf([&] { doc::SetBox(p, PDFPageMediaBox, bad); }), err::kInvalidRectangle);
  doc::SetBox(p, 9, small);
  ExpectRect(doc::GetBox(p, PDFPageMediaBox), 0, 0, 400, 200);
}

TEST_F(PagesTest, InheritedAttributesAreResolvedOnceAndFlattened) {
  // The middle node carries a five-number MediaBox and a CropBox; leaf 4 has its own MediaBox, and
  // leaf 5 has its own Rotate and a null Resources.
  ASSERT_EQ(Load(TreeFile({{2,
                            "<</Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [0 0 300 400] /Rotate 90"
                            " /Resources <</ProcSet [/PDF]>>>>"},
                           {3,
                            "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /CropBox [0 0 100 100]"
                            " /MediaBox [0 0 1 2 3]>>"},
                           {4, "<</Type /Page /Parent 3 0 R /MediaBox [0 0 50 60]>>"},
                           {5, "<</Type /Page /Parent 3 0 R /Rotate 180 /Resources null>>"}})),
            0u);
  ASSERT_EQ(doc::PageCount(doc), 2u);
  TPDFPageEntry* first = doc::PageEntry(doc, 0);
  TPDFPageEntry* second = doc::PageEntry(doc, 1);
  // A MediaBox of the wrong size is not inherited; the leaf's own one wins.
  EXPECT_EQ(Value(first->inherited, "MediaBox")->type, CosTypeNull);
  ExpectRect(doc::GetBox(first, PDFPageMediaBox), 0, 0, 50, 60);
  ExpectRect(doc::GetBox(first, PDFPageCropBox), 0, 0, 100, 100);
  // GetRotateAngle returns quarter turns: the root's 90 gives 1, and the second leaf's own 180
  // gives 2.
  EXPECT_EQ(doc::GetRotateAngle(first), 1);
  EXPECT_EQ(doc::GetRotateAngle(second), 2);
  // The middle node's bad MediaBox is skipped, so the second page gets the root's 300 x 400.
  ExpectRect(doc::GetBox(second, PDFPageMediaBox), 0, 0, 300, 400);
  // A key whose value is null counts as absent.
  EXPECT_EQ(TextOf(Value(second->inherited, "Resources")), "<</ProcSet[ /PDF]>>");

  // Flattening writes each inherited value into the page dictionary and leaves `inherited` null; a
  // page's own Rotate 180 is kept.
  doc::FlattenInheritedAttributes(doc);
  EXPECT_EQ(first->inherited->type, CosTypeNull);
  EXPECT_EQ(TextOf(Value(first->page, "Rotate")), "90");
  EXPECT_EQ(TextOf(Value(first->page, "CropBox")), "[ 0 0 100 100]");
  EXPECT_EQ(TextOf(Value(second->page, "Rotate")), "180");
  EXPECT_EQ(TextOf(Value(second->page, "MediaBox")), "[ 0 0 300 400]");
}

// Degrees / 90, taken modulo 4: 450 gives 1, and -450 gives -5, which wraps to 3. A real or a name
// reads as 0 without error; only an integer that is not a multiple of 90 raises an error.
TEST_F(PagesTest, RotationIsInQuarterTurnsModulo360) {
  const struct {
    const char* stored;
    int32_t turns;
    TPDFErrorCode code;
  } cases[] = {
      {"", 0, 0},
      {"/Rotate 90", 1, 0},
      {"/Rotate 360", 0, 0},
      {"/Rotate 450", 1, 0},
      {"/Rotate -90", 3, 0},
      {"/Rotate -450", 3, 0},
      {"/Rotate 90.0", 0, 0},
      {"/Rotate 45", 0, err::kIllegalCosObject},
      {"/Rotate /R", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case loads a fresh one-page file with the tested Rotate entry spliced into the page.
    ASSERT_EQ(Load(TreeFile({{2, "<</Type /Pages /Kids [3 0 R] /Count 1>>"},
                             {3, std::string("<</Type /Page /Parent 2 0 R ") + c.stored + ">>"}})),
              0u);
    // Starting at -1 shows whether the call returned; turns are compared only when no error is
    // expected.
    int32_t turns = -1;
    EXPECT_EQ(CodeOf([&] { turns = doc::GetRotateAngle(doc::PageEntry(doc, 0)); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(turns, c.turns);
    }
  }

  // Setting writes the page's own value and drops the inherited one.
  ASSERT_EQ(Load(TreeFile({{2, "<</Type /Pages /Kids [3 0 R] /Count 1 /Rotate 270>>"},
                           {3, "<</Type /Page /Parent 2 0 R>>"}})),
            0u);
  // The page has no Rotate of its own, so it reads the root's 270 as 3 turns.
  EXPECT_EQ(PDFPageGetRotateAngle(doc, 0), 3);
  PDFPageSetRotateAngle(doc, 0, 1);
  EXPECT_EQ(PDFPageGetRotateAngle(doc, 0), 1);
  EXPECT_EQ(TextOf(Value(Page(0), "Rotate")), "90");
  // Turns are reduced modulo 4 before writing: -1 gives 270 degrees, and 2147483647 = 4 ×
  // 536870911 + 3, which also gives 270.
  PDFPageSetRotateAngle(doc, 0, -1);
  EXPECT_EQ(TextOf(Value(Page(0), "Rotate")), "270");
  PDFPageSetRotateAngle(doc, 0, 2147483647);
  EXPECT_EQ(TextOf(Value(Page(0), "Rotate")), "270");
  // Flattening leaves the page's own written value in place.
  doc::FlattenInheritedAttributes(doc);
  EXPECT_EQ(TextOf(Value(Page(0), "Rotate")), "270");
}

TEST_F(PagesTest, ContentStreamsAreAddedInsertedAndRemoved) {
  ASSERT_EQ(Load(TreeFile({{2, "<</Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3>>"},
                           {3, "<</Type /Page /Parent 2 0 R /Contents 5 0 R>>"},
                           {4, "<</Type /Page /Parent 2 0 R /Contents 7 0 R>>"},
                           {5, "<</Length 3>>stream\nabc\nendstream"},
                           {6, "<</Type /Page /Parent 2 0 R /Contents 12>>"},
                           {7, "[5 0 R 5 0 R]"}})),
            0u);
  // Page 3's Contents is a single stream, which counts as one.
  TPDFPageEntry* p = doc::PageEntry(doc, 0);
  EXPECT_EQ(doc::GetContentCount(p), 1u);
  // Inserting at 0 turns Contents into an array, with a new empty stream (Length 0) first and
  // stream 5 moved to position 1.
  EXPECT_EQ(CodeOf([&] { doc::InsertContent(p, 0); }), 0u);
  TCosObj* contents = Value(p->page, "Contents");
  ASSERT_EQ(contents->type, CosTypeArray);
  EXPECT_EQ(cos::ArrayItem(contents, 1)->id.number, 5u);
  EXPECT_EQ(TextOf(cos::StreamGetAttr(cos::ArrayItem(contents, 0))), "<</Length 0>>");
  // Add appends and returns index 2; inserting at 3 makes four streams. Positions up to the count
  // (4) are valid for inserting, but only up to 3 for removing or reading.
  EXPECT_EQ(PDFPageAddContent(doc, 0), 2);
  EXPECT_EQ(PDFPageInsertContent(doc, 0, 3), 3);
  EXPECT_EQ(CodeOf([&] { doc::InsertContent(p, 5); }), err::kOutOfBound);
  EXPECT_EQ(CodeOf([&] { doc::RemoveContent(p, 4); }), err::kOutOfBound);
  EXPECT_EQ(CodeOf([&] { doc::ContentStream(p, 4); }), err::kOutOfBound);
  doc::RemoveContent(p, 1);
  EXPECT_EQ(doc::GetContentCount(p), 3u);
  EXPECT_EQ(doc::ContentStream(p, 0)->type, CosTypeStream);

  // A content array that another page could share is copied into the page
  // before it changes.
  TPDFPageEntry* shared = doc::PageEntry(doc, 1);
  EXPECT_EQ(doc::AddContent(shared), 2u);
  EXPECT_EQ(doc::GetFromDoc(doc, 7)->arr.count, 2u);
  EXPECT_EQ(doc::GetContentCount(shared), 3u);

  // An integer Contents is neither a stream nor an array, so counting or adding raises an
  // illegal-object error.
  TPDFPageEntry* wrong = doc::PageEntry(doc, 2);
  EXPECT_EQ(CodeOf([&] { doc::GetContentCount(wrong); }), err::kIllegalCosObject);
  EXPECT_EQ(CodeOf([&] { doc::AddContent(wrong); }), err::kIllegalCosObject);

  // A single stream removed leaves no Contents; then only position 0 fits.
  NewDoc();
  doc::AppendPage(doc, 100, 100);
  p = doc::PageEntry(doc, 0);
  // A fresh page has no Contents, so removal at 0 and insertion at 1 are out of bounds, and adding
  // returns 0.
  EXPECT_EQ(CodeOf([&] { doc::RemoveContent(p, 0); }), err::kOutOfBound);
  EXPECT_EQ(CodeOf([&] { doc::InsertContent(p, 1); }), err::kOutOfBound);
  EXPECT_EQ(doc::AddContent(p), 0u);
  EXPECT_EQ(CodeOf([&] { doc::RemoveContent(p, 1); }), err::kOutOfBound);
  // Removing the only stream deletes the Contents key rather than leaving an empty array.
  doc::RemoveContent(p, 0);
  EXPECT_EQ(Value(p->page, "Contents")->type, CosTypeNull);
  EXPECT_EQ(CodeOf([&] { doc::PageEntry(doc, 1); }), err::kOutOfBound);
}

TEST_F(PagesTest, ThumbnailIsAnImageOfTheList) {
  NewDoc();
  doc::AppendPage(doc, 100, 100);
  // The document has no image list yet, so image index 0 is out of bounds.
  EXPECT_EQ(CodeOf([&] { doc::SetThumbnail(doc::PageEntry(doc, 0), 0); }), err::kOutOfBound);
  // The thumbnail is given as an index into doc->images, so the test builds a one-entry list whose
  // xobject is a new stream.
  TCosObj* image = cos::StreamNew(doc, true, 1);
  doc->images = core::ListNew(lib, 1);
  auto* entry = AllocRecord<TPDFImageEntry>(lib);
  entry->xobject = image;
  core::ListAppend(doc->images, entry);
  PDFPageSetTumbnail(doc, 0, 0);
  // The raw lookup shows that Thumb is stored as an indirect reference to the stream's object
  // number.
  EXPECT_EQ(TextOf(cos::DictValueByNameRaw(Page(0), A("Thumb"))), Joined("", image->id.number, " 0 R"));
  EXPECT_EQ(CodeOf([&] { doc::SetThumbnail(doc::PageEntry(doc, 0), 1); }), err::kOutOfBound);
}

// Trees that must neither hang nor exhaust the stack nor trust Count.
TEST_F(PagesTest, HostilePageTrees) {
  // 10000 nested Pages nodes, each with one kid and the last with a Page; loading them must not
  // exhaust the stack.
  std::map<uint32_t, std::string> deep;
  constexpr uint32_t kDepth = 10000;
  for (uint32_t n = 2; n < 2 + kDepth; ++n)
    deep[n] = Joined("<</Type /Pages /Count 1 /Kids [", n + 1, " 0 R]>>");
  deep[2 + kDepth] = "<</Type /Page>>";

  const struct {
    const char* name;
    std::map<uint32_t, std::string> objects;
    TPDFErrorCode code;
    uint32_t pages;
  } cases[] = {
      {"kids loop back to the root",
       {{2, "<</Type /Pages /Kids [3 0 R] /Count 1>>"}, {3, "<</Type /Pages /Kids [2 0 R]>>"}},
       err::kCannotLoadPages,
       0},
      {"node is its own kid", {{2, "<</Type /Pages /Kids [2 0 R] /Count 1>>"}}, err::kCannotLoadPages, 0},
      {"kids loop back through a node listed twice",
       {{2, "<</Type /Pages /Kids [3 0 R 3 0 R] /Count 2>>"},
        {3, "<</Type /Pages /Kids [4 0 R 2 0 R]>>"},
        {4, "<</Type /Page>>"}},
       err::kCannotLoadPages,
       0},
      {"ten thousand levels", deep, 0, 1},
      {"count far too large",
       {{2, "<</Type /Pages /Kids [3 0 R] /Count 2147483647>>"}, {3, "<</Type /Page>>"}},
       0,
       1},
      {"count beyond any integer",
       {{2, "<</Type /Pages /Kids [3 0 R] /Count 18446744073709551615>>"}, {3, "<</Type /Page>>"}},
       0,
       1},
      {"negative count",
       {{2, "<</Type /Pages /Kids [3 0 R 3 0 R] /Count -5>>"}, {3, "<</Type /Page>>"}},
       0,
       2},
      {"count missing",
       {{2, "<</Type /Pages /Kids [3 0 R]>>"}, {3, "<</Type /Page>>"}},
       err::kCannotLoadPages,
       0},
      {"kids not an array",
       {{2, "<</Type /Pages /Kids 3 0 R /Count 1>>"}, {3, "<</Type /Page>>"}},
       err::kCannotLoadPages,
       0},
      {"root not a dictionary", {{2, "[3 0 R]"}}, err::kCannotLoadPages, 0},
  };
  // Each case reloads the file and records live bytes, so the memory that PageCount's walk
  // allocates can be measured.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(TreeFile(c.objects)), 0u);
    const int64_t before = Stats().liveBytes;
    uint32_t count = 0;
    // Any failure must leave doc->pages null and the count untouched at 0.
    EXPECT_EQ(CodeOf([&] { count = doc::PageCount(doc); }), c.code);
    EXPECT_EQ(count, c.pages);
    if (c.code != 0) {
      EXPECT_EQ(doc->pages, nullptr);
      continue;
    }
    // The list is sized by what the walk finds, not by Count.
    EXPECT_LE(doc->pages->capacity, doc->entryCount);
    // The memory bound applies only to the small cases; the deep chain's 10000 nodes use memory of
    // their own.
    if (c.objects.size() <= 3) {
      EXPECT_LT(Stats().liveBytes - before, 1 << 20);
    }
  }
}

TEST_F(PagesTest, AFailedRebuildKeepsTheListItHad) {
  ASSERT_EQ(Load(TreeFile({{2, "<</Type /Pages /Kids [3 0 R] /Count 1>>"}, {3, "<</Type /Page>>"}})), 0u);
  ASSERT_EQ(doc::PageCount(doc), 1u);
  TPDFList* before = doc->pages;
  TCosObj* tree = Value(doc->root, "Pages");
  // Appending the root to its own Kids makes the next walk find a loop.
  cos::ArrayAppend(Value(tree, "Kids"), tree);
  // The failed rebuild leaves the previous list in place, so the page count stays 1.
  EXPECT_EQ(CodeOf([&] { doc::LoadPages(doc); }), err::kCannotLoadPages);
  EXPECT_EQ(doc->pages, before);
  EXPECT_EQ(doc::PageCount(doc), 1u);
}

TEST(PagesMemory, LoadingAndFlatteningFailCleanlyAtEveryAllocation) {
  const std::string bytes =
      TreeFile({{2,
                 "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 400] /Rotate 90"
                 " /Resources <</Font <</F1 5 0 R>>>>>>"},
                {3, "<</Type /Pages /Parent 2 0 R /Kids [6 0 R] /CropBox [0 0 100 100]>>"},
                {4, "<</Type /Page /Parent 2 0 R /Rotate 0>>"},
                {5, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>"},
                {6, "<</Type /Page /Parent 3 0 R>>"}});
  // The test's name says that each run fails a different allocation. ScopedClose closes the
  // document whichever step throws.
  SweepAllocationFailures([&](TPDFLib* lib) {
    TPDFDoc* doc = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScopedClose closer{doc};
    // Count says 3, but the walk reaches only pages 6 and 4.
    EXPECT_EQ(doc::PageCount(doc), 2u);
    doc::LoadPages(doc);
    doc::AppendPage(doc, 100, 200);
    doc::FlattenInheritedAttributes(doc);
  });
}

// Boxes, rotation and page counts of files that other producers wrote (and
// of a hand-made tree with inherited attributes, rewritten by qpdf in each
// of its layouts) agree with poppler's and qpdf's reading.
TEST(PagesTools, BoxesAndRotationAgreeWithPdfinfo) {
  // The test needs all five tools.
  for (const char* tool : {"qpdf", "ps2pdf", "mutool", "pdfinfo", "pdftocairo"}) ORVO_REQUIRE_TOOL(tool);
  const std::string dir = MakeScratchDir("pages-tools");
  // d opens a quote and names the directory, so each file name that follows it is closed with "'".
  const std::string d = "'" + dir + "/";
  WriteFileBytes(dir + "/pages.ps",
                 "%!PS\n<< /PageSize [300 500] >> setpagedevice 72 72 moveto 200 200 lineto stroke showpage\n"
                 "<< /PageSize [612 792] >> setpagedevice 72 72 moveto 200 300 lineto stroke showpage\n");
  WriteFileBytes(dir + "/a.txt", "%%MediaBox 0 0 500 300\n%%Rotate 90\n0 0 m 10 10 l S\n");
  WriteFileBytes(dir + "/b.txt", "%%MediaBox 0 0 200 700\n%%Rotate 270\n0 0 m 10 10 l S\n");
  PdfBuilder tree;
  tree.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  // Page 4 inherits the middle node's Rotate -90 (270) over the root's 90, page 5's own 450 reads
  // as 90, and page 6 inherits the root's 90.
  tree.Set(2, "<</Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 400 600] /Rotate 90>>");
  tree.Set(
      3, "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /CropBox [10 10 390 590] /Rotate -90>>");
  tree.Set(4, "<</Type /Page /Parent 3 0 R /TrimBox [20 30 300 400] /ArtBox [25 35 200 300]>>");
  tree.Set(5, "<</Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /CropBox [0 0 500 700] /Rotate 450>>");
  tree.Set(6, "<</Type /Page /Parent 2 0 R /BleedBox [5 5 395 595]>>");
  tree.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  WriteFileBytes(dir + "/tree.pdf", tree.bytes());
  const struct {
    const char* name;
    std::string command;
  } makers[] = {
      {"gs.pdf", "ps2pdf -dAutoRotatePages=/None " + d + "pages.ps' " + d + "gs.pdf'"},
      {"mutool.pdf", "mutool create -o " + d + "mutool.pdf' " + d + "a.txt' " + d + "b.txt'"},
      {"cairo.pdf", "pdftocairo -pdf " + d + "mutool.pdf' " + d + "cairo.pdf'"},
      {"tree.pdf", "true"},
      {"qpdf.pdf", "qpdf " + d + "tree.pdf' " + d + "qpdf.pdf'"},
      {"objstm.pdf", "qpdf --object-streams=generate " + d + "tree.pdf' " + d + "objstm.pdf'"},
      {"linear.pdf", "qpdf --linearize " + d + "tree.pdf' " + d + "linear.pdf'"},
      {"rotated.pdf", "qpdf --rotate=+90:1 --rotate=-90:2 " + d + "gs.pdf' " + d + "rotated.pdf'"},
  };
  // Indexed by box type from PDFPageMediaBox, so these must follow the order of the type
  // constants; they match pdfinfo's labels.
  const std::string kBoxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  for (const auto& m : makers) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(RunCommand(m.command + " >/dev/null 2>&1").status, 0) << m.command;
    const std::string path = dir + "/" + m.name;
    const CommandResult npages = RunCommand("qpdf --show-npages '" + path + "'", false);
    const CommandResult info = RunCommand("pdfinfo -box -f 1 -l 99 '" + path + "'", false);
    ASSERT_EQ(info.status, 0);

    CountingLib lib;
    TPDFDoc* doc = nullptr;
    ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, path.c_str()); }), 0u);
    const uint32_t count = doc::PageCount(doc);
    // qpdf prints the page count on its first line.
    EXPECT_EQ(std::to_string(count), npages.output.substr(0, npages.output.find('\n')));
    // Facts keyed "page what": rotation in degrees, boxes to two decimals.
    std::map<std::string, std::string> ours, theirs;
    char value[128];
    for (uint32_t i = 0; i < count; ++i) {
      TPDFPageEntry* e = doc::PageEntry(doc, i);
      const std::string page = std::to_string(i + 1) + " ";
      // Turns times 90 gives degrees as pdfinfo prints them.
      ours[page + "rot:"] = std::to_string(doc::GetRotateAngle(e) * 90);
      for (int t = PDFPageMediaBox; t <= PDFPageArtBox; ++t) {
        const TPDFRect r = doc::GetBox(e, t);
        // Both sides are printed to two decimals, so only differences that show at that precision
        // count.
        std::snprintf(value, sizeof value, "%.2f %.2f %.2f %.2f", r.xl, r.yl, r.xr, r.yr);
        ours[page + kBoxNames[t] + ":"] = value;
      }
    }
    std::istringstream lines(info.output);
    std::string text;
    while (std::getline(lines, text)) {
      std::istringstream words(text);
      std::string first, page, what;
      // Only lines of the form "Page N what …" carry facts; the rest of pdfinfo's output is
      // skipped.
      if (!(words >> first >> page >> what) || first != "Page") continue;
      if (what == "rot:") {
        std::string degrees;
        words >> degrees;
        theirs[page + " " + what] = degrees;
      } else if (what.size() > 4 && what.compare(what.size() - 4, 4, "Box:") == 0) {
        double v[4];
        for (double& x : v) words >> x;
        std::snprintf(value, sizeof value, "%.2f %.2f %.2f %.2f", v[0], v[1], v[2], v[3]);
        theirs[page + " " + what] = value;
      }
    }
    // Six facts per page, one rotation and five boxes, confirm that pdfinfo reported everything
    // that is compared.
    EXPECT_EQ(theirs.size(), 6u * count);
    EXPECT_EQ(ours, theirs);
    doc::Close(doc);
    // The counting lib must report 0 once the document is closed.
    EXPECT_EQ(lib.Done(), 0);
  }
  RunCommand("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace orvo::test
