#include <cstring>

#include "core/list.h"
#include "doc_fixture.h"
#include "orvopdf/orvopdf.h"
#include "platform/device_context.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

TPDFErrorCode g_lastDelivered = 0;
void* RecordError(TPDFLib*, TPDFErrorCode code, void*) {
  g_lastDelivered = code;
  return nullptr;
}

TEST_F(DocumentTest, NewDocumentHoldsCatalogPagesAndInfo) {
  doc = doc::Create(lib);
  ASSERT_EQ(doc->entryCount, 4u);
  EXPECT_EQ(TextOf(doc::GetFromDoc(doc, 1)), "<</Type/Catalog/Pages 2 0 R>>");
  EXPECT_EQ(TextOf(doc::GetFromDoc(doc, 2)), "<</Type/Pages/Kids[ ]/Count 0>>");
  EXPECT_EQ(TextOf(doc::GetFromDoc(doc, 3)), "<</Producer(Quorlin Engine 3.x)>>");
  EXPECT_EQ(doc::GetRoot(doc), doc::GetFromDoc(doc, 1));
  EXPECT_EQ(doc->info, doc::GetFromDoc(doc, 3));
  EXPECT_EQ(doc->minorVersion, 3);
  EXPECT_EQ(doc->entries[0].offset, 0xFFFFFFFFu);
  EXPECT_EQ(doc->entries[0].kind, doc::kEntryFree);
  EXPECT_EQ(doc->entries[0].object, doc::NullOf(doc));
  EXPECT_EQ(doc->jpegQuality, 65);
  EXPECT_TRUE(doc->linearized && doc->removeUnused && doc->opened && !doc->packed);
  EXPECT_NE(doc->referenceDC, nullptr);
  EXPECT_EQ(platform::DpiX(doc->referenceDC), 96);
  ASSERT_NE(doc->pages, nullptr);
  EXPECT_EQ(doc->pages->count, 0u);
  // Every failed lookup is the one null object of this document.
  TCosObj* n1 = cos::DictValueByName(doc::GetFromDoc(doc, 1), A("Missing"));
  TCosObj* n2 = cos::ArrayItem(cos::DictValueByName(doc::GetFromDoc(doc, 2), A("Kids")), 9);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(n1, doc::GetFromDoc(doc, 77));
  EXPECT_EQ(n1->doc, doc);
}

TEST_F(DocumentTest, QpdfAcceptsTheNewDocumentsObjects) {
  ORVO_REQUIRE_TOOL("qpdf");
  doc = doc::Create(lib);
  PdfBuilder pdf("%PDF-1.3\n");
  for (uint32_t i = 1; i < doc->entryCount; ++i) pdf.Set(i, TextOf(doc::GetFromDoc(doc, i)));
  pdf.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R /Info 3 0 R");
  const std::string dir = MakeScratchDir("doc_new");
  WriteFileBytes(dir + "/new.pdf", pdf.bytes());
  const CommandResult check = RunCommand("qpdf --check " + dir + "/new.pdf 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  const CommandResult pages = RunCommand("qpdf --show-npages " + dir + "/new.pdf");
  EXPECT_EQ(pages.output, "0\n");
}

TEST_F(DocumentTest, VersionAndFlags) {
  // The version only rises; setting it returns the one before.
  doc = PDFDocCreate(lib);
  EXPECT_EQ(PDFDocSetVersion(doc, 2), 3);
  EXPECT_EQ(PDFDocGetVersion(doc), 3);
  EXPECT_EQ(PDFDocSetVersion(doc, 6), 3);
  EXPECT_EQ(PDFDocGetVersion(doc), 6);
  // Packing needs object streams: it raises a new document's 1.3 to 1.5,
  // unpacking leaves the version as it is, and a later version stays.
  TPDFDoc* packed = PDFDocCreate(lib);
  PDFDocSetPacked(packed, 1);
  EXPECT_EQ(PDFDocGetVersion(packed), 5);
  PDFDocSetPacked(packed, 0);
  EXPECT_EQ(PDFDocGetVersion(packed), 5);
  EXPECT_EQ(packed->packed, 0);
  EXPECT_EQ(PDFDocSetVersion(packed, 7), 5);
  PDFDocSetPacked(packed, 1);
  EXPECT_EQ(PDFDocGetVersion(packed), 7);
  PDFDocClose(packed);
  // Only the low byte of a flag counts.
  PDFDocSetLinearized(doc, 0x100);
  EXPECT_EQ(doc->linearized, 0);
  PDFDocSetRemoveUnUsed(doc, 0x101);
  EXPECT_EQ(doc->removeUnused, 1);
  PDFDocSetAutoLaunch(doc, 1);
  PDFDocSetEMFColorImagesAsJpeg(doc, 1);
  PDFDocSetEMFBWImagesAsJBIG2(doc, 1);
  EXPECT_TRUE(doc->autoLaunch && doc->emfColorImagesAsJpeg && doc->emfBWImagesAsJbig2);
}

TEST(DocumentErrors, JpegQualityAndClosedDocuments) {
  CountingLib lib(RecordError);
  TPDFDoc* doc = PDFDocCreate(lib);
  PDFDocSetJpegImageQuality(doc, 100);
  EXPECT_EQ(doc->jpegQuality, 100);
  g_lastDelivered = 0;
  PDFDocSetJpegImageQuality(doc, 101);
  EXPECT_EQ(g_lastDelivered, err::kInvalidJpegQuality);
  EXPECT_EQ(doc->jpegQuality, 100);
  // A loaded, encrypted document waiting for its password.
  doc->loadFinished = 1;
  doc->opened = 0;
  g_lastDelivered = 0;
  EXPECT_EQ(PDFDocGetRoot(doc), nullptr);
  EXPECT_EQ(g_lastDelivered, err::kCryptedFile);
  g_lastDelivered = 0;
  EXPECT_EQ(CosDictNew(doc, 1, 0), nullptr);
  EXPECT_EQ(g_lastDelivered, err::kCryptedFile);
  EXPECT_EQ(doc->entryCount, 4u);
  PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);
}

// Device contexts are blocks of the library context, so the counting
// allocator sees each one; one left alive shows as a leak when the test's
// context ends.
TEST_F(DocumentTest, ReferenceDeviceContexts) {
  doc = doc::Create(lib);
  const int64_t base = Stats().liveBlocks;  // the document holds its screen context
  HDC second = PDFDocSetUsedDC(doc, nullptr);
  EXPECT_EQ(doc->referenceDC, second);
  EXPECT_EQ(doc->dcFromGetDC, 1);
  PDFDocSetUsedDC(doc, nullptr);
  EXPECT_EQ(Stats().liveBlocks, base) << "each screen context is given back once";
  HDC mine = PlatformCreateDC(lib);
  HDC made = PDFDocSetUsedDC(doc, mine);
  EXPECT_NE(made, mine);
  EXPECT_EQ(doc->dcFromGetDC, 0);
  EXPECT_EQ(Stats().liveBlocks, base + 1);
  // Back to the screen and to a compatible one again: each context ends
  // through the call matching how it was made (a mismatch leaves it alive).
  PDFDocSetUsedDC(doc, nullptr);
  EXPECT_EQ(Stats().liveBlocks, base + 1);
  PDFDocSetUsedDC(doc, mine);
  EXPECT_EQ(Stats().liveBlocks, base + 1);
  // The wrong call leaves a context alive; the right one ends it.
  platform::ReleaseDC(mine);
  EXPECT_EQ(Stats().liveBlocks, base + 1);
  PlatformDeleteDC(mine);
  EXPECT_EQ(Stats().liveBlocks, base);  // TearDown checks the document's own
}

void FreeTagged(TPDFDoc* doc, void* item) { MemFree(doc::LibOf(doc), item); }

TEST_F(DocumentTest, CloseFreesEverythingTheDocumentOwns) {
  doc = doc::Create(lib);
  TPDFLib* l = lib;
  // Objects, a page entry with inherited attributes, items of the lists
  // later subsystems fill, a loaded source, security copies.
  TCosObj* page = cos::DictNew(doc, true, 0);
  auto* entry = static_cast<TPDFPageEntry*>(MemAlloc(l, sizeof(TPDFPageEntry)));
  *entry = TPDFPageEntry{page, cos::DictNew(doc, false, 0), doc};
  cos::DictAppend(entry->inherited, A("Rotate"), cos::IntNew(doc, false, 90));
  core::ListAppend(doc->pages, entry);
  doc->fonts = core::ListNew(l, 0);
  core::ListAppend(doc->fonts, MemAlloc(l, 40));
  doc->hooks.releaseFont = FreeTagged;
  doc->images = core::ListNew(l, 0);
  core::ListAppend(doc->images, MemAlloc(l, 8));
  doc->graphicStates = core::RecordListNew(l, sizeof(TCosObj*), 2);
  doc->faceCache = core::ListNew(l, 1);
  doc->pendingControls = core::ListNew(l, 1);
  doc->fields = core::ListNew(l, 1);
  doc->signRequest = MemAlloc(l, 16);
  doc->security.id = cos::StringNew(doc, false, "id", 2);
  doc->security.cryptFilterDict = cos::DictNew(doc, false, 0);
  doc->security.cryptFilters = MemAlloc(l, 32);
  doc->userPassword = static_cast<char*>(MemAlloc(l, 4));
  std::memcpy(doc->userPassword, "pwd", 4);
  doc->source = core::StreamMemNew(l, 100);
  doc->ownsSource = 1;
  for (int i = 0; i < 50; ++i) cos::ArrayNew(doc, true, 3);
}

TEST(DocumentMemory, CreateAndCloseSurviveEveryAllocationFailure) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              try {
                for (int i = 0; i < 12; ++i) {
                  TCosObj* o = cos::DictNew(d, true, 0);
                  cos::DictAppend(doc::GetFromDoc(d, 1), core::StringToAtom(lib, Joined("K", i).c_str()), o);
                }
              } catch (...) {
                doc::Close(d);
                throw;
              }
              doc::Close(d);
            }),
            50);
  // Through the exported call: no document, the code kept, nothing leaked.
  CountingLib lib(RecordError);
  Stats().failAt = Stats().calls + 3;
  EXPECT_EQ(PDFDocCreate(lib), nullptr);
  EXPECT_EQ(g_lastDelivered, err::kNotEnoughMemory);
  Stats().failAt = 0;
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test
