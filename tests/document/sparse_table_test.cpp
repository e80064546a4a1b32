// Object numbers far above the object count: loading, reading, saving in
// every layout and copying pages cost what the file's entries cost,
// whatever the highest number. Memory is the counting context's peak of
// bytes allocated (never the process's); output sizes are the saves' own.
#include "document/page_copy.h"
#include "document/pages.h"
#include "document/renumbering.h"
#include "document/unused_objects.h"
#include "document/writer.h"
#include "orvopdf/orvopdf.h"
#include "producer_files.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

using Xref = PdfBuilder::Xref;

// What a file of five objects may cost at any moment of a load, a save or
// a page copy: less than a megabyte (most of it zlib's state), however
// far its numbers reach.
constexpr int64_t kSmallPeak = 1 << 20;
// What a save of such a file may write.
constexpr size_t kSmallFile = 4096;

// A catalog, its page tree and a page (1 to 3), and the page's content
// stream numbered `far`: the table's subsections are "0 4" and "far 1"
// (stream sections list the same ranges, and the stream's own entry).
std::string SparseFile(Xref form, uint32_t far) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 80] /Contents " + std::to_string(far) + " 0 R>>");
  b.SetStream(far, "", "0 0 1 rg 20 20 160 40 re f");
  b.EndRevision(form, "/Root 1 0 R");
  return b.bytes();
}

// The peak of bytes allocated while `step` runs, above what was live
// before it.
template <class F>
int64_t PeakOf(F&& step) {
  const int64_t live = Stats().liveBytes;
  Stats().peakBytes = live;
  step();
  return Stats().peakBytes - live;
}

void Measured(const std::string& what, int64_t peak, size_t size) {
  std::printf("[ measured ] %s: peak %lld bytes allocated, %zu bytes written\n", what.c_str(),
              static_cast<long long>(peak), size);
}

constexpr WriterLayout kLayouts[] = {{"kept", false, false, true},
                                     {"packed-kept", false, true, true},
                                     {"plain", false, false, false},
                                     {"packed", false, true, false},
                                     {"linearized", true, false, false}};

struct SparseCase {
  uint32_t far;
  Xref form;
  bool tools;  // other readers can afford the file's own table
};

std::string CaseName(const SparseCase& c) {
  return std::string(c.form == Xref::kClassic ? "table" : "stream") + std::to_string(c.far);
}

class SparseNumbers : public ::testing::TestWithParam<SparseCase> {};

// Loads, reads the far object, and saves in every layout: each step peaks
// below the same small bound, saves that keep the numbers list only the
// entries the document holds, and every save reads back as the source.
TEST_P(SparseNumbers, CostWhatTheEntriesCost) {
  const SparseCase c = GetParam();
  const std::string source = SparseFile(c.form, c.far);
  TempDir dir;
  const std::string sourcePath = dir.File("source.pdf");
  WriteFileBytes(sourcePath, source);
  std::vector<SameAsSourceJob> jobs;
  CountingLib lib;
  for (const WriterLayout& layout : kLayouts) {
    SCOPED_TRACE(layout.kind);
    TPDFDoc* doc = nullptr;
    const int64_t loadPeak = PeakOf([&] {
      ASSERT_EQ(CodeOf([&] {
                  doc = doc::LoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size()));
                }),
                0u);
      ASSERT_EQ(doc::GetFromDoc(doc, c.far)->type, CosTypeStream);
    });
    ASSERT_NE(doc, nullptr);
    // A stream section's own entry, after the far one, is let go.
    EXPECT_EQ(doc->entryCount, c.far + 1);
    EXPECT_LT(loadPeak, kSmallPeak);
    ApplyLayout(doc, layout);
    std::string saved;
    const int64_t savePeak = PeakOf([&] { ASSERT_EQ(CodeOf([&] { saved = SaveBytes(doc); }), 0u); });
    doc::Close(doc);
    EXPECT_LT(savePeak, kSmallPeak);
    EXPECT_LT(saved.size(), kSmallFile);
    Measured(CaseName(c) + " load", loadPeak, source.size());
    Measured(CaseName(c) + " " + layout.kind + " save", savePeak, saved.size());
    const std::string far = std::to_string(c.far);
    if (layout.keepUnused && !layout.packed) {
      // The numbers the file used, in subsections that skip the rest; the
      // Info dictionary the save adds follows the far object.
      EXPECT_NE(saved.find("xref\r\n0 4\r\n0000000000 65535 f\r\n"), std::string::npos) << saved;
      EXPECT_NE(saved.find("\r\n" + far + " 2\r\n"), std::string::npos) << saved;
      EXPECT_NE(saved.find("\n" + far + " 0 obj"), std::string::npos);
    } else if (layout.keepUnused) {
      // Info, the object stream and the cross-reference stream the save
      // adds follow the far object.
      EXPECT_NE(saved.find("/Index[ 0 4 " + far + " 4]"), std::string::npos) << saved;
    } else {
      EXPECT_EQ(saved.find(far), std::string::npos) << "renumbered densely";
    }
    // Read back: the far object is where the save put it.
    TPDFDoc* back = nullptr;
    const int64_t backPeak = PeakOf([&] {
      ASSERT_EQ(
          CodeOf([&] { back = doc::LoadFromBuffer(lib, saved.data(), static_cast<uint32_t>(saved.size())); }),
          0u);
    });
    EXPECT_LT(backPeak, kSmallPeak);
    if (back != nullptr && layout.keepUnused) {
      EXPECT_EQ(doc::GetFromDoc(back, c.far)->type, CosTypeStream);
    } else if (back != nullptr) {
      EXPECT_LT(back->entryCount, 10u);
    }
    doc::Close(back);
    const std::string out = dir.File(std::string(layout.kind) + ".pdf");
    WriteFileBytes(out, saved);
    if (c.tools) jobs.push_back({layout.kind, sourcePath, out, "*"});
  }
  EXPECT_EQ(lib.Done(), 0);
  if (c.tools) {
    ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
    ExpectSameAsSource(jobs, dir.path());
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, SparseNumbers,
                         ::testing::Values(SparseCase{1000000, Xref::kClassic, true},
                                           SparseCase{1000000, Xref::kStream, true},
                                           SparseCase{8000000, Xref::kClassic, true},
                                           SparseCase{8000000, Xref::kStream, true},
                                           SparseCase{8388607, Xref::kClassic, false},
                                           SparseCase{2147483000, Xref::kClassic, false},
                                           SparseCase{2147483000, Xref::kStream, false}),
                         [](const auto& info) { return CaseName(info.param); });

// Pages copied out of a sparsely numbered document, and into one: the
// copy costs what the objects copied cost, and the destination saved with
// its numbers kept lists the new objects right after the far one.
TEST(SparseTablePageCopy, FromAndIntoFarNumbers) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const uint32_t far = 8000000;
  const std::string source = SparseFile(Xref::kClassic, far);
  TempDir dir;
  const std::string sourcePath = dir.File("source.pdf");
  WriteFileBytes(sourcePath, source);
  std::vector<SameAsSourceJob> jobs;
  CountingLib lib;
  for (const bool into : {false, true}) {
    SCOPED_TRACE(into ? "into" : "from");
    TPDFDoc* sparse = nullptr;
    ASSERT_EQ(CodeOf([&] {
                sparse = doc::LoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size()));
              }),
              0u);
    TPDFDoc* other = doc::Create(lib);
    if (into) {
      AddPage(other, 200, 80, 0, "Copied");
      doc::LoadPages(other);
    }
    TPDFDoc* from = into ? other : sparse;
    TPDFDoc* to = into ? sparse : other;
    const int64_t peak = PeakOf([&] {
      ASSERT_EQ(CodeOf([&] {
                  TPDFDocumentConnection* connection = doc::CreateConnection(from, to);
                  doc::SelectPage(connection, 0);
                  doc::CopyPages(connection);
                  doc::FreeConnection(connection);
                }),
                0u);
    });
    EXPECT_LT(peak, kSmallPeak);
    to->removeUnused = into ? 0 : 1;
    to->linearized = 0;
    std::string saved;
    const int64_t savePeak = PeakOf([&] { ASSERT_EQ(CodeOf([&] { saved = SaveBytes(to); }), 0u); });
    EXPECT_LT(savePeak, kSmallPeak);
    EXPECT_LT(saved.size(), kSmallFile);
    Measured(std::string("page copy ") + (into ? "into" : "from") + " 8000000", peak, saved.size());
    if (into) {
      EXPECT_NE(saved.find("\r\n" + std::to_string(far) + " "), std::string::npos) << saved;
    }
    doc::Close(sparse);
    doc::Close(other);
    const std::string out = dir.File(into ? "into.pdf" : "from.pdf");
    WriteFileBytes(out, saved);
    ExpectValidPdf(out);
    // The source's page comes out as it reads; copied into the sparse
    // document, it is the second page there.
    if (!into) jobs.push_back({"copy", sourcePath, out, "0"});
    EXPECT_EQ(RunTool("qpdf --show-npages " + ShellQuote(out)), into ? "2\n" : "1\n");
  }
  EXPECT_EQ(lib.Done(), 0);
  ExpectSameAsSource(jobs, dir.path());
}

// Objects made past a far number, deleted and renumbered: the table stays
// sparse until a renumbering makes it dense, and a renumbering undone puts
// every number back, the far ones too.
TEST(SparseTable, MadeDeletedAndRenumberedByEntry) {
  CountingLib lib;
  const std::string source = SparseFile(Xref::kClassic, 8000000);
  TPDFDoc* doc = doc::LoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size()));
  ScopedClose closer{doc};
  TCosObj* far = doc::GetFromDoc(doc, 8000000);
  TCosObj* added = cos::DictNew(doc, true, 0);
  EXPECT_EQ(cos::GetID(added), 8000001u);
  cos::DictAppend(doc::GetFromDoc(doc, 1), core::StringToAtom(lib, "Added"), added);
  cos::DictNew(doc, true, 0);  // 8000002, reached by nothing
  EXPECT_EQ(doc::EntriesHeld(doc), 7u);
  EXPECT_EQ(doc::FindEntry(doc, 4000000), nullptr);
  EXPECT_EQ(doc::GetFromDoc(doc, 4000000), doc::NullOf(doc));
  uint32_t visited = 0;
  doc::ForEachEntry(doc, [&](uint32_t, TXRefEntry&) { ++visited; });
  EXPECT_EQ(visited, 6u) << "entries 1 to 3 and the three far ones";
  // Deleting the last one cuts the table back to the one before.
  doc::DeleteFromDoc(doc, 8000002);
  EXPECT_EQ(doc->entryCount, 8000002u);
  EXPECT_EQ(cos::GetID(cos::IntNew(doc, true, 7)), 8000003u) << "a deleted number is not handed out again";
  doc::DeleteFromDoc(doc, 8000003);

  doc::RemoveUnusedObjects(doc);
  doc::AssignNewNumbers(doc);
  {
    doc::Renumbering renumbering(doc);
    renumbering.Apply();
    EXPECT_EQ(cos::GetID(far), 4u);
    EXPECT_EQ(cos::GetID(added), 5u);
    EXPECT_EQ(
        cos::DictValueByNameRaw(doc::GetFromDoc(doc, 3), core::StringToAtom(lib, "Contents"))->ref.number,
        4u);
    renumbering.Undo();
  }
  EXPECT_EQ(cos::GetID(far), 8000000u);
  EXPECT_EQ(cos::GetID(added), 8000001u);
  EXPECT_EQ(doc::GetFromDoc(doc, 8000000), far);
  EXPECT_EQ(doc::GetFromDoc(doc, 8000001), added);
  EXPECT_EQ(cos::DictValueByNameRaw(doc::GetFromDoc(doc, 3), core::StringToAtom(lib, "Contents"))->ref.number,
            8000000u);
  doc::AssignNewNumbers(doc);
  doc::RenumberObjects(doc);
  doc::CutTrailingFree(doc);
  EXPECT_EQ(doc->entryCount, 6u);
  EXPECT_EQ(doc->sparse, nullptr);
  EXPECT_EQ(doc::GetFromDoc(doc, 4), far);
}

// Loading the far-numbered file, reading it and saving it with its
// numbers kept and packed, with each allocation failing in turn.
TEST(SparseTable, LoadAndSaveSurviveEveryAllocationFailure) {
  const std::string source = SparseFile(Xref::kStream, 8000000);
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              TPDFDoc* d = doc::LoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size()));
              ScopedClose closer{d};
              doc::GetFromDoc(d, 8000000);
              cos::DictNew(d, true, 0);
              d->removeUnused = 0;
              d->linearized = 0;
              for (const bool packed : {false, true}) {
                doc::SetPacked(d, packed);
                uint32_t size = 0;
                MemFree(lib, doc::SaveToBuffer(d, &size));
              }
            }),
            50);
}

}  // namespace
}  // namespace orvo::test
