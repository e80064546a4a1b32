// Page trees read as readers read them: what Kids hold that names no page,
// kids without a Type, nodes and pages reached more than once, a Count
// that says nothing. The page list holds each place that readers take for
// a page, as a page object of its own, and every layout writes that tree.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "document/page_tree.h"
#include "document/pages.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/page.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

// Page 3 (200 wide, a blue box) and page 5 (300 wide, a red box) under the
// root 2, with whatever `objects` add or replace; catalog 1.
std::string TreeOf(const std::string& rootKids, const std::map<uint32_t, std::string>& objects,
                   const std::string& rootCount = "") {
  std::map<uint32_t, std::string> all = {
      {2, "<</Type /Pages /Kids [" + rootKids + "] /Count " + (rootCount.empty() ? "2" : rootCount) + ">>"},
      {3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R>>"},
      {5, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 6 0 R>>"},
  };
  for (const auto& [number, body] : objects) all[number] = body;
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  for (const auto& [number, body] : all) b.Set(number, body);
  b.SetStream(4, "", "0 0 1 rg 20 20 100 50 re f");
  b.SetStream(6, "", "1 0 0 rg 50 50 100 100 re f");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

// A file's tree and the widths of the pages readers find in it, in order.
struct LoadedTree {
  const char* name;
  std::string bytes;
  const char* widths;
};

const std::vector<LoadedTree>& LoadedTrees() {
  static const std::vector<LoadedTree> trees = {
      // The shape of real files of other producers: an empty node twice.
      {"an empty node listed twice",
       TreeOf("3 0 R 7 0 R 7 0 R", {{7, "<</Type /Pages /Parent 2 0 R /Kids [] /Count 0>>"}}, "1"), "200"},
      {"a node listed twice",
       TreeOf("7 0 R 7 0 R", {{7, "<</Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1>>"},
                              {3, "<</Type /Page /Parent 7 0 R /MediaBox [0 0 200 200] /Contents 4 0 R>>"}}),
       "200 200"},
      {"a page listed twice", TreeOf("3 0 R 5 0 R 3 0 R", {}, "3"), "200 300 200"},
      {"a Kids array two nodes share",
       TreeOf("7 0 R 8 0 R", {{7, "<</Type /Pages /Parent 2 0 R /Kids 9 0 R /Count 1>>"},
                              {8, "<</Type /Pages /Parent 2 0 R /Kids 9 0 R /Count 1>>"},
                              {9, "[3 0 R]"}}),
       "200 200"},
      {"kids that name no page",
       TreeOf("null 3 0 R 12 (x) 7 0 R 99 0 R 8 0 R 5 0 R <<>> 10 0 R",
              {{7, "<<>>"},
               {8, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>"},
               {10, "<</Type /Pages /Parent 2 0 R /Count 0>>"}},
              "9"),
       "200 300"},
      {"kids without a Type",
       TreeOf("3 0 R 7 0 R", {{3, "<</Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R>>"},
                              {7, "<</Parent 2 0 R /Kids [5 0 R] /Count 1>>"},
                              {5, "<</Type /Page /Parent 7 0 R /MediaBox [0 0 300 200] /Contents 6 0 R>>"}}),
       "200 300"},
      {"a page whose Kids make it a node",
       TreeOf("7 0 R",
              {{7, "<</Type /Page /Parent 2 0 R /Kids [3 0 R] /Count 1>>"},
               {3, "<</Type /Page /Parent 7 0 R /MediaBox [0 0 200 200] /Contents 4 0 R>>"}},
              "1"),
       "200"},
      {"a direct page",
       TreeOf("3 0 R <</Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 6 0 R>>", {}), "200 300"},
      {"a root Count past every integer", TreeOf("3 0 R", {}, "18446744073709551615"), "200"},
  };
  return trees;
}

std::string Widths(TPDFDoc* doc) {
  std::string out;
  for (uint32_t i = 0; i < doc::PageCount(doc); ++i)
    out += (i == 0 ? "" : " ") +
           std::to_string(static_cast<int>(doc::GetBox(doc::PageEntry(doc, i), PDFPageMediaBox).xr));
  return out;
}

TCosObj* RootOf(TPDFDoc* d) {
  return CosDictValueByName(PDFDocGetRoot(d), ULStringToAtom(doc::LibOf(d), "Pages"));
}
TCosObj* KidsOf(TCosObj* node) {
  return CosDictValueByName(node, ULStringToAtom(doc::LibOf(node->doc), "Kids"));
}

class PageTreeReading : public ReaderTest {};

// Each place that readers take for a page is a page of the list with a
// dictionary of its own, so that what a page call does to one place does
// not change another.
TEST_F(PageTreeReading, KidsAreTakenAsReadersTakeThem) {
  for (const LoadedTree& t : LoadedTrees()) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(Load(t.bytes), 0u);
    EXPECT_EQ(CodeOf([&] { EXPECT_EQ(Widths(doc), t.widths); }), 0u);
    if (doc->pages == nullptr) continue;
    const uint32_t count = doc::PageCount(doc);
    std::set<TCosObj*> pages;
    for (uint32_t i = 0; i < count; ++i) {
      TCosObj* page = doc::PageEntry(doc, i)->page;
      EXPECT_TRUE(page->indirect);
      EXPECT_EQ(TextOf(cos::DictValueByName(page, A("Type"))), "/Page");
      pages.insert(page);
    }
    EXPECT_EQ(pages.size(), count);
    if (count < 2) continue;
    doc::SetRotateAngle(doc::PageEntry(doc, count - 1), 1);
    for (uint32_t i = 0; i + 1 < count; ++i) EXPECT_EQ(doc::GetRotateAngle(doc::PageEntry(doc, i)), 0) << i;
    EXPECT_EQ(doc::GetRotateAngle(doc::PageEntry(doc, count - 1)), 1);
  }
}

// Making copies at the page count, and again in a save after the caller
// listed a page once more, fails cleanly at each allocation.
TEST(PageTreeMemory, MendingFailsCleanlyAtEveryAllocation) {
  const std::string bytes =
      TreeOf("7 0 R 7 0 R null 5 0 R <</Type /Page /MediaBox [0 0 100 100]>>",
             {{7, "<</Type /Pages /Parent 2 0 R /Kids [3 0 R 3 0 R] /Count 2>>"},
              {3, "<</Type /Page /Parent 7 0 R /MediaBox [0 0 200 200] /Contents 4 0 R>>"}},
             "6");
  const int64_t made = SweepAllocationFailures([&](TPDFLib* lib) {
    TPDFDoc* doc = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ScopedClose closer{doc};
    EXPECT_EQ(doc::PageCount(doc), 6u);
    cos::ArrayAppend(KidsOf(RootOf(doc)), doc::PageEntry(doc, 4)->page);
    doc->linearized = 0;
    uint32_t size = 0;
    MemFree(lib, doc::SaveToBuffer(doc, &size));
    EXPECT_EQ(doc::PageCount(doc), 7u);
  });
  EXPECT_GT(made, 100);
}

// How a document to save is made: loaded from bytes the case keeps, or
// built by calls.
struct TreeShape {
  const char* name;
  std::function<TPDFDoc*(TPDFLib*)> make;
  const char* widths;
};

// A document of two pages (200 and 300 wide) that `change` then changes
// through the COS calls, after the page list was built.
std::function<TPDFDoc*(TPDFLib*)> Built(std::function<void(TPDFDoc*)> change) {
  return [change](TPDFLib* lib) {
    TPDFDoc* d = PDFDocCreate(lib);
    PDFDocAppendPage(d, 200, 200);
    PDFDocAppendPage(d, 300, 200);
    EXPECT_EQ(PDFDocGetPageCount(d), 2);
    change(d);
    return d;
  };
}

std::vector<TreeShape> SavedShapes() {
  std::vector<TreeShape> shapes;
  for (const LoadedTree& t : LoadedTrees()) {
    const std::string* bytes = &t.bytes;
    shapes.push_back({t.name,
                      [bytes](TPDFLib* lib) {
                        return PDFDocLoadFromBuffer(lib, bytes->data(), static_cast<uint32_t>(bytes->size()));
                      },
                      t.widths});
  }
  shapes.push_back({"the caller lists the first page again",
                    Built([](TPDFDoc* d) { CosArrayAppend(KidsOf(RootOf(d)), PDFPageGetCosObject(d, 0)); }),
                    "200 300 200"});
  shapes.push_back({"the caller puts a null, a number, a string and an empty dictionary in Kids",
                    Built([](TPDFDoc* d) {
                      TCosObj* kids = KidsOf(RootOf(d));
                      CosArrayInsert(kids, CosNullNew(d), 0);
                      CosArrayAppend(kids, CosIntNew(d, 0, 7));
                      CosArrayAppend(kids, CosStringNew(d, 0, "x", 1));
                      CosArrayAppend(kids, CosDictNew(d, 0, 1));
                      CosArrayAppend(kids, CosDictNew(d, 1, 1));
                    }),
                    "200 300"});
  shapes.push_back({"the caller lists an inner node twice", Built([](TPDFDoc* d) {
                      TPDFLib* lib = doc::LibOf(d);
                      TCosObj* node = CosDictNew(d, 1, 4);
                      CosDictAppend(node, ULStringToAtom(lib, "Type"),
                                    CosNameNew(d, 0, ULStringToAtom(lib, "Pages")));
                      CosDictAppend(node, ULStringToAtom(lib, "Parent"), RootOf(d));
                      CosDictAppend(node, ULStringToAtom(lib, "Kids"), CosArrayNew(d, 0, 1));
                      CosDictAppend(node, ULStringToAtom(lib, "Count"), CosIntNew(d, 0, 1));
                      TCosObj* page = PDFPageGetCosObject(d, 0);
                      CosArrayAppend(KidsOf(node), page);
                      CosDictAppend(page, ULStringToAtom(lib, "Parent"), node);
                      CosArrayRemove(KidsOf(RootOf(d)), 0);
                      CosArrayAppend(KidsOf(RootOf(d)), node);
                      CosArrayAppend(KidsOf(RootOf(d)), node);
                    }),
                    "300 200 200"});
  return shapes;
}

class PageTreeSave : public ::testing::TestWithParam<int> {};

// Every layout writes the tree readers read: each place a page or node of
// its own, nothing in Kids that names no page, each Count the pages below.
// qpdf checks the file without a warning (it names a page reached twice,
// a kid that is no dictionary, a kid without Type), poppler and MuPDF read
// every page without a complaint, and each finds the pages the source has,
// as our own reload and the page list after the save do.
TEST_P(PageTreeSave, EveryLayoutWritesTheTreeReadersRead) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  const TreeShape shape = SavedShapes()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(shape.name);
  TempDir dir;
  std::vector<std::string> paths;
  const int pages =
      static_cast<int>(std::count(shape.widths, shape.widths + std::strlen(shape.widths), ' ')) + 1;
  for (const WriterLayout& l : kCallerLayouts) {
    SCOPED_TRACE(l.kind);
    Recorder recorder;
    CountingLib lib(RecordError, &recorder);
    TPDFDoc* d = shape.make(lib);
    ASSERT_NE(d, nullptr);
    ChooseLayout(d, l);
    const std::string path = dir.File(std::string(l.kind) + ".pdf");
    PDFDocSaveToFile(d, path.c_str());
    EXPECT_EQ(recorder.calls, 0) << std::hex << recorder.code;
    EXPECT_EQ(PDFDocGetPageCount(d), pages);
    PDFDocClose(d);
    TPDFDoc* again = PDFDocLoadFromFile(lib, path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Widths(again), shape.widths);
    PDFDocClose(again);
    EXPECT_EQ(recorder.calls, 0) << std::hex << recorder.code;
    EXPECT_EQ(lib.Done(), 0);

    const std::string q = ShellQuote(path);
    const CommandResult check = RunCommand("qpdf --check " + q);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(ReaderComplaints(path), "");
    EXPECT_EQ(RunTool("pdfinfo " + q + " | sed -n 's/^Pages: *//p'"), std::to_string(pages) + "\n");
    EXPECT_EQ(RunTool("mutool info " + q + " 2>/dev/null | sed -n 's/^Pages: *//p'"),
              std::to_string(pages) + "\n");
    paths.push_back(path);
  }
  // The tree as qpdf's library walks it, before it mends anything itself.
  const std::string facts = PythonOverFiles(
      "import pikepdf, sys\n"
      "for path in sys.argv[1:]:\n"
      "  pdf = pikepdf.open(path)\n"
      "  seen, faults = set(), []\n"
      "  def walk(node):\n"
      "    n = 0\n"
      "    for kid in node.Kids:\n"
      "      if not isinstance(kid, pikepdf.Dictionary) or kid.objgen == (0, 0):\n"
      "        faults.append('not an object')\n"
      "        continue\n"
      "      if kid.objgen in seen: faults.append('reached twice')\n"
      "      seen.add(kid.objgen)\n"
      "      if kid.get('/Parent') is None or kid.Parent.objgen != node.objgen: faults.append('parent')\n"
      "      if kid.get('/Type') == '/Pages': n += walk(kid)\n"
      "      elif kid.get('/Type') == '/Page': n += 1\n"
      "      else: faults.append('untyped')\n"
      "    if node.get('/Count') != n: faults.append('count')\n"
      "    return n\n"
      "  n = walk(pdf.Root.Pages)\n"
      "  widths = ' '.join(str(int(p.mediabox[2])) for p in pdf.pages)\n"
      "  print(n, widths, ' '.join(faults) or 'sound')\n",
      paths);
  std::string expected;
  for (size_t i = 0; i < paths.size(); ++i)
    expected += std::to_string(pages) + " " + shape.widths + " sound\n";
  EXPECT_EQ(facts, expected);
}

// A shape's name as gtest takes it: its words joined by underscores.
std::string ShapeName(const ::testing::TestParamInfo<int>& info) {
  std::string name;
  for (const char* c = SavedShapes()[static_cast<size_t>(info.param)].name; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PageTreeSave, ::testing::Range(0, static_cast<int>(SavedShapes().size())),
                         ShapeName);

}  // namespace
}  // namespace orvo::test
