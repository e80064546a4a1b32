// Incremental updates: three revisions in every mix of classic, stream and
// hybrid sections, with objects changed, deleted, re-used and compressed.
// The newest section must win for every entry, a newer free entry must keep
// an object deleted, and qpdf must read the same objects from the file.
#include <map>
#include <sstream>
#include <vector>

#include "reader_fixture.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using Xref = PdfBuilder::Xref;

const char* FormName(Xref f) {
  switch (f) {
    case Xref::kClassic:
      return "classic";
    case Xref::kStream:
      return "stream";
    default:
      return "hybrid";
  }
}

struct Chain {
  std::string bytes;
  // Object number -> expected text ("dict" for a dictionary); numbers not
  // listed must be free.
  std::map<uint32_t, std::string> live;
  std::map<uint32_t, uint16_t> freedWithGeneration;
};

// Revision 1 makes objects 1-5 (and 6 in an object stream when it can);
// revision 2 changes 3, deletes 5, adds 7 (compressed when it can);
// revision 3 changes 3 again, deletes 4 and 6, and brings 5 back as
// generation 1.
Chain MakeChain(Xref r1, Xref r2, Xref r3) {
  Chain c;
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [] /Count 0>>");
  b.Set(3, "(one)");
  b.Set(4, "(four)");
  b.Set(5, "(five)");
  const bool six = r1 != Xref::kClassic;
  if (six) b.SetCompressed(6, "(six)");
  b.EndRevision(r1, "/Root 1 0 R");

  b.Set(3, "(two)");
  b.Delete(5, 1);
  if (r2 != Xref::kClassic)
    b.SetCompressed(7, "(seven)");
  else
    b.Set(7, "(seven)");
  b.EndRevision(r2, "/Root 1 0 R");

  b.Set(3, "(three)");
  b.Delete(4, 2);
  if (six) b.Delete(6, 1);
  b.Set(5, "(again)", 1);
  b.EndRevision(r3, "/Root 1 0 R");

  c.bytes = b.bytes();
  c.live = {{1, "dict"}, {2, "dict"}, {3, "(three)"}, {5, "(again)"}, {7, "(seven)"}};
  c.freedWithGeneration = {{4, 2}};
  if (six) c.freedWithGeneration[6] = 1;
  return c;
}

// qpdf's view of each file: object number -> string text or "dict",
// without the object and cross-reference streams. One Python run reads
// them all (its start-up is the slow part).
std::vector<std::map<uint32_t, std::string>> QpdfObjects(const std::vector<std::string>& paths) {
  const std::string script =
      "import json,subprocess,sys\n"
      "for i,path in enumerate(sys.argv[1:]):\n"
      "  r=subprocess.run(['qpdf','--json=2',path],capture_output=True)\n"
      "  if r.returncode!=0: print(i,0,'qpdf-failed'); continue\n"
      "  q=json.loads(r.stdout)['qpdf'][1]\n"
      "  for k,v in q.items():\n"
      "    if not k.startswith('obj:'): continue\n"
      "    n=int(k[4:].split()[0])\n"
      "    if 'stream' in v:\n"
      "      if v['stream']['dict'].get('/Type') in ('/ObjStm','/XRef'): continue\n"
      "      print(i,n,'stream'); continue\n"
      "    val=v.get('value')\n"
      "    if isinstance(val,dict): print(i,n,'dict')\n"
      "    elif isinstance(val,str) and val.startswith('u:'): print(i,n,'('+val[2:]+')')\n"
      "    else: print(i,n,json.dumps(val))\n";
  std::vector<std::map<uint32_t, std::string>> out(paths.size());
  std::istringstream lines(PythonOverFiles(script, paths));
  size_t file;
  uint32_t number;
  std::string text;
  while (lines >> file >> number && std::getline(lines >> std::ws, text))
    if (file < out.size()) out[file][number] = text;
  return out;
}

class ReaderChainTest : public ReaderTest {};

TEST_F(ReaderChainTest, NewestSectionWinsInEveryMixOfForms) {
  ORVO_REQUIRE_TOOL("qpdf");
  const Xref forms[] = {Xref::kClassic, Xref::kStream, Xref::kHybrid};
  const std::string dir = MakeScratchDir("chain");
  std::vector<std::string> paths, names;
  std::vector<std::map<uint32_t, std::string>> expected;
  for (Xref r1 : forms)
    for (Xref r2 : forms)
      for (Xref r3 : forms) {
        SCOPED_TRACE(std::string(FormName(r1)) + " / " + FormName(r2) + " / " + FormName(r3));
        const Chain c = MakeChain(r1, r2, r3);
        ASSERT_EQ(Load(c.bytes), 0u);
        const bool anyStream = r1 != Xref::kClassic || r2 != Xref::kClassic || r3 != Xref::kClassic;
        EXPECT_EQ(doc->packed, anyStream ? 1 : 0);
        EXPECT_EQ(doc->root, doc::GetFromDoc(doc, 1));
        std::map<uint32_t, std::string> ours;
        for (uint32_t n = 1; n < doc->entryCount; ++n) {
          TCosObj* o = doc::GetFromDoc(doc, n);
          if (o->type == CosTypeNull) continue;
          ours[n] = o->type == CosTypeDictionary ? "dict" : TextOf(o);
        }
        EXPECT_EQ(ours, c.live);
        for (const auto& [n, text] : c.live)
          EXPECT_EQ(doc->entries[n].kind, doc::kEntryInUse) << "object " << n;
        EXPECT_EQ(doc->entries[5].generation, 1);
        // Everything else, object and cross-reference streams included, is
        // free once every object has been read.
        for (uint32_t n = 1; n < doc->entryCount; ++n) {
          if (c.live.count(n)) continue;
          EXPECT_EQ(doc->entries[n].kind, doc::kEntryFree) << "object " << n;
          EXPECT_EQ(doc->entries[n].loaded, 0) << "object " << n;
        }
        for (const auto& [n, generation] : c.freedWithGeneration)
          EXPECT_EQ(doc->entries[n].generation, generation) << "object " << n;

        paths.push_back(dir + "/chain" + std::to_string(paths.size()) + ".pdf");
        names.push_back(std::string(FormName(r1)) + " / " + FormName(r2) + " / " + FormName(r3));
        WriteFileBytes(paths.back(), c.bytes);
        expected.push_back(c.live);
      }
  const auto theirs = QpdfObjects(paths);
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(theirs[i], expected[i]) << "qpdf on " << names[i];
  RunCommand("rm -rf '" + dir + "'");
}

// A hybrid section's stream may override its own table (compressed objects
// the table lists as free), but never a newer section.
TEST_F(ReaderChainTest, HybridStreamOverridesOnlyItsOwnTable) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [] /Count 0>>");
  b.SetCompressed(3, "(packed)");
  b.SetCompressed(4, "(also packed)");
  b.EndRevision(Xref::kHybrid, "/Root 1 0 R");
  b.Delete(3, 1);
  b.EndRevision(Xref::kClassic, "/Root 1 0 R");
  ASSERT_EQ(Load(b.bytes()), 0u);
  EXPECT_EQ(doc->entries[3].kind, doc::kEntryFree);
  EXPECT_EQ(doc::GetFromDoc(doc, 3), doc::NullOf(doc));
  EXPECT_EQ(doc->entries[4].kind, doc::kEntryCompressed);
  EXPECT_EQ(Text(4), "(also packed)");
}

// Loading is lazy: opening reads no object but the catalog and Info.
TEST_F(ReaderChainTest, OpeningReadsOnlyCatalogAndInfo) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [] /Count 0>>");
  b.Set(3, "<</Producer (test)>>");
  b.Set(4, "(unread)");
  b.EndRevision(Xref::kClassic, "/Root 1 0 R /Info 3 0 R");
  ASSERT_EQ(Load(b.bytes()), 0u);
  EXPECT_EQ(doc->root, doc->entries[1].object);
  EXPECT_EQ(doc->info, doc->entries[3].object);
  EXPECT_EQ(doc->entries[2].loaded, 0);
  EXPECT_EQ(doc->entries[4].loaded, 0);
  EXPECT_EQ(doc->loadFinished, 1);
  EXPECT_EQ(doc->opened, 1);
}

}  // namespace
}  // namespace orvo::test
