// Destinations and actions as the dictionaries they write, chained through
// Next from the document's OpenAction, read back by independent tools, and
// action chains from files that loop or nest deep.
#include "interactive/actions.h"

#include <functional>
#include <sstream>

#include "document/name_tree.h"
#include "interactive/destinations.h"
#include "links_fixture.h"
#include "orvopdf/action.h"
#include "orvopdf/annot.h"
#include "orvopdf/thread.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

using namespace links;

// Tests for building destination arrays and action dictionaries, each compared as serialized text
// against an expected string whose page references the fixture fills in. Some tests save the
// document in every layout and check it with outside tools: pdfinfo for destination listings, a
// pikepdf script for action order, and qpdf to produce a tree as another writer would. Others load
// hand-built files that loop or nest deeply, and only require that reading, extending and saving
// finish. Each call is followed by a Delivered() check against the error code that call should
// report, so the order of calls and checks matters.
class DestinationsActionsTest : public LinksTest {
 protected:
  // The reference is built from the page object's number with generation 0, the same form TextOf
  // prints for references.
  std::string PageRef(uint32_t page) { return std::to_string(Page(page)->id.number) + " 0 R"; }
  // The text of an object with every "{pN}" replaced by page N's reference.
  std::string Expand(std::string text) {
    // Only marks {p0} to {p2} are replaced, one for each page the fixture provides; any other mark
    // stays in the text.
    for (uint32_t p = 0; p < 3; ++p) {
      const std::string mark = "{p" + std::to_string(p) + "}";
      // The search starts again from the beginning after each replacement. It still ends, because
      // a reference such as "12 0 R" never contains "{p".
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), PageRef(p));
    }
    return text;
  }
};

TEST_F(DestinationsActionsTest, ExplicitDestinationsOfEveryKind) {
  // Each case gives the destination (kind, page, then four numbers), whether it points into
  // another file, and the text expected before Expand. A kind writes only the numbers it uses: XYZ
  // three, FitR four, FitH, FitV, FitBH and FitBV one, Fit and FitB none. -1.0 becomes null,
  // except in FitR. The unknown kinds 8 and -1 come out as FitB.
  const struct {
    TPDFExplicitDest dest;
    bool remote;
    const char* text;
  } cases[] = {
      {{PDFDestinationXYZ, 2, 100, -1.0, 0, 7}, false, "[ {p2}/XYZ 100 null 0]"},
      {{PDFDestinationXYZ, 2, 100, -1.0, 0, 7}, true, "[ 2/XYZ 100 null 0]"},
      {{PDFDestinationFit, 0, 1, 2, 3, 4}, false, "[ {p0}/Fit]"},
      {{PDFDestinationFitH, 1, -1.0, 2, 3, 4}, false, "[ {p1}/FitH null]"},
      {{PDFDestinationFitV, 1, 36.5, 2, 3, 4}, false, "[ {p1}/FitV 36.5]"},
      {{PDFDestinationFitR, 0, -1.0, -1.0, -1.0, -1.0}, false, "[ {p0}/FitR -1 -1 -1 -1]"},
      {{PDFDestinationFitR, 0, 10, 20, 300, 400}, false, "[ {p0}/FitR 10 20 300 400]"},
      {{PDFDestinationFitB, 0, 1, 2, 3, 4}, false, "[ {p0}/FitB]"},
      {{8, 0, 1, 2, 3, 4}, false, "[ {p0}/FitB]"},
      {{-1, 0, 1, 2, 3, 4}, false, "[ {p0}/FitB]"},
      {{PDFDestinationFitBH, 2, 700, 2, 3, 4}, false, "[ {p2}/FitBH 700]"},
      {{PDFDestinationFitBV, 2, -1.0, 2, 3, 4}, false, "[ {p2}/FitBV null]"},
      {{PDFDestinationFit, 9, 0, 0, 0, 0}, true, "[ 9/Fit]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFExplicitDest dest = c.dest;
    // The third argument marks the destination as remote, which writes the page as a bare number
    // instead of a reference. The fourth makes the array indirect; every case here passes 0 and so
    // expects a direct array.
    TCosObj* array = PDFDestinationFromExplit(doc, &dest, c.remote, 0);
    ASSERT_NE(array, nullptr);
    EXPECT_FALSE(array->indirect);
    EXPECT_EQ(TextOf(array), Expand(c.text));
    // Nothing holds the direct array, so each case frees it itself.
    cos::Free(array);
  }
  TPDFExplicitDest dest{PDFDestinationFit, 3, 0, 0, 0, 0};
  // Page 3 is past the fixture's last page index, 2, and this destination is local, so nothing is
  // made and kOutOfBound is reported.
  EXPECT_EQ(PDFDestinationFromExplit(doc, &dest, 0, 1), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  // 0x101 counts as set for both flags. Because the destination is remote, page 3 is not checked
  // against the document and is written as the plain number 3; the array is also made indirect.
  TCosObj* indirect = PDFDestinationFromExplit(doc, &dest, 0x100 | 1, 0x100 | 1);
  EXPECT_TRUE(indirect->indirect);
  EXPECT_EQ(TextOf(indirect), "[ 3/Fit]");
  // A named destination is written as a string; 7 is the length of "chapter".
  TCosObj* named = PDFDestinationFromString(doc, "chapter", 7, 1);
  EXPECT_TRUE(named->indirect);
  EXPECT_EQ(TextOf(named), "(chapter)");
  // The refusal's code has already been read, and the calls since then succeeded, so no code is
  // left to report.
  EXPECT_EQ(Delivered(), 0u);
}

// Named destinations of every kind as poppler lists them.
TEST_F(DestinationsActionsTest, NamedDestinationsListedByPoppler) {
  // pdfinfo is poppler's tool; the test needs it to list the destinations.
  ORVO_REQUIRE_TOOL("pdfinfo");
  const struct {
    const char* name;
    TPDFExplicitDest dest;
  } cases[] = {
      {"a-xyz", {PDFDestinationXYZ, 1, 100, 500, 2, 0}},
      {"b-fit", {PDFDestinationFit, 0, 0, 0, 0, 0}},
      {"c-fith", {PDFDestinationFitH, 2, 600, 0, 0, 0}},
      {"d-fitv", {PDFDestinationFitV, 2, 50, 0, 0, 0}},
      {"e-fitr", {PDFDestinationFitR, 1, 10, 20, 300, 400}},
      {"f-fitb", {PDFDestinationFitB, 0, 0, 0, 0, 0}},
      {"g-fitbh", {PDFDestinationFitBH, 0, 650, 0, 0, 0}},
      {"h-fitbv", {PDFDestinationFitBV, 1, 70, 0, 0, 0}},
  };
  // Inserted out of order, into a document that has no Names yet.
  EXPECT_TRUE(Value(doc->root, "Names")->type == CosTypeNull);
  // The names go in out of alphabetical order, so the name tree must place each one itself. The
  // tree starts from nothing, since the catalog has no Names yet.
  for (int i : {4, 0, 7, 2, 1, 6, 3, 5}) {
    TPDFExplicitDest dest = cases[i].dest;
    PDFDestinationNamedNew(doc, cases[i].name, static_cast<int>(std::strlen(cases[i].name)), &dest);
  }
  EXPECT_EQ(Delivered(), 0u);
  TCosObj* dests = Value(Value(doc->root, "Names"), "Dests");
  // The Dests tree is created as an indirect object inside a new Names dictionary of the catalog.
  EXPECT_TRUE(dests->indirect);
  EXPECT_TRUE(doc::NameTreeContains(doc, dests, "e-fitr", 6));

  // Refusals make nothing.
  TPDFExplicitDest far{PDFDestinationFit, 3, 0, 0, 0, 0};
  // The object count is saved here to show that the two refused inserts below allocate nothing.
  const uint32_t objects = doc->entryCount;
  PDFDestinationNamedNew(doc, "far", 3, &far);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  TPDFExplicitDest near = cases[0].dest;
  // An empty name is refused with kCannotInsertName, even though its destination is valid.
  PDFDestinationNamedNew(doc, "", 0, &near);
  EXPECT_EQ(Delivered(), err::kCannotInsertName);
  EXPECT_EQ(doc->entryCount, objects);

  TempDir dir;
  // pdfinfo numbers pages from 1 while destination pages count from 0, so "a-xyz" with page 1 is
  // listed on page 2. Its zoom of 2 prints as 2.00.
  const std::string expected =
      "Page  Destination                 Name\n"
      "   1 [ Fit                     ] \"b-fit\"\n"
      "   1 [ FitB                    ] \"f-fitb\"\n"
      "   1 [ FitBH  650              ] \"g-fitbh\"\n"
      "   2 [ XYZ  100  500 2.00      ] \"a-xyz\"\n"
      "   2 [ FitR   10   20  300  400] \"e-fitr\"\n"
      "   2 [ FitBV   70              ] \"h-fitbv\"\n"
      "   3 [ FitH  600               ] \"c-fith\"\n"
      "   3 [ FitV   50               ] \"d-fitv\"\n";
  // Every layout SaveEveryLayout writes must give the same listing; the path is printed with any
  // mismatch.
  for (const std::string& path : SaveEveryLayout(dir))
    EXPECT_EQ(RunTool("pdfinfo -dests " + ShellQuote(path)), expected) << path;
}

TEST_F(DestinationsActionsTest, EveryActionWritesItsKeys) {
  TCosObj* thread = PDFThreadNew(doc);
  TPDFRect r{1, 2, 3, 4};
  // A bead on page 0 gives the thread actions below a bead dictionary to point at.
  TCosObj* bead = PDFThreadAppendBead(thread, 0, &r);
  const std::string threadRef = std::to_string(thread->id.number) + " 0 R";
  const std::string beadRef = std::to_string(bead->id.number) + " 0 R";
  TCosObj* js = cos::StreamNew(doc, true, 1);
  const std::string jsRef = std::to_string(js->id.number) + " 0 R";
  // An indirect named destination, so the GoTo action that uses it should write a reference rather
  // than a string.
  TCosObj* chapter = PDFDestinationFromString(doc, "ch1", 3, 1);
  const std::string chapterRef = std::to_string(chapter->id.number) + " 0 R";
  auto dest = [&](uint32_t page) {
    TPDFExplicitDest d{PDFDestinationFit, page, 0, 0, 0, 0};
    // A direct Fit destination on the given page, stored inline in the action's D.
    return PDFDestinationFromExplit(doc, &d, 0, 0);
  };
  // Only the union member that matches each kind is filled. A kind that matches no branch, such as
  // bead kind 7, leaves its member zeroed.
  auto threadTarget = [&](int32_t threadKind, int32_t beadKind) {
    TPDFThreadActionTarget t{};
    t.threadKind = threadKind;
    if (threadKind == PDFThreadTargetDictionary) t.thread.dictionary = thread;
    if (threadKind == PDFThreadTargetIndex) t.thread.index = 3;
    // The comma operator lets one if set both the title and its length, 5 for "Story".
    if (threadKind == PDFThreadTargetTitle) t.thread.title = "Story", t.titleLength = 5;
    t.beadKind = beadKind;
    if (beadKind == PDFBeadTargetDictionary) t.bead.dictionary = bead;
    if (beadKind == PDFBeadTargetIndex) t.bead.index = 0;
    return t;
  };
  const struct {
    std::function<TCosObj*()> make;
    std::string text;
  } cases[] = {
      {[&] { return PDFActionNewGoToDestination(doc, dest(1)); }, "<</S/GoTo/D[ {p1}/Fit]>>"},
      {[&] { return PDFActionNewGoToDestination(doc, chapter); }, "<</S/GoTo/D " + chapterRef + ">>"},
      {[&] {
         TPDFExplicitDest d{PDFDestinationXYZ, 4, 0, 700, -1.0, 0};
         // The remote XYZ destination writes page 4 as a plain number, and its -1.0 zoom as null.
         // The nonzero 0x101 flag writes NewWindow true.
         return PDFActionNewGoToRemote(doc, "other.pdf", 9, PDFDestinationFromExplit(doc, &d, 1, 0), 0x101);
       },
       "<</S/GoToR/F(other.pdf)/D[ 4/XYZ 0 700 null]/NewWindow true>>"},
      {[&] { return PDFActionNewLaunch(doc, "notes.txt", nullptr, nullptr, nullptr, 0); },
       "<</S/Launch/NewWindow false/Win<</F(notes.txt)>>>>"},
      {[&] { return PDFActionNewLaunch(doc, "app", "/tmp", "open", "-v", 1); },
       "<</S/Launch/NewWindow true/Win<</F(app)/D(/tmp)/O(open)/P(-v)>>>>"},
      {[&] {
         // A title target writes D as a string, and a bead index target writes B as an integer.
         TPDFThreadActionTarget t = threadTarget(PDFThreadTargetTitle, PDFBeadTargetIndex);
         return PDFActionNewThread(doc, "book.pdf", 8, &t);
       },
       "<</S/Thread/F(book.pdf)/D(Story)/B 0>>"},
      {[&] {
         TPDFThreadActionTarget t = threadTarget(PDFThreadTargetDictionary, PDFBeadTargetDictionary);
         // With no file, the thread and bead dictionaries of this document are written as
         // references.
         return PDFActionNewThread(doc, nullptr, 0, &t);
       },
       "<</S/Thread/D " + threadRef + "/B " + beadRef + ">>"},
      {[&] {
         TPDFThreadActionTarget t = threadTarget(PDFThreadTargetIndex, 7);
         // An index target writes D as the integer 3. The unknown bead kind 7 leaves out B
         // entirely.
         return PDFActionNewThread(doc, nullptr, 0, &t);
       },
       "<</S/Thread/D 3>>"},
      {[&] { return PDFActionNewURI(doc, "https://example.org/a?b", 23, 1); },
       "<</S/URI/URI(https://example.org/a?b)/IsMap true>>"},
      {[&] { return PDFActionNewHide(doc, 1); }, "<</S/Hide/T[ ]/H true>>"},
      {[&] { return PDFActionNewNamed(doc, PDFNamedActionLastPage); }, "<</S/Named/N/LastPage>>"},
      {[&] { return PDFActionNewNamed(doc, PDFNamedActionNextPage); }, "<</S/Named/N/NextPage>>"},
      {[&] { return PDFActionNewNamed(doc, 4); }, "<</S/Named>>"},
      {[&] { return PDFActionNewSubmitForm(doc, "https://example.org/f", 21, 0x20004); },
       "<</S/SubmitForm/F(https://example.org/f)/Fields[ ]/Flags 131076>>"},
      {[&] { return PDFActionNewResetForm(doc, 0); }, "<</S/ResetForm>>"},
      {[&] { return PDFActionNewResetForm(doc, 1); }, "<</S/ResetForm/Flags 1>>"},
      {[&] { return PDFActionNewImportData(doc, "data.fdf", 8); },
       "<</S/ImportData/F<</Type/Filespec/F(data.fdf)>>>>"},
      {[&] { return PDFActionNewJavaScript(doc, "app.alert(1)", 12); },
       "<</S/JavaScript/JS(app.alert\\(1\\))>>"},
      {[&] { return PDFActionNewJavaScriptStream(doc, js); }, "<</S/JavaScript/JS " + jsRef + ">>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TCosObj* action = c.make();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(Delivered(), 0u);
    // Every action is made as an indirect object, so other objects can hold it by reference.
    EXPECT_TRUE(action->indirect);
    EXPECT_EQ(TextOf(action), Expand(c.text));
  }

  // A remote thread cannot be named by an object of this document.
  for (auto [threadKind, beadKind] : {std::pair{0, 1}, std::pair{2, 0}}) {
    TPDFThreadActionTarget t = threadTarget(threadKind, beadKind);
    EXPECT_EQ(PDFActionNewThread(doc, "book.pdf", 8, &t), nullptr);
    EXPECT_EQ(Delivered(), err::kInvalidHandle);
  }
  // A Launch without a file is refused with kInvalidObject, even when a directory is given.
  EXPECT_EQ(PDFActionNewLaunch(doc, nullptr, "/tmp", nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  // A negative length is refused with kOutOfBound instead of being read as a size.
  EXPECT_EQ(PDFActionNewURI(doc, "x", -1, 0), nullptr);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
}

TEST_F(DestinationsActionsTest, TargetListsGrowFromNothingOneOrMany) {
  TCosObj* field = cos::DictNew(doc, true, 1);
  const std::string fieldRef = std::to_string(field->id.number) + " 0 R";
  TCosObj* reset = PDFActionNewResetForm(doc, 0);
  EXPECT_EQ(TextOf(reset), "<</S/ResetForm>>");
  // The first add creates the Fields list; the later add appends to it.
  PDFActionResetFormAddAnnotationName(reset, "name", 4);
  EXPECT_EQ(Text(reset, "Fields"), "[ (name)]");
  PDFActionResetFormAddAnnotation(reset, field);
  // The indirect field dictionary is listed by reference.
  EXPECT_EQ(Text(reset, "Fields"), "[ (name) " + fieldRef + "]");

  // A single target stored in place of the list: a string or an indirect
  // dictionary become the first item; a direct dictionary is refused.
  const struct {
    std::function<void(TCosObj*)> seed;
    std::string list;
    TPDFErrorCode code;
  } seeds[] = {
      {[&](TCosObj* a) { cos::DictAppend(a, A("T"), cos::StringNew(doc, false, "one", 3)); }, "[ (one)(two)]",
       0},
      {[&](TCosObj* a) { cos::DictAppend(a, A("T"), field); }, "[ " + fieldRef + "(two)]", 0},
      {[&](TCosObj* a) { cos::DictAppend(a, A("T"), cos::DictNew(doc, false, 1)); }, "<<>>",
       err::kInvalidObject},
      {[&](TCosObj* a) { cos::DictRemoveKey(a, A("T")); }, "[ (two)]", 0},
  };
  for (const auto& c : seeds) {
    SCOPED_TRACE(c.list);
    // A new action for each seed, so one seed's T never carries into the next.
    TCosObj* hide = PDFActionNewHide(doc, 0);
    c.seed(hide);
    PDFActionHideAddAnnotationName(hide, "two", 3);
    EXPECT_EQ(Delivered(), c.code);
    EXPECT_EQ(Text(hide, "T"), c.list);
  }

  // Each adder takes only its own type of action.
  TCosObj* hide = PDFActionNewHide(doc, 1);
  TCosObj* submit = PDFActionNewSubmitForm(doc, "u", 1, 0);
  PDFActionSubmitFormAddAnnotationName(hide, "f", 1);
  EXPECT_EQ(Delivered(), err::kNotCompatibleAction);
  PDFActionHideAddAnnotation(submit, field);
  EXPECT_EQ(Delivered(), err::kNotCompatibleAction);
  // This refusal adds nothing: submit's Fields below holds only the one reference that
  // PDFActionSubmitFormAddAnnotation added.
  PDFActionResetFormAddAnnotation(submit, field);
  EXPECT_EQ(Delivered(), err::kNotCompatibleAction);
  PDFActionSubmitFormAddAnnotation(submit, field);
  PDFActionHideAddAnnotation(hide, field);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_EQ(Text(submit, "Fields"), "[ " + fieldRef + "]");
  EXPECT_EQ(Text(hide, "T"), "[ " + fieldRef + "]");
}

// Walks OpenAction through Next (a dictionary or an array of them) and
// prints the S of every action in the order a viewer runs them.
constexpr char kChainScript[] = R"(
import sys, pikepdf
def walk(a, out):
    if isinstance(a, pikepdf.Array):
        for x in a:
            walk(x, out)
        return
    out.append(str(a.S)[1:])
    if '/Next' in a:
        walk(a.Next, out)
for path in sys.argv[1:]:
    pdf = pikepdf.open(path)
    out = []
    walk(pdf.Root.OpenAction, out)
    print(' '.join(out))
)";

TEST_F(DestinationsActionsTest, ChainsThroughNextRunInOrder) {
  TPDFExplicitDest d{PDFDestinationXYZ, 2, 0, 500, 1, 0};
  // A local XYZ destination on page 2, made indirect by the final 1.
  TCosObj* first = PDFActionNewGoToDestination(doc, PDFDestinationFromExplit(doc, &d, 0, 1));
  TCosObj* uri = PDFActionNewURI(doc, "https://example.org", 19, 0);
  TCosObj* js = PDFActionNewJavaScript(doc, "1", 1);
  TCosObj* named = PDFActionNewNamed(doc, PDFNamedActionFirstPage);
  TCosObj* launch = PDFActionNewLaunch(doc, "readme.txt", nullptr, nullptr, nullptr, 0);
  // The first Next is stored as a single reference; the next two calls turn it into a list of
  // three.
  PDFActionSetNext(first, uri);
  EXPECT_EQ(Text(first, "Next"), std::to_string(uri->id.number) + " 0 R");
  PDFActionSetNext(first, js);
  PDFActionSetNext(first, named);
  EXPECT_EQ(Value(first, "Next")->arr.count, 3u);
  // The action chained first stays the caller's to extend.
  PDFActionSetNext(uri, launch);
  cos::DictAppend(doc->root, A("OpenAction"), first);

  // A direct action in Next is copied into the list that replaces it.
  TCosObj* hide = PDFActionNewHide(doc, 1);
  // A direct action dictionary is put straight into Next, without going through PDFActionSetNext.
  TCosObj* inner = cos::DictNew(doc, false, 1);
  cos::DictAppend(inner, A("S"), cos::NameNew(doc, false, A("ImportData")));
  cos::DictAppend(hide, A("Next"), inner);
  PDFActionSetNext(hide, PDFActionNewResetForm(doc, 0));
  // The ResetForm action made just before is the newest entry, so its object number is entryCount
  // - 1.
  EXPECT_EQ(Text(hide, "Next"), "[ <</S/ImportData>> " + std::to_string(doc->entryCount - 1) + " 0 R]");
  // Hiding after named gives the order Hide, ImportData, ResetForm at the end of the expected
  // line.
  PDFActionSetNext(named, hide);
  EXPECT_EQ(Delivered(), 0u);

  TempDir dir;
  const std::string out = PythonOverFiles(kChainScript, SaveEveryLayout(dir));
  const std::string line = "GoTo URI Launch JavaScript Named Hide ImportData ResetForm\n";
  // Each saved file prints one line, depth first through every Next; three identical lines are
  // expected.
  EXPECT_EQ(out, line + line + line);
}

// Action chains in files that loop back on themselves or run long and
// deep: reading, extending and saving them must end.
// A direct object handed in a second time already sits where the first
// call put it: it is refused as every insert refuses it, and what the
// first call stored stays whole.
TEST_F(DestinationsActionsTest, ADirectObjectGivenTwiceIsRefusedTheSecondTime) {
  TPDFRect r{1, 2, 3, 4};
  TCosObj* annot = PDFPageAppendAnnotationText(doc, 0, &r, "n", 1, 0, 0);
  TCosObj* go = nullptr;
  TCosObj* reset = nullptr;
  // The lambda captures reset by reference, so it always uses the action made for the current
  // case.
  auto resetAdd = [&](TCosObj* o) { PDFActionResetFormAddAnnotation(reset, o); };
  // make builds a fresh direct object. first and second hand that same object in twice. holder and
  // key name where it should stay, and stored is the text expected there afterwards.
  const struct {
    const char* name;
    std::function<TCosObj*()> make;
    std::function<void(TCosObj*)> first, second;
    std::function<TCosObj*()> holder;
    const char* key;
    const char* stored;
  } cases[] = {
      {"next action", [&] { return cos::DictNew(doc, false, 1); },
       [&](TCosObj* o) { PDFActionSetNext(go, o); }, [&](TCosObj* o) { PDFActionSetNext(go, o); },
       [&] { return go; }, "Next", "<<>>"},
      {"dash of a border style", [&] { return cos::ArrayNew(doc, false, 2); },
       [&](TCosObj* o) { PDFAnnotationSetBorderStyle(annot, 2, PDFBorderDashed, o); },
       [&](TCosObj* o) { PDFAnnotationSetBorderStyle(annot, 2, PDFBorderDashed, o); },
       [&] { return Value(annot, "BS"); }, "D", "[ ]"},
      {"target of a reset action", [&] { return cos::StringNew(doc, false, "f", 1); }, resetAdd, resetAdd,
       [&] { return reset; }, "Fields", "[ (f)]"},
      {"the one name a reset action lists", [&] { return cos::StringNew(doc, false, "f", 1); },
       [&](TCosObj* o) { cos::DictAppend(reset, A("Fields"), o); }, resetAdd, [&] { return reset; }, "Fields",
       "(f)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New holder actions for each case, so what one case stores cannot affect another.
    go = PDFActionNewNamed(doc, 0);
    reset = PDFActionNewResetForm(doc, 0);
    // The object is direct, so after the first call it has a parent, and the second call is
    // refused with kObjectHasParent.
    TCosObj* o = c.make();
    c.first(o);
    EXPECT_EQ(Delivered(), 0u);
    c.second(o);
    EXPECT_EQ(Delivered(), err::kObjectHasParent);
    // In the last case Fields stays the single string "(f)" and is not turned into a list, so the
    // refusal comes before any conversion.
    EXPECT_EQ(Text(c.holder(), c.key), c.stored);
  }
  TempDir dir;
  // Saving only has to finish after the refusals; nothing in the output is checked.
  SaveEveryLayout(dir);
}

TEST_F(DestinationsActionsTest, ChainsThatLoopOrNestDeep) {
  PdfBuilder b;
  // OpenAction is object 4, the start of the loop.
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R >>");
  b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // 4 -> 5 -> [4 6]: a loop; 6 starts a long chain of references, and its
  // end nests direct actions as deep as a file may.
  b.Set(4, "<< /S /JavaScript /JS (a) /Next 5 0 R >>");
  b.Set(5, "<< /S /Named /N /NextPage /Next [4 0 R 6 0 R] >>");
  // Objects 6 to 3005 each point to the next one, so the last of them points to object 3006, which
  // holds the deep action.
  constexpr uint32_t kChain = 3000;
  for (uint32_t i = 0; i < kChain; ++i)
    b.Set(6 + i, "<< /S /Named /N /PrevPage /Next " + std::to_string(7 + i) + " 0 R >>");
  std::string deep = "<< /S /URI /URI (x) >>";
  // 200 Hide dictionaries nested directly around a URI action, each one the Next of the one
  // outside it.
  for (int i = 0; i < 200; ++i) deep = "<< /S /Hide /Next " + deep + " >>";
  b.Set(6 + kChain, deep);
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  // The fixture's document is closed and replaced by one loaded from the built bytes.
  PDFDocClose(doc);
  doc = PDFDocLoadFromBuffer(lib, b.bytes().data(), static_cast<uint32_t>(b.bytes().size()));
  ASSERT_NE(doc, nullptr);
  TCosObj* start = Value(doc->root, "OpenAction");
  // start already has Next set to a reference to 5, so it becomes a list of two.
  PDFActionSetNext(start, PDFActionNewNamed(doc, PDFNamedActionLastPage));
  // Object 5's Next is already [4 6]; adding start, which is object 4, again gives the loop a
  // second edge back. start is indirect, so no parent refusal applies.
  PDFActionSetNext(doc::GetFromDoc(doc, 5), start);
  TCosObj* last = doc::GetFromDoc(doc, 6 + kChain);
  // last's Next is the direct deep action, so it becomes a list holding a copy of it and the new
  // ResetForm.
  PDFActionSetNext(last, PDFActionNewResetForm(doc, 1));
  EXPECT_EQ(Delivered(), 0u);
  // The deep direct action was copied whole into the new list.
  EXPECT_EQ(Value(last, "Next")->arr.count, 2u);
  TempDir dir;
  // Saving has to end despite the loop and the depth.
  SaveEveryLayout(dir);
}

// Named destinations added to trees another producer wrote: a sound tree
// (qpdf's) takes them beside its own names; a tree whose kids loop back is
// refused instead of walked for ever.
TEST_F(DestinationsActionsTest, NamedDestinationsJoinLoadedTrees) {
  ORVO_REQUIRE_TOOL("qpdf");
  PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>");
  b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Set(4, "<< /Kids [5 0 R] >>");
  // A single leaf with Limits a to m and two names, each pointing to page object 3.
  b.Set(5, "<< /Limits [(a) (m)] /Names [(a) [3 0 R /Fit] (m) [3 0 R /FitH 100]] >>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  TempDir dir;
  WriteFileBytes(dir.File("in.pdf"), b.bytes());
  // qpdf rewrites the file as another producer would.
  RunTool("qpdf --object-streams=generate " + ShellQuote(dir.File("in.pdf")) + " " +
          ShellQuote(dir.File("q.pdf")));
  const std::string sound = ReadFileText(dir.File("q.pdf"));
  PDFDocClose(doc);
  doc = PDFDocLoadFromBuffer(lib, sound.data(), static_cast<uint32_t>(sound.size()));
  ASSERT_NE(doc, nullptr);
  // The same FitV destination, left at 25 on page 0, is used for both new names.
  TPDFExplicitDest dest{PDFDestinationFitV, 0, 25, 0, 0, 0};
  // "g" falls between the leaf's limits, and "z" lies past its upper limit of "m". The expected
  // listing shows both next to the original names, in order.
  PDFDestinationNamedNew(doc, "g", 1, &dest);
  PDFDestinationNamedNew(doc, "z", 1, &dest);
  EXPECT_EQ(Delivered(), 0u);
  for (const std::string& path : SaveEveryLayout(dir)) {
    EXPECT_EQ(RunTool("pdfinfo -dests " + ShellQuote(path)),
              "Page  Destination                 Name\n"
              "   1 [ Fit                     ] \"a\"\n"
              "   1 [ FitV   25               ] \"g\"\n"
              "   1 [ FitH  100               ] \"m\"\n"
              "   1 [ FitV   25               ] \"z\"\n")
        << path;
  }

  PdfBuilder loop;
  loop.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>");
  loop.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  loop.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  loop.Set(4, "<< /Kids [5 0 R] >>");
  // Object 5's Kids points back to 4, so following the kids from the root would never end.
  loop.Set(5, "<< /Limits [(a) (z)] /Kids [4 0 R] >>");
  loop.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  PDFDocClose(doc);
  doc = PDFDocLoadFromBuffer(lib, loop.bytes().data(), static_cast<uint32_t>(loop.bytes().size()));
  ASSERT_NE(doc, nullptr);
  PDFDestinationNamedNew(doc, "g", 1, &dest);
  // The loop is detected and the insert refused with kCannotInsertName, instead of walking without
  // end.
  EXPECT_EQ(Delivered(), err::kCannotInsertName);
}

}  // namespace
}  // namespace orvo::test
