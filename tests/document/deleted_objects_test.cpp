// What a public deletion (CosDeleteFromDoc, CosPurgeFromDoc,
// PDFThreadDelete) leaves behind: no object made afterwards takes the
// deleted object's number, so every reference that still names it reads
// and is written as null in every layout, those in direct objects the
// caller holds included, while theirs to live objects follow them through
// every renumbering; the page list lets go of a page whose dictionary is
// deleted; and a direct object a record holds is told of once, whole,
// whichever way it is freed.
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "cos/cos_object.h"
#include "document/document.h"
#include "orvopdf/acro.h"
#include "orvopdf/action.h"
#include "orvopdf/annot.h"
#include "orvopdf/doc.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/thread.h"
#include "orvopdf/ul.h"
#include "save_fixture.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

// A document made through the exported calls on a counting context whose
// error callback records the last code.
class DeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d = PDFDocCreate(lib);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    PDFDocClose(d);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  TULAtom A(const char* name) { return ULStringToAtom(lib, name); }
  TCosObj* Value(TCosObj* dict, const char* key) { return CosDictValueByName(dict, A(key)); }
  TPDFErrorCode Code() { return std::exchange(recorder.code, 0); }
  std::string Save(TPDFDoc* doc = nullptr) {
    uint32_t size = 0;
    void* buffer = PDFDocSaveToBuffer(doc != nullptr ? doc : d, &size);
    if (buffer == nullptr) return {};
    return BufferOf(lib, buffer, size);
  }

  Recorder recorder;
  CountingLib lib{RecordError, &recorder};
  TPDFDoc* d = nullptr;
};

enum class Layout { kPlainKeepingUnused, kPlain, kPacked, kLinearized };

constexpr std::pair<Layout, const char*> kLayouts[] = {{Layout::kPlainKeepingUnused, "plain, unused kept"},
                                                       {Layout::kPlain, "plain"},
                                                       {Layout::kPacked, "packed"},
                                                       {Layout::kLinearized, "linearized"}};

void Use(TPDFDoc* d, Layout layout) {
  PDFDocSetLinearized(d, layout == Layout::kLinearized);
  PDFDocSetPacked(d, layout == Layout::kPacked);
  PDFDocSetRemoveUnUsed(d, layout != Layout::kPlainKeepingUnused);
}

uint32_t AppendImage(TPDFLib* lib, TPDFDoc* d, uint8_t r, uint8_t g, uint8_t b) {
  TPDFImage* image = PDFImageCreate(lib, 2, 2, 8, PDFColorDeviceRGB);
  for (uint32_t y = 0; y < 2; ++y) {
    uint8_t* row = PDFImageGetScanLine(image, y);
    for (uint32_t x = 0; x < 2; ++x) row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
  }
  const uint32_t index = PDFImageAppendToDoc(image, d, PDFImageCompressionFlate);
  PDFImageFree(image);
  return index;
}

// One deletion followed by the making of another object. `probe` is a
// Python expression over the saved file `p` (pikepdf) that reads what the
// deleted object was reached through; `inMemory` reads it in a document.
struct RebindCase {
  const char* name;
  void (*build)(TPDFLib* lib, TPDFDoc* d);
  const char* probe;
  TCosObj* (*inMemory)(TPDFDoc* d);
};

TCosObj* PageValue(TPDFDoc* d, std::initializer_list<const char*> path) {
  TCosObj* o = PDFPageGetCosObject(d, 0);
  for (const char* key : path) o = CosDictValueByName(o, ULStringToAtom(doc::LibOf(d), key));
  return o;
}

const RebindCase kRebindCases[] = {
    {"an image drawn, deleted, then another image",
     [](TPDFLib* lib, TPDFDoc* d) {
       // The image is the newest object when it is deleted.
       TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
       const uint32_t red = AppendImage(lib, d, 255, 0, 0);
       PBXShowImage(pbx, red, 0, 0, 200, 200, 0);
       PBXClose(pbx, 0);
       CosDeleteFromDoc(d, CosGetID(PageValue(d, {"Resources", "XObject", "Img0"})));
       AppendImage(lib, d, 0, 0, 255);
     },
     "p.pages[0].Resources.XObject.get('/Img0')",
     [](TPDFDoc* d) {
       return PageValue(d, {"Resources", "XObject", "Img0"});
     }},
    {"a link's URI action deleted, then a JavaScript action",
     [](TPDFLib*, TPDFDoc* d) {
       TPDFRect r{10, 10, 100, 40};
       TCosObj* link = PDFPageAppendAnnotationLinkWithAction(
           d, 0, &r, PDFActionNewNamed(d, PDFNamedActionNextPage), PDFLinkHighlightInvert, 0);
       TCosObj* uri = PDFActionNewURI(d, "https://example.org", 19, 0);
       PDFAnnotationSetAction(link, uri);
       CosDeleteFromDoc(d, CosGetID(uri));
       PDFActionNewJavaScript(d, "app.alert(1)", 12);
     },
     "p.pages[0].Annots[0].get('/A')",
     [](TPDFDoc* d) {
       return CosDictValueByName(CosArrayItem(PageValue(d, {"Annots"}), 0),
                                 ULStringToAtom(doc::LibOf(d), "A"));
     }},
    {"a thread deleted, then an annotation",
     [](TPDFLib*, TPDFDoc* d) {
       PDFThreadDelete(PDFThreadNew(d));
       TPDFRect r{10, 10, 100, 40};
       PDFPageAppendAnnotationText(d, 0, &r, "note", 4, 0, PDFTextAnnotIconNote);
     },
     "p.Root.Threads[0]", [](TPDFDoc* d) { return PDFDocGetThread(d, 0); }},
};

TEST_F(DeletionTest, ReferencesToADeletedObjectStayNullWhateverIsMadeAfter) {
  RequireCheckTools();
  TempDir dir;
  std::vector<std::string> paths;
  for (const RebindCase& c : kRebindCases) {
    for (const auto& [layout, layoutName] : kLayouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + layoutName);
      PDFDocClose(d);
      d = PDFDocCreate(lib);
      PDFDocAppendPage(d, 200, 200);
      c.build(lib, d);
      ASSERT_EQ(Code(), 0u);
      EXPECT_EQ(CosGetType(c.inMemory(d)), CosTypeNull) << "before the save";
      Use(d, layout);
      const std::string bytes = Save();
      ASSERT_EQ(Code(), 0u);
      EXPECT_EQ(CosGetType(c.inMemory(d)), CosTypeNull) << "after the save";
      if (layout == Layout::kPlainKeepingUnused) {
        PDFThreadNew(d);
        EXPECT_EQ(CosGetType(c.inMemory(d)), CosTypeNull) << "after a save that kept the numbers";
      }
      TPDFDoc* again = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(CosGetType(c.inMemory(again)), CosTypeNull) << "read back";
      PDFDocClose(again);
      paths.push_back(dir.File(std::to_string(paths.size()) + ".pdf"));
      WriteFileBytes(paths.back(), bytes);
      ExpectValidPdf(paths.back());
    }
  }
  std::string script = "import pikepdf, sys\nprobes = [";
  for (const RebindCase& c : kRebindCases)
    for (size_t i = 0; i < std::size(kLayouts); ++i) script += std::string("lambda p: ") + c.probe + ",\n";
  script +=
      "]\nfor probe, path in zip(probes, sys.argv[1:]):\n  print(' "
      "'.join(repr(probe(pikepdf.open(path))).split()))\n";
  std::istringstream lines(PythonOverFiles(script, paths));
  std::string line;
  for (const std::string& path : paths) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "None") << path;
  }
  // Where the red image was, the page shows neither it nor the blue one.
  for (size_t i = 0; i < std::size(kLayouts); ++i) {
    const CommandResult drawn =
        RunCommand("pdftoppm -r 9 -singlefile " + ShellQuote(paths[i]) + " " + ShellQuote(dir.File("page")));
    const Bytes ppm = ReadFileBytes(dir.File("page.ppm"));
    ASSERT_GT(ppm.size(), 3u) << drawn.output;
    const size_t last = ppm.size() - 3;  // the lower right pixel
    EXPECT_EQ(
        std::to_string(ppm[last]) + "," + std::to_string(ppm[last + 1]) + "," + std::to_string(ppm[last + 2]),
        "255,255,255")
        << paths[i];
  }
}

// A direct object the caller holds in no container, whose first item is
// a reference. `hold` makes it in a document of three pages (the second
// made after six deleted objects, so that a renumbering save moves it)
// and gives what that reference must resolve to; `attach` places it in
// the document; `readBack` says what the placed reference names in a
// document read back, and `probe` (a Python expression over the saved file
// `p`, pikepdf) the same, both as `wanted`.
struct HeldCase {
  const char* name;
  TCosObj* (*hold)(TPDFDoc* d, TCosObj** expected);
  void (*attach)(TPDFDoc* d, TCosObj* held);
  std::string (*readBack)(TPDFDoc* d);
  const char* probe;
  const char* wanted;
};

TCosObj* HeldInCatalog(TPDFDoc* d) {
  return CosArrayItem(CosDictValueByName(PDFDocGetRoot(d), ULStringToAtom(doc::LibOf(d), "Held")), 0);
}

std::string MarkOf(TCosObj* o) {
  if (CosGetType(o) == CosTypeNull) return "None";
  if (CosGetType(o) != CosTypeDictionary) return "not a dictionary";
  TCosObj* mark = CosDictValueByName(o, ULStringToAtom(doc::LibOf(o->doc), "Mark"));
  if (CosGetType(mark) != CosTypeString) return "no mark";
  uint32_t length = 0;
  const void* bytes = CosStringGetValue(mark, &length);
  return std::string(static_cast<const char*>(bytes), length);
}

void AttachToCatalog(TPDFDoc* d, TCosObj* held) {
  CosDictAppend(PDFDocGetRoot(d), ULStringToAtom(doc::LibOf(d), "Held"), held);
}

const HeldCase kHeldCases[] = {
    {"a destination made direct, naming the second page",
     [](TPDFDoc* d, TCosObj** expected) {
       *expected = PDFPageGetCosObject(d, 1);
       TPDFExplicitDest dest{PDFDestinationFit, 1, 0, 0, 0, 0};
       return PDFDestinationFromExplit(d, &dest, 0, 0);
     },
     [](TPDFDoc* d, TCosObj* held) {
       TPDFRect r{10, 10, 60, 30};
       PDFPageAppendAnnotationLinkWithDest(d, 0, &r, held, PDFLinkHighlightInvert, 1);
     },
     [](TPDFDoc* d) {
       TPDFLib* lib = doc::LibOf(d);
       TCosObj* link =
           CosArrayItem(CosDictValueByName(PDFPageGetCosObject(d, 0), ULStringToAtom(lib, "Annots")), 0);
       TCosObj* target = CosArrayItem(CosDictValueByName(link, ULStringToAtom(lib, "Dest")), 0);
       std::string pages = "page";
       for (int i = 0; i < PDFDocGetPageCount(d); ++i)
         if (PDFPageGetCosObject(d, static_cast<uint32_t>(i)) == target) pages += " " + std::to_string(i);
       return pages;
     },
     "' '.join(['page'] + [str(i) for i, g in enumerate(p.pages) if g.objgen == "
     "p.pages[0].Annots[0].Dest[0].objgen])",
     "page 1"},
    {"an array of the caller's naming an object then deleted",
     [](TPDFDoc* d, TCosObj** expected) {
       TPDFLib* lib = doc::LibOf(d);
       TCosObj* gone = CosDictNew(d, 1, 1);
       CosDictAppend(gone, ULStringToAtom(lib, "Mark"), CosStringNew(d, 0, "gone", 4));
       CosDictAppend(PDFDocGetRoot(d), ULStringToAtom(lib, "Was"), gone);
       TCosObj* held = CosArrayNew(d, 0, 1);
       CosArrayAppend(held, gone);
       CosDeleteFromDoc(d, CosGetID(gone));
       *expected = CosNullNew(d);
       return held;
     },
     AttachToCatalog, [](TPDFDoc* d) { return MarkOf(HeldInCatalog(d)); },
     "' '.join(repr(p.Root.Held[0]).split())", "None"},
    {"a copy naming an object that nothing else reaches",
     [](TPDFDoc* d, TCosObj** expected) {
       TCosObj* lone = CosDictNew(d, 1, 1);
       CosDictAppend(lone, ULStringToAtom(doc::LibOf(d), "Mark"), CosStringNew(d, 0, "lone", 4));
       TCosObj* original = CosArrayNew(d, 0, 1);
       CosArrayAppend(original, lone);
       TCosObj* held = CosCopy(d, original);
       CosFree(original);
       *expected = lone;
       return held;
     },
     AttachToCatalog, [](TPDFDoc* d) { return MarkOf(HeldInCatalog(d)); },
     "str(getattr(p.Root.Held[0], 'Mark', None))", "lone"},
};

// What a held direct object names survives saves that renumber the
// document and the objects made after them.
TEST_F(DeletionTest, HeldDirectObjectsNameTheSameObjectsAcrossSaves) {
  RequireCheckTools();
  TempDir dir;
  std::vector<std::string> paths;
  for (const HeldCase& c : kHeldCases) {
    for (const auto& [layout, layoutName] : kLayouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + layoutName);
      PDFDocClose(d);
      d = PDFDocCreate(lib);
      PDFDocAppendPage(d, 100, 100);
      for (int i = 0; i < 6; ++i) CosDeleteFromDoc(d, CosGetID(CosDictNew(d, 1, 0)));
      PDFDocAppendPage(d, 200, 200);
      PDFDocAppendPage(d, 300, 300);
      TCosObj* expected = nullptr;
      TCosObj* held = c.hold(d, &expected);
      ASSERT_EQ(Code(), 0u);
      EXPECT_EQ(CosArrayItem(held, 0), expected) << "before the save";
      Use(d, layout);
      Save();
      ASSERT_EQ(Code(), 0u);
      EXPECT_EQ(CosArrayItem(held, 0), expected) << "after the save";
      for (int i = 0; i < 12; ++i) {
        TCosObj* made = CosDictNew(d, 1, 1);
        CosDictAppend(made, A("Mark"), CosStringNew(d, 0, "new", 3));
      }
      EXPECT_EQ(CosArrayItem(held, 0), expected) << "after a dozen new objects";
      c.attach(d, held);
      ASSERT_EQ(Code(), 0u);
      const std::string bytes = Save();
      ASSERT_EQ(Code(), 0u);
      EXPECT_EQ(c.readBack(d), c.wanted) << "after the second save";
      TPDFDoc* again = PDFDocLoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(c.readBack(again), c.wanted) << "read back";
      PDFDocClose(again);
      paths.push_back(dir.File(std::to_string(paths.size()) + ".pdf"));
      WriteFileBytes(paths.back(), bytes);
      ExpectValidPdf(paths.back());
    }
  }
  std::string script = "import pikepdf, sys\nprobes = [";
  for (const HeldCase& c : kHeldCases)
    for (size_t i = 0; i < std::size(kLayouts); ++i) script += std::string("lambda p: ") + c.probe + ",\n";
  script += "]\nfor probe, path in zip(probes, sys.argv[1:]):\n  print(probe(pikepdf.open(path)))\n";
  std::istringstream lines(PythonOverFiles(script, paths));
  std::string line;
  size_t k = 0;
  for (const HeldCase& c : kHeldCases)
    for (size_t i = 0; i < std::size(kLayouts); ++i, ++k) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line, c.wanted) << paths[k];
    }
}

void ExpectBox(TPDFDoc* d, uint32_t page, double side) {
  const TPDFRect box = PDFPageGetBox(d, page, PDFPageMediaBox);
  EXPECT_EQ(box.xr, side) << "page " << page;
  EXPECT_EQ(box.yr, side) << "page " << page;
}

// The page list lets go of a page whose dictionary is deleted, and so do
// the page tree, the pending controls and the page copy selections that
// named pages by index.
TEST_F(DeletionTest, APageWhoseDictionaryIsDeletedLeavesTheListAndTheTree) {
  RequireCheckTools();
  for (const double side : {100, 200, 300}) PDFDocAppendPage(d, side, side);
  TPDFRect r{10, 10, 60, 30};
  PDFPageAppendEditBox(d, 1, &r, "Gone");
  PDFPageAppendEditBox(d, 2, &r, "Kept");
  TPDFDoc* other = PDFDocCreate(lib);
  TPDFDocumentConnection* early = PDFCreateDocumentConnection(d, other);
  PDFSelectPageFromSourceDocument(early, 2);
  ASSERT_EQ(Code(), 0u);

  CosDeleteFromDoc(d, CosGetID(PDFPageGetCosObject(d, 1)));
  ASSERT_EQ(Code(), 0u);
  EXPECT_EQ(PDFDocGetPageCount(d), 2);
  ExpectBox(d, 0, 100);
  ExpectBox(d, 1, 300);
  PDFPageGetBox(d, 2, PDFPageMediaBox);
  EXPECT_EQ(Code(), err::kOutOfBound);
  EXPECT_EQ(CosIntGetValue(Value(Value(PDFDocGetRoot(d), "Pages"), "Count")), 2);

  // A selection made before names what is now another page.
  PDFCopyPagesToDestinationDocument(early);
  EXPECT_EQ(Code(), err::kOutOfBound);
  PDFFreeDocumentConnection(early);
  TPDFDocumentConnection* later = PDFCreateDocumentConnection(d, other);
  PDFSelectPageFromSourceDocument(later, 1);
  PDFCopyPagesToDestinationDocument(later);
  PDFFreeDocumentConnection(later);
  ASSERT_EQ(Code(), 0u) << "a copy after the deletion";
  EXPECT_EQ(PDFDocGetPageCount(other), 1);
  ExpectBox(other, 0, 300);

  TempDir dir;
  for (TPDFDoc* doc : {d, other}) {
    const std::string path = dir.File(doc == d ? "source.pdf" : "copy.pdf");
    WriteFileBytes(path, Save(doc));
    ASSERT_EQ(Code(), 0u) << path;
    ExpectValidPdf(path);
    EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(path)).output, doc == d ? "2\n" : "1\n");
  }
  PDFDocClose(other);
  // The control of the deleted page was left out; the other one is on the
  // page it was placed on.
  const std::string fields = PythonOverFiles(
      "import pikepdf, sys\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "for f in p.Root.AcroForm.Fields:\n"
      "  print(str(f.T), [i for i, page in enumerate(p.pages) if page.objgen == f.P.objgen])\n",
      {dir.File("source.pdf")});
  EXPECT_EQ(fields, "Kept [1]\n");
}

// A Pages node deleted before the page list is built takes its pages out
// of the tree.
TEST_F(DeletionTest, APagesNodeDeletedTakesItsPagesOutOfTheTree) {
  RequireCheckTools();
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R 6 0 R] /Count 3>>");
  b.Set(3, "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2>>");
  for (uint32_t n : {4u, 5u}) b.Set(n, "<</Type /Page /Parent 3 0 R /MediaBox [0 0 100 100]>>");
  b.Set(6, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 300]>>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  PDFDocClose(d);
  const std::string file = b.bytes();
  d = PDFDocLoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size()));
  ASSERT_NE(d, nullptr);
  CosGetFromDoc(d, 2);
  CosGetFromDoc(d, 3);
  CosDeleteFromDoc(d, 3);
  EXPECT_EQ(PDFDocGetPageCount(d), 1);
  ExpectBox(d, 0, 300);
  TempDir dir;
  WriteFileBytes(dir.File("tree.pdf"), Save());
  ASSERT_EQ(Code(), 0u);
  ExpectValidPdf(dir.File("tree.pdf"));
  EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(dir.File("tree.pdf"))).output, "1\n");
}

// What the records' forgetters are told of one held object.
struct Told {
  const TCosObj* held = nullptr;
  int times = 0;
  bool whole = false;
};
Told* told = nullptr;

void NoteTold(TPDFDoc*, const TCosObj* o) {
  if (told == nullptr || o != told->held) return;
  ++told->times;
  // Still whole: its one pair and the value under it.
  told->whole = o->type == CosTypeDictionary && o->dict.count == 1 &&
                o->dict.pairs[0].value->type == CosTypeInteger && o->dict.pairs[0].value->intValue == 7;
}

// Each way a direct object a record marked as held can be freed tells the
// records' forgetters once, before anything of it goes; freeing a copy or
// a neighbour tells nothing, and neither does closing the document.
TEST_F(DeletionTest, AHeldDirectObjectIsToldOfOnceWholeWhicheverWayItIsFreed) {
  struct Way {
    const char* name;
    // Frees `held`, which lies in `at` (a direct dictionary under /In of
    // the indirect `outer`) under /Held and in the array `list` (/List of
    // `outer`), or is free-standing when `list` is null.
    void (*free)(TPDFDoc* d, TCosObj* outer, TCosObj* at, TCosObj* list, TCosObj* held);
    int times;
  };
  const Way ways[] = {
      {"its key removed",
       [](TPDFDoc* d, TCosObj*, TCosObj* at, TCosObj*, TCosObj*) {
         CosDictRemoveKey(at, ULStringToAtom(doc::LibOf(d), "Held"));
       },
       1},
      {"its key given another value",
       [](TPDFDoc* d, TCosObj*, TCosObj* at, TCosObj*, TCosObj*) {
         CosDictAppend(at, ULStringToAtom(doc::LibOf(d), "Held"), CosIntNew(d, 0, 1));
       },
       1},
      {"its dictionary cleared",
       [](TPDFDoc*, TCosObj*, TCosObj* at, TCosObj*, TCosObj*) { CosDictClear(at); }, 1},
      {"what holds it removed",
       [](TPDFDoc* d, TCosObj* outer, TCosObj*, TCosObj*, TCosObj*) {
         CosDictRemoveKey(outer, ULStringToAtom(doc::LibOf(d), "In"));
       },
       1},
      {"what holds it cleared",
       [](TPDFDoc*, TCosObj* outer, TCosObj*, TCosObj*, TCosObj*) { CosDictClear(outer); }, 1},
      {"what holds it deleted",
       [](TPDFDoc* d, TCosObj* outer, TCosObj*, TCosObj*, TCosObj*) { CosDeleteFromDoc(d, CosGetID(outer)); },
       1},
      {"removed from an array",
       [](TPDFDoc*, TCosObj*, TCosObj*, TCosObj* list, TCosObj*) { CosArrayRemove(list, 0); }, 1},
      {"its array cleared",
       [](TPDFDoc*, TCosObj*, TCosObj*, TCosObj* list, TCosObj*) { CosArrayClear(list); }, 1},
      {"free-standing, freed", [](TPDFDoc*, TCosObj*, TCosObj*, TCosObj*, TCosObj* held) { CosFree(held); },
       1},
      {"a copy freed",
       [](TPDFDoc* d, TCosObj*, TCosObj*, TCosObj*, TCosObj* held) { CosFree(CosCopy(d, held)); }, 0},
      {"a neighbour removed",
       [](TPDFDoc* d, TCosObj*, TCosObj* at, TCosObj*, TCosObj*) {
         CosDictRemoveKey(at, ULStringToAtom(doc::LibOf(d), "Other"));
       },
       0},
      {"the document closed", [](TPDFDoc* d, TCosObj*, TCosObj*, TCosObj*, TCosObj*) { PDFDocClose(d); }, 0},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TPDFDoc* doc = PDFDocCreate(lib);
    doc->hooks.forgetFields = NoteTold;
    const bool inArray = std::string(way.name).find("array") != std::string::npos;
    const bool alone = std::string(way.name).find("free-standing") != std::string::npos;
    TCosObj* outer = CosDictNew(doc, 1, 2);
    TCosObj* at = CosDictNew(doc, 0, 2);
    CosDictAppend(outer, A("In"), at);
    TCosObj* list = CosArrayNew(doc, 0, 1);
    CosDictAppend(outer, A("List"), list);
    TCosObj* held = CosDictNew(doc, 0, 1);
    CosDictAppend(held, A("K"), CosIntNew(doc, 0, 7));
    if (inArray)
      CosArrayAppend(list, held);
    else if (!alone)
      CosDictAppend(at, A("Held"), held);
    CosDictAppend(at, A("Other"), CosDictNew(doc, 0, 0));
    cos::MarkHeld(held);
    ASSERT_EQ(Code(), 0u);
    Told seen;
    seen.held = held;
    told = &seen;
    way.free(doc, outer, at, inArray ? list : nullptr, held);
    told = nullptr;
    EXPECT_EQ(Code(), 0u);
    EXPECT_EQ(seen.times, way.times);
    if (way.times > 0) {
      EXPECT_TRUE(seen.whole) << "told before anything of it was freed";
    }
    if (std::string(way.name) != "the document closed") PDFDocClose(doc);
  }
}

// A page whose content stream (or Contents array) is deleted or purged
// keeps no item that names nothing: in memory when the page list holds
// the page, and in every file a save writes, whatever was read before.
struct DeletedContentCase {
  const char* name;
  TPDFDoc* (*build)(TPDFLib* lib);
  // Per page, the content streams the saved page names, or "-" for no
  // Contents.
  const char* saved;
};

TPDFDoc* NewPageWithStreams(TPDFLib* lib, int streams) {
  TPDFDoc* d = PDFDocCreate(lib);
  PDFDocAppendPage(d, 200, 200);
  for (int i = 0; i < streams; ++i) {
    PDFPageAddContent(d, 0);
    TPBX* pbx = PDFPageCreatePaintBoxFromContent(d, 0, i, 72);
    PBXRectangle(pbx, 10 + 60 * i, 10, 50 + 60 * i, 50);
    PBXFill(pbx);
    PBXClose(pbx, 0);
  }
  return d;
}

// The number of the stream at `position` of the page's Contents.
uint32_t ContentNumber(TPDFDoc* d, uint32_t page, uint32_t position) {
  TCosObj* contents =
      CosDictValueByName(PDFPageGetCosObject(d, page), ULStringToAtom(doc::LibOf(d), "Contents"));
  return CosGetID(CosGetType(contents) == CosTypeArray ? CosArrayItem(contents, position) : contents);
}

// Pages 3 (and 6, when `shared`) with the Contents [4 0 R 5 0 R], held
// directly or, when shared, in the indirect array 7.
TPDFDoc* LoadTwoStreams(TPDFLib* lib, bool shared) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2,
        shared ? "<</Type /Pages /Kids [3 0 R 6 0 R] /Count 2>>" : "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  const std::string contents = shared ? "7 0 R" : "[4 0 R 5 0 R]";
  for (uint32_t page : shared ? std::vector<uint32_t>{3, 6} : std::vector<uint32_t>{3})
    b.Set(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + ">>");
  b.SetStream(4, "", "0 0 1 rg 0 0 50 50 re f");
  b.SetStream(5, "", "1 0 0 rg 60 60 50 50 re f");
  if (shared) b.Set(7, "[4 0 R 5 0 R]");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  // The document reads its buffer until it is closed.
  static std::string files[2];
  std::string& file = files[shared ? 1 : 0];
  file = b.bytes();
  return PDFDocLoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size()));
}

uint32_t ContentCount(TPDFDoc* d, uint32_t page) {
  return static_cast<uint32_t>(PDFPageGetContentCount(d, page));
}

const DeletedContentCase kDeletedContentCases[] = {
    {"one of two streams from PDFPageAddContent",
     [](TPDFLib* lib) {
       TPDFDoc* d = NewPageWithStreams(lib, 2);
       CosDeleteFromDoc(d, ContentNumber(d, 0, 0));
       EXPECT_EQ(ContentCount(d, 0), 1u);
       return d;
     },
     "1"},
    {"one of two streams, purged",
     [](TPDFLib* lib) {
       TPDFDoc* d = NewPageWithStreams(lib, 2);
       CosPurgeFromDoc(d, ContentNumber(d, 0, 1));
       EXPECT_EQ(ContentCount(d, 0), 1u);
       return d;
     },
     "1"},
    {"the only stream",
     [](TPDFLib* lib) {
       TPDFDoc* d = NewPageWithStreams(lib, 1);
       CosDeleteFromDoc(d, ContentNumber(d, 0, 0));
       EXPECT_EQ(CosDictCount(PDFPageGetCosObject(d, 0)), 4u) << "Type, Parent, MediaBox, Resources";
       return d;
     },
     "-"},
    {"the only stream, then a paint box on the page",
     [](TPDFLib* lib) {
       TPDFDoc* d = NewPageWithStreams(lib, 1);
       CosDeleteFromDoc(d, ContentNumber(d, 0, 0));
       TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
       PBXRectangle(pbx, 10, 10, 50, 50);
       PBXFill(pbx);
       PBXClose(pbx, 0);
       EXPECT_EQ(ContentCount(d, 0), 1u);
       return d;
     },
     "1"},
    {"one of two streams, then a paint box on the page",
     [](TPDFLib* lib) {
       TPDFDoc* d = NewPageWithStreams(lib, 2);
       CosDeleteFromDoc(d, ContentNumber(d, 0, 1));
       TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
       PBXClose(pbx, 0);
       EXPECT_EQ(ContentCount(d, 0), 3u) << "q, the stream left, the new one";
       return d;
     },
     "3"},
    // Nothing of the file was read when the stream goes.
    {"a stream of a loaded file, never read",
     [](TPDFLib* lib) {
       TPDFDoc* d = LoadTwoStreams(lib, false);
       CosDeleteFromDoc(d, 5);
       return d;
     },
     "1"},
    {"a stream of a loaded file, never read, then the page repacked",
     [](TPDFLib* lib) {
       TPDFDoc* d = LoadTwoStreams(lib, false);
       CosDeleteFromDoc(d, 4);
       TPBX* pbx = PDFPageCreatePaintBoxAndRepackContents(d, 0, 72);
       EXPECT_NE(pbx, nullptr);
       PBXClose(pbx, 0);
       return d;
     },
     "1"},
    {"a stream of a Contents array two pages share",
     [](TPDFLib* lib) {
       TPDFDoc* d = LoadTwoStreams(lib, true);
       EXPECT_EQ(ContentCount(d, 1), 2u);
       CosDeleteFromDoc(d, 4);
       EXPECT_EQ(ContentCount(d, 0), 1u);
       EXPECT_EQ(ContentCount(d, 1), 1u);
       return d;
     },
     "1 1"},
    {"the Contents array two pages share",
     [](TPDFLib* lib) {
       TPDFDoc* d = LoadTwoStreams(lib, true);
       EXPECT_EQ(PDFDocGetPageCount(d), 2);
       CosDeleteFromDoc(d, 7);
       EXPECT_EQ(ContentCount(d, 0), 0u);
       return d;
     },
     "- -"},
};

// Deleting the content stream of each page in turn: what each deletion
// does among the pages, counted in pages looked at, is the same at 1,000,
// 2,000 and 4,000 pages, and so is the work of reading every page's
// content count afterwards and saving.
TEST(DeletedContentCost, ADeletionCostsTheSameWhateverThePageCount) {
  struct Work {
    uint64_t deletes, afterwards;
  };
  auto measure = [](uint32_t pages) {
    CountingLib lib;
    TPDFDoc* d = PDFDocCreate(lib);
    for (uint32_t i = 0; i < pages; ++i) {
      PDFDocAppendPage(d, 100, 100);
      PDFPageAddContent(d, i);
    }
    auto numbers = std::vector<uint32_t>(pages);
    for (uint32_t i = 0; i < pages; ++i) numbers[i] = ContentNumber(d, i, 0);
    const uint64_t start = d->contentPagesVisited;
    for (uint32_t n : numbers) CosDeleteFromDoc(d, n);
    const uint64_t deleted = d->contentPagesVisited;
    for (uint32_t i = 0; i < pages; ++i) EXPECT_EQ(ContentCount(d, i), 0u) << "page " << i;
    uint32_t size = 0;
    ULMemFree(lib, PDFDocSaveToBuffer(d, &size));
    EXPECT_GT(size, 0u);
    const Work work{deleted - start, d->contentPagesVisited - deleted};
    PDFDocClose(d);
    EXPECT_EQ(lib.Done(), 0);
    return work;
  };
  const Work small = measure(1000);
  for (uint32_t pages : {2000u, 4000u}) {
    SCOPED_TRACE(pages);
    const Work large = measure(pages);
    const uint32_t scale = pages / 1000;
    // Per deletion, and per page for what follows: no more than at 1,000.
    EXPECT_LE(large.deletes, small.deletes * scale) << small.deletes << " at 1000 pages";
    EXPECT_LE(large.afterwards, small.afterwards * scale) << small.afterwards << " at 1000 pages";
    EXPECT_LE(large.deletes + large.afterwards, 3ull * pages);
  }
}

// Once a deletion is noted, paint box after paint box on one page looks
// at the page's Contents array once, not once per box over a longer and
// longer array; a deletion after them is still seen.
TEST(DeletedContentCost, APageReadsItsContentsOnceAfterEachDeletion) {
  CountingLib lib;
  TPDFDoc* d = PDFDocCreate(lib);
  PDFDocAppendPage(d, 100, 100);
  CosDeleteFromDoc(d, CosGetID(CosStreamNew(d, 1, 1)));
  const uint64_t start = d->contentPagesVisited;
  constexpr uint32_t kBoxes = 200;
  for (uint32_t i = 0; i < kBoxes; ++i) {
    TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
    ASSERT_NE(pbx, nullptr);
    PBXClose(pbx, 0);
  }
  EXPECT_LE(d->contentPagesVisited - start, 1u);
  ASSERT_EQ(ContentCount(d, 0), kBoxes + 1);
  CosDeleteFromDoc(d, ContentNumber(d, 0, kBoxes / 2));
  EXPECT_EQ(ContentCount(d, 0), kBoxes);
  EXPECT_EQ(ContentCount(d, 0), kBoxes);
  EXPECT_LE(d->contentPagesVisited - start, 2u);
  PDFDocClose(d);
  EXPECT_EQ(lib.Done(), 0);
}

void PrintTo(const DeletedContentCase& c, std::ostream* os) { *os << c.name; }

class DeletedContentTest : public DeletionTest, public ::testing::WithParamInterface<DeletedContentCase> {};

TEST_P(DeletedContentTest, NoPageKeepsAContentItemThatNamesNothing) {
  RequireCheckTools();
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  PDFDocClose(d);
  d = GetParam().build(lib);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(Code(), 0u);
  TempDir dir;
  std::vector<std::string> paths;
  for (const auto& [layout, layoutName] : kLayouts) {
    SCOPED_TRACE(layoutName);
    Use(d, layout);
    paths.push_back(dir.File(std::to_string(paths.size()) + ".pdf"));
    WriteFileBytes(paths.back(), Save());
    ASSERT_EQ(Code(), 0u);
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(paths.back()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(ReaderComplaints(paths.back()), "");
  }
  const std::string saved = PythonOverFiles(
      "import pikepdf, sys\n"
      "for path in sys.argv[1:]:\n"
      "  words = []\n"
      "  pdf = pikepdf.open(path)\n"
      "  for page in pdf.pages:\n"
      "    c = page.obj.get('/Contents')\n"
      "    items = [] if c is None else list(c) if isinstance(c, pikepdf.Array) else [c]\n"
      "    bad = [i for i in items if not isinstance(i, pikepdf.Stream)]\n"
      "    words.append('-' if c is None else 'bad' if bad else str(len(items)))\n"
      "  print(' '.join(words))\n",
      paths);
  std::istringstream lines(saved);
  std::string line;
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, GetParam().saved) << kLayouts[i].second;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeletedContentTest, ::testing::ValuesIn(kDeletedContentCases),
                         [](const ::testing::TestParamInfo<DeletedContentCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orvo::test
