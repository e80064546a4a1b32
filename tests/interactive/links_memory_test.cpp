// Threads, destinations, actions and annotations built and saved in every
// layout with each allocation failing in turn: every run fails cleanly
// with 0x00002 and leaks nothing.
#include "document/save.h"
#include "interactive/actions.h"
#include "interactive/annotations.h"
#include "interactive/destinations.h"
#include "interactive/threads.h"
#include "links_fixture.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

using namespace links;

// Builds a document with threads, destinations, actions and annotations, then saves it in each
// layout, all inside the sweep so that failures can land in any of these calls.
TEST(LinksMemory, EveryAllocationFailureWhileBuildingAndSavingIsClean) {
  using namespace interactive;
  // The sweep returns a count of allocations, which the last line checks is positive so that the
  // sweep did more than nothing.
  const int64_t allocations = SweepAllocationFailures([](TPDFLib* lib) {
    TPDFDoc* doc = doc::Create(lib);
    ScopedClose closer{doc};
    for (int i = 0; i < 2; ++i) doc::AppendPage(doc, 612, 792);
    const TPDFRect rect{10, 20, 300, 400};
    TCosObj* thread = NewThread(doc);
    SetThreadInfo(thread, PDFInfoTitle, "Story", 5);
    TCosObj* bead = AppendBead(thread, 0, &rect);
    AppendBead(thread, 1, &rect);
    // A second thread, with beads on pages 1 then 0, is deleted at once, so deletion also runs
    // while an allocation fails.
    TCosObj* dropped = NewThread(doc);
    AppendBead(dropped, 1, &rect);
    AppendBead(dropped, 0, &rect);
    DeleteThread(dropped);

    const TPDFExplicitDest dest{PDFDestinationXYZ, 1, 0, 700, -1.0, 0};
    NamedDestination(doc, "second", 6, &dest);
    TCosObj* go = GoToAction(doc, ExplicitDestination(doc, &dest, false, true));
    TPDFThreadActionTarget target{};
    target.threadKind = PDFThreadTargetDictionary;
    target.thread.dictionary = thread;
    target.beadKind = PDFBeadTargetDictionary;
    target.bead.dictionary = bead;
    // Thread, launch, JavaScript and reset-form actions are each passed to SetNext on the go-to
    // action, which the catalog's OpenAction then holds.
    SetNext(go, ThreadAction(doc, nullptr, 0, &target));
    SetNext(go, LaunchAction(doc, "a.txt", "/tmp", nullptr, nullptr, false));
    SetNext(go, JavaScriptAction(doc, "1", 1));
    TCosObj* reset = ResetFormAction(doc, true);
    AddTargetName(reset, TargetList::kResetForm, "field", 5);
    SetNext(go, reset);
    cos::DictAppend(doc->root, CachedAtom(lib, names::OpenAction), go);

    // A direct object stays the caller's until a container takes it.
    struct CallerOwned {
      TCosObj* o;
      // Freeing only a parentless name means a failed AppendLinkAnnotation cannot leak it, and one
      // that took it cannot lead to a double free.
      ~CallerOwned() {
        if (o->parent == nullptr) cos::Free(o);
      }
    } name{DestinationString(doc, "second", 6, false)};
    TCosObj* link = AppendLinkAnnotation(doc, 0, &rect, name.o, nullptr, 3, false);
    SetAnnotationAction(link, UriAction(doc, "https://example.org", 19, false));
    TCosObj* stamp = AppendStampAnnotation(doc, 1, &rect, "s", 1, PDFStampIconFinal);
    TPDFColor c{PDFColorDeviceRGB, {1, 0, 0, 0}};
    SetAnnotationColor(stamp, &c);
    SetAnnotationBorderStyle(stamp, 2, PDFBorderBeveled, nullptr);
    SetAnnotationFlags(stamp, 4);
    AppendTextAnnotation(doc, 1, &rect, "n", 1, true, PDFTextAnnotIconKey);

    // Each writer gets its own save, so a failing allocation can reach every layout's code path.
    for (Layout layout : {Layout::kPlain, Layout::kPacked, Layout::kLinearized}) {
      doc->linearized = layout == Layout::kLinearized;
      doc->packed = layout == Layout::kPacked;
      uint32_t size = 0;
      MemFree(lib, doc::SaveToBuffer(doc, &size));
    }
  });
  EXPECT_GT(allocations, 0);
}

}  // namespace
}  // namespace orvo::test
