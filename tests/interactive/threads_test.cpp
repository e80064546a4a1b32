// Article threads: the ring of beads as independent readers see it in every
// layout, deletion (also of threads another producer wrote), and rings read
// from files that loop anywhere.
#include "interactive/threads.h"

#include <sstream>

#include "links_fixture.h"
#include "orvopdf/acro.h"
#include "orvopdf/thread.h"
#include "support/flat_work.h"

namespace orvo::test {
namespace {

using namespace links;

// Prints, per file, each thread as "title=page:rect ..." following N from
// F (checking that every bead names its thread and that V undoes N), then
// the count of each page's B array, after checking that every item there is
// a bead of that page.
constexpr char kRingScript[] = R"(
import sys, pikepdf
for path in sys.argv[1:]:
    pdf = pikepdf.open(path)
    pages = [p.obj.objgen for p in pdf.pages]
    threads = []
    for t in pdf.Root.get('/Threads', []):
        if not isinstance(t, pikepdf.Dictionary):
            threads.append('null')
            continue
        title = str(t.I.Title) if '/Title' in t.I else ''
        first = t.F
        b, ring = first, []
        while True:
            assert b.T.objgen == t.objgen
            assert b.N.V.objgen == b.objgen
            ring.append('%d:%s' % (pages.index(b.P.objgen), ','.join('%g' % float(x) for x in b.R)))
            b = b.N
            if b.objgen == first.objgen or len(ring) > 100:
                break
        threads.append(title + '=' + ' '.join(ring))
    counts = []
    for p in pdf.pages:
        for bead in p.obj.get('/B', []):
            assert bead.P.objgen == p.obj.objgen
        counts.append(str(len(p.obj.get('/B', []))))
    print('|'.join(threads) + ' B:' + ','.join(counts))
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ArticleThreadsTest : public LinksTest {
 protected:
  TCosObj* Bead(TCosObj* thread, uint32_t page, double x) {
    TPDFRect r{x, 20, x + 100, 200};
    return PDFThreadAppendBead(thread, page, &r);
  }
};

TEST_F(ArticleThreadsTest, BeadsFormARingEveryReaderFollows) {
  EXPECT_EQ(PDFDocGetThreadCount(doc), 0);
  EXPECT_TRUE(cos::IsNullObject(PDFDocGetThread(doc, 0)));
  TCosObj* thread = PDFThreadNew(doc);
  EXPECT_EQ(PDFDocGetThreadCount(doc), 1);
  EXPECT_EQ(PDFDocGetThread(doc, 0), thread);
  EXPECT_TRUE(cos::IsNullObject(PDFDocGetThread(doc, 1)));
  EXPECT_TRUE(cos::IsNullObject(PDFThreadGetFirstBead(thread)));

  TCosObj* a = Bead(thread, 0, 10);
  EXPECT_EQ(PDFBeadGetNext(a), a);
  EXPECT_EQ(PDFBeadGetPrev(a), a);
  TCosObj* b = Bead(thread, 2, 20);
  TCosObj* c = Bead(thread, 0, 30);
  EXPECT_EQ(PDFThreadGetFirstBead(thread), a);
  const std::vector<TCosObj*> ring{a, b, c};
  for (size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(PDFBeadGetNext(ring[i]), ring[(i + 1) % 3]);
    EXPECT_EQ(PDFBeadGetPrev(ring[(i + 1) % 3]), ring[i]);
    EXPECT_EQ(PDFBeadGetThread(ring[i]), thread);
  }
  EXPECT_EQ(PDFBeadGetPage(a), 0);
  EXPECT_EQ(PDFBeadGetPage(c), 0);
  EXPECT_EQ(PDFBeadGetPage(b), 2);
  EXPECT_EQ(Value(Page(0), "B")->arr.count, 2u);
  EXPECT_EQ(cos::ArrayItem(Value(Page(0), "B"), 1), c);
  EXPECT_EQ(Text(a, "R"), "[ 10 20 110 200]");

  const char title[] = "The Story";
  PDFThreadSetInfo(thread, PDFInfoTitle, title, 9);
  PDFThreadSetInfo(thread, PDFInfoProducer, "p", 1);
  PDFThreadSetInfo(thread, 8, "x", 1);
  int length = -1;
  EXPECT_EQ(std::string(PDFThreadGetInfo(thread, PDFInfoTitle, &length), 9), title);
  EXPECT_EQ(length, 9);
  EXPECT_EQ(std::string(PDFThreadGetInfo(thread, PDFInfoProducer, &length), 1), "p");
  EXPECT_EQ(PDFThreadGetInfo(thread, 8, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(PDFThreadGetInfo(thread, PDFInfoAuthor, &length), nullptr);
  EXPECT_EQ(Delivered(), 0u);

  // A second thread on the same pages, and the linearized writer's own
  // pass over the beads, must leave both rings as they are.
  TCosObj* second = PDFThreadNew(doc);
  Bead(second, 1, 5);
  TempDir dir;
  const std::vector<std::string> paths = SaveEveryLayout(dir);
  const std::string expected =
      "The Story=0:10,20,110,200 2:20,20,120,200 0:30,20,130,200|=1:5,20,105,200 B:2,1,1";
  for (const std::string& line : Lines(PythonOverFiles(kRingScript, paths))) EXPECT_EQ(line, expected);
}

TEST_F(ArticleThreadsTest, RectanglesAndRefusals) {
  TCosObj* thread = PDFThreadNew(doc);
  TCosObj* bead = Bead(thread, 1, 0);
  TPDFRect r{};
  PDFBeadGetRect(bead, &r);
  EXPECT_EQ(r.xl, 0);
  EXPECT_EQ(r.yr, 200);
  TPDFRect moved{1.5, 2, 3, 4.25};
  PDFBeadSetRect(bead, &moved);
  EXPECT_EQ(Text(bead, "R"), "[ 1.5 2 3 4.25]");

  // Integers read back as doubles; any other shape of R is refused.
  const struct {
    const char* r;
    TPDFErrorCode code;
  } rects[] = {{"[1 2 3 4]", 0},
               {"[1 2 3]", err::kCannotFindBeadRect},
               {"[1 2 3 (4)]", err::kCannotFindBeadRect},
               {"[1 2 3 4 5]", err::kCannotFindBeadRect},
               {"", err::kCannotFindBeadRect}};
  for (const auto& c : rects) {
    SCOPED_TRACE(c.r);
    cos::DictRemoveKey(bead, A("R"));
    const std::string text = c.r;
    if (!text.empty()) {
      cos::CosPtr array(cos::ArrayNew(doc, false, 5));
      std::istringstream in(text.substr(1, text.size() - 2));
      for (std::string item; in >> item;) {
        cos::CosPtr v(item[0] == '(' ? cos::StringNew(doc, false, "4", 1)
                                     : cos::IntNew(doc, false, std::stoi(item)));
        cos::ArrayAppend(array.get(), v.release());
      }
      cos::DictAppend(bead, A("R"), array.release());
    }
    TPDFRect got{-1, -1, -1, -1};
    PDFBeadGetRect(bead, &got);
    EXPECT_EQ(Delivered(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(got.xr, 3.0);
    }
  }

  // A page index out of range creates nothing.
  const uint32_t objects = doc->entryCount;
  EXPECT_EQ(PDFThreadAppendBead(thread, 3, &r), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  EXPECT_EQ(doc->entryCount, objects);

  // Links and pages that are not indirect dictionaries.
  cos::DictAppend(bead, A("N"), cos::IntNew(doc, false, 1));
  EXPECT_EQ(PDFBeadGetNext(bead), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  cos::DictRemoveKey(bead, A("V"));
  EXPECT_EQ(PDFBeadGetPrev(bead), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  EXPECT_EQ(PDFBeadGetThread(bead), thread);  // T comes first
  cos::DictRemoveKey(bead, A("T"));
  EXPECT_EQ(PDFBeadGetThread(bead), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  cos::DictRemoveKey(bead, A("P"));
  EXPECT_EQ(PDFBeadGetPage(bead), -1);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  // Lookups on what is not a thread find nothing; deleting it is refused.
  int length = -1;
  EXPECT_EQ(PDFThreadGetInfo(cos::NullOf(doc), PDFInfoTitle, &length), nullptr);
  EXPECT_EQ(length, 0);
  PDFThreadDelete(PDFDocGetThread(doc, 7));
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  EXPECT_EQ(PDFDocGetThread(doc, 0), thread);
  // A page dictionary that is not in the page list.
  cos::DictAppend(bead, A("P"), cos::DictNew(doc, true, 1));
  EXPECT_EQ(PDFBeadGetPage(bead), -1);
  EXPECT_EQ(Delivered(), 0u);
}

TEST_F(ArticleThreadsTest, DeletingAThreadLeavesNoBeadBehind) {
  TCosObj* kept = PDFThreadNew(doc);
  Bead(kept, 0, 1);
  TCosObj* thread = PDFThreadNew(doc);
  std::vector<uint32_t> numbers{thread->id.number};
  for (uint32_t page : {0u, 1u, 0u}) numbers.push_back(Bead(thread, page, page * 10.0)->id.number);
  // A bead listed twice on its page goes from there both times.
  cos::ArrayAppend(Value(Page(1), "B"), doc::GetFromDoc(doc, numbers[2]));
  PDFThreadDelete(thread);
  EXPECT_EQ(Delivered(), 0u);
  for (uint32_t n : numbers) EXPECT_TRUE(cos::IsNullObject(doc::GetFromDoc(doc, n))) << n;
  EXPECT_EQ(PDFDocGetThreadCount(doc), 2);
  EXPECT_TRUE(cos::IsNullObject(PDFDocGetThread(doc, 1)));
  EXPECT_EQ(Value(Page(0), "B")->arr.count, 1u);
  EXPECT_EQ(Value(Page(1), "B")->arr.count, 0u);

  TempDir dir;
  for (const std::string& line : Lines(PythonOverFiles(kRingScript, SaveEveryLayout(dir))))
    EXPECT_EQ(line, "=0:1,20,101,200|null B:1,0,0");
}

// Threads that Ghostscript writes from pdfmark, loaded, read, deleted and
// saved again.
TEST_F(ArticleThreadsTest, ThreadsOfAnotherProducerReadAndDeleted) {
  ORVO_REQUIRE_TOOL("gs");
  TempDir dir;
  const std::string ps =
      "%!PS\n"
      "[ /Title (Alpha) /Author (Ann) /Page 1 /Rect [10 10 200 300] /ARTICLE pdfmark\n"
      "[ /Title (Alpha) /Page 2 /Rect [20 20 220 320] /ARTICLE pdfmark\n"
      "[ /Title (Beta) /Page 2 /Rect [30 30 40 40] /ARTICLE pdfmark\n"
      "[ /Title (Alpha) /Page 2 /Rect [50 50 60 60] /ARTICLE pdfmark\n"
      "/Helvetica 12 selectfont 72 72 moveto (one) show showpage\n"
      "72 72 moveto (two) show showpage\n";
  WriteFileBytes(dir.File("in.ps"), ps);
  RunTool("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + ShellQuote(dir.File("gs.pdf")) + " " +
          ShellQuote(dir.File("in.ps")));
  const std::string source = ReadFileText(dir.File("gs.pdf"));
  const std::string before = PythonOverFiles(kRingScript, {dir.File("gs.pdf")});
  // Ghostscript lists no beads in the pages' B arrays.
  ASSERT_EQ(before, "Beta=1:30,30,40,40|Alpha=0:10,10,200,300 1:20,20,220,320 1:50,50,60,60 B:0,0\n");

  PDFDocClose(doc);
  doc = PDFDocLoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size()));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(PDFDocGetThreadCount(doc), 2);
  TCosObj* alpha = PDFDocGetThread(doc, 1);
  int length = 0;
  EXPECT_EQ(std::string(PDFThreadGetInfo(alpha, PDFInfoAuthor, &length), 3), "Ann");
  TCosObj* first = PDFThreadGetFirstBead(alpha);
  std::vector<int> pages;
  for (TCosObj* b = first; pages.size() < 5;) {
    pages.push_back(PDFBeadGetPage(b));
    EXPECT_EQ(PDFBeadGetThread(b), alpha);
    b = PDFBeadGetNext(b);
    if (b == first) break;
  }
  EXPECT_EQ(pages, (std::vector<int>{0, 1, 1}));
  TPDFRect r{};
  PDFBeadGetRect(PDFBeadGetPrev(first), &r);
  EXPECT_EQ(r.xl, 50);
  EXPECT_EQ(r.yr, 60);

  PDFThreadDelete(alpha);
  EXPECT_EQ(Delivered(), 0u);
  // The linearized writer (first) lists the remaining bead on its page.
  for (const std::string& line : Lines(PythonOverFiles(kRingScript, SaveEveryLayout(dir))))
    EXPECT_EQ(line, "Beta=1:30,30,40,40|null B:0,1");
}

// Rings from files linked in every wrong way: each walk must end, and no
// walk may delete anything the document holds.
TEST_F(ArticleThreadsTest, RingsThatNeverCloseEnd) {
  TCosObj* thread = PDFThreadNew(doc);
  std::vector<TCosObj*> beads;
  for (int i = 0; i < 4; ++i) {
    TCosObj* bead = cos::DictNew(doc, true, 4);
    cos::DictAppend(bead, A("P"), Page(i % 3));
    beads.push_back(bead);
  }
  auto link = [&](int from, const char* key, int to) { cos::DictAppend(beads[from], A(key), beads[to]); };
  // 0 -> 1 -> 2 -> 3 -> 1 forwards; backwards 0 <- 1 ... and 0's V loops
  // between 2 and 3 without coming back to 0. No bead names the thread.
  link(0, "N", 1), link(1, "N", 2), link(2, "N", 3), link(3, "N", 1);
  link(0, "V", 3), link(3, "V", 2), link(2, "V", 3), link(1, "V", 0);
  cos::DictAppend(thread, A("F"), beads[0]);
  for (TCosObj* bead : beads) {
    EXPECT_EQ(PDFBeadGetThread(bead), nullptr);
    EXPECT_EQ(Delivered(), err::kCannotFindThreadForBead);
  }
  // Every writer takes the ring as it is (the linearized one walks it).
  {
    TempDir dir;
    SaveEveryLayout(dir);
  }
  std::vector<uint32_t> numbers;
  for (TCosObj* bead : beads) numbers.push_back(bead->id.number);
  PDFThreadDelete(thread);
  EXPECT_EQ(Delivered(), 0u);
  for (uint32_t n : numbers) EXPECT_TRUE(cos::IsNullObject(doc::GetFromDoc(doc, n)));

  // Links into the catalog, a page and the thread itself end the walk
  // there, deleting only the beads before.
  const char* targets[] = {"catalog", "page", "thread", "annotation"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    TCosObj* t = PDFThreadNew(doc);
    TCosObj* bead = cos::DictNew(doc, true, 2);
    cos::DictAppend(bead, A("T"), t);
    cos::DictAppend(t, A("F"), bead);
    TCosObj* annot = cos::DictNew(doc, true, 1);
    cos::DictAppend(annot, A("Type"), cos::NameNew(doc, false, A("Annot")));
    TCosObj* next = std::string(target) == "catalog"  ? doc->root
                    : std::string(target) == "page"   ? Page(1)
                    : std::string(target) == "thread" ? t
                                                      : annot;
    cos::DictAppend(bead, A("N"), next);
    const uint32_t beadNumber = bead->id.number, nextNumber = next->id.number;
    PDFThreadDelete(t);
    EXPECT_EQ(Delivered(), 0u);
    EXPECT_TRUE(cos::IsNullObject(doc::GetFromDoc(doc, beadNumber)));
    if (next != t) {
      EXPECT_EQ(doc::GetFromDoc(doc, nextNumber), next);
    }
  }
  EXPECT_EQ(PDFDocGetPageCount(doc), 3);
  TempDir dir;
  SaveEveryLayout(dir);
}

// A bead's N may lead anywhere in a hostile file; deletion takes only the
// beads of the thread deleted, and what a list of the document holds stays
// readable through it.
TEST_F(ArticleThreadsTest, DeletionTakesOnlyTheBeadsOfItsThread) {
  TCosObj* other = PDFThreadNew(doc);
  TCosObj* otherBead = Bead(other, 0, 1);
  // A form field without Type, listed in the field list.
  TCosObj* field = cos::DictNew(doc, true, 3);
  cos::DictAppend(field, A("FT"), cos::NameNew(doc, false, A("Tx")));
  cos::DictAppend(field, A("T"), cos::StringNew(doc, false, "f", 1));
  cos::DictAppend(field, A("V"), cos::StringNew(doc, false, "value", 5));
  TCosObj* form = cos::DictNew(doc, true, 1);
  TCosObj* fields = cos::ArrayNew(doc, false, 1);
  cos::DictAppend(form, A("Fields"), fields);
  cos::ArrayAppend(fields, field);
  cos::DictAppend(doc->root, A("AcroForm"), form);
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  // A page dictionary without Type, outside the page tree.
  TCosObj* loosePage = cos::DictNew(doc, true, 1);
  cos::DictAppend(loosePage, A("MediaBox"), cos::ArrayNew(doc, false, 0));

  const struct {
    const char* name;
    TCosObj* next;  // null: a bead of Type Bead without T
    bool deleted;
    bool namesThread;  // `next` is given the thread as its T
  } cases[] = {
      {"form field", field, false, false},
      {"bead of another thread", otherBead, false, false},
      {"page outside the tree", loosePage, false, false},
      {"bead of Type Bead without T", nullptr, true, false},
      {"page of the list naming the thread", Page(2), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCosObj* thread = PDFThreadNew(doc);
    TCosObj* first = Bead(thread, 1, 10);
    TCosObj* next = c.next;
    if (next == nullptr) {
      next = cos::DictNew(doc, true, 2);
      cos::DictAppend(next, A("Type"), cos::NameNew(doc, false, A("Bead")));
    }
    if (c.namesThread) cos::DictAppend(next, A("T"), thread);
    cos::DictAppend(first, A("N"), next);
    const uint32_t firstNumber = first->id.number, nextNumber = next->id.number;
    PDFThreadDelete(thread);
    EXPECT_EQ(Delivered(), 0u);
    EXPECT_TRUE(cos::IsNullObject(doc::GetFromDoc(doc, firstNumber)));
    EXPECT_EQ(cos::IsNullObject(doc::GetFromDoc(doc, nextNumber)), c.deleted);
    int length = 0;
    const char* value = PDFAcroGetValueByIndex(doc, 0, &length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "value");
  }
  EXPECT_EQ(PDFBeadGetThread(otherBead), other);
  EXPECT_EQ(PDFDocGetPageCount(doc), 3);
  cos::DictRemoveKey(Page(2), A("T"));
  TempDir dir;
  SaveEveryLayout(dir);
}

// Per bead or per thread, the work a thread call causes among the pages
// and the object table stays the same from 1,000 to 4,000 pages: finding
// the page of a bead on every page, deleting the thread of those beads, and
// deleting threads of one bead each, one per page. What is left reads as
// it should: no bead, every page.
TEST(ThreadCost, BeadsAndDeletionsCostWhatTheyTouch) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdfinfo");
  enum Call { kBeadPage, kOneThreadDeleted, kThreadPerPageDeleted };
  for (const Call call : {kBeadPage, kOneThreadDeleted, kThreadPerPageDeleted}) {
    SCOPED_TRACE(call);
    ExpectFlatPerUnit(1000, [&](uint32_t n) {
      CountingLib lib;
      TPDFDoc* d = PDFDocCreate(lib);
      TPDFRect r{10, 10, 50, 50};
      std::vector<TCosObj*> threads, beads;
      for (uint32_t i = 0; i < n; ++i) {
        PDFDocAppendPage(d, 100, 100);
        if (i == 0 || call == kThreadPerPageDeleted) threads.push_back(PDFThreadNew(d));
        beads.push_back(PDFThreadAppendBead(threads.back(), i, &r));
      }
      const uint64_t items = d->listItemsVisited, entries = d->entriesVisited;
      const int64_t bytes = Stats().requestedBytes;
      if (call == kBeadPage) {
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(PDFBeadGetPage(beads[i]), static_cast<int>(i));
      } else {
        for (TCosObj* thread : threads) PDFThreadDelete(thread);
      }
      const Work work{{"list items", d->listItemsVisited - items},
                      {"entries", d->entriesVisited - entries},
                      {"bytes", static_cast<uint64_t>(Stats().requestedBytes - bytes)}};
      EXPECT_EQ(PDFDocGetPageCount(d), static_cast<int>(n));
      if (call != kBeadPage) {
        const TULAtom b = core::StringToAtom(lib, "B");
        for (uint32_t i = 0; i < n; ++i)
          EXPECT_EQ(CosArrayCount(CosDictValueByName(PDFPageGetCosObject(d, i), b)), 0u) << i;
      }
      if (n == 1000 && call == kThreadPerPageDeleted) {
        TempDir dir;
        const std::string path = dir.File("threads.pdf");
        WriteFileBytes(path, SaveAs(d, Layout::kLinearized));
        ExpectCleanCheck(path, Layout::kLinearized);
        EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(path)).output, "1000\n");
        const std::string info = RunCommand("pdfinfo " + ShellQuote(path)).output;
        const size_t pages = info.find("Pages:");
        EXPECT_EQ(pages == std::string::npos ? 0 : std::stoul(info.substr(pages + 6)), 1000u) << info;
      }
      PDFDocClose(d);
      EXPECT_EQ(lib.Done(), 0);
      return work;
    });
  }
}

}  // namespace
}  // namespace orvo::test
