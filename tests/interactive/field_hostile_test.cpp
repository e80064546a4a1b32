// Field trees no form tool writes: cycles, absurd depth, names that are
// not strings or not whole UTF-16, very wide arrays, and the work a list
// costs as the form grows.
#include <cstring>
#include <string>
#include <vector>

#include "core/atoms.h"
#include "field_fixture.h"
#include "interactive/field_names.h"
#include "support/form_scripts.h"

namespace orvo::test {
namespace {

// Makes `fields` (a direct array) the Fields of a new direct AcroForm of
// the document.
void AttachForm(TPDFLib* lib, TPDFDoc* doc, TCosObj* fields) {
  TCosObj* form = CosDictNew(doc, 0, 1);
  CosDictAppend(form, core::StringToAtom(lib, "Fields"), fields);
  CosDictAppend(PDFDocGetRoot(doc), core::StringToAtom(lib, "AcroForm"), form);
}

TEST_F(FieldTest, CyclesAndOddNamesAreListedOnce) {
  Load("cycles.pdf");
  // Kids leading back to an ancestor or to the node itself add nothing;
  // items of Fields that are not dictionaries are passed over.
  ASSERT_EQ(PDFAcroGetCount(doc), 4);
  EXPECT_EQ(Name(0), "p");       // an integer T keeps the parent's name
  EXPECT_EQ(Name(1), "<none>");  // a name T gives no name at all
  EXPECT_EQ(Name(2), "u:A");     // the odd byte after the last code unit is dropped
  EXPECT_EQ(Name(3), "real");
  EXPECT_EQ(Value(3), "ok");
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PDFAcroGetTypeByIndex(doc, i), PDFAcroFieldText) << i;
  EXPECT_EQ(Index("A", true), 2);
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldTest, DeepChainsCostNoStack) {
  Load("deep.pdf");
  // A hundred thousand levels named n cost no stack; their field's full
  // name would be longer than any the list takes, so it is left out. A
  // hundred levels are listed.
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  std::string name;
  for (int i = 0; i < 100; ++i) name += "n.";
  EXPECT_EQ(Name(0), name + "fine");
  EXPECT_TRUE(errors.Take().empty());
  // A hundred thousand levels without partial names are listed.
  PDFDocClose(doc);
  doc = PDFDocCreate(lib);
  TCosObj* node = CosDictNew(doc, 1, 2);
  CosDictAppend(node, core::StringToAtom(lib, "T"), CosStringNew(doc, 0, "sig", 3));
  CosDictAppend(node, core::StringToAtom(lib, "FT"), CosNameNew(doc, 0, core::StringToAtom(lib, "Sig")));
  for (int i = 0; i < 100000; ++i) {
    TCosObj* parent = CosDictNew(doc, 1, 1);
    TCosObj* kids = CosArrayNew(doc, 0, 1);
    CosArrayAppend(kids, node);
    CosDictAppend(parent, core::StringToAtom(lib, "Kids"), kids);
    node = parent;
  }
  TCosObj* fields = CosArrayNew(doc, 0, 1);
  CosArrayAppend(fields, node);
  AttachForm(lib, doc, fields);
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  EXPECT_EQ(Name(0), "sig");
  EXPECT_EQ(PDFAcroGetTypeByIndex(doc, 0), PDFAcroFieldSignature);
  EXPECT_TRUE(errors.Take().empty());
}

// A Kids array of the object table shared by many nodes is looked at
// once: fields that share one of widgets are each listed over them, and
// the fields of one are listed once, under the node that reached it first.
TEST_F(FieldTest, SharedKidsArraysAreWalkedOnce) {
  doc = PDFDocCreate(lib);
  const auto atom = [&](const char* text) { return core::StringToAtom(lib, text); };
  const auto field = [&](const char* t, bool typed) {
    TCosObj* f = CosDictNew(doc, 1, 3);
    if (t != nullptr)
      CosDictAppend(f, atom("T"), CosStringNew(doc, 0, t, static_cast<uint32_t>(std::strlen(t))));
    if (typed) CosDictAppend(f, atom("FT"), CosNameNew(doc, 0, atom("Tx")));
    return f;
  };
  TCosObj* widgets = CosArrayNew(doc, 1, 1000);
  for (int i = 0; i < 1000; ++i) CosArrayAppend(widgets, field(nullptr, false));
  TCosObj* inner = CosArrayNew(doc, 1, 1);
  CosArrayAppend(inner, field("x", true));
  TCosObj* fields = CosArrayNew(doc, 0, 2000);
  for (int i = 0; i < 2000; ++i) {
    const std::string t = (i % 2 ? "node" : "text") + std::to_string(i);
    TCosObj* f = field(t.c_str(), i % 2 == 0);
    CosDictAppend(f, atom("Kids"), i % 2 ? inner : widgets);
    CosArrayAppend(fields, f);
  }
  AttachForm(lib, doc, fields);
  ASSERT_EQ(PDFAcroGetCount(doc), 1001);
  EXPECT_EQ(Name(0), "text0");
  EXPECT_EQ(Name(1), "node1.x");
  EXPECT_EQ(Name(2), "text2");
  EXPECT_EQ(Name(1000), "text1998");
  EXPECT_TRUE(errors.Take().empty());
}

// However deep a field lies, it is listed under its full name, as pikepdf
// and poppler find it. One case per depth and naming: poppler's walk of
// the deepest trees takes a while, and cases run side by side.
struct DeepField {
  int depth;
  bool named;
};

class DeepFieldTest : public FieldTest, public ::testing::WithParamInterface<DeepField> {};

TEST_P(DeepFieldTest, IsListedUnderItsFullName) {
  ORVO_REQUIRE_TOOL("pdfsig");
  TempDir dir;
  const DeepField c = GetParam();
  const std::string path = dir.File("deep.pdf");
  std::string name;
  for (int i = 0; c.named && i < c.depth; ++i) name += "n.";
  name += "sig";
  ASSERT_EQ(PythonOverFiles(kDeepSignatureFields,
                            {path + "," + std::to_string(c.depth) + "," + (c.named ? "1" : "0")}),
            path + " " + name + "\n");
  doc = PDFDocLoadFromFile(lib, path.c_str());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  EXPECT_EQ(Name(0), name);
  EXPECT_EQ(PDFAcroGetTypeByIndex(doc, 0), PDFAcroFieldSignature);
  EXPECT_EQ(Index(name.c_str()), 0);
  EXPECT_NE(RunTool("pdfsig -nocert " + ShellQuote(path)).find("Signature Field Name: " + name + "\n"),
            std::string::npos);
  EXPECT_TRUE(errors.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepFieldTest,
                         ::testing::Values(DeepField{1, true}, DeepField{1, false}, DeepField{256, true},
                                           DeepField{256, false}, DeepField{257, true}, DeepField{257, false},
                                           DeepField{1000, true}, DeepField{1000, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.depth) + (info.param.named ? "Named" : "Unnamed");
                         });

TEST_F(FieldTest, WideArraysStayLinear) {
  Load("wide.pdf");
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, 0), 50000);
  EXPECT_EQ(Option(0, 49999), "s49999");
  PDFAcroSetValueByIndex(doc, 0, "s49999");
  EXPECT_EQ(Value(0), "s49999");
  EXPECT_TRUE(errors.Take().empty());
}

// Names that several fields share, in either form, full names beside
// mapping names: the first entry in list order that matches wins, full
// names before mapping names, and wide names (and UTF-16 mapping names)
// match only a lookup that allows them.
TEST_F(FieldTest, LookupsFindTheFirstMatchInListOrder) {
  doc = PDFDocCreate(lib);
  TCosObj* fields = CosArrayNew(doc, 0, 12);
  auto add = [&](const std::string& t, const std::string& tm) {
    TCosObj* field = CosDictNew(doc, 1, 3);
    CosDictAppend(field, core::StringToAtom(lib, "T"),
                  CosStringNew(doc, 0, t.data(), static_cast<uint32_t>(t.size())));
    if (!tm.empty())
      CosDictAppend(field, core::StringToAtom(lib, "TM"),
                    CosStringNew(doc, 0, tm.data(), static_cast<uint32_t>(tm.size())));
    CosDictAppend(field, core::StringToAtom(lib, "FT"), CosNameNew(doc, 0, core::StringToAtom(lib, "Tx")));
    CosArrayAppend(fields, field);
  };
  add("a", "");                                      // 0
  add(Utf16("b"), "");                               // 1: wide
  add("b", "");                                      // 2
  add("a", "");                                      // 3: a second a
  add("c", "a");                                     // 4: maps to a full name
  add("d", Utf16("m"));                              // 5
  add("e", "m");                                     // 6
  add(Utf16("\xE9"), "");                            // 7: wide, one WinAnsi byte
  add(std::string("\xFE\xFF\x4E\x00\x00x", 6), "");  // 8: a unit WinAnsi lacks
  add("g", "n");                                     // 9
  add("n", "");                                      // 10: a full name after the mapping name
  AttachForm(lib, doc, fields);
  ASSERT_EQ(PDFAcroGetCount(doc), 11);
  const struct {
    const char* name;
    bool unicode;
    int index;
  } cases[] = {
      {"a", false, 0}, {"b", false, 2},  {"b", true, 1},      {"c", false, 4},
      {"m", false, 6}, {"m", true, 5},   {"\xE9", false, -1}, {"\xE9", true, 7},
      {"x", true, -1}, {"n", false, 10}, {"zz", true, -1},    {"", true, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Index(c.name, c.unicode), c.index) << c.name << " " << c.unicode;
  // A mapping name changed after the list was built: the field is asked
  // as it is now.
  TCosObj* e = PDFAcroGetObjByIndex(doc, 6);
  CosDictAppend(e, core::StringToAtom(lib, "TM"), CosStringNew(doc, 0, "q", 1));
  EXPECT_EQ(Index("m"), -1);
  EXPECT_EQ(Index("m", true), 5);
  // A rename takes the first single-byte name, then mapping name.
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "b", "b2"), 1);
  EXPECT_EQ(Name(2), "b2");
  EXPECT_EQ(Name(1), "u:b");
  EXPECT_EQ(PDFAcroChangeNameByName(doc, "q", "e2"), 1);
  EXPECT_EQ(Name(6), "e2");
  EXPECT_EQ(Index("e2"), 6);
  EXPECT_EQ(Index("b"), -1);
  EXPECT_TRUE(errors.Take().empty());
}

class FieldWorkTest : public FieldTest {
 protected:
  // Allocations of listing a form, objects read on demand included.
  int64_t ListingCalls(const char* file, int count) {
    Load(file);
    const int64_t before = Stats().calls;
    EXPECT_EQ(PDFAcroGetCount(doc), count);
    return Stats().calls - before;
  }
};

TEST_F(FieldWorkTest, ListingCostGrowsWithTheFieldCount) {
  const int64_t small = ListingCalls("flat2000.pdf", 2000);
  const int64_t large = ListingCalls("flat4000.pdf", 4000);
  EXPECT_GT(small, 2000);
  EXPECT_LT(large, small * 23 / 10) << small << " then " << large;
}

// A form of `count` text fields named f0, f1, ... with the mapping names
// m0, m1, ...; the names lookups compare, per lookup, over full names and
// mapping names spread through the list and names no field has.
double ComparesPerLookup(TPDFLib* lib, TPDFDoc* doc, int count) {
  TCosObj* fields = CosArrayNew(doc, 0, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    TCosObj* field = CosDictNew(doc, 1, 3);
    for (const char* key : {"T", "TM"}) {
      const std::string name = (key[1] == 0 ? "f" : "m") + std::to_string(i);
      CosDictAppend(field, core::StringToAtom(lib, key),
                    CosStringNew(doc, 0, name.data(), static_cast<uint32_t>(name.size())));
    }
    CosDictAppend(field, core::StringToAtom(lib, "FT"), CosNameNew(doc, 0, core::StringToAtom(lib, "Tx")));
    CosArrayAppend(fields, field);
  }
  AttachForm(lib, doc, fields);
  EXPECT_EQ(PDFAcroGetCount(doc), count);
  const uint64_t before = interactive::FieldNameCompares(doc);
  int lookups = 0;
  for (int i = 0; i < count; i += count / 100) {
    EXPECT_EQ(PDFAcroGetIndexByName(doc, ("f" + std::to_string(i)).c_str(), 0), i);
    EXPECT_EQ(PDFAcroGetIndexByName(doc, ("m" + std::to_string(i)).c_str(), 1), i);
    EXPECT_EQ(PDFAcroGetIndexByName(doc, ("g" + std::to_string(i)).c_str(), 1), -1);
    lookups += 3;
  }
  return static_cast<double>(interactive::FieldNameCompares(doc) - before) / lookups;
}

TEST_F(FieldWorkTest, NameLookupsCostTheSameInAnyListSize) {
  doc = PDFDocCreate(lib);
  const double small = ComparesPerLookup(lib, doc, 1000);
  PDFDocClose(doc);
  doc = PDFDocCreate(lib);
  const double large = ComparesPerLookup(lib, doc, 4000);
  EXPECT_LE(large, small * 1.5) << small << " then " << large;
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldWorkTest, OneLargeValueSharedByManyFieldsIsNotCopiedForEach) {
  doc = PDFDocCreate(lib);
  TCosObj* big = CosArrayNew(doc, 1, 20000);
  for (int i = 0; i < 20000; ++i) CosArrayAppend(big, CosIntNew(doc, 0, i));
  TCosObj* fields = CosArrayNew(doc, 0, 1000);
  for (int i = 0; i < 1000; ++i) {
    TCosObj* field = CosDictNew(doc, 1, 3);
    CosDictAppend(field, core::StringToAtom(lib, "FT"), CosNameNew(doc, 0, core::StringToAtom(lib, "Tx")));
    CosDictAppend(field, core::StringToAtom(lib, "V"), big);
    CosDictAppend(field, core::StringToAtom(lib, "DV"), CosStringNew(doc, 0, "d", 1));
    CosArrayAppend(fields, field);
  }
  AttachForm(lib, doc, fields);
  const int64_t before = Stats().calls;
  ASSERT_EQ(PDFAcroGetCount(doc), 1000);
  EXPECT_LT(Stats().calls - before, 1000 * 50);
  // The value is set and not a string, so the default value does not show.
  EXPECT_EQ(Value(0), "<null>");
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldTest, OverlongNamesAreLeftOut) {
  doc = PDFDocCreate(lib);
  TCosObj* fields = CosArrayNew(doc, 0, 2);
  const std::string longName(40000, 'a');
  for (const std::string& t : {longName, std::string("short")}) {
    TCosObj* field = CosDictNew(doc, 1, 2);
    CosDictAppend(field, core::StringToAtom(lib, "T"),
                  CosStringNew(doc, 0, t.data(), static_cast<uint32_t>(t.size())));
    CosDictAppend(field, core::StringToAtom(lib, "FT"), CosNameNew(doc, 0, core::StringToAtom(lib, "Tx")));
    CosArrayAppend(fields, field);
  }
  AttachForm(lib, doc, fields);
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  EXPECT_EQ(Name(0), "short");
  EXPECT_TRUE(errors.Take().empty());
}

}  // namespace
}  // namespace orvo::test
