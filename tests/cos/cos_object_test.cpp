/*
 * Tests COS objects on a counting context: the rules for placing objects in containers, indirect
 * objects stored as references, dictionary and array editing, deep copies within one context and
 * across two, freeing rules, and the document's set of free-standing objects. Most tests use the
 * DocTest fixture, whose teardown closes the document and expects the context to report no live
 * blocks, so anything a test leaves unreleased must be something the close itself takes. Tests
 * that need a second context make their own and release it in a fixed order: that document's
 * objects first, then the document, then the library. The memory tests also run the same work with
 * each allocation failing in turn, build a very deep chain of arrays, and fill a document with
 * many pooled objects.
 */
#include <cstring>

#include "cos_fixture.h"
#include "document/object_table.h"
#include "orvopdf/orvopdf.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

// Adds nothing to DocTest, so every test here gets the fixture's document and its leak check at
// teardown.
class CosObjectTest : public DocTest {};

// Each refused placement must raise its error code and leave every container and parent link as it
// was; the checks after the loop confirm that nothing moved.
TEST_F(CosObjectTest, OwnershipRefusalsChangeNothing) {
  // A second counting context with its own document supplies objects that belong elsewhere.
  TPDFLib* lib2 = NewCountingLib();
  TPDFDoc* other = doc::Create(lib2);
  struct Case {
    const char* what;
    TPDFErrorCode code;
    std::function<TPDFErrorCode()> run;
  };
  CosPtr a(cos::ArrayNew(doc, false, 0)), b(cos::ArrayNew(doc, false, 0));
  TCosObj* placed = Int(1);
  // `a` now owns `placed`, so appending it to `b` is the "second parent" case.
  cos::ArrayAppend(a.get(), placed);
  CosPtr inner(cos::DictNew(doc, false, 0));
  CosPtr outer(cos::ArrayNew(doc, false, 0));
  // `outer` takes ownership of the released dictionary; the raw pointer stays usable, and putting
  // `outer` into it would make a cycle.
  TCosObj* innerRaw = inner.release();
  cos::ArrayAppend(outer.get(), innerRaw);
  // The test expects this stream's attribute dictionary to count as already having a parent.
  CosPtr stream(cos::StreamNew(doc, false, 0));
  // `foreign` belongs to `other` and is reset before that document closes.
  CosPtr foreign(cos::IntNew(other, false, 3));
  const Case cases[] = {
      {"second parent", err::kObjectHasParent,
       [&] { return CodeOf([&] { cos::ArrayAppend(b.get(), placed); }); }},
      {"other document", err::kObjectFromOtherDoc,
       [&] { return CodeOf([&] { cos::ArrayAppend(b.get(), foreign.get()); }); }},
      {"other document's null", err::kObjectFromOtherDoc,
       [&] { return CodeOf([&] { cos::DictAppend(innerRaw, A("K"), cos::NullNew(other)); }); }},
      {"array into itself", err::kInvalidObject,
       [&] { return CodeOf([&] { cos::ArrayAppend(b.get(), b.get()); }); }},
      {"container into its descendant", err::kInvalidObject,
       [&] { return CodeOf([&] { cos::DictAppend(innerRaw, A("Up"), outer.get()); }); }},
      {"stream dictionary elsewhere", err::kObjectHasParent,
       [&] { return CodeOf([&] { cos::ArrayAppend(b.get(), cos::StreamGetAttr(stream.get())); }); }},
      {"direct stream into its own dictionary", err::kInvalidObject,
       [&] { return CodeOf([&] { cos::DictAppend(stream.get(), A("Self"), stream.get()); }); }},
      {"direct stream into an array", err::kInvalidObject,
       [&] { return CodeOf([&] { cos::ArrayInsert(b.get(), stream.get(), 0); }); }},
  };
  // The cases share state and run in order, so each one also relies on the earlier refusals having
  // changed nothing.
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.code) << c.what;
  EXPECT_EQ(cos::ArrayCount(b.get()), 0u);
  EXPECT_EQ(cos::DictCount(innerRaw), 0u);
  EXPECT_EQ(cos::DictCount(stream.get()), 0u);
  EXPECT_EQ(placed->parent, a.get());
  // `outer` still writes one empty dictionary, so neither `inner` nor `outer` gained anything.
  EXPECT_EQ(TextOf(outer.get()), "[ <<>>]");
  // Order matters: the foreign object goes first, then its document, then its library.
  foreign.reset();
  doc::Close(other);
  DonePDFLibrary(&lib2);
}

TEST_F(CosObjectTest, IndirectObjectsAreStoredAsReferences) {
  TCosObj* dict = cos::DictNew(doc, true, 0);  // object 4 after catalog, pages, info
  ASSERT_EQ(cos::GetID(dict), 4u);
  CosPtr a(cos::ArrayNew(doc, false, 0)), b(cos::ArrayNew(doc, false, 0));
  cos::ArrayAppend(a.get(), dict);
  cos::ArrayAppend(b.get(), dict);
  // ArrayItemRaw returns the stored slot without resolving it; each container holds its own
  // reference object, so `ra` and `rb` differ even though both name object 4.
  TCosObj* ra = cos::ArrayItemRaw(a.get(), 0);
  TCosObj* rb = cos::ArrayItemRaw(b.get(), 0);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(ra->type, CosTypeReference);
  EXPECT_EQ(ra->ref.number, 4u);
  EXPECT_FALSE(dict->indirect == 0);
  // Freeing `a` frees only its reference; `dict` stays in the table, so `b` still resolves to it.
  a.reset();
  EXPECT_EQ(cos::ArrayItem(b.get(), 0), dict);
  EXPECT_EQ(TextOf(b.get()), "[ 4 0 R]");
  // A reference is direct, and GetID on a direct object raises kDirectObjectFound.
  EXPECT_EQ(CodeOf([&] { cos::GetID(cos::ArrayItemRaw(b.get(), 0)); }), err::kDirectObjectFound);
}

TEST_F(CosObjectTest, DictionaryKeysKeepTheirPlace) {
  CosPtr d(cos::DictNew(doc, false, 0));
  cos::DictAppend(d.get(), A("A"), Int(1));
  cos::DictAppend(d.get(), A("B"), Int(2));
  cos::DictAppend(d.get(), A("C"), Int(3));
  // Setting an existing key replaces its value in place: A keeps first position and now writes as
  // (x).
  cos::DictAppend(d.get(), A("A"), Str("x"));
  EXPECT_EQ(TextOf(d.get()), "<</A(x)/B 2/C 3>>");
  // A null value removes B; a null for a key that is absent adds nothing.
  cos::DictAppend(d.get(), A("B"), cos::NullNew(doc));
  cos::DictAppend(d.get(), A("Absent"), cos::NullNew(doc));
  EXPECT_EQ(TextOf(d.get()), "<</A(x)/C 3>>");
  // A missing key yields the document's shared null, the same pointer NullNew returns.
  EXPECT_EQ(cos::DictValueByName(d.get(), A("Z")), cos::NullNew(doc));
  EXPECT_EQ(cos::DictValueByName(d.get(), A("Z"))->doc, doc);
  // Only A and C remain, so index 2 is out of bounds.
  EXPECT_EQ(CodeOf([&] { cos::DictGetPair(d.get(), 2, nullptr, nullptr); }), err::kArrayBounds);
  // Array calls on a dictionary raise kInvalidObject.
  EXPECT_EQ(CodeOf([&] { cos::ArrayCount(d.get()); }), err::kInvalidObject);
}

TEST_F(CosObjectTest, ArrayInsertAndRemove) {
  CosPtr a(cos::ArrayNew(doc, false, 0));
  cos::ArrayAppend(a.get(), Int(1));
  cos::ArrayAppend(a.get(), Int(2));
  // ArrayInsert returns the index it used; index 0 puts 3 in front.
  EXPECT_EQ(cos::ArrayInsert(a.get(), Int(3), 0), 0u);
  EXPECT_EQ(TextOf(a.get()), "[ 3 1 2]");
  // Index 9 with three items is past the end, so the item is appended at index 3.
  EXPECT_EQ(cos::ArrayInsert(a.get(), Int(4), 9), 3u);
  cos::ArrayAppend(a.get(), cos::NullNew(doc));
  cos::ArrayAppend(a.get(), cos::NullNew(doc));
  EXPECT_EQ(TextOf(a.get()), "[ 3 1 2 4 null null]");
  // Removing index 1 drops the 1; index 99 is out of range and is ignored without raising.
  cos::ArrayRemove(a.get(), 1);
  cos::ArrayRemove(a.get(), 99);
  EXPECT_EQ(TextOf(a.get()), "[ 3 2 4 null null]");
  // Reads past the end return the shared null.
  EXPECT_EQ(cos::ArrayItem(a.get(), 40), cos::NullNew(doc));
  cos::ArrayClear(a.get());
  EXPECT_EQ(TextOf(a.get()), "[ ]");
}

TEST_F(CosObjectTest, ReferenceResolvesThroughTheTable) {
  // Makes indirect integers numbered 4 to 7 holding 40 to 70, so reference 7 0 resolves to 70 and
  // reference 99 0, which has no entry, resolves to null.
  for (int i = 4; i <= 7; ++i) cos::IntNew(doc, true, i * 10);
  CosPtr a(cos::ArrayNew(doc, false, 0));
  cos::ArrayAppend(a.get(), cos::RefNew(doc, 7, 0));
  cos::ArrayAppend(a.get(), cos::RefNew(doc, 99, 0));
  EXPECT_EQ(cos::ArrayItem(a.get(), 0)->intValue, 70);
  EXPECT_EQ(cos::ArrayItemRaw(a.get(), 0)->type, CosTypeReference);
  EXPECT_EQ(cos::ArrayItem(a.get(), 1), cos::NullNew(doc));
}

// The copied stream keeps its references as references, the hex flag on its string and its
// filtered flag, and gets its own data buffer.
TEST_F(CosObjectTest, CopyIsDeepAndDirect) {
  TCosObj* target = cos::DictNew(doc, true, 0);
  CosPtr s(cos::StreamNew(doc, false, 0));
  cos::DictAppend(s.get(), A("Ref"), target);
  cos::DictAppend(s.get(), A("Arr"), cos::ArrayNew(doc, false, 0));
  TCosObj* hex = Str("\x0a\xff");
  hex->str.hex = 1;
  cos::ArrayAppend(cos::DictValueByName(s.get(), A("Arr")), hex);
  cos::ArrayAppend(cos::DictValueByName(s.get(), A("Arr")), cos::NullNew(doc));
  // The data is written as is; the serialized form wraps it between stream\r\n and \nendstream.
  core::StreamWrite(s->stm.data, "abc", 3);
  s->stm.filtered = 1;
  CosPtr c(cos::Copy(doc, s.get()));
  EXPECT_EQ(TextOf(c.get()), TextOf(s.get()));
  EXPECT_EQ(TextOf(c.get()), "<</Ref 4 0 R/Arr[ <0aff> null]>>stream\r\nabc\nendstream");
  EXPECT_EQ(c->stm.filtered, 1);
  EXPECT_EQ(c->indirect, 0);
  EXPECT_NE(c->stm.data, s->stm.data);
  // The copy of an indirect object is direct.
  CosPtr t(cos::Copy(doc, target));
  EXPECT_EQ(t->indirect, 0);
}

TEST_F(CosObjectTest, CopyToAnotherContextReinternsNames) {
  TPDFLib* lib2 = NewCountingLib();
  core::StringToAtom(lib2, "Unrelated");  // atoms of lib2 are numbered differently
  TPDFDoc* other = doc::Create(lib2);
  CosPtr d(cos::DictNew(doc, false, 0));
  cos::DictAppend(d.get(), A("OnlyHere"), Name("AlsoOnlyHere"));
  // Atom numbers differ between the two contexts, so the copy must intern names again by their
  // text; the written text shows both names survived.
  TCosObj* copy = cos::Copy(other, d.get());
  EXPECT_EQ(copy->doc, other);
  EXPECT_EQ(TextOf(copy), "<</OnlyHere/AlsoOnlyHere>>");
  // The copy belongs to `other` and is freed before that document closes.
  cos::Free(copy);
  doc::Close(other);
  DonePDFLibrary(&lib2);
}

TEST_F(CosObjectTest, FreeIgnoresSharedAndOwnedObjects) {
  // Freeing the shared null does nothing; the next line still reads it as a null.
  CosFree(cos::NullNew(doc));
  EXPECT_EQ(cos::NullNew(doc)->type, CosTypeNull);
  CosPtr a(cos::ArrayNew(doc, false, 0));
  TCosObj* item = Int(5);
  cos::ArrayAppend(a.get(), item);
  CosFree(item);                     // owned by the array: left alone
  // Object 1 is one of the document's own entries, a dictionary, and stays in the table.
  CosFree(doc::GetFromDoc(doc, 1));  // owned by the table: left alone
  EXPECT_EQ(TextOf(a.get()), "[ 5]");
  EXPECT_EQ(doc::GetFromDoc(doc, 1)->type, CosTypeDictionary);
}

// The containers (and copied references) that public calls hand out
// direct and without a parent are the document's free-standing set until a
// container, the table or a free takes them; scalars, which can hold no
// reference, never join it. What is still in it at the close goes with the
// document (the fixture checks that nothing leaks).
TEST_F(CosObjectTest, FreeStandingObjectsAreKnownUntilPlacedRegisteredOrFreed) {
  // The set may be absent (null), which counts as not held.
  auto held = [&](TCosObj* o) {
    const cos::FreeStandingSet* set = cos::FreeStanding(doc);
    return set != nullptr && set->count(o) == 1;
  };
  TCosObj* array = CosArrayNew(doc, 0, 0);
  TCosObj* dict = CosDictNew(doc, 0, 0);
  TCosObj* stream = CosStreamNew(doc, 0, 0);
  TCosObj* registered = CosDictNew(doc, 0, 0);
  TPDFExplicitDest where{PDFDestinationFit, 4, 0, 0, 0, 0};
  // With a final argument of 0 the destination is handed out free-standing; with 1, as checked
  // further down, it is not held.
  TCosObj* destination = PDFDestinationFromExplit(doc, &where, 1, 0);
  for (TCosObj* o : {array, dict, stream, registered, destination}) EXPECT_TRUE(held(o)) << TextOf(o);
  // Scalars and indirect objects never join the set.
  TCosObj* number = CosIntNew(doc, 0, 7);
  TCosObj* indirect = CosDictNew(doc, 1, 0);
  EXPECT_FALSE(held(number));
  EXPECT_FALSE(held(indirect));
  EXPECT_FALSE(held(PDFDestinationFromExplit(doc, &where, 1, 1)));

  // Placing `dict` inside `array` takes it out of the set; `array` stays in it.
  CosArrayAppend(array, dict);
  EXPECT_FALSE(held(dict)) << "placed";
  EXPECT_TRUE(held(array));
  // A refused insert leaves the object with its caller.
  EXPECT_EQ(CodeOf([&] { cos::DictAppend(dict, A("Up"), array); }), err::kInvalidObject);
  EXPECT_TRUE(held(array));
  // Registering with the document's table also takes an object out of the set.
  CosAddToDoc(doc, registered);
  EXPECT_FALSE(held(registered)) << "registered";
  CosFree(stream);
  EXPECT_FALSE(held(stream)) << "freed";

  // Appending an indirect object stores a reference to it; the dictionary gets its own reference,
  // which is fetched next.
  CosArrayAppend(array, indirect);
  TCosObj* reference = nullptr;
  CosDictAppend(dict, A("R"), indirect);
  CosDictGetPair(dict, 0, nullptr, &reference);
  ASSERT_EQ(CosGetType(reference), CosTypeReference);
  // A copied reference is handed out direct and joins the set, like a copied container; a copied
  // number does not.
  TCosObj* copied = CosCopy(doc, reference);
  TCosObj* copiedArray = CosCopy(doc, array);
  TCosObj* copiedNumber = CosCopy(doc, number);
  EXPECT_TRUE(held(copied));
  EXPECT_TRUE(held(copiedArray));
  EXPECT_FALSE(held(copiedNumber));
  // Only the free-standing objects the test will not leave to the close are freed, leaving `array`
  // and `copiedArray`.
  CosFree(copiedNumber);
  CosFree(number);
  CosFree(copied);
  CosFree(destination);
  // `array` (holding `dict`) and `copiedArray` are left to the close.
  EXPECT_EQ(cos::FreeStanding(doc)->size(), 2u);
}

// Whatever a public call hands out direct and the caller never places or
// frees goes with the document at its close, whatever its kind: the
// counting context finds every block of it still live otherwise.
TEST(CosObjectClose, UnplacedObjectsOfEveryKindGoWithTheDocument) {
  // Each kind gets a fresh counting context, so a leak is blamed on that kind alone.
  const struct {
    const char* name;
    TCosObj* (*make)(TPDFDoc* d, TPDFDoc* other);
  } kinds[] = {
      {"integer", [](TPDFDoc* d, TPDFDoc*) { return CosIntNew(d, 0, 7); }},
      {"real", [](TPDFDoc* d, TPDFDoc*) { return CosRealNew(d, 0, 2.5); }},
      {"boolean", [](TPDFDoc* d, TPDFDoc*) { return CosBoolNew(d, 0, 1); }},
      {"name", [](TPDFDoc* d, TPDFDoc*) { return CosNameNew(d, 0, ULStringToAtom(doc::LibOf(d), "N")); }},
      {"string", [](TPDFDoc* d, TPDFDoc*) { return CosStringNew(d, 0, "text", 4); }},
      {"empty string", [](TPDFDoc* d, TPDFDoc*) { return CosStringNew(d, 0, "", 0); }},
      {"array", [](TPDFDoc* d, TPDFDoc*) { return CosArrayNew(d, 0, 2); }},
      {"dictionary", [](TPDFDoc* d, TPDFDoc*) { return CosDictNew(d, 0, 2); }},
      {"stream", [](TPDFDoc* d, TPDFDoc*) { return CosStreamNew(d, 0, 2); }},
      {"copy of a string", [](TPDFDoc* d, TPDFDoc*) { return CosCopy(d, CosStringNew(d, 1, "s", 1)); }},
      {"copy of a number", [](TPDFDoc* d, TPDFDoc*) { return CosCopy(d, CosIntNew(d, 1, 3)); }},
      {"copy into another document",
       [](TPDFDoc* d, TPDFDoc* other) {
         // An indirect dictionary in `d` holding a direct string is copied into `other`, along
         // with an indirect string whose copy is dropped, so releasing that copy falls to closing
         // `other`.
         TCosObj* dict = CosDictNew(d, 1, 1);
         CosDictAppend(dict, ULStringToAtom(doc::LibOf(d), "T"), CosStringNew(d, 0, "t", 1));
         CosCopy(other, CosStringNew(d, 1, "x", 1));
         return CosCopy(other, dict);
       }},
      {"destination from a string",
       [](TPDFDoc* d, TPDFDoc*) { return PDFDestinationFromString(d, "D", 1, 0); }},
      {"explicit destination",
       [](TPDFDoc* d, TPDFDoc*) {
         TPDFExplicitDest where{PDFDestinationFit, 0, 0, 0, 0, 0};
         return PDFDestinationFromExplit(d, &where, 1, 0);
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    CountingLib lib;
    TPDFDoc* d = PDFDocCreate(lib);
    TPDFDoc* other = PDFDocCreate(lib);
    ASSERT_NE(d, nullptr);
    // The object is dropped on purpose; closing both documents must release it.
    EXPECT_NE(kind.make(d, other), nullptr);
    PDFDocClose(d);
    PDFDocClose(other);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the documents";
  }
}

TEST_F(CosObjectTest, DeepNestingIsFreedWithoutRecursion) {
  // Builds a chain 200001 arrays deep, each one holding the one before it.
  TCosObj* cur = cos::ArrayNew(doc, false, 0);
  for (int i = 0; i < 200000; ++i) {
    TCosObj* next = cos::ArrayNew(doc, false, 1);
    cos::ArrayAppend(next, cur);
    cur = next;
  }
  // Writing, measuring and copying refuse such depth rather than overflow.
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  EXPECT_EQ(CodeOf([&] { cos::WriteToStream(cur, out.get()); }), err::kIllegalCosObject);
  EXPECT_EQ(CodeOf([&] { cos::SerializedLength(cur); }), err::kIllegalCosObject);
  // Copy raises first, so Free is never reached.
  EXPECT_EQ(CodeOf([&] { cos::Free(cos::Copy(doc, cur)); }), err::kIllegalCosObject);
  // The outermost array owns the whole chain; freeing it must release every level, which the
  // fixture's leak check confirms.
  cos::Free(cur);
}

TEST_F(CosObjectTest, StringsAndAccessors) {
  // A null pointer with length 0 gives an empty string whose bytes stay null.
  CosPtr e(cos::StringNew(doc, false, nullptr, 0));
  EXPECT_EQ(e->str.length, 0u);
  EXPECT_EQ(e->str.bytes, nullptr);
  // The explicit length keeps the embedded NUL.
  CosPtr s(Str(std::string("a\0b", 3)));
  cos::StringSetValue(s.get(), "xyz", 3);
  EXPECT_EQ(TextOf(s.get()), "(xyz)");
  // NumberGetValue raises on a string and returns the value of a real.
  EXPECT_EQ(CodeOf([&] { cos::NumberGetValue(s.get()); }), err::kInvalidObject);
  CosPtr r(cos::RealNew(doc, false, 2.5));
  EXPECT_EQ(cos::NumberGetValue(r.get()), 2.5);
}

// Runs the body with each allocation failing in turn; the sweep's result must exceed 50.
TEST(CosObjectMemory, SurvivesEveryAllocationFailure) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              try {
                TCosObj* page = cos::DictNew(d, true, 0);
                // Object 2 is indirect, so the dictionary stores a reference to it.
                cos::DictAppend(page, core::StringToAtom(lib, "Parent"), doc::GetFromDoc(d, 2));
                CosPtr box(cos::ArrayNew(d, false, 0));
                for (int i = 0; i < 20; ++i) {
                  CosPtr v(cos::RealNew(d, false, i * 1.5));
                  cos::ArrayAppend(box.get(), v.get());
                  // Released only after the append succeeds: if the append throws, `v` still frees
                  // the value; once it succeeds, the array owns it.
                  v.release();
                }
                cos::DictAppend(page, core::StringToAtom(lib, "MediaBox"), box.get());
                box.release();
                CosPtr copy(cos::Copy(d, page));
                core::StreamPtr out(core::StreamMemNew(lib, 0));
                cos::WriteToStream(copy.get(), out.get());
              } catch (...) {
                // Closes the document before rethrowing, so objects built so far are released
                // along with it.
                doc::Close(d);
                throw;
              }
              doc::Close(d);
            }),
            50);
}

// Under system allocation objects come from the document's slabs, past
// the first ones in huge pages of the system's: a document of many objects,
// some freed and their cells given out again, keeps every value.
TEST(CosObjectMemory, ManyPooledObjectsKeepTheirValues) {
  // Uses the system allocator rather than a counting context.
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  TPDFDoc* d = doc::Create(lib);
  constexpr int kCount = 200000;  // several megabytes of cells
  CosPtr numbers(cos::ArrayNew(d, false, 0));
  CosPtr doomed(cos::ArrayNew(d, false, 0));
  CosPtr dicts(cos::ArrayNew(d, false, 0));
  for (int i = 0; i < kCount; ++i) {
    CosPtr v(cos::IntNew(d, false, i));
    // Every third integer goes to `doomed`; freeing it frees those cells, so the later negative
    // integers can reuse them.
    cos::ArrayAppend(i % 3 == 0 ? doomed.get() : numbers.get(), v.get());
    v.release();
    // Every fourth `i` adds a dictionary whose V is i * 0.5, so dictionary j holds j * 2.0: for j
    // = 3, i = 12 and V = 6.0.
    if (i % 4 != 0) continue;
    CosPtr dict(cos::DictNew(d, false, 0));
    CosPtr real(cos::RealNew(d, false, i * 0.5));
    cos::DictAppend(dict.get(), core::StringToAtom(lib, "V"), real.get());
    real.release();
    cos::ArrayAppend(dicts.get(), dict.get());
    dict.release();
  }
  doomed.reset();
  CosPtr more(cos::ArrayNew(d, false, 0));
  for (int i = 0; i < kCount / 3; ++i) {
    CosPtr v(cos::IntNew(d, false, -i));
    cos::ArrayAppend(more.get(), v.get());
    v.release();
  }
  uint32_t at = 0;
  // `numbers` holds, in order, each `i` not divisible by 3; `at` counts them.
  for (int i = 0; i < kCount; ++i) {
    if (i % 3 == 0) continue;
    ASSERT_EQ(cos::ArrayItem(numbers.get(), at++)->intValue, i);
  }
  EXPECT_EQ(at, cos::ArrayCount(numbers.get()));
  for (int i = 0; i < kCount / 3; ++i) ASSERT_EQ(cos::ArrayItem(more.get(), i)->intValue, -i);
  for (int i = 0; i < kCount / 4; ++i) {
    TCosObj* v = cos::DictValueByName(cos::ArrayItem(dicts.get(), i), core::StringToAtom(lib, "V"));
    ASSERT_EQ(cos::NumberGetValue(v), i * 2.0);
  }
  // Containers are freed before the document, and the document is closed before the library.
  numbers.reset();
  more.reset();
  dicts.reset();
  doc::Close(d);
  DonePDFLibrary(&lib);
}

}  // namespace
}  // namespace orvo::test
