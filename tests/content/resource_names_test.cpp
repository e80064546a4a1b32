// Resource names in resources of many entries: each registration costs the
// same whatever the resources already hold, an object gets its first name
// back, and a name found for an object is checked against what the
// dictionary holds now.
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/resource_names.h"
#include "content_fixture.h"
#include "cos/cos_build.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/gstate.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"

namespace orvo::test {
namespace {

struct Registration {
  const char* name;
  // Makes `n` objects of the kind; returns what `use` needs of them.
  std::function<std::vector<TCosObj*>(TPDFDoc*, TPDFLib*, uint32_t)> make;
  // Uses object `i` in the box (or, for the bare call, in `dict`).
  std::function<void(TPBX*, TCosObj* dict, const std::vector<TCosObj*>&, uint32_t)> use;
};

std::vector<TCosObj*> Handles(uint32_t n) { return std::vector<TCosObj*>(n, nullptr); }

const Registration kRegistrations[] = {
    {"PBXSetGState",
     [](TPDFDoc* d, TPDFLib*, uint32_t n) {
       for (uint32_t i = 0; i < n; ++i) PDFExtGraphicStateNew(d);
       return Handles(n);
     },
     [](TPBX* pbx, TCosObj*, const std::vector<TCosObj*>&, uint32_t i) { PBXSetGState(pbx, i); }},
    {"PBXShowImage",
     [](TPDFDoc* d, TPDFLib* lib, uint32_t n) {
       TPDFImage* pixels = PDFImageCreate(lib, 1, 1, 8, PDFColorDeviceGray);
       PDFImageGetScanLine(pixels, 0)[0] = 7;
       for (uint32_t i = 0; i < n; ++i) PDFImageAppendToDoc(pixels, d, PDFImageCompressionFlate);
       PDFImageFree(pixels);
       return Handles(n);
     },
     [](TPBX* pbx, TCosObj*, const std::vector<TCosObj*>&, uint32_t i) {
       PBXShowImage(pbx, i, 0, 0, 5, 5, 0);
     }},
    {"PBXSetPatternFill",
     [](TPDFDoc* d, TPDFLib*, uint32_t n) {
       std::vector<TCosObj*> patterns;
       for (uint32_t i = 0; i < n; ++i) patterns.push_back(PDFDocCreateTilingPattern(d, 4, 4, 4, 4));
       return patterns;
     },
     [](TPBX* pbx, TCosObj*, const std::vector<TCosObj*>& o, uint32_t i) { PBXSetPatternFill(pbx, o[i]); }},
    // The standard fonts are few: the page's fonts are `n` others, and the
    // box takes turns with the fourteen.
    {"PBXSetActiveFont",
     [](TPDFDoc* d, TPDFLib*, uint32_t n) {
       TCosObj* resources = cos::EnsureDict(PDFPageGetCosObject(d, 0), "Resources", 1);
       TCosObj* fonts = cos::EnsureDict(resources, "Font", n);
       for (uint32_t i = 0; i < n; ++i)
         cos::Put(fonts, ("Other" + std::to_string(i)).c_str(), CosDictNew(d, 1, 0));
       for (int f = PDF_STD_HELVETICA; f <= PDF_STD_ZAPF_DINGBATS; ++f)
         PDFFontStandardAppend(d, f, PDF_ENC_WINANSI);
       return Handles(n);
     },
     [](TPBX* pbx, TCosObj*, const std::vector<TCosObj*>&, uint32_t i) {
       PBXSetActiveFont(pbx, i % 14, 10, 0, 0);
       PBXTextOut(pbx, 5, 5, 0, "a");
     }},
    {"PDFDocAddNamedResource",
     [](TPDFDoc* d, TPDFLib*, uint32_t n) {
       std::vector<TCosObj*> objects;
       for (uint32_t i = 0; i < n; ++i) objects.push_back(CosDictNew(d, 1, 0));
       return objects;
     },
     [](TPBX* pbx, TCosObj* dict, const std::vector<TCosObj*>& o, uint32_t i) {
       int32_t counter = static_cast<int32_t>(i);  // as a box's counter would be
       PDFDocAddNamedResource(pbx->doc, dict, "R", &counter, o[i]);
     }},
};

class ResourceNamesWork : public ::testing::TestWithParam<Registration> {
 protected:
  // Keys compared per use when `n` objects are each used twice in one box:
  // first named, then found by their name.
  double PerUse(uint32_t n) {
    TPDFErrorCode code = 0;
    CountingLib lib(&RecordCode, &code);
    TPDFDoc* doc = PDFDocCreate(lib);
    PDFDocAppendPage(doc, 200, 200);
    const std::vector<TCosObj*> objects = GetParam().make(doc, lib, n);
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
    TCosObj* dict = CosDictNew(doc, 0, 0);
    const uint64_t before = cos::Head(doc)->keyProbes;
    for (int round = 0; round < 2; ++round)
      for (uint32_t i = 0; i < n; ++i) GetParam().use(pbx, dict, objects, i);
    const uint64_t probes = cos::Head(doc)->keyProbes - before;
    EXPECT_EQ(code, 0u);
    PBXClose(pbx, 0);
    CosFree(dict);
    PDFDocClose(doc);
    EXPECT_EQ(lib.Done(), 0);
    return static_cast<double>(probes) / (2.0 * n);
  }
};

TEST_P(ResourceNamesWork, EachUseComparesAsManyKeysAtAnySize) {
  const double small = PerUse(1000);
  const double large = PerUse(4000);
  EXPECT_GT(small, 0.0);
  EXPECT_LE(large, small * 1.5) << small << " then " << large;
}

INSTANTIATE_TEST_SUITE_P(Calls, ResourceNamesWork, ::testing::ValuesIn(kRegistrations),
                         [](const auto& info) { return std::string(info.param.name); });

class ResourceNamesTest : public ContentTest {
 protected:
  TULAtom Add(TCosObj* dict, int32_t* counter, TCosObj* object) {
    return content::AddNamedResource(doc, dict, "X", counter, object);
  }
  std::string NameOf(TULAtom atom) { return core::AtomToString(lib, atom); }
};

// In a dictionary small and large: the first name comes back, names taken
// by other entries are passed, and a name whose entry the caller changed
// no longer stands for the object.
TEST_F(ResourceNamesTest, ANameFoundIsCheckedAgainstWhatTheDictionaryHolds) {
  for (const uint32_t others : {0u, 3u, 100u}) {
    SCOPED_TRACE(others);
    cos::CosPtr dict(cos::DictNew(doc, false, 0));
    // Entries of other content: direct values and a reference.
    for (uint32_t i = 0; i < others; ++i)
      cos::DictAppend(dict.get(), A(("Other" + std::to_string(i)).c_str()), cos::IntNew(doc, false, 1));
    cos::DictAppend(dict.get(), A("X1"), cos::DictNew(doc, true, 0));
    std::vector<TCosObj*> objects;
    for (int i = 0; i < 40; ++i) objects.push_back(cos::DictNew(doc, true, 0));
    int32_t counter = 0;
    std::vector<TULAtom> names;
    for (TCosObj* o : objects) names.push_back(Add(dict.get(), &counter, o));
    EXPECT_EQ(NameOf(names[0]), "X0");
    EXPECT_EQ(NameOf(names[1]), "X2") << "X1 is taken";
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(Add(dict.get(), &counter, objects[i]), names[i]);
    EXPECT_EQ(counter, 41);

    // The caller puts another object under the name of object 5, and
    // removes the entry of object 6: each is named anew, and the other
    // object takes the name it was given.
    cos::DictAppend(dict.get(), names[5], objects[7]);
    cos::DictRemoveKey(dict.get(), names[6]);
    const TULAtom five = Add(dict.get(), &counter, objects[5]);
    EXPECT_NE(five, names[5]);
    EXPECT_EQ(NameOf(five), "X41");
    EXPECT_EQ(NameOf(Add(dict.get(), &counter, objects[6])), "X42");
    // Object 7 is under two names now; the first in the dictionary's order
    // is the one it gets.
    EXPECT_EQ(Add(dict.get(), &counter, objects[7]), names[5]);

    // A reference rewritten in place (as renumbering does) names another
    // object from then on.
    TCosObj* stored = cos::DictValueByNameRaw(dict.get(), names[9]);
    ASSERT_EQ(stored->type, CosTypeReference);
    stored->ref.number = cos::GetID(objects[8]);
    EXPECT_NE(Add(dict.get(), &counter, objects[9]), names[9]);
    EXPECT_EQ(Add(dict.get(), &counter, objects[8]), names[8]) << "the first of its two names";
  }
}

// A page whose graphics states are thousands, used twice each, beside
// entries the caller put there: the saved dictionary holds each name once
// for its own state, and the content names only what it holds.
TEST_F(ResourceNamesTest, ManyResourcesAreReadBackByOtherReaders) {
  for (const char* tool : {"qpdf", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  constexpr uint32_t kStates = 2000;
  PDFDocAppendPage(doc, 200, 200);
  for (uint32_t i = 0; i < kStates; ++i) PDFExtGraphicStateSetLineWidth(doc, PDFExtGraphicStateNew(doc), i);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  for (int round = 0; round < 2; ++round)
    for (uint32_t i = 0; i < kStates; ++i) {
      PBXSetGState(pbx, i);
      if (round == 0 && i % 20 == 0) {
        // The caller's own, under names of its own.
        TCosObj* states = Value(Value(PDFPageGetCosObject(doc, 0), "Resources"), "ExtGState");
        TCosObj* mine = CosDictNew(doc, 1, 1);
        CosDictAppend(mine, A("LW"), CosRealNew(doc, 0, -1.0 - i));
        CosDictAppend(states, A(("Mine" + std::to_string(i)).c_str()), mine);
      }
    }
  PBXRectangle(pbx, 10, 10, 50, 50);
  PBXStroke(pbx);
  PBXClose(pbx, 1);
  ASSERT_EQ(Delivered(), 0u);
  TempDir dir;
  const std::string path = dir.File("states.pdf");
  PDFDocSaveToFile(doc, path.c_str());
  ASSERT_EQ(Delivered(), 0u);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const CommandResult drawn =
      RunCommand("pdftoppm -r 10 " + ShellQuote(path) + " " + ShellQuote(dir.File("p")));
  EXPECT_EQ(drawn.status, 0) << drawn.output;
  EXPECT_EQ(drawn.output, "");

  const std::string listed = PythonOverFiles(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
states = page.Resources.ExtGState
used = [str(op.operands[0]) for op in pikepdf.parse_content_stream(page) if str(op.operator) == "gs"]
print(len(used), len(set(used) - set(states.keys())))
for name in states.keys():
    print(name, float(states[name].LW))
)",
                                             {path});
  std::istringstream lines(listed);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, std::to_string(2 * kStates) + " 0") << "uses, and names used that the page lacks";
  std::map<std::string, double> expected;
  for (uint32_t i = 0; i < kStates; ++i) {
    expected["/GS" + std::to_string(i)] = i;
    if (i % 20 == 0) expected["/Mine" + std::to_string(i)] = -1.0 - i;
  }
  std::map<std::string, double> held;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    double width = 0;
    fields >> name >> width;
    EXPECT_TRUE(held.emplace(name, width).second) << name;
  }
  EXPECT_EQ(held, expected);
}

}  // namespace
}  // namespace orvo::test
