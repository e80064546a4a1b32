#include <sstream>

#include "core/list.h"
#include "cos/parser.h"
#include "doc_fixture.h"
#include "document/pages.h"
#include "document/reader.h"
#include "document/renumbering.h"
#include "document/save.h"
#include "document/unused_objects.h"
#include "document/writer.h"
#include "orvopdf/acro.h"
#include "orvopdf/action.h"
#include "orvopdf/doc.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "support/doc_file.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

// A file with its objects written out by hand; offsets found by scanning.
std::string File(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.7\n";
  for (size_t i = 0; i < bodies.size(); ++i)
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  return out;
}

class ObjectTableTest : public DocumentTest {
 protected:
  // A loading document over `bytes` whose entries 1..n point at the objects.
  void Load(const std::string& bytes, uint32_t n) {
    doc = NewLoadingDoc(lib, bytes);
    for (uint32_t i = 1; i <= n; ++i) SetEntry(doc, i, doc::kEntryInUse, OffsetOf(bytes, i));
  }
  std::string Text(uint32_t number) { return TextOf(doc::GetFromDoc(doc, number)); }
};

TEST_F(ObjectTableTest, LoadsOnDemandFromTheSource) {
  Load(File({"<< /Kid 2 0 R >>", "[1 (two)]", "42"}), 3);
  EXPECT_EQ(doc::GetFromDoc(doc, 0), doc::NullOf(doc));
  EXPECT_EQ(doc::GetFromDoc(doc, 4), doc::NullOf(doc));
  EXPECT_FALSE(doc->entries[2].loaded);
  TCosObj* one = doc::GetFromDoc(doc, 1);
  EXPECT_EQ(TextOf(one), "<</Kid 2 0 R>>");
  EXPECT_EQ(cos::GetID(one), 1u);
  EXPECT_FALSE(doc->entries[2].loaded);
  EXPECT_EQ(TextOf(cos::DictValueByName(one, A("Kid"))), "[ 1(two)]");
  EXPECT_TRUE(doc->entries[2].loaded);
  EXPECT_EQ(doc::GetFromDoc(doc, 2), cos::DictValueByName(one, A("Kid")));
}

TEST_F(ObjectTableTest, UnreadableHeadersGiveNullAndStayUnloaded) {
  const std::string bytes = File({"1", "2", "3", "4", "5", "6", "7"});
  Load(bytes, 7);
  SetEntry(doc, 8, doc::kEntryInUse, OffsetOf(bytes, 7));  // points at object 7
  SetEntry(doc, 9, doc::kEntryInUse, static_cast<uint32_t>(bytes.size()) - 3);
  SetEntry(doc, 10, doc::kEntryInUse, OffsetOf(bytes, 7) + 2);  // "0 obj": number, then no generation
  for (const uint32_t n : {8u, 9u, 10u}) {
    EXPECT_EQ(doc::GetFromDoc(doc, n), doc::NullOf(doc)) << n;
    EXPECT_FALSE(doc->entries[n].loaded) << n;
    EXPECT_EQ(doc::GetFromDoc(doc, n), doc::NullOf(doc)) << "tried again " << n;
  }
  EXPECT_EQ(doc::GetFromDoc(doc, 7)->intValue, 7);
  // An encrypted file waiting for its password.
  doc->encrypted = 1;
  doc->loadFinished = 1;
  doc->opened = 0;
  EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, 6); }), err::kCryptedFile);
  EXPECT_EQ(doc::GetFromDoc(doc, 7)->intValue, 7) << "loaded objects stay readable";
}

TEST_F(ObjectTableTest, IndirectLengthRestoresThePosition) {
  // The length object comes after the stream in the file.
  Load(File({"<< /Length 2 0 R >>\nstream\nhello world\nendstream", "11"}), 2);
  TCosObj* s = doc::GetFromDoc(doc, 1);
  ASSERT_EQ(s->type, CosTypeStream);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->stm.data->buffer), s->stm.data->size), "hello world");
}

// A Length that cannot be read (here: its own stream, a cycle the table
// refuses) leaves the stream's end to the search for "endstream".
TEST_F(ObjectTableTest, UnreadableIndirectLengthFallsBackToTheSearch) {
  Load(File({"<< /Length 1 0 R >>\nstream\nabc\nendstream", "<< /Length 3 0 R >>\nstream\nxy\nendstream",
             "<< /Length 2 0 R >>\nstream\nz\nendstream"}),
       3);
  const char* data[] = {"abc", "xy", "z"};
  for (uint32_t n = 1; n <= 3; ++n) {
    TCosObj* s = doc::GetFromDoc(doc, n);
    ASSERT_EQ(s->type, CosTypeStream) << n;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s->stm.data->buffer), s->stm.data->size), data[n - 1]);
  }
  for (uint32_t i = 1; i < doc->entryCount; ++i) EXPECT_FALSE(doc->entries[i].loading);
}

TEST_F(ObjectTableTest, CyclesFailInsteadOfRecursing) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::function<void()> arrange;
    uint32_t ask;
  };
  const Case cases[] = {
      {"a member inside its own object stream",
       {"1"},
       [this] { SetEntry(doc, 2, doc::kEntryCompressed, 2); },
       2},
      {"object streams inside each other",
       {"1"},
       [this] {
         SetEntry(doc, 2, doc::kEntryCompressed, 3);
         SetEntry(doc, 3, doc::kEntryCompressed, 2);
       },
       2},
  };
  for (const Case& c : cases) {
    Load(File(c.bodies), static_cast<uint32_t>(c.bodies.size()));
    c.arrange();
    EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, c.ask); }), err::kCorruptedFile) << c.what;
    for (uint32_t i = 1; i < doc->entryCount; ++i) EXPECT_FALSE(doc->entries[i].loading) << c.what;
    doc::Close(doc);
    doc = nullptr;
  }
}

// An object stream written by hand: members "number offset" pairs, then the
// objects.
std::string ObjStm(const std::vector<std::pair<uint32_t, std::string>>& members,
                   const std::string& extraDict = "", int firstShift = 0) {
  std::string head, body;
  for (const auto& [number, text] : members) {
    head += std::to_string(number) + " " + std::to_string(body.size()) + " ";
    body += text + " ";
  }
  const std::string data = head + body;
  return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
         std::to_string(static_cast<int>(head.size()) + firstShift) + " /Length " +
         std::to_string(data.size()) + " " + extraDict + " >>\nstream\n" + data + "\nendstream";
}

TEST_F(ObjectTableTest, UnpackingFillsOnlyWhatBelongsThere) {
  // Object 1 is the object stream; 2 and 3 live in it; 4 is already loaded
  // and must stay; 5 claims another stream; 0 must never be written.
  Load(File({ObjStm(
           {{2, "(two)"}, {3, "[3]"}, {4, "(stale four)"}, {5, "(stale five)"}, {0, "(zero)"}, {99, "9"}})}),
       1);
  SetEntry(doc, 2, doc::kEntryCompressed, 1);
  SetEntry(doc, 3, doc::kEntryCompressed, 1);
  TCosObj* four = cos::IntNew(doc, true, 4);  // appended: object 4
  ASSERT_EQ(cos::GetID(four), 4u);
  doc->entries[4].kind = doc::kEntryCompressed;
  doc->entries[4].offset = 1;
  SetEntry(doc, 5, doc::kEntryCompressed, 7);
  EXPECT_EQ(TextOf(doc::GetFromDoc(doc, 3)), "[ 3]");
  EXPECT_TRUE(doc->entries[2].loaded);
  EXPECT_EQ(TextOf(doc::GetFromDoc(doc, 2)), "(two)");
  EXPECT_EQ(cos::GetID(doc::GetFromDoc(doc, 2)), 2u);
  EXPECT_EQ(doc::GetFromDoc(doc, 4), four);
  EXPECT_FALSE(doc->entries[5].loaded);
  EXPECT_EQ(doc->entries[0].object, doc::NullOf(doc));
  // The object stream itself is gone.
  EXPECT_EQ(doc->entries[1].kind, doc::kEntryFree);
  EXPECT_EQ(doc->entries[1].generation, 65535);
  EXPECT_EQ(doc::GetFromDoc(doc, 1), doc::NullOf(doc));
}

// A member whose body does not parse is null; the others load, and the
// stream is unpacked and gone as for sound members.
TEST_F(ObjectTableTest, DamagedMembersAreNullAndTheOthersLoad) {
  Load(File({ObjStm({{2, "(two)"},
                     {3, "[1 2 >>"},
                     {4, "<< /A 1 /B >>"},
                     {5, "<< /Length 1 >>stream\nx\nendstream"},
                     {6, "<< /K -12.-23 >>"},
                     {7, "(seven)"}})}),
       1);
  for (uint32_t n = 2; n <= 7; ++n) SetEntry(doc, n, doc::kEntryCompressed, 1);
  EXPECT_EQ(Text(7), "(seven)");
  EXPECT_EQ(Text(2), "(two)");
  for (uint32_t n = 3; n <= 6; ++n) {
    EXPECT_TRUE(doc->entries[n].loaded) << n;
    EXPECT_EQ(doc::GetFromDoc(doc, n), doc::NullOf(doc)) << n;
  }
  EXPECT_EQ(doc->entries[1].kind, doc::kEntryFree);
}

// Any stream may say /Type /ObjStm; only one that the cross-reference data
// name as holding objects is unpacked when it is asked for itself (and is
// then gone, as the objects it held are in the table). Another is a stream
// like any other, and the object it seems to hold stays the file's own.
TEST_F(ObjectTableTest, OnlyStreamsTheCrossReferenceDataNameAreUnpacked) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [] /Count 0>>");
  b.SetStream(4, "/Type /ObjStm /N 1 /First 4", "5 0 (impostor)");
  b.Set(5, "(five)");
  b.SetCompressed(3, "(packed)");
  b.EndRevision(PdfBuilder::Xref::kStream, "/Root 1 0 R");
  const std::string bytes = b.bytes();
  doc = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(doc, nullptr);
  const uint32_t packer = doc->entries[3].offset;  // the stream holding 3
  ASSERT_EQ(doc->entries[3].kind, doc::kEntryCompressed);
  TCosObj* impostor = doc::GetFromDoc(doc, 4);
  ASSERT_EQ(impostor->type, CosTypeStream);
  EXPECT_EQ(doc::GetFromDoc(doc, 4), impostor);
  EXPECT_EQ(Text(5), "(five)");
  EXPECT_EQ(doc::GetFromDoc(doc, packer), doc::NullOf(doc));
  EXPECT_TRUE(doc->entries[3].loaded);
  EXPECT_EQ(Text(3), "(packed)");
  EXPECT_EQ(doc->entries[packer].kind, doc::kEntryFree);
}

TEST_F(ObjectTableTest, BadObjectStreamsRaise) {
  struct Case {
    const char* what;
    std::string stream;
    TPDFErrorCode code;
  };
  const Case cases[] = {
      {"no N", "<< /Type /ObjStm /First 4 /Length 8 >>\nstream\n2 0 (x)\nendstream", err::kInvalidObjStmDict},
      {"N zero", "<< /Type /ObjStm /N 0 /First 4 /Length 8 >>\nstream\n2 0 (x)\nendstream",
       err::kInvalidObjStmDict},
      {"First not an integer", "<< /Type /ObjStm /N 1 /First /X /Length 8 >>\nstream\n2 0 (x)\nendstream",
       err::kInvalidObjStmDict},
      {"First past the data", ObjStm({{2, "(x)"}}, "", 100), err::kInvalidObjStmDict},
      {"N far beyond the header",
       "<< /Type /ObjStm /N 1000000 /First 4 /Length 8 >>\nstream\n2 0 (x)\nendstream",
       err::kInvalidObjStmDict},
      {"header not integers", "<< /Type /ObjStm /N 1 /First 4 /Length 8 >>\nstream\n2 /A (x)\nendstream",
       err::kInvalidObjStm},
      {"offset past the data", "<< /Type /ObjStm /N 1 /First 4 /Length 8 >>\nstream\n2 99 (x)\nendstream",
       err::kInvalidObjStm},
      {"negative offset", "<< /Type /ObjStm /N 1 /First 5 /Length 9 >>\nstream\n2 -1 (x)\nendstream",
       err::kInvalidObjStm},
  };
  for (const Case& c : cases) {
    Load(File({c.stream}), 1);
    SetEntry(doc, 2, doc::kEntryCompressed, 1);
    EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, 2); }), c.code) << c.what;
    EXPECT_FALSE(doc->entries[1].loaded) << c.what;
    EXPECT_FALSE(doc->entries[2].loaded) << c.what;
    doc::Close(doc);
    doc = nullptr;
  }
  // Not a stream at all.
  Load(File({"<< /Type /ObjStm >>"}), 1);
  EXPECT_EQ(CodeOf([&] { doc::UnpackObjectStream(doc, doc::GetFromDoc(doc, 1), 1); }), err::kInvalidObject);
}

// qpdf's own object streams: the table is filled from qpdf's listing of
// the cross-reference data, standing in for the file reader.
TEST_F(ObjectTableTest, ObjectStreamsMadeByQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
                                     "<< /Type /Pages /Kids [] /Count 0 >>", "<< /Producer (p) >>",
                                     "[5 0 R 6 0 R (four)]", "<< /Name /Five /N 5 >>"};
  for (int i = 0; i < 150; ++i)
    bodies.push_back("<< /Index " + std::to_string(i) + " /S (s" + std::to_string(i) + ") >>");
  bodies[3] = "[5 0 R 6 0 R (four)";
  for (int i = 0; i < 150; ++i) bodies[3] += Joined(" ", 6 + i, " 0 R");
  bodies[3] += "]";
  std::string plain = File(bodies);
  const size_t xref = plain.size();
  plain += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (uint32_t i = 1; i <= bodies.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010u 00000 n \n", OffsetOf(plain, i));
    plain += line;
  }
  plain += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  const std::string dir = MakeScratchDir("objstm");
  WriteFileBytes(dir + "/plain.pdf", plain);
  ASSERT_EQ(RunCommand("qpdf --object-streams=generate " + dir + "/plain.pdf " + dir + "/packed.pdf").status,
            0);
  const CommandResult listing = RunCommand("qpdf --show-xref " + dir + "/packed.pdf");
  ASSERT_EQ(listing.status, 0);
  doc = NewLoadingDoc(lib, ReadFileText(dir + "/packed.pdf"));
  std::istringstream lines(listing.output);
  std::string line;
  uint32_t compressed = 0, streams = 0, last = 0;
  while (std::getline(lines, line)) {
    uint32_t number = 0, gen = 0, value = 0;
    if (std::sscanf(line.c_str(), "%u/%u: uncompressed; offset = %u", &number, &gen, &value) == 3) {
      SetEntry(doc, number, doc::kEntryInUse, value, static_cast<uint16_t>(gen));
    } else if (std::sscanf(line.c_str(), "%u/%u: compressed; stream = %u", &number, &gen, &value) == 3) {
      SetEntry(doc, number, doc::kEntryCompressed, value);
      ++compressed;
    }
    last = std::max(last, number);
  }
  ASSERT_GT(compressed, 150u);
  std::vector<uint32_t> holders;
  for (uint32_t i = 1; i < doc->entryCount; ++i)
    if (doc->entries[i].kind == doc::kEntryCompressed) holders.push_back(doc->entries[i].offset);
  // Ask for every member; each object stream is unpacked once and purged.
  uint32_t found = 0;
  for (uint32_t i = 1; i <= last; ++i) {
    if (doc->entries[i].kind != doc::kEntryCompressed && !doc->entries[i].loaded) continue;
    TCosObj* o = doc::GetFromDoc(doc, i);
    if (o->type == CosTypeDictionary && cos::DictValueByName(o, A("Index"))->type == CosTypeInteger) {
      const int32_t index = cos::DictValueByName(o, A("Index"))->intValue;
      EXPECT_EQ(TextOf(cos::DictValueByName(o, A("S"))), "(s" + std::to_string(index) + ")");
      ++found;
    }
  }
  EXPECT_EQ(found, 150u);
  for (uint32_t h : holders) {
    EXPECT_EQ(doc->entries[h].kind, doc::kEntryFree) << h;
    EXPECT_EQ(doc->entries[h].generation, 65535) << h;
    ++streams;
  }
  EXPECT_GT(streams, 0u);
}

TEST_F(ObjectTableTest, DeleteAndPurge) {
  doc = doc::Create(lib);
  for (int i = 0; i < 3; ++i) cos::IntNew(doc, true, i);  // 4, 5, 6
  doc->entries[5].generation = 3;
  doc::DeleteFromDoc(doc, 5);
  EXPECT_EQ(doc->entryCount, 7u) << "a deletion in the middle keeps the count";
  EXPECT_EQ(doc->entries[5].generation, 3);
  EXPECT_EQ(doc->entries[5].kind, doc::kEntryFree);
  doc::DeleteFromDoc(doc, 6);
  EXPECT_EQ(doc->entryCount, 5u) << "trailing free entries are cut";
  doc::PurgeFromDoc(doc, 4);
  EXPECT_EQ(doc->entryCount, 4u);
  doc::DeleteFromDoc(doc, 0);
  doc::DeleteFromDoc(doc, 99);
  for (uint32_t i = 3; i >= 1; --i) doc::PurgeFromDoc(doc, i);
  EXPECT_EQ(doc->entryCount, 1u);
  EXPECT_EQ(doc->root, doc::NullOf(doc)) << "no pointer to the freed catalog is kept";
  EXPECT_EQ(doc->info, doc::NullOf(doc));
  doc::RemoveUnusedObjects(doc);
  EXPECT_EQ(cos::GetID(cos::IntNew(doc, true, 1)), 7u) << "no number a deletion freed is handed out again";
  EXPECT_EQ(doc->entryCount, 8u);
  for (uint32_t i = 1; i < 7; ++i) EXPECT_EQ(doc::GetFromDoc(doc, i), doc::NullOf(doc)) << i;
}

TEST_F(ObjectTableTest, RenumberingIsDenseAndRewritesReferences) {
  doc = doc::Create(lib);  // 1 catalog, 2 pages, 3 info
  TCosObj* catalog = doc::GetFromDoc(doc, 1);
  TCosObj* unreachable = cos::DictNew(doc, true, 0);  // 4
  (void)unreachable;
  TCosObj* outline = cos::DictNew(doc, true, 0);  // 5
  TCosObj* gone = cos::DictNew(doc, true, 0);     // 6, deleted below
  TCosObj* kept = cos::IntNew(doc, true, 70);     // 7
  TCosObj* last = cos::IntNew(doc, true, 80);     // 8, deleted below
  cos::DictAppend(catalog, A("Outlines"), outline);
  cos::DictAppend(outline, A("Gone"), gone);
  cos::DictAppend(outline, A("Kept"), kept);
  cos::DictAppend(outline, A("Back"), catalog);  // a cycle
  cos::DictAppend(outline, A("Last"), last);
  doc->entries[5].generation = 7;
  outline->id.generation = 7;
  doc::DeleteFromDoc(doc, 6);
  doc::DeleteFromDoc(doc, 8);  // the table is cut below its number
  // An inherited-attributes dictionary refers without being followed.
  auto* entry = static_cast<TPDFPageEntry*>(MemAlloc(lib, sizeof(TPDFPageEntry)));
  *entry = TPDFPageEntry{doc::NullOf(doc), cos::DictNew(doc, false, 0), doc};
  cos::DictAppend(entry->inherited, A("Res"), cos::RefNew(doc, 5, 7));
  core::ListAppend(doc->pages, entry);

  doc::RemoveUnusedObjects(doc);
  EXPECT_EQ(doc->entries[4].kind, doc::kEntryFree) << "unreachable objects leave the table";
  doc::AssignNewNumbers(doc);
  doc::RenumberObjects(doc);
  doc::CutTrailingFree(doc);
  ASSERT_EQ(doc->entryCount, 6u);
  EXPECT_EQ(cos::GetID(catalog), 1u);
  EXPECT_EQ(cos::GetID(outline), 4u);
  EXPECT_EQ(cos::GetGeneration(outline), 0);
  EXPECT_EQ(doc::GetFromDoc(doc, 4), outline);
  EXPECT_EQ(TextOf(catalog), "<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R>>");
  EXPECT_EQ(TextOf(outline), "<</Gone 2147483647 0 R/Kept 5 0 R/Back 1 0 R/Last 2147483647 0 R>>");
  EXPECT_EQ(doc::GetFromDoc(doc, 5), kept);
  EXPECT_EQ(TextOf(entry->inherited), "<</Res 4 0 R>>");
  EXPECT_EQ(doc::GetFromDoc(doc, 3), doc->info);
  for (uint32_t i = 1; i < doc->entryCount; ++i) EXPECT_EQ(doc->entries[i].generation, 0);
}

// Loaded objects that no root reaches leave the table for the writers but
// stay alive; when they come back, every reference among them, from them
// and to them agrees with the numbers of the table renumbered meanwhile.
TEST_F(ObjectTableTest, UnreachedObjectsComeBackWithTheirReferences) {
  doc = doc::Create(lib);  // 1 catalog, 2 pages, 3 info
  TCosObj* catalog = doc::GetFromDoc(doc, 1);
  cos::IntNew(doc, true, 40);                     // 4, unreachable, never held
  TCosObj* action = cos::DictNew(doc, true, 2);   // 5, held by the caller
  TCosObj* next = cos::DictNew(doc, true, 1);     // 6, named by the action only
  TCosObj* outline = cos::DictNew(doc, true, 1);  // 7, reached
  cos::DictAppend(catalog, A("Outlines"), outline);
  cos::DictAppend(action, A("Next"), next);
  cos::DictAppend(action, A("Where"), outline);
  cos::DictAppend(next, A("Back"), action);
  auto* entry = static_cast<TPDFPageEntry*>(MemAlloc(lib, sizeof(TPDFPageEntry)));
  *entry = TPDFPageEntry{doc::NullOf(doc), cos::DictNew(doc, false, 0), doc};
  cos::DictAppend(entry->inherited, A("Res"), cos::RefNew(doc, 6, 0));
  core::ListAppend(doc->pages, entry);
  doc->entries[4].loaded = 0;  // as if never read from a file
  doc->entries[4].kind = doc::kEntryInUse;
  TCosObj* never = doc->entries[4].object;
  doc->entries[4].object = doc::NullOf(doc);
  cos::Free(never);

  doc::RemoveUnusedObjects(doc);
  doc::AssignNewNumbers(doc);
  doc::RenumberObjects(doc);
  doc::CutTrailingFree(doc);
  ASSERT_EQ(doc->entryCount, 5u) << "catalog, pages, info and the outline are written";
  EXPECT_EQ(cos::GetID(outline), 4u);
  doc::RestoreParked(doc, true);
  ASSERT_EQ(doc->entryCount, 7u);
  EXPECT_EQ(doc::GetFromDoc(doc, 5), action);
  EXPECT_EQ(doc::GetFromDoc(doc, 6), next);
  EXPECT_EQ(TextOf(action), "<</Next 6 0 R/Where 4 0 R>>");
  EXPECT_EQ(TextOf(next), "<</Back 5 0 R>>");
  EXPECT_EQ(TextOf(entry->inherited), "<</Res 6 0 R>>");
  EXPECT_EQ(doc::ParkedObjects(doc), nullptr);
  // Reached at the next sweep, they are written.
  cos::DictAppend(outline, A("A"), action);
  doc::RemoveUnusedObjects(doc);
  doc::AssignNewNumbers(doc);
  doc::RenumberObjects(doc);
  EXPECT_EQ(doc::ParkedObjects(doc), nullptr);
  EXPECT_EQ(doc->entryCount, 7u);
}

// A root that another root reaches is renumbered once: a second walk
// would take its new numbers for old ones.
TEST_F(ObjectTableTest, RootsReachedFromOtherRootsAreRenumberedOnce) {
  for (const bool viaSignature : {false, true}) {
    SCOPED_TRACE(viaSignature ? "signature appearance" : "Info");
    doc = doc::Create(lib);      // 1 catalog, 2 pages, 3 info
    cos::DictNew(doc, true, 0);  // 4, unreachable
    TCosObj* leaf = cos::IntNew(doc, true, 5);
    TCosObj* root = doc->info;
    if (viaSignature) {
      root = cos::DictNew(doc, true, 0);  // 6
      doc->signAppearance = root;
      doc->signaturePending = 1;
    }
    cos::DictAppend(root, A("Leaf"), leaf);
    cos::DictAppend(doc::GetFromDoc(doc, 1), A("Also"), root);
    doc::RemoveUnusedObjects(doc);
    doc::AssignNewNumbers(doc);
    doc::RenumberObjects(doc);
    doc::CutTrailingFree(doc);
    EXPECT_EQ(cos::GetID(leaf), 4u);
    EXPECT_EQ(TextOf(cos::DictValueByNameRaw(root, A("Leaf"))), "4 0 R");
    EXPECT_EQ(TextOf(cos::DictValueByNameRaw(doc::GetFromDoc(doc, 1), A("Also"))),
              viaSignature ? "5 0 R" : "3 0 R");
    doc::Close(doc);
    doc = nullptr;
  }
}

TEST_F(ObjectTableTest, WalksAreIterative) {
  doc = doc::Create(lib);
  // A chain of 200000 objects each referring to the next, plus one long
  // nested direct structure.
  TCosObj* prev = cos::ArrayNew(doc, true, 1);
  cos::DictAppend(doc::GetFromDoc(doc, 1), A("Chain"), prev);
  for (int i = 0; i < 200000; ++i) {
    TCosObj* next = cos::ArrayNew(doc, true, 1);
    cos::ArrayAppend(prev, next);
    prev = next;
  }
  cos::ArrayAppend(prev, doc::GetFromDoc(doc, 1));  // and back to the start
  TCosObj* nest = cos::ArrayNew(doc, false, 1);
  for (int i = 0; i < 100000; ++i) {
    TCosObj* outer = cos::ArrayNew(doc, false, 1);
    cos::ArrayAppend(outer, nest);
    nest = outer;
  }
  cos::ArrayAppend(nest, cos::RefNew(doc, 5, 0));
  cos::DictAppend(doc->info, A("Deep"), nest);
  cos::IntNew(doc, true, 0);  // unreachable, last
  doc::RemoveUnusedObjects(doc);
  doc::AssignNewNumbers(doc);
  doc::RenumberObjects(doc);
  doc::CutTrailingFree(doc);
  EXPECT_EQ(doc->entryCount, 200005u);
}

// Keeping track of the objects callers hold costs nothing to what the
// parser makes, one block for each object handed out (and the set's
// growth), no allocation to let one go, and a renumbering visits the
// references of those still held and no others.
TEST_F(ObjectTableTest, FreeStandingObjectsCostWhatTheirCallersHold) {
  constexpr uint32_t kObjects = 5000;
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R /Items 3 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [] /Count 0>>");
  std::string items = "[";
  for (uint32_t i = 0; i < kObjects; ++i) {
    items += Joined(" ", 4 + i, " 0 R");
    b.Set(4 + i, Joined("<</V [1 2 <</W 3>>] /Next ", 4 + (i + 1) % kObjects, " 0 R>>"));
  }
  b.Set(3, items + "]");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  doc = doc::LoadFromBuffer(lib, b.bytes().data(), static_cast<uint32_t>(b.bytes().size()));
  for (uint32_t i = 1; i < doc->entryCount; ++i) doc::GetFromDoc(doc, i);
  EXPECT_EQ(cos::FreeStanding(doc), nullptr) << "the parser's containers are nobody's to hold";
  TCosObj* holder = cos::ArrayNew(doc, true, 0);
  cos::DictAppend(doc->root, A("Holder"), holder);
  const size_t base = doc::Renumbering(doc).ReferenceCount();

  constexpr uint32_t kHeld = 30000;
  std::vector<TCosObj*> made;
  for (uint32_t k = 0; k < kHeld; ++k) {
    made.push_back(cos::ArrayNew(doc, false, 1));
    cos::ArrayAppend(made.back(), doc::GetFromDoc(doc, 4 + k % kObjects));
  }
  const int64_t callsBefore = Stats().calls, bytesBefore = Stats().liveBytes;
  for (TCosObj* o : made) cos::HandOut(o);
  const int64_t calls = Stats().calls - callsBefore;
  EXPECT_LE(Stats().liveBytes - bytesBefore, int64_t{kHeld} * 32) << "a link and a bucket each";
  EXPECT_GE(calls, kHeld);
  EXPECT_LE(calls, kHeld + 64) << "one block each, and the set's growth";
  EXPECT_EQ(cos::FreeStanding(doc)->size(), kHeld);
  EXPECT_EQ(doc::Renumbering(doc).ReferenceCount(), base + kHeld);

  // Let go of in a scrambled order: placed, registered or freed.
  const int64_t settleBefore = Stats().calls;
  uint32_t placed = 0, registered = 0;
  for (uint32_t step = 0; step < kHeld; ++step) {
    TCosObj* o = made[(step * 7919u) % kHeld];
    switch (step % 3) {
      case 0:
        cos::Free(o);
        break;
      case 1:
        doc::AddToDoc(doc, o);
        ++registered;
        break;
      default:
        cos::ArrayAppend(holder, o);
        ++placed;
        break;
    }
    if (step == kHeld / 2) {
      EXPECT_EQ(cos::FreeStanding(doc)->size(), kHeld - step - 1);
    }
  }
  EXPECT_EQ(cos::FreeStanding(doc), nullptr);
  // Registered objects grow the table; placing and freeing allocate nothing.
  EXPECT_LE(Stats().calls - settleBefore, 64);
  // Placed or registered, their references are the table's now; the freed
  // ones are walked no more.
  EXPECT_EQ(doc::Renumbering(doc).ReferenceCount(), base + placed + registered);
}

// The document's lists hold objects of the table by pointer; deleting// The document's lists hold objects of
// the table by pointer; deleting one through the table leaves no list naming freed memory: the field list is
// built again, an image or a realised control is refused.
TEST(ObjectTableDeletion, ListsLetGoOfWhatIsDeleted) {
  Recorder recorder;
  CountingLib lib(RecordError, &recorder);
  TPDFDoc* d = PDFDocCreate(lib);
  PDFDocAppendPage(d, 612, 792);
  TPDFRect r{100, 100, 300, 130};
  const uint32_t control = PDFPageAppendEditBox(d, 0, &r, "Field");
  uint32_t size = 0;
  MemFree(lib, PDFDocSaveToBuffer(d, &size));  // realises the control
  TPDFImage* image = PDFImageCreate(lib, 2, 2, 8, PDFColorDeviceGray);
  const uint32_t index = PDFImageAppendToDoc(image, d, PDFImageCompressionFlate);
  PDFImageFree(image);
  ASSERT_EQ(PDFAcroGetCount(d), 1);
  ASSERT_EQ(recorder.code, 0u);
  TCosObj* field = PDFAcroGetObjByIndex(d, 0);
  const auto* xobject = static_cast<TPDFImageEntry*>(d->images->items[index])->xobject;

  CosDeleteFromDoc(d, CosGetID(field));  // the widget and the field are one
  CosDeleteFromDoc(d, CosGetID(const_cast<TCosObj*>(xobject)));
  EXPECT_EQ(PDFAcroGetCount(d), 0) << "the Fields item names no object now";
  EXPECT_EQ(PDFAcroGetValueByIndex(d, 0, nullptr), nullptr);
  EXPECT_EQ(std::exchange(recorder.code, 0), err::kOutOfBound);
  TPBX* pbx = PDFPageCreatePaintBox(d, 0, 72);
  PBXShowImage(pbx, index, 0, 0, 10, 10, 0);
  EXPECT_EQ(std::exchange(recorder.code, 0), err::kInvalidObject);
  PBXClose(pbx, 0);
  PDFAcroObjectAddAction(d, control, PDFActionNewNamed(d, 0), 0);
  EXPECT_EQ(std::exchange(recorder.code, 0), err::kInvalidObject);
  // Nor does it become a thumbnail or a mask: either would be dropped.
  PDFPageSetTumbnail(d, 0, index);
  EXPECT_EQ(std::exchange(recorder.code, 0), err::kInvalidObject);
  TPDFImage* bits = PDFImageCreate(lib, 8, 1, 1, PDFColorDeviceGray);
  const uint32_t mask = PDFImageAppendToDocAsMask(bits, d, PDFImageCompressionFlate);
  CosDeleteFromDoc(d, CosGetID(static_cast<TPDFImageEntry*>(d->images->items[mask])->xobject));
  PDFImageAppendToDocWithMask(bits, d, PDFImageCompressionFlate, mask);
  EXPECT_EQ(std::exchange(recorder.code, 0), err::kInvalidObject);
  PDFImageFree(bits);
  MemFree(lib, PDFDocSaveToBuffer(d, &size));
  EXPECT_EQ(recorder.code, 0u);
  PDFDocClose(d);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ObjectTableMemory, LoadingSurvivesEveryAllocationFailure) {
  const std::string bytes = File({ObjStm({{4, "<< /A [1 2 3] /B (bee) >>"}, {5, "/Name"}}),
                                  "<< /Length 3 0 R >>\nstream\nabc\nendstream", "3"});
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              TPDFDoc* d = NewLoadingDoc(lib, bytes);
              try {
                for (uint32_t i = 1; i <= 3; ++i) SetEntry(d, i, doc::kEntryInUse, OffsetOf(bytes, i));
                SetEntry(d, 4, doc::kEntryCompressed, 1);
                SetEntry(d, 5, doc::kEntryCompressed, 1);
                EXPECT_EQ(doc::GetFromDoc(d, 2)->stm.data->size, 3u);
                EXPECT_EQ(doc::GetFromDoc(d, 5)->type, CosTypeName);
                EXPECT_EQ(doc::GetFromDoc(d, 4)->type, CosTypeDictionary);
              } catch (...) {
                doc::Close(d);
                throw;
              }
              doc::Close(d);
            }),
            20);
}

TEST(ObjectTableMemory, RenumberingSurvivesEveryAllocationFailure) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              try {
                TCosObj* catalog = doc::GetFromDoc(d, 1);
                for (int i = 0; i < 6; ++i) {
                  TCosObj* o = cos::ArrayNew(d, true, 0);
                  if (i % 2 == 0)
                    cos::DictAppend(catalog, core::StringToAtom(lib, Joined("K", i).c_str()), o);
                }
                doc::RemoveUnusedObjects(d);
                doc::AssignNewNumbers(d);
                doc::RenumberObjects(d);
                doc::CutTrailingFree(d);
              } catch (...) {
                doc::Close(d);
                throw;
              }
              doc::Close(d);
            }),
            30);
}

// Free-standing objects through saves in every layout, with each
// allocation failing in turn: what a failed hand-out made is freed, what a
// caller still holds goes with the document.
TEST(ObjectTableMemory, HeldObjectsThroughSavesSurviveEveryAllocationFailure) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              ScopedClose closer{d};
              doc::AppendPage(d, 100, 100);
              doc::AppendPage(d, 200, 200);
              TCosObj* lone = cos::DictNew(d, true, 0);
              TCosObj* gone = cos::DictNew(d, true, 0);
              TCosObj* held = cos::HandOut(cos::ArrayNew(d, false, 3));
              cos::ArrayAppend(held, doc::PageEntry(d, 1)->page);
              cos::ArrayAppend(held, lone);
              cos::ArrayAppend(held, gone);
              TCosObj* copy = cos::HandOut(cos::Copy(d, held));
              doc::DeleteFromDoc(d, cos::GetID(gone));
              for (const bool linearized : {false, true}) {
                d->linearized = linearized ? 1 : 0;
                d->packed = linearized ? 0 : 1;
                uint32_t size = 0;
                MemFree(lib, doc::SaveToBuffer(d, &size));
              }
              if (cos::ArrayItem(copy, 0) != doc::PageEntry(d, 1)->page || cos::ArrayItem(copy, 1) != lone ||
                  !cos::IsNullObject(cos::ArrayItem(copy, 2)))
                ADD_FAILURE() << "the copy names other objects after the saves";
              cos::DictAppend(d->root, core::StringToAtom(lib, "Held"), held);
            }),
            300);
}

}  // namespace
}  // namespace orvo::test
