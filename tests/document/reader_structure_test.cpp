// The file structure around the cross-reference data: header, the
// linearization check, "startxref", the trailer and the Encrypt hand-off;
// hostile structures; the three ways in; memory on every path.
#include "core/file.h"
#include "reader_fixture.h"
#include "support/counting_stream.h"
#include "support/hostile_pdf.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

using Xref = PdfBuilder::Xref;

constexpr char kCatalog[] = "<</Type /Catalog /Pages 2 0 R>>";
constexpr char kPages[] = "<</Type /Pages /Kids [] /Count 0>>";

PdfBuilder Basic(const std::string& header = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n") {
  PdfBuilder b(header);
  b.Set(1, kCatalog);
  b.Set(2, kPages);
  b.Set(3, "(three)");
  return b;
}

std::string ClassicFile() {
  PdfBuilder b = Basic();
  b.EndRevision(Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

std::string StreamFile() {
  PdfBuilder b = Basic();
  b.SetCompressed(4, "(four)");
  b.EndRevision(Xref::kStream, "/Root 1 0 R");
  return b.bytes();
}

// One cross-reference stream listing `count` free entries from 0 in rows
// of one byte, deflated.
std::string DenseRows(uint32_t count) {
  const std::string data = hostile::Deflate(std::string(count, '\0'));
  const std::string n = std::to_string(count);
  return hostile::XRefStreamFile({{1, kCatalog}, {2, kPages}}, {}, &data,
                                 "/Size " + n + " /W [1 0 0] /Filter /FlateDecode /Index [0 " + n + "]");
}

// Two revisions; the older trailer (or stream dictionary) carries
// `olderExtra`, in which "PPPPPPPPPP" stands for the newer section's offset.
std::string TwoRevisions(Xref older, Xref newer, const std::string& olderExtra,
                         const std::string& newerExtra = "") {
  PdfBuilder b = Basic();
  b.EndRevision(older, "/Root 1 0 R " + olderExtra);
  b.Set(3, "(newer)");
  const uint64_t second = b.EndRevision(newer, "/Root 1 0 R " + newerExtra);
  std::string bytes = b.bytes();
  const size_t at = bytes.find("PPPPPPPPPP");
  if (at != std::string::npos) bytes.replace(at, 10, Padded(second));
  return bytes;
}

// A file whose only section carries `extra`; "PPPPPPPPPP" stands for the
// section's own offset.
std::string SelfReferring(Xref form, const std::string& extra) {
  PdfBuilder b = Basic();
  const uint64_t section = b.EndRevision(form, "/Root 1 0 R " + extra);
  return Patch(b.bytes(), "PPPPPPPPPP", Padded(section));
}

std::string WithStartXRef(const std::string& bytes, const std::string& value) {
  const size_t at = bytes.rfind("startxref\n");
  const size_t end = bytes.find('\n', at + 10);
  std::string out = bytes;
  out.replace(at + 10, end - (at + 10), value);
  return out;
}

// The first byte of the last stream's data (the cross-reference stream's).
std::string WithFirstStreamByte(std::string bytes, char value) {
  const size_t at = bytes.rfind("stream\n", bytes.rfind("endstream") - 1);
  bytes[at + 7] = value;
  return bytes;
}

class ReaderStructureTest : public ReaderTest {
 protected:
  // What one load through a counting client stream costs.
  struct Work {
    TPDFErrorCode code;
    uint64_t bytesRead;   // from the source, looks included
    uint64_t callbacks;   // of the source
    int64_t allocations;  // calls to the allocator
    int64_t peakBytes;    // most memory held at once, above what was held before
  };

  Work LoadCounted(const std::string& bytes) {
    CountingSource source{bytes};
    const int64_t calls = Stats().calls;
    const int64_t live = Stats().liveBytes;
    Stats().peakBytes = live;
    TPDFErrorCode code;
    {
      core::StreamPtr stream(NewCountingStream(lib, &source));
      TPDFDoc* loaded = nullptr;
      code = CodeOf([&] { loaded = doc::LoadFromStream(lib, stream.get()); });
      doc::Close(loaded);
    }
    return {code, source.bytesRead, source.calls, Stats().calls - calls, Stats().peakBytes - live};
  }
};

struct HostileCase {
  const char* name;
  std::string bytes;
  TPDFErrorCode code;
};

// Each must fail with its code, after work bounded by the file's size, and
// leave nothing behind.
TEST_F(ReaderStructureTest, HostileStructuresFailCleanly) {
  const std::string classic = ClassicFile();
  const std::string stream = StreamFile();
  const uint64_t classicXref = classic.find("xref\n");
  const HostileCase cases[] = {
      {"Prev to its own section", SelfReferring(Xref::kClassic, "/Prev PPPPPPPPPP"), err::kBadXRef},
      {"Prev loop over two tables", TwoRevisions(Xref::kClassic, Xref::kClassic, "/Prev PPPPPPPPPP"),
       err::kBadXRef},
      {"Prev loop over two streams", TwoRevisions(Xref::kStream, Xref::kStream, "/Prev PPPPPPPPPP"),
       err::kBadXRef},
      {"Prev loop from a stream to a table", TwoRevisions(Xref::kStream, Xref::kClassic, "/Prev PPPPPPPPPP"),
       err::kBadXRef},
      {"negative Prev", TwoRevisions(Xref::kClassic, Xref::kClassic, "", "/Prev -20"), err::kBadXRef},
      {"XRefStm at its own table", SelfReferring(Xref::kClassic, "/XRefStm PPPPPPPPPP"), err::kBadXRef},
      {"XRefStm at an older table",
       TwoRevisions(Xref::kClassic, Xref::kClassic, "", "/XRefStm " + std::to_string(classicXref)),
       err::kBadXRef},
      {"startxref -1", WithStartXRef(classic, "-1"), err::kCorruptedTrailer},
      {"startxref -7", WithStartXRef(classic, "-7"), err::kBadXRef},
      {"startxref past the end", WithStartXRef(classic, "99999999"), err::kBadXRef},
      {"startxref at the end", WithStartXRef(classic, std::to_string(classic.size())), err::kBadXRef},
      {"startxref beyond 64 bits", WithStartXRef(classic, "99999999999999999999999"), err::kBadXRef},
      {"startxref at a non-section", WithStartXRef(classic, "0"), err::kBadXRef},
      {"subsection first + count wraps 32 bits", Patch(classic, "xref\n0 ", "xref\n4294967295 "),
       err::kBadXRef},
      {"subsection first beyond 64 bits", Patch(classic, "xref\n0 ", "xref\n99999999999999999999 "),
       err::kBadXRef},
      {"subsection count wraps 32 bits", Patch(classic, "xref\n0 4", "xref\n0 4294967297"), err::kBadXRef},
      {"subsection count past the bytes left", Patch(classic, "xref\n0 4", "xref\n0 400000"), err::kBadXRef},
      {"negative subsection count", Patch(classic, "xref\n0 4", "xref\n0 -4"), err::kBadXRef},
      {"entry keyword neither n nor f", Patch(classic, " n\r\n", " x\r\n"), err::kBadXRef},
      {"entry offset negative", Patch(classic, "0000000015 00000 n", "-000000015 00000 n"), err::kBadXRef},
      {"entry offset beyond 32 bits", Patch(classic, "0000000015 00000 n", "9999999999 00000 n"),
       err::kBadXRef},
      {"trailer not a dictionary", Patch(classic, "trailer\n<<", "trailer\n[<<"), err::kEofFound},
      {"trailer an integer", Patch(classic, "trailer\n<<", "trailer\n7 <<"), err::kBadTrailer},
      {"W width 9", Patch(stream, "/W [1 4 2]", "/W [1 9 2]"), err::kCorruptedXRefStream},
      {"W width negative", Patch(stream, "/W [1 4 2]", "/W [1 -1 2]"), err::kCorruptedXRefStream},
      {"W all zero", Patch(stream, "/W [1 4 2]", "/W [0 0 0]"), err::kCorruptedXRefStream},
      {"W of two items", Patch(stream, "/W [1 4 2]", "/W [1 4]  "), err::kCorruptedXRefStream},
      {"W a real", Patch(stream, "/W [1 4 2]", "/W [1 4.5 2]"), err::kCorruptedXRefStream},
      // The number that names no object is no entry's (far numbers below
      // it load: sparse_table_test.cpp).
      {"object 2147483647 in a table", FarNumberedFile(Xref::kClassic, 2147483647), err::kBadXRef},
      {"object 2147483646 in a stream", FarNumberedFile(Xref::kStream, 2147483646),
       err::kCorruptedXRefStream},
      {"subsection at 4294967294", Patch(classic, "xref\n0 4", "xref\n4294967294 1"), err::kBadXRef},
      {"Size beyond 32 bits", Patch(stream, "/Size 7", "/Size 99999999999"), err::kCorruptedXRefStream},
      {"negative Size", Patch(stream, "/Size 7", "/Size -7"), err::kCorruptedXRefStream},
      {"Size not a number", Patch(stream, "/Size 7", "/Size (7)"), err::kCorruptedXRefStream},
      {"Index pair past the table bound", Patch(stream, "/Index [", "/Index [2147483000 1000 "),
       err::kCorruptedXRefStream},
      // Four million entries listed densely, in rows that deflate to a few
      // kilobytes: more than the table's memory may be for a file this size.
      {"Index range past the table's memory", DenseRows(4000000), err::kCorruptedXRefStream},
      {"Index count past the data", Patch(stream, "/Index [", "/Index [0 9999 "),
       err::kUnexpectedEndOfStream},
      {"Index negative", Patch(stream, "/Index [", "/Index [-5 2 "), err::kCorruptedXRefStream},
      {"Index item not an integer", Patch(stream, "/Index [", "/Index [/A 2 "), err::kIllegalCosObject},
      {"entry type 3", WithFirstStreamByte(stream, 3), err::kUnexpectedEndOfStream},
      {"stream section not an XRef stream", Patch(stream, "/Type /XRef", "/Type /XRaf"), err::kBadXRef},
      {"Root not a reference", Patch(classic, "/Root 1 0 R", "/Root 1    "), err::kCorruptedTrailer},
      {"Root not a dictionary", Patch(classic, "/Root 1 0 R", "/Root 3 0 R"), err::kCorruptedTrailer},
      {"Root outside the table", Patch(classic, "/Root 1 0 R", "/Root 9 0 R"), err::kCorruptedTrailer},
      {"no startxref", Patch(classic, "startxref", "startxraf"), err::kNoStartXRef},
      {"startxref then a name", WithStartXRef(classic, "/Name"), err::kNoStartAddress},
      {"garbage after %%EOF naming a bad section",
       classic + std::string(3000, ' ') + "\nstartxref\n77777777\n%%EOF\n", err::kBadXRef},
      {"empty file", "", err::kNoHeader},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes), c.code);
    EXPECT_EQ(doc, nullptr);
    // The work of failing is bounded by the size of the file, never by the
    // counts and offsets written in it: a loop over sections, a table sized
    // from /Size or a subsection count, or a rescan per entry shows here.
    const Work w = LoadCounted(c.bytes);
    const uint64_t size = c.bytes.size();
    // The bounds are a few times what these small files take today.
    EXPECT_LE(w.bytesRead, 3 * size + 1024);
    EXPECT_LE(w.callbacks, 3 * size + 1024);
    EXPECT_LE(w.allocations, static_cast<int64_t>(size / 2 + 64));
    EXPECT_LE(w.peakBytes, static_cast<int64_t>(8 * size + 4096));
    EXPECT_EQ(w.code, c.code) << "read through client callbacks";
  }
}

// Object numbers far above the object count load from either form of
// section; the table costs what its entries cost (a few dozen bytes each)
// and a stated Size costs nothing.
TEST_F(ReaderStructureTest, FarObjectNumbersLoad) {
  struct Case {
    std::string bytes;
    uint32_t far;     // the page's content stream
    uint32_t length;  // of the table after loading
  };
  std::vector<Case> cases;
  for (const uint32_t far : {65535u, 65536u, 156341u, 1000000u})
    for (const Xref form : {Xref::kClassic, Xref::kStream})
      cases.push_back({FarNumberedFile(form, far), far, far + 1});
  // A Size far beyond the entries the stream lists.
  const std::string stream = StreamFile();
  cases.push_back({Patch(stream, "/Size 7", "/Size 2147483647"), 4, 6});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(c.bytes.rfind("startxref") - 160, 160));
    ASSERT_EQ(Load(c.bytes), 0u);
    EXPECT_EQ(doc->entryCount, c.length);
    TCosObj* far = doc::GetFromDoc(doc, c.far);
    if (c.far > 4) {
      ASSERT_EQ(far->type, CosTypeStream);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(far->stm.data->buffer), far->stm.data->size),
                "BT /F1 24 Tf 20 30 Td (Far) Tj ET");
      EXPECT_NE(Text(3).find("/Contents " + std::to_string(c.far) + " 0 R"), std::string::npos);
    } else {
      EXPECT_EQ(TextOf(far), "(four)");
    }
    const Work w = LoadCounted(c.bytes);
    EXPECT_EQ(w.code, 0u);
    EXPECT_LE(w.peakBytes, static_cast<int64_t>(64 * uint64_t{c.length} + 64 * 1024));
  }
}

// An entry reads the same in its usual form and in the looser ones other
// writers produce (short numbers, more white space, comments, other line
// ends, a letter run on), at the end of the file too.
TEST_F(ReaderStructureTest, TableEntriesReadAlikeInEveryLayout) {
  const std::string classic = ClassicFile();
  const std::string offset = std::to_string(classic.find("3 0 obj"));
  const std::string entry = Padded(std::stoull(offset)) + " 00000 n\r\n";
  struct Layout {
    const char* name;
    std::string text;
    const char* three;  // object 3 as read
  };
  const Layout layouts[] = {
      {"usual", entry, "(three)"},
      {"short numbers", offset + " 0 n\n", "(three)"},
      {"more white space", "  " + offset + " \t 00000\t n \r", "(three)"},
      {"comment first", "%c\n" + offset + " 00000 n\n", "(three)"},
      {"letter run on", offset + " 00000 nx\n", "(three)"},
      {"free", Padded(0) + " 00001 f\r\n", "null"},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    ASSERT_EQ(Load(Patch(classic, entry, l.text)), 0u);
    EXPECT_EQ(Text(3), l.three);
    EXPECT_EQ(Text(2), "<</Type/Pages/Kids[ ]/Count 0>>");
  }
}

// Cutting a file anywhere never crashes or leaks; a cut before the first
// "startxref" line always fails (after it, the older revision may load).
TEST_F(ReaderStructureTest, TruncatedFilesFailCleanly) {
  PdfBuilder b = Basic();
  b.EndRevision(Xref::kHybrid, "/Root 1 0 R");
  b.Set(3, "(newer)");
  b.SetCompressed(5, "(five)");
  b.EndRevision(Xref::kStream, "/Root 1 0 R");
  const std::string full = b.bytes();
  const size_t firstStart = full.find("startxref");
  for (size_t cut = 0; cut < full.size(); cut += 3) {
    SCOPED_TRACE(cut);
    const TPDFErrorCode code = Load(full.substr(0, cut));
    if (cut <= firstStart) {
      EXPECT_NE(code, 0u);
      EXPECT_EQ(doc, nullptr);
    }
    if (doc != nullptr)
      for (uint32_t n = 1; n < doc->entryCount; ++n) CodeOf([&] { doc::GetFromDoc(doc, n); });
  }
}

TEST_F(ReaderStructureTest, ChainedIndirectLengthsAreBounded) {
  // Stream i's /Length is object i+1, itself such a stream: no length is
  // usable, and each stream ends where "endstream" is found. A deep chain
  // must hit the nesting bound rather than exhaust the stack, and that
  // failure stays with the length that met it.
  for (const uint32_t n : {5u, 5000u}) {
    PdfBuilder b = Basic();
    for (uint32_t i = 0; i < n; ++i)
      b.Set(10 + i, "<</Length " + std::to_string(11 + i) + " 0 R>>\nstream\nx\nendstream");
    b.Set(10 + n, "1");
    b.EndRevision(Xref::kClassic, "/Root 1 0 R");
    ASSERT_EQ(Load(b.bytes()), 0u) << n;
    for (uint32_t i = 0; i < n; ++i) {
      TCosObj* s = doc::GetFromDoc(doc, 10 + i);
      ASSERT_EQ(s->type, CosTypeStream) << i;
      ASSERT_EQ(s->stm.data->size, 1u) << i;
    }
  }
}

// A last Index item without its count is left unread, never read past.
TEST_F(ReaderStructureTest, UnpairedIndexItemIsLeftUnread) {
  std::string bytes = StreamFile();
  bytes.insert(bytes.find(']', bytes.find("/Index [")), "2147483000");
  ASSERT_EQ(Load(bytes), 0u);
  EXPECT_EQ(Text(4), "(four)");
  EXPECT_LT(doc->entryCount, 16u);
}

TEST_F(ReaderStructureTest, GarbageAfterEndIsPassedOver) {
  // Beyond the last 1024 bytes, "startxref" is found by the full search.
  const std::string bytes = ClassicFile() + std::string(3000, 'x') + "\n";
  ASSERT_EQ(Load(bytes), 0u);
  EXPECT_EQ(Text(3), "(three)");
}

TEST_F(ReaderStructureTest, LastStartXRefCounts) {
  // Two "startxref" lines within the last 1024 bytes: the later one counts,
  // blanks and tabs around the keyword allowed.
  PdfBuilder b = Basic();
  b.Raw("%\nstartxref\n999999\n");
  b.EndRevision(Xref::kClassic, "/Root 1 0 R");
  ASSERT_EQ(Load(Patch(b.bytes(), "\nstartxref\n" + std::to_string(b.lastXref()),
                       "\n \tstartxref\t \r\n" + std::to_string(b.lastXref()))),
            0u);
  EXPECT_EQ(doc::FindStartXRef(doc), static_cast<int64_t>(b.lastXref()));
}

struct HeaderCase {
  const char* header;
  const char* prefix;  // bytes put before the header on its line
  TPDFErrorCode code;
  int32_t minor;
  PdfBuilder::Xref form = PdfBuilder::Xref::kClassic;
};

TEST_F(ReaderStructureTest, HeaderGivesVersionAndOffset) {
  const HeaderCase cases[] = {
      {"%PDF-1.7\n", "", 0, 7},
      {"%PDF-1.4\r\n", "abc", 0, 4},
      {"%PDF-1.5\n", "abc", 0, 5, Xref::kStream},
      {"%PDF-1.0\r", "", 0, 0},
      {"%PDF-1.9\n", "", 0, 7},
      {"%PDF-1.x\n", "", 0, 7},
      {"%PDF-1./\n", "", 0, 0},
      {"%PDF-1.\n", "", err::kNoHeader, 0},
      {"PDF-1.4\n", "", err::kNoHeader, 0},
      {"%PDF-2.0\n", "", err::kNoHeader, 0},
      {"\n%PDF-1.4\n", "", err::kNoHeader, 0},
      {"%PDF-1.4\n", "ab\n", err::kNoHeader, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + c.header);
    PdfBuilder b = Basic(c.header);
    b.EndRevision(c.form, "/Root 1 0 R");
    // The prefix shifts every byte, so the table's offsets count from the
    // '%' as the reader expects.
    ASSERT_EQ(Load(c.prefix + b.bytes()), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(doc->minorVersion, c.minor);
    EXPECT_EQ(doc->headerOffset, std::strlen(c.prefix));
    EXPECT_EQ(Text(3), "(three)");
  }
}

struct LinearizationCase {
  const char* first;  // body of object 9, the first object in the file
  uint8_t linearized;
  bool purged;
};

TEST_F(ReaderStructureTest, FirstObjectDecidesLinearized) {
  const LinearizationCase cases[] = {
      {"<</Linearized 1 /L 1000>>", 1, true},
      {"<</Linearized 1.0>>", 1, true},
      {"<</Linearized 0>>", 0, false},
      {"<</Length 7>>", 0, false},
      {"5", 1, false},
      {"[1 2]", 1, false},
      // A first object the parser refuses is a verdict on linearization
      // only, never on the file.
      {"<</Linearized 1 /Bad )>>", 0, false},
      {"<</Linearized 1 /Length 5 0 R>>stream\nxx\nendstream", 0, false},
  };
  for (const LinearizationCase& c : cases) {
    SCOPED_TRACE(c.first);
    PdfBuilder b("%PDF-1.7\n9 0 obj\n" + std::string(c.first) + "\nendobj\n");
    b.Set(1, kCatalog);
    b.Set(2, kPages);
    b.Set(10, "(last)");
    b.EndRevision(Xref::kClassic, "/Root 1 0 R");
    // Object 9 is listed in the table, as a linearized file lists it.
    std::string bytes = Patch(b.bytes(), "xref\n", "xref\n9 1\n0000000009 00000 n\r\n");
    ASSERT_EQ(Load(bytes), 0u);
    EXPECT_EQ(doc->linearized, c.linearized);
    EXPECT_EQ(doc->entries[9].kind, c.purged ? doc::kEntryFree : doc::kEntryInUse);
    if (c.purged) {
      EXPECT_EQ(doc->entries[9].generation, doc::kPurgedGeneration);
    }
    EXPECT_EQ(Text(10), "(last)");
  }
}

// A newer revision that gives the linearization dictionary's number to an
// object of its own keeps that object.
TEST_F(ReaderStructureTest, ReusedLinearizationNumberSurvives) {
  PdfBuilder b;
  b.Set(1, "<</Linearized 1>>");
  b.Set(2, "<</Type /Catalog /Pages 3 0 R>>");
  b.Set(3, kPages);
  b.EndRevision(Xref::kClassic, "/Root 2 0 R");
  b.Set(1, "(reused)");
  b.EndRevision(Xref::kClassic, "/Root 2 0 R");
  ASSERT_EQ(Load(b.bytes()), 0u);
  EXPECT_EQ(doc->linearized, 1);
  EXPECT_EQ(Text(1), "(reused)");
}

TEST_F(ReaderStructureTest, EncryptedFilesStayClosed) {
  PdfBuilder b = Basic();
  b.Set(4, "<</Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4>>");
  b.EndRevision(Xref::kClassic, "/Root 1 0 R /Encrypt 4 0 R");
  const std::string referenced = b.bytes();
  // The security handler reads the referenced dictionary and refuses its
  // one-byte password entries.
  EXPECT_EQ(Load(referenced), err::kInvalidEncrypt);
  // A direct dictionary is no less encrypted.
  EXPECT_EQ(Load(Patch(referenced, "/Encrypt 4 0 R", "/Encrypt <</Filter /Standard>>")),
            err::kInvalidEncrypt);
  EXPECT_EQ(Load(Patch(referenced, "/Encrypt 4 0 R", "/Encrypt 4      ")), err::kInvalidEncrypt);
  EXPECT_EQ(Load(Patch(referenced, "/Encrypt 4 0 R", "/Encrypt null  ")), 0u);
  EXPECT_EQ(doc->encrypted, 0);
}

// What an accepted security handler leaves: Root and Info unread, their
// numbers kept, the catalog refused until a password opens the file.
TEST_F(ReaderStructureTest, EncryptedDocumentKeepsTrailerNumbers) {
  doc = NewLoadingDoc(lib, ClassicFile());
  doc->encrypted = 1;
  doc->opened = 0;
  doc::ResolveTrailerObjects(doc, doc::TrailerRefs{1, 3, 4});
  doc->loadFinished = 1;
  EXPECT_EQ(doc->root, doc::NullOf(doc));
  EXPECT_EQ(doc->info, doc::NullOf(doc));
  EXPECT_EQ(doc->rootNumber, 1);
  EXPECT_EQ(doc->infoNumber, 3);
  EXPECT_EQ(CodeOf([&] { doc::GetRoot(doc); }), err::kCryptedFile);
}

TEST_F(ReaderStructureTest, InfoThatIsNoDictionaryIsDropped) {
  PdfBuilder b = Basic();
  b.EndRevision(Xref::kClassic, "/Root 1 0 R /Info 3 0 R");
  ASSERT_EQ(Load(b.bytes()), 0u);
  EXPECT_EQ(doc->info, doc::NullOf(doc));
}

TEST_F(ReaderStructureTest, FileBufferAndStreamEntryPoints) {
  const std::string bytes = StreamFile();
  const std::string dir = MakeScratchDir("reader");
  const std::string path = dir + "/file.pdf";
  WriteFileBytes(path, bytes);

  doc = doc::LoadFromFile(lib, path.c_str());
  EXPECT_EQ(doc->ownsSource, 1);
  EXPECT_EQ(doc->packed, 1);
  EXPECT_EQ(Text(4), "(four)");
  doc::Close(doc);
  doc = nullptr;
  EXPECT_EQ(CodeOf([&] { doc::LoadFromFile(lib, (dir + "/missing.pdf").c_str()); }), err::kCannotOpenFile);
  WriteFileBytes(path, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(CodeOf([&] { doc::LoadFromFile(lib, path.c_str()); }), err::kNoStartXRef);

  // A caller's stream stays the caller's, open after the document closes.
  core::StreamPtr own(core::StreamMemNew(lib, 0));
  core::StreamWrite(own.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  doc = doc::LoadFromStream(lib, own.get());
  EXPECT_EQ(doc->ownsSource, 0);
  EXPECT_EQ(Text(3), "(three)");
  doc::Close(doc);
  doc = nullptr;
  EXPECT_EQ(core::StreamGetSize(own.get()), bytes.size());
  RunCommand("rm -rf '" + dir + "'");
}

// A custom stream reads through its callbacks only.
TEST_F(ReaderStructureTest, LoadsThroughCustomStreamCallbacks) {
  struct Source {
    std::string bytes;
    uint32_t at = 0;
  } src{StreamFile() + std::string(2000, ' ')};
  auto read = [](TPDFLib*, void* h, void* to, uint32_t n) -> uint32_t {
    auto* s = static_cast<Source*>(h);
    const uint32_t left = static_cast<uint32_t>(s->bytes.size()) - std::min<uint32_t>(s->at, s->bytes.size());
    n = std::min(n, left);
    std::memcpy(to, s->bytes.data() + s->at, n);
    s->at += n;
    return n;
  };
  auto getPos = [](TPDFLib*, void* h) -> uint32_t { return static_cast<Source*>(h)->at; };
  auto setPos = [](TPDFLib*, void* h, uint32_t p) -> uint32_t { return static_cast<Source*>(h)->at = p; };
  auto size = [](TPDFLib*, void* h) -> uint32_t {
    return static_cast<uint32_t>(static_cast<Source*>(h)->bytes.size());
  };
  auto getChar = [](TPDFLib*, void* h) -> int {
    auto* s = static_cast<Source*>(h);
    return s->at < s->bytes.size() ? static_cast<uint8_t>(s->bytes[s->at++]) : -1;
  };
  auto lookChar = [](TPDFLib*, void* h) -> int {
    auto* s = static_cast<Source*>(h);
    return s->at < s->bytes.size() ? static_cast<uint8_t>(s->bytes[s->at]) : -1;
  };
  core::StreamPtr custom(
      core::StreamCustomNew(lib, read, nullptr, getPos, setPos, size, getChar, lookChar, &src));
  doc = doc::LoadFromStream(lib, custom.get());
  EXPECT_EQ(Text(3), "(three)");
  EXPECT_EQ(Text(4), "(four)");

  // Without any one of the reading routines the stream is refused, rather
  // than read as ending early or as never moving.
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE("routine " + std::to_string(missing) + " missing");
    src.at = 0;
    core::StreamPtr lacking(
        core::StreamCustomNew(lib, missing == 0 ? nullptr : +read, nullptr, missing == 1 ? nullptr : +getPos,
                              missing == 2 ? nullptr : +setPos, missing == 3 ? nullptr : +size,
                              missing == 4 ? nullptr : +getChar, missing == 5 ? nullptr : +lookChar, &src));
    EXPECT_EQ(CodeOf([&] { doc::Close(doc::LoadFromStream(lib, lacking.get())); }), err::kNoHeader);
  }
}

// Every allocation of a load, and of reading every object afterwards, may
// fail: the result is 0x00002 and nothing left behind.
TEST(ReaderMemory, LoadingSurvivesEveryAllocationFailure) {
  PdfBuilder b = Basic();
  b.SetCompressed(4, "(four)");
  b.EndRevision(Xref::kHybrid, "/Root 1 0 R");
  b.Set(3, "(newer)");
  b.SetCompressed(5, "[1 2 (five)]");
  b.Delete(4);
  b.EndRevision(Xref::kStream, "/Root 1 0 R /Info 6 0 R");
  b.Set(6, "<</Producer (p)>>");
  b.EndRevision(Xref::kClassic, "/Root 1 0 R /Info 6 0 R");
  const std::string bytes = b.bytes();
  const int64_t allocations = SweepAllocationFailures([&](TPDFLib* l) {
    TPDFDoc* d = doc::LoadFromBuffer(l, bytes.data(), static_cast<uint32_t>(bytes.size()));
    try {
      for (uint32_t n = 1; n < d->entryCount; ++n) doc::GetFromDoc(d, n);
    } catch (...) {
      doc::Close(d);
      throw;
    }
    doc::Close(d);
  });
  EXPECT_GT(allocations, 10);
}

}  // namespace
}  // namespace orvo::test
