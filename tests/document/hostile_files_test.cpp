// Hostile files cost what their size allows: each file here is small and
// once asked the reader for gigabytes or for work quadratic in its size.
// Memory is measured by the counting context's peak, work by its
// allocation calls; never by a clock.
#include "core/context.h"
#include "cos/stream_decode.h"
#include "document/page_tree.h"
#include "document/save.h"
#include "orvopdf/cos.h"
#include "orvopdf/ul.h"
#include "reader_fixture.h"
#include "support/counting_stream.h"
#include "support/hostile_pdf.h"

namespace orvo::test {
namespace {

namespace h = hostile;

constexpr int64_t kMiB = 1 << 20;

// What opening a file may cost in memory: the bound callers are promised.
int64_t LoadBound(size_t size) { return 64 * kMiB + 10 * static_cast<int64_t>(size); }

// The figures, for the record of a run (never compared with a clock).
void Measured(const char* what, size_t size, int64_t peak, int64_t calls) {
  std::printf("[ measured ] %s: size %zu, peak %lld bytes, %lld allocation calls\n", what, size,
              static_cast<long long>(peak), static_cast<long long>(calls));
}

class HostileFilesTest : public ReaderTest {
 protected:
  // Loads, reads every object and decodes every filtered stream; returns
  // the number of objects that failed.
  uint32_t Walk() {
    uint32_t failed = 0;
    for (uint32_t n = 1; n < doc->entryCount; ++n) {
      TCosObj* o = doc::NullOf(doc);
      if (CodeOf([&] { o = doc::GetFromDoc(doc, n); }) != 0) {
        ++failed;
        continue;
      }
      if (o->type == CosTypeStream && o->stm.filtered) {
        if (CodeOf([&] { core::StreamCloseQuietly(cos::StreamDecode(lib, o)); }) != 0) ++failed;
      }
    }
    return failed;
  }
  void ResetPeak() { Stats().peakBytes = Stats().liveBytes; }
};

TEST_F(HostileFilesTest, StreamsWithoutTheirEndAreBoundedByTheNextObject) {
  const uint32_t n = 10000;
  const std::string file = h::LengthlessStreams(n);
  ResetPeak();
  ASSERT_EQ(Load(file), 0u);
  const int64_t callsBefore = Stats().calls;
  // Every stream but the last runs into the next object before any
  // "endstream": each takes its data up to its own "endobj".
  EXPECT_EQ(Walk(), 0u);
  for (uint32_t i = 3; i < n + 3; ++i) {
    TCosObj* s = doc::GetFromDoc(doc, i);
    ASSERT_EQ(s->type, CosTypeStream) << i;
    ASSERT_EQ(s->stm.data->size, 3u) << i;
  }
  // What is held is the streams read: a few hundred bytes each.
  EXPECT_LT(Stats().peakBytes, 8 * static_cast<int64_t>(file.size()));
  EXPECT_LT(Stats().calls - callsBefore, 20 * static_cast<int64_t>(n));
  Measured("10,000 streams without their end", file.size(), Stats().peakBytes, Stats().calls - callsBefore);
}

// Objects whose bodies never end (a string left open takes in every object
// after it, keywords and all) read as null, each reading no further than
// where the next object begins, from memory and through client callbacks.
TEST_F(HostileFilesTest, DamagedObjectsAreReadNoFurtherThanTheNextObject) {
  const uint32_t n = 4000;
  std::vector<std::string> bodies = {h::kCatalog, h::kPages};
  for (uint32_t i = 0; i < n; ++i) bodies.push_back("(an open string " + std::string(40, 'x'));
  const std::string file = h::ClassicFile(bodies);
  ASSERT_EQ(Load(file), 0u);
  EXPECT_EQ(Walk(), 0u);
  for (uint32_t i = 3; i < n + 3; ++i) EXPECT_EQ(doc::GetFromDoc(doc, i), doc::NullOf(doc)) << i;
  doc::Close(doc);
  doc = nullptr;
  CountingSource source{file};
  core::StreamPtr stream(NewCountingStream(lib, &source));
  ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromStream(lib, stream.get()); }), 0u);
  const uint64_t before = source.bytesRead;
  EXPECT_EQ(Walk(), 0u);
  EXPECT_EQ(doc::GetFromDoc(doc, n + 2), doc::NullOf(doc));
  // Each object's own bytes, and a few for the table's index of where the
  // objects begin.
  EXPECT_LT(source.bytesRead - before, 4 * file.size());
  doc::Close(doc);
  doc = nullptr;
}

// Structures the reader decodes for itself, during the load alone.
TEST_F(HostileFilesTest, LoadingDecodesNoMoreThanTheStructuresCanHold) {
  struct Case {
    const char* what;
    std::string file;
    TPDFErrorCode code;
  };
  const Case cases[] = {
      {"cross-reference stream inflating twice to 256 MiB", h::XRefBomb(256 * kMiB), err::kFlate},
      // Decoded within the allowance; the members it promises are not there.
      {"catalog in an object stream whose N asks for 10^7 members", h::HugeObjStmCatalog(10000000),
       err::kInvalidObjStm},
      {"/Index repeating one range 16,000 times over 64 MiB of rows", h::RepeatedIndex(16000, 64 * kMiB),
       err::kFlate},
  };
  std::string items;
  for (int i = 0; i < 4000000; ++i) items += "0 ";
  const Case parsed[] = {
      {"catalog holding an array of four million items",
       h::ClassicFile({"<</Type /Catalog /Pages 2 0 R /Big [" + items + "]>>", h::kPages}),
       err::kCorruptedFile},
      {"first object an array of four million items, then a normal file",
       Patch(h::ClassicFile({"[" + items + "]", "<</Type /Catalog /Pages 3 0 R>>", h::kPages}), "/Root 1 0 R",
             "/Root 2 0 R"),
       0},
  };
  std::vector<const Case*> all;
  for (const Case& c : cases) all.push_back(&c);
  for (const Case& c : parsed) all.push_back(&c);
  for (const Case* pc : all) {
    const Case& c = *pc;
    SCOPED_TRACE(c.what);
    ResetPeak();
    const int64_t callsBefore = Stats().calls;
    EXPECT_EQ(Load(c.file), c.code);
    EXPECT_LT(Stats().peakBytes, LoadBound(c.file.size())) << Stats().peakBytes;
    if (c.code != 0) {
      EXPECT_LT(Stats().calls - callsBefore, 100000 + static_cast<int64_t>(c.file.size()) / 4);
    }
    std::printf("[ measured ] %s: %zu bytes, load peak %lld bytes, %lld allocations\n", c.what, c.file.size(),
                static_cast<long long>(Stats().peakBytes),
                static_cast<long long>(Stats().calls - callsBefore));
  }
}

// The decode limit bounds everything alive in one decode: scaled down
// here, each of the three steps stays under it, their sum does not.
TEST_F(HostileFilesTest, DecodeLimitSpansTheWholeChain) {
  lib.get()->decodeLimit = 16 * kMiB;
  const uint32_t columns = 1000;
  struct Case {
    uint32_t rows;
    TPDFErrorCode code;
  };
  for (const Case c : {Case{6000, 0u}, Case{12000, err::kFlate}}) {
    SCOPED_TRACE(c.rows);
    ASSERT_EQ(Load(h::ChainedFlateFile(c.rows, columns)), 0u);
    TCosObj* s = doc::GetFromDoc(doc, 3);
    ASSERT_EQ(s->type, CosTypeStream);
    ResetPeak();
    const int64_t before = Stats().liveBytes;
    core::StreamPtr out;
    EXPECT_EQ(CodeOf([&] { out.reset(cos::StreamDecode(lib, s)); }), c.code);
    EXPECT_LT(Stats().peakBytes - before, 16 * kMiB + kMiB);
    Measured(c.code == 0 ? "three Flate steps and PNG within the limit"
                         : "three Flate steps and PNG past the limit",
             0, Stats().peakBytes - before, 0);
    if (c.code == 0) {
      ASSERT_EQ(out->size, c.rows * columns);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out->buffer), out->size), std::string(out->size, '\0'));
    }
  }
}

TEST_F(HostileFilesTest, FailedObjectStreamFailsItsMembersAtOnce) {
  lib.get()->decodeLimit = 8 * kMiB;
  const uint32_t entries = 10;
  ASSERT_EQ(Load(h::ObjStmBomb(entries, 64 * kMiB)), 0u);
  int64_t before = Stats().calls;
  EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, 4); }), err::kFlate);
  const int64_t first = Stats().calls - before;
  before = Stats().calls;
  for (uint32_t i = 1; i < entries; ++i) EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, 4 + i); }), err::kFlate);
  EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, 3); }), err::kFlate) << "the stream itself";
  // The first decode grows its output step by step; the others decode
  // nothing at all.
  EXPECT_LT(Stats().calls - before, first);
  EXPECT_EQ(Stats().calls - before, 0);
  Measured("object stream past the limit: first member, then nine more and the stream", 0, 0, first);
}

TEST_F(HostileFilesTest, ChainedIndirectLengthsReadInLinearWork) {
  for (const uint32_t n : {1200u, 12000u}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(Load(h::ChainedLengths(n)), 0u);
    const int64_t before = Stats().calls;
    EXPECT_EQ(Walk(), 0u);
    // Each stream is read once: a few allocations each, not one chain of
    // 64 nested reads per stream.
    EXPECT_LT(Stats().calls - before, 16 * static_cast<int64_t>(n));
    Measured("chained indirect lengths", n, Stats().peakBytes, Stats().calls - before);
  }
}

// A tree that lists each node twice asks for 2^levels places with a few
// objects; each place is a page to readers, and one of its own in the
// list and in a saved file. Ten levels are 1,024 pages; forty would be
// 2^40, which the tree's objects cannot justify: the page count and every
// save refuse them (0x20005) in work and memory that stay those of a few
// hundred places, and nothing is written.
TEST_F(HostileFilesTest, PageTreesThatListNodesTwiceAreBoundedByTheirObjects) {
  const std::string ten = h::DoublingPageTree(10);
  ASSERT_EQ(Load(ten), 0u);
  int64_t before = Stats().calls;
  EXPECT_EQ(doc::PageCount(doc), 1024u);
  EXPECT_NE(doc::PageEntry(doc, 0)->page, doc::PageEntry(doc, 1023)->page);
  EXPECT_LT(Stats().calls - before, 64 * 1024);
  Measured("ten levels listed twice: page count", ten.size(), Stats().peakBytes, Stats().calls - before);

  const std::string forty = h::DoublingPageTree(40);
  for (const char* layout : {"page count", "plain", "packed", "linearized"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(Load(forty), 0u);
    const uint32_t entries = doc->entryCount;
    ResetPeak();
    const int64_t live = Stats().liveBytes;
    before = Stats().calls;
    if (layout[0] == 'p' && layout[1] == 'a' && layout[2] == 'g') {
      EXPECT_EQ(CodeOf([&] { doc::PageCount(doc); }), err::kCannotLoadPages);
      EXPECT_EQ(doc->pages, nullptr);
    } else {
      doc->linearized = layout[0] == 'l' ? 1 : 0;
      doc::SetPacked(doc, layout[1] == 'a');
      uint32_t size = 0;
      void* buffer = nullptr;
      EXPECT_EQ(CodeOf([&] { buffer = doc::SaveToBuffer(doc, &size); }), err::kCannotLoadPages);
      EXPECT_EQ(buffer, nullptr);
    }
    // Nothing was copied for the places the walk went through, and those
    // were as many as the bound lets a few objects ask for.
    EXPECT_EQ(doc->entryCount, entries);
    EXPECT_LT(doc->pageTreePlacesWalked, 100000u);
    EXPECT_LT(Stats().calls - before, 1000);
    EXPECT_LT(Stats().peakBytes - live, kMiB);
    Measured("forty levels listed twice", forty.size(), Stats().peakBytes - live, Stats().calls - before);
    std::printf("[ measured ] forty levels listed twice: %llu places walked\n",
                static_cast<unsigned long long>(doc->pageTreePlacesWalked));
  }
}

// Stream data of a file opened from memory point into its bytes; the
// first change copies them, and the file's bytes stay as they were.
TEST_F(HostileFilesTest, StreamDataAreViewsCopiedOnWrite) {
  const std::string big(4 * kMiB, 'x');
  const std::string file = h::ClassicFile({h::kCatalog, h::kPages, h::Stream("", big), h::Stream("", "abc")});
  ResetPeak();
  ASSERT_EQ(Load(file), 0u);
  TCosObj* s = doc::GetFromDoc(doc, 3);
  ASSERT_EQ(s->type, CosTypeStream);
  EXPECT_LT(Stats().peakBytes, kMiB) << "the data were copied";
  EXPECT_EQ(s->stm.data->size, big.size());

  TCosObj* small = doc::GetFromDoc(doc, 4);
  TULStream* data = CosStreamGetValue(small);
  ULStreamSetPosition(data, 3);
  ULStreamWriteBuffer(data, "def", 3);
  EXPECT_EQ(std::string(static_cast<char*>(ULStreamGetBuffer(data)), ULStreamGetSize(data)), "abcdef");
  EXPECT_EQ(bytes_, file) << "the loaded bytes changed";
  // A buffer handed out may be written through: it is the stream's own.
  char* raw = static_cast<char*>(ULStreamGetBuffer(CosStreamGetValue(s)));
  raw[0] = 'y';
  EXPECT_EQ(bytes_, file);
  // Encoding in place replaces the data; decoding gives them back.
  cos::StreamFlateEncode(lib, s);
  core::StreamPtr back(cos::StreamDecode(lib, s));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back->buffer), back->size), "y" + big.substr(1));
  EXPECT_EQ(bytes_, file);
}

}  // namespace
}  // namespace orvo::test
