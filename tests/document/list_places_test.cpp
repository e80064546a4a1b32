// What deletions and page lookups cost among the document's page and image
// lists, and that what they find there follows the lists as pages and
// images come and go.
#include <string>
#include <vector>

#include "document/document.h"
#include "document/page_tree.h"
#include "orvopdf/orvopdf.h"
#include "save_fixture.h"
#include "support/counting_alloc.h"
#include "support/flat_work.h"

namespace orvo::test {
namespace {

uint32_t AppendImage(TPDFLib* lib, TPDFDoc* d) {
  TPDFImage* image = PDFImageCreate(lib, 2, 2, 8, PDFColorDeviceRGB);
  const uint32_t index = PDFImageAppendToDoc(image, d, PDFImageCompressionFlate);
  PDFImageFree(image);
  return index;
}

TCosObj* ImageXObject(TPDFDoc* d, uint32_t index) {
  return static_cast<TPDFImageEntry*>(d->images->items[index])->xobject;
}

// Deleting or purging one object per page of a document with as many
// images: dictionaries no list holds, and the images' XObjects. Per
// deletion, the items of the page and image lists read and the table
// entries visited stay the same from 500 to 2,000 pages; the pages stay
// and the image entries let go of their XObjects. A page whose dictionary
// goes still leaves the list, and the file saved reads whole.
TEST(ListPlacesCost, EachDeletionCostsTheSameWhateverTheListsHold) {
  RequireCheckTools();
  const struct {
    const char* name;
    void (*remove)(TPDFDoc* d, uint32_t number);
    bool images;
  } cases[] = {
      {"dictionaries deleted", CosDeleteFromDoc, false},
      {"dictionaries purged", CosPurgeFromDoc, false},
      {"image XObjects deleted", CosDeleteFromDoc, true},
      {"image XObjects purged", CosPurgeFromDoc, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFlatPerUnit(500, [&](uint32_t n) {
      CountingLib lib;
      TPDFDoc* d = PDFDocCreate(lib);
      std::vector<uint32_t> numbers;
      for (uint32_t i = 0; i < n; ++i) {
        PDFDocAppendPage(d, 100, 100);
        AppendImage(lib, d);
        if (!c.images) numbers.push_back(CosGetID(CosDictNew(d, 1, 1)));
      }
      for (uint32_t i = 0; c.images && i < n; ++i) numbers.push_back(CosGetID(ImageXObject(d, i)));
      const uint64_t items = d->listItemsVisited, entries = d->entriesVisited;
      for (uint32_t number : numbers) c.remove(d, number);
      const Work work{{"list items", d->listItemsVisited - items}, {"entries", d->entriesVisited - entries}};
      EXPECT_EQ(PDFDocGetPageCount(d), static_cast<int>(n));
      for (uint32_t number : numbers) EXPECT_TRUE(CosGetType(CosGetFromDoc(d, number)) == CosTypeNull);
      for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(CosIsIndirect(ImageXObject(d, i)), c.images ? 0 : 1) << i;
      CosDeleteFromDoc(d, CosGetID(PDFPageGetCosObject(d, 0)));
      EXPECT_EQ(PDFDocGetPageCount(d), static_cast<int>(n) - 1);
      if (n == 500) {
        TempDir dir;
        WriteFileBytes(dir.File("left.pdf"), SaveBytes(d));
        ExpectValidPdf(dir.File("left.pdf"));
        EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(dir.File("left.pdf"))).output, "499\n");
      }
      PDFDocClose(d);
      EXPECT_EQ(lib.Done(), 0);
      return work;
    });
  }
}

class ListPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d = PDFDocCreate(lib);
    for (uint32_t i = 0; i < 5; ++i) PDFDocAppendPage(d, 100 + i, 100);
    thread = PDFThreadNew(d);
  }
  void TearDown() override {
    PDFDocClose(d);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  TCosObj* Bead(uint32_t page) {
    TPDFRect r{10, 10, 50, 50};
    return PDFThreadAppendBead(thread, page, &r);
  }

  CountingLib lib;
  TPDFDoc* d = nullptr;
  TCosObj* thread = nullptr;
};

// A bead's page is found where the page list has it now, after pages left
// the list, came in at its end (appended or copied) and after the list was
// read again from the tree.
TEST_F(ListPlacesTest, ABeadsPageIsFoundWhereTheListHasItNow) {
  std::vector<TCosObj*> beads;
  for (uint32_t i = 0; i < 5; ++i) beads.push_back(Bead(i));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(PDFBeadGetPage(beads[i]), static_cast<int>(i));

  CosDeleteFromDoc(d, CosGetID(PDFPageGetCosObject(d, 1)));
  const std::vector<int> afterDeletion{0, 1, 2, 3};  // pages 0, 2, 3, 4 of before
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PDFBeadGetPage(beads[i < 1 ? i : i + 1]), afterDeletion[i]);

  PDFDocAppendPage(d, 300, 300);
  beads.push_back(Bead(4));
  EXPECT_EQ(PDFBeadGetPage(beads.back()), 4);
  TPDFDocumentConnection* c = PDFCreateDocumentConnection(d, d);
  PDFSelectPageFromSourceDocument(c, 2);
  PDFCopyPagesToDestinationDocument(c);
  PDFFreeDocumentConnection(c);
  ASSERT_EQ(PDFDocGetPageCount(d), 6);
  beads.push_back(Bead(5));
  EXPECT_EQ(PDFBeadGetPage(beads.back()), 5);
  EXPECT_EQ(PDFBeadGetPage(beads[3]), 2);

  doc::LoadPages(d);
  EXPECT_EQ(PDFDocGetPageCount(d), 6);
  EXPECT_EQ(PDFBeadGetPage(beads[4]), 3);
  EXPECT_EQ(PDFBeadGetPage(beads.back()), 5);
  // And once more after a page before it goes.
  CosDeleteFromDoc(d, CosGetID(PDFPageGetCosObject(d, 0)));
  EXPECT_EQ(PDFBeadGetPage(beads[4]), 2);
  EXPECT_EQ(PPGetLastError(lib), 0u);
}

// An image whose XObject goes lets go of it, the others keep theirs, also
// for an image added after an earlier deletion found its places.
TEST_F(ListPlacesTest, AnImageLetsGoOfItsXObjectOnlyWhenThatGoes) {
  for (uint32_t i = 0; i < 3; ++i) AppendImage(lib, d);
  CosDeleteFromDoc(d, CosGetID(ImageXObject(d, 1)));
  EXPECT_EQ(CosGetType(ImageXObject(d, 1)), CosTypeNull);
  const uint32_t later = AppendImage(lib, d);
  TCosObj* kept = ImageXObject(d, 2);
  CosPurgeFromDoc(d, CosGetID(ImageXObject(d, later)));
  EXPECT_EQ(CosGetType(ImageXObject(d, later)), CosTypeNull);
  EXPECT_EQ(ImageXObject(d, 2), kept);
  EXPECT_EQ(CosGetType(ImageXObject(d, 0)), CosTypeStream);
  TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
  PBXShowImage(pbx, 2, 0, 0, 50, 50, 0);
  PBXClose(pbx, 0);
  EXPECT_EQ(PPGetLastError(lib), 0u);
}

}  // namespace
}  // namespace orvo::test
