// Name trees of many keys: an insertion costs the same at any size, files
// of one description are numbered without a search per number, trees read
// from files out of order keep each key once, and large trees come out
// whole for qpdf, poppler and pikepdf.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "document/name_tree.h"
#include "orvopdf/action.h"
#include "orvopdf/doc.h"
#include "orvopdf/page.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

std::string Name(uint32_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "name%06u", i);
  return text;
}

// Keys compared per insertion of `n` keys in a random order into a new tree.
double PerInsert(uint32_t n) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  TCosObj* root = cos::DictNew(doc, true, 1);
  TCosObj* value = cos::DictNew(doc, true, 0);
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(n));
  const uint64_t before = cos::Head(doc)->keyProbes;
  for (uint32_t i : order) {
    const std::string key = Name(i);
    doc::NameTreeInsert(doc, root, value, key.data(), static_cast<uint32_t>(key.size()));
  }
  const double perInsert = static_cast<double>(cos::Head(doc)->keyProbes - before) / n;
  auto entries = ctx::MakeVector<doc::NameTreeEntry>(lib);
  doc::NameTreeEntries(doc, root, entries);
  EXPECT_EQ(entries.size(), n);
  doc::Close(doc);
  return perInsert;
}

// Keys compared per file when `n` files of one description are embedded.
double PerFileOfOneName(uint32_t n) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  const uint64_t before = cos::Head(doc)->keyProbes;
  for (uint32_t i = 0; i < n; ++i) PDFDocAppendFileFromBuffer(doc, "x", 1, "f.txt", "same", 4, 0);
  const double perFile = static_cast<double>(cos::Head(doc)->keyProbes - before) / n;
  auto entries = ctx::MakeVector<doc::NameTreeEntry>(lib);
  doc::NameTreeEntries(doc, doc::NameTreeRoot(doc, CachedAtom(lib, names::EmbeddedFiles)), entries);
  std::set<std::string> keys;
  for (const doc::NameTreeEntry& e : entries)
    keys.emplace(reinterpret_cast<const char*>(e.key->str.bytes), e.key->str.length);
  EXPECT_EQ(keys.size(), n);
  EXPECT_EQ(keys.count("same"), 1u);
  for (uint32_t i = 2; i <= n; ++i) EXPECT_EQ(keys.count("same (" + std::to_string(i) + ")"), 1u) << i;
  doc::Close(doc);
  return perFile;
}

TEST(NameTreeWork, EachInsertionComparesAsManyKeysAtAnySize) {
  const double small = PerInsert(1000);
  const double large = PerInsert(4000);
  EXPECT_GT(small, 0.0);
  EXPECT_LE(large, small * 1.5) << small << " then " << large;
}

TEST(NameTreeWork, EachFileOfOneNameComparesAsManyKeysAtAnySize) {
  const double small = PerFileOfOneName(250);
  const double large = PerFileOfOneName(1000);
  EXPECT_GT(small, 0.0);
  EXPECT_LE(large, small * 1.5) << small << " then " << large;
}

class NameTreeTest : public DocumentTest {
 protected:
  void LoadBytes(const std::string& bytes) {
    doc::Close(doc);
    bytes_ = bytes;
    doc = doc::LoadFromBuffer(lib, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    doc->linearized = 0;
    platform::InstallSeams(lib, FixedSeams());
  }
  // Each key of the tree with the number its value dictionary holds under
  // /N, in the tree's order.
  std::vector<std::pair<std::string, int>> Entries(TCosObj* root) {
    auto entries = ctx::MakeVector<doc::NameTreeEntry>(lib);
    doc::NameTreeEntries(doc, root, entries);
    std::vector<std::pair<std::string, int>> out;
    for (const doc::NameTreeEntry& e : entries) {
      TCosObj* n = cos::DictValueByName(e.value, A("N"));
      out.emplace_back(std::string(reinterpret_cast<const char*>(e.key->str.bytes), e.key->str.length),
                       n->type == CosTypeInteger ? n->intValue : -1);
    }
    return out;
  }
  TCosObj* Valued(int n) {
    TCosObj* d = cos::DictNew(doc, true, 1);
    cos::DictAppend(d, A("N"), cos::IntNew(doc, false, n));
    return d;
  }
  std::string bytes_;
};

// Trees as files may hold them: a leaf out of order, keys outside their
// leaf's Limits (on the way the insertion takes, and off it), kids whose
// ranges overlap. Inserting keys they hold replaces the value where the
// key is, and no key ends up twice; the file saved passes qpdf.
TEST_F(NameTreeTest, TreesOutOfOrderKeepEachKeyOnce) {
  const struct {
    const char* name;
    std::vector<std::string> nodes;  // object 4 is the root; values are objects 20 (N 0)
  } cases[] = {
      {"flat leaf out of order", {"<</Names[(c)20 0 R(a)20 0 R(b)20 0 R]>>"}},
      {"leaf out of order below kids",
       {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[(a)(f)]/Names[(d)20 0 R(a)20 0 R(f)20 0 R]>>",
        "<</Limits[(m)(p)]/Names[(m)20 0 R(p)20 0 R]>>"}},
      {"a key past its leaf's Limits, off the way",
       {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[(a)(c)]/Names[(a)20 0 R(c)20 0 R(x)20 0 R]>>",
        "<</Limits[(m)(z)]/Names[(m)20 0 R(z)20 0 R]>>"}},
      {"a key past its leaf's Limits, on the way",
       {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[(a)(c)]/Names[(a)20 0 R(b)20 0 R]>>",
        "<</Limits[(m)(z)]/Names[(c)20 0 R(m)20 0 R(z)20 0 R]>>"}},
      {"kids overlapping",
       {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[(a)(n)]/Names[(a)20 0 R(n)20 0 R]>>",
        "<</Limits[(m)(z)]/Names[(m)20 0 R(z)20 0 R]>>"}},
      {"in order",
       {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[(a)(c)]/Names[(a)20 0 R(c)20 0 R]>>",
        "<</Limits[(m)(z)]/Names[(m)20 0 R(z)20 0 R]>>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.Set(1, "<</Type/Catalog/Pages 2 0 R/Names<</Dests 4 0 R>>>>");
    b.Set(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.Set(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
    for (size_t i = 0; i < c.nodes.size(); ++i) b.Set(static_cast<uint32_t>(4 + i), c.nodes[i]);
    b.Set(20, "<</N 0/D[3 0 R/Fit]>>");
    b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
    LoadBytes(b.bytes());
    TCosObj* root = doc::GetFromDoc(doc, 4);
    std::map<std::string, int> expected;
    for (const auto& [key, n] : Entries(root)) expected[key] = n;
    int next = 0;
    for (const char* key : {"a", "b", "c", "x", "z", "m", "q", "b", "0", "zz"}) {
      doc::NameTreeInsert(doc, root, Valued(++next), key, static_cast<uint32_t>(std::strlen(key)));
      expected[key] = next;
      std::map<std::string, int> held;
      for (const auto& [k, n] : Entries(root)) EXPECT_TRUE(held.emplace(k, n).second) << "twice: " << k;
      EXPECT_EQ(held, expected) << "after " << key;
    }
    const std::string path = MakeScratchDir("out-of-order") + "/out.pdf";
    WriteFileBytes(path, SaveBytes(doc));
    ExpectValidPdf(path);
  }
}

// A tree of a few thousand named destinations and hundreds of files, made
// in a random order with keys given twice, read back by three readers.
TEST_F(NameTreeTest, LargeTreesAreReadWholeByOtherReaders) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  for (const char* tool : {"pdfdetach"}) ORVO_REQUIRE_TOOL(tool);
  doc = doc::Create(lib);
  doc->linearized = 0;
  platform::InstallSeams(lib, FixedSeams());
  PDFDocAppendPage(doc, 300, 300);
  PDFDocAppendPage(doc, 300, 300);
  constexpr uint32_t kDests = 3000;
  std::vector<uint32_t> order(kDests);
  for (uint32_t i = 0; i < kDests; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::map<std::string, int> page;
  auto named = [&](uint32_t i, int onPage) {
    TPDFExplicitDest dest{};
    dest.page = static_cast<uint32_t>(onPage);
    dest.kind = PDFDestinationFit;
    const std::string name = Name(i);
    PDFDestinationNamedNew(doc, name.data(), static_cast<int>(name.size()), &dest);
    page[name] = onPage;
  };
  for (uint32_t i : order) named(i, 0);
  for (uint32_t i = 0; i < kDests; i += 7) named(i, 1);  // again, on the other page
  constexpr uint32_t kFiles = 400;
  std::multiset<std::string> descriptions;
  for (uint32_t i = 0; i < kFiles; ++i) {
    const std::string description = "file " + std::to_string(order[i] % 150);
    const std::string data = "data " + std::to_string(i);
    const std::string fileName = "f" + std::to_string(i) + ".txt";
    PDFDocAppendFileFromBuffer(doc, data.data(), static_cast<uint32_t>(data.size()), fileName.c_str(),
                               description.data(), static_cast<uint32_t>(description.size()), 1);
    descriptions.insert(description);
  }
  const std::string path = MakeScratchDir("large-trees") + "/out.pdf";
  WriteFileBytes(path, SaveBytes(doc));
  ASSERT_NO_FATAL_FAILURE(ExpectValidPdf(path));
  const std::string q = ShellQuote(path);

  // poppler: every destination with its page, every file.
  std::istringstream dests(RunCommand("pdfinfo -dests " + q).output);
  std::map<std::string, int> shown;
  for (std::string line; std::getline(dests, line);) {
    const size_t open = line.find('"');
    if (open == std::string::npos) continue;
    shown[line.substr(open + 1, line.rfind('"') - open - 1)] = std::atoi(line.c_str()) - 1;
  }
  EXPECT_EQ(shown, page);
  const std::string detached = RunCommand("pdfdetach -list " + q).output;
  EXPECT_NE(detached.find(std::to_string(kFiles) + " embedded files"), std::string::npos) << detached;
  for (uint32_t i = 0; i < kFiles; ++i)
    EXPECT_NE(detached.find(": f" + std::to_string(i) + ".txt\n"), std::string::npos) << i;

  // pikepdf (qpdf's name trees): every key once, in order, and the files
  // of one description numbered from 2 up.
  const std::string listed = PythonOverFiles(R"(
import sys, pikepdf
from pikepdf import NameTree
pdf = pikepdf.open(sys.argv[1])
for tree in ("/Dests", "/EmbeddedFiles"):
    keys = list(NameTree(pdf.Root.Names[tree]).keys())
    assert keys == sorted(keys, key=lambda k: k.encode("latin-1")), tree
    print(tree, len(keys), len(set(keys)))
    for k in keys:
        print(k)
)",
                                             {path});
  std::istringstream lines(listed);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "/Dests 3000 3000");
  std::set<std::string> destKeys;
  for (uint32_t i = 0; i < kDests && std::getline(lines, line); ++i) destKeys.insert(line);
  for (const auto& [name, onPage] : page) EXPECT_EQ(destKeys.count(name), 1u) << name;
  std::getline(lines, line);
  EXPECT_EQ(line, "/EmbeddedFiles 400 400");
  std::set<std::string> fileKeys;
  while (std::getline(lines, line)) fileKeys.insert(line);
  for (const std::string& d : descriptions) {
    const size_t n = descriptions.count(d);
    EXPECT_EQ(fileKeys.count(d), 1u) << d;
    for (size_t k = 2; k <= n; ++k)
      EXPECT_EQ(fileKeys.count(d + " (" + std::to_string(k) + ")"), 1u) << d << k;
  }
}

// Insertions that split leaves and the root, failing at each allocation in
// turn: every key inserted before the failure is still there, once.
TEST(NameTreeMemory, SplittingFailsCleanlyAtEveryAllocation) {
  EXPECT_GT(SweepAllocationFailures([](TPDFLib* lib) {
              TPDFDoc* d = doc::Create(lib);
              ScopedClose closer{d};
              TCosObj* root = nullptr;
              uint32_t inserted = 0;
              auto keysHeld = [&] {
                auto entries = ctx::MakeVector<doc::NameTreeEntry>(lib);
                doc::NameTreeEntries(d, root, entries);
                std::set<std::string> keys;
                for (const doc::NameTreeEntry& e : entries)
                  keys.emplace(reinterpret_cast<const char*>(e.key->str.bytes), e.key->str.length);
                return std::make_pair(entries.size(), keys);
              };
              try {
                root = cos::DictNew(d, true, 1);
                TCosObj* value = cos::DictNew(d, true, 0);
                for (uint32_t i = 0; i < 140; ++i) {
                  const std::string key = Name((i * 37) % 140);
                  doc::NameTreeInsert(d, root, value, key.data(), static_cast<uint32_t>(key.size()));
                  ++inserted;
                }
                EXPECT_EQ(keysHeld().first, 140u);
              } catch (const EngineError&) {
                if (root != nullptr) {
                  const auto [entries, keys] = keysHeld();
                  EXPECT_EQ(entries, keys.size()) << "a key twice";
                  for (uint32_t i = 0; i < inserted; ++i) EXPECT_EQ(keys.count(Name((i * 37) % 140)), 1u);
                }
                throw;
              }
            }),
            100);
}

}  // namespace
}  // namespace orvo::test
