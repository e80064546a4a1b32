// Field trees no form tool writes: cycles, absurd depth, names that are
// not strings or not whole UTF-16, very wide arrays, and the work a list
// costs as the form grows.
#include <string>

#include "core/atoms.h"
#include "field_fixture.h"

namespace orvo::test {
namespace {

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

TEST_F(FieldTest, DeepChainsStopAtADepthFormsNeverReach) {
  Load("deep.pdf");
  // A hundred thousand levels cost no stack and are left out; a hundred
  // levels are listed.
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  std::string name;
  for (int i = 0; i < 100; ++i) name += "n.";
  EXPECT_EQ(Name(0), name + "fine");
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FieldTest, WideArraysStayLinear) {
  Load("wide.pdf");
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  EXPECT_EQ(PDFAcroGetOptionCountByIndex(doc, 0), 50000);
  EXPECT_EQ(Option(0, 49999), "s49999");
  PDFAcroSetValueByIndex(doc, 0, "s49999");
  EXPECT_EQ(Value(0), "s49999");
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
  TCosObj* form = CosDictNew(doc, 0, 1);
  CosDictAppend(form, core::StringToAtom(lib, "Fields"), fields);
  CosDictAppend(PDFDocGetRoot(doc), core::StringToAtom(lib, "AcroForm"), form);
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
  TCosObj* form = CosDictNew(doc, 0, 1);
  CosDictAppend(form, core::StringToAtom(lib, "Fields"), fields);
  CosDictAppend(PDFDocGetRoot(doc), core::StringToAtom(lib, "AcroForm"), form);
  ASSERT_EQ(PDFAcroGetCount(doc), 1);
  EXPECT_EQ(Name(0), "short");
  EXPECT_TRUE(errors.Take().empty());
}

}  // namespace
}  // namespace orvo::test
