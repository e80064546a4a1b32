// The plain writer's bytes, the save pipeline's fixes, and every way a
// save can fail: each raises, none is reported as success, and a file
// being replaced survives a failed save.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/api.h"
#include "orvopdf/acro.h"
#include "orvopdf/action.h"
#include "orvopdf/annot.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/pp.h"
#include "orvopdf/security.h"
#include "orvopdf/thread.h"
#include "orvopdf/ul.h"
#include "platform/random.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "security/security_api.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

class SaveTest : public DocumentTest {
 protected:
  void NewDoc() {
    doc = doc::Create(lib);
    doc->linearized = 0;  // these cases look at the plain layout
    platform::InstallSeams(lib, FixedSeams());
  }
  void LoadBytes(const std::string& bytes) {
    bytes_ = bytes;
    doc = doc::LoadFromBuffer(lib, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    doc->linearized = 0;  // these cases look at the plain layout
  }
  std::string bytes_;
};

TEST_F(SaveTest, NewDocumentHasTheExactBytesOfThePlainLayout) {
  NewDoc();
  const std::string saved = SaveBytes(doc);
  // The identifier is MD5 over the engine's text, the time (64-bit, least
  // significant byte first) and the 16 random bytes, here computed by Python.
  const std::string id = "<e639dca11fbc97633b8d23dc07ecd56e>";
  const std::string expected = std::string("%PDF-1.3\r\n%\xD8\xC2\xC0\xCC\r\n") +
                               "1 0 obj<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                               "2 0 obj<</Type/Pages/Kids[ ]/Count 0>>\nendobj\n"
                               "3 0 obj<</Producer(Quorlin Engine 3.x)>>\nendobj\n"
                               "xref\r\n0 4\r\n0000000000 65535 f\r\n"
                               "0000000017 00000 n\r\n0000000061 00000 n\r\n0000000107 00000 n\r\n"
                               "trailer\r\n<</Size 4/Root 1 0 R/Info 3 0 R/ID[ " +
                               id + id + "]>>\r\nstartxref\r\n155\r\n%%EOF";
  EXPECT_EQ(saved, expected);
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string dir = MakeScratchDir("golden");
  WriteFileBytes(dir + "/new.pdf", saved);
  ExpectValidPdf(dir + "/new.pdf");
}

TEST_F(SaveTest, TwoSavesInTheSameSecondGetDifferentIdentifiers) {
  doc = doc::Create(lib);
  doc->linearized = 0;  // these cases look at the plain layout
  // The clock stands still; the random source is the real one.
  static const platform::Seams frozen{[](void*) -> int64_t { return 1700000000; }, nullptr, nullptr, nullptr};
  platform::InstallSeams(lib, &frozen);
  auto idOf = [](const std::string& file) { return file.substr(file.find("/ID[ "), 5 + 34); };
  const std::string first = SaveBytes(doc);
  const std::string second = SaveBytes(doc);
  EXPECT_NE(idOf(first), idOf(second));
}

// What a save writes for documents the tests shape first.
TEST_F(SaveTest, LayoutOfLoadedAndAlteredDocuments) {
  PdfBuilder generation3;
  generation3.Set(1, "<</Type/Catalog/Pages 2 3 R>>", 3);
  generation3.Set(2, "<</Type/Pages/Kids[]/Count 0>>", 3);
  generation3.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 3 R");
  // A stream whose Length is wrong, and one whose Length is an object of
  // its own.
  PdfBuilder lengths;
  lengths.Set(1, "<</Type/Catalog/Pages 2 0 R/A 3 0 R/B 4 0 R>>");
  lengths.Set(2, "<</Type/Pages/Kids[]/Count 0>>");
  lengths.Set(3, "<</Length 999>>\nstream\nhello\nendstream");
  lengths.Set(4, "<</Length 5 0 R>>\nstream\nworld!\nendstream");
  lengths.Set(5, "6");
  lengths.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");

  const struct {
    const char* name;
    std::string input;  // empty: a new document
    std::function<void(TPDFDoc*)> shape;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"generation kept without renumbering",
       generation3.bytes(),
       [](TPDFDoc* d) { d->removeUnused = 0; },
       {"1 3 obj<</Type/Catalog/Pages 2 3 R>>", "2 3 obj", " 00003 n\r\n"},
       {}},
      {"free entry in the middle",
       "",
       [](TPDFDoc* d) {
         d->removeUnused = 0;
         cos::DictNew(d, true, 0);  // 4
         cos::DictNew(d, true, 0);  // 5
         doc::DeleteFromDoc(d, 4);
       },
       {"xref\r\n0 6\r\n", "0000000000 00000 f\r\n"},
       {"4 0 obj"}},
      {"renumbered densely",
       "",
       [](TPDFDoc* d) {
         cos::DictNew(d, true, 0);  // 4: unreachable
         TCosObj* kept = cos::DictNew(d, true, 0);
         cos::DictAppend(d->root, core::StringToAtom(doc::LibOf(d), "Kept"), kept);
       },
       {"/Kept 4 0 R", "4 0 obj<<>>", "xref\r\n0 5\r\n"},
       {"5 0 obj"}},
      {"version above 8 becomes 1.7 with an extension level",
       "",
       [](TPDFDoc* d) { d->minorVersion = 12; },
       {"%PDF-1.7\r\n", "/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 3>>>>"},
       {}},
      {"version 8 is written as 1.7",
       "",
       [](TPDFDoc* d) { d->minorVersion = 8; },
       {"%PDF-1.7\r\n"},
       {"Extensions"}},
      {"every Length is the size written",
       lengths.bytes(),
       nullptr,
       {"<</Length 5>>stream\r\nhello\nendstream", "<</Length 6>>stream\r\nworld!\nendstream"},
       {"999", " 0 obj 6\n"}},
  };
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string dir = MakeScratchDir("layout");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = nullptr;
    if (c.input.empty())
      NewDoc();
    else
      ASSERT_EQ(CodeOf([&] { LoadBytes(c.input); }), 0u);
    if (c.shape) c.shape(doc);
    std::string saved;
    ASSERT_EQ(CodeOf([&] { saved = SaveBytes(doc); }), 0u);
    for (const std::string& s : c.present) EXPECT_NE(saved.find(s), std::string::npos) << s << "\n" << saved;
    for (const std::string& s : c.absent) EXPECT_EQ(saved.find(s), std::string::npos) << s << "\n" << saved;
    const std::string path = dir + "/out.pdf";
    WriteFileBytes(path, saved);
    ExpectValidPdf(path);
  }
}

TEST_F(SaveTest, ObjectsOfAnObjectStreamAreWrittenWithoutRenumbering) {
  PdfBuilder packed;
  packed.Set(1, "<</Type/Catalog/Pages 2 0 R>>");
  packed.SetCompressed(2, "<</Type/Pages/Kids[]/Count 0/X 3 0 R>>");
  packed.SetCompressed(3, "(inside)");
  packed.EndRevision(PdfBuilder::Xref::kStream, "/Root 1 0 R");
  LoadBytes(packed.bytes());
  doc->removeUnused = 0;
  doc->linearized = 0;
  doc->packed = 0;
  const std::string saved = SaveBytes(doc);
  EXPECT_NE(saved.find("3 0 obj(inside)"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("ObjStm"), std::string::npos) << saved;
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string path = MakeScratchDir("objstm") + "/out.pdf";
  WriteFileBytes(path, saved);
  ExpectValidPdf(path);
}

// The writers and the options that change what they write.
struct WriterCase {
  const char* name;
  uint8_t linearized, packed, removeUnused, encrypted;
};
constexpr WriterCase kWriters[] = {{"linearized", 1, 0, 1, 0},
                                   {"plain", 0, 0, 1, 0},
                                   {"packed", 0, 1, 1, 0},
                                   {"plain, kept numbers", 0, 0, 0, 0},
                                   {"packed, kept numbers", 0, 1, 0, 0},
                                   {"linearized, encrypted", 1, 0, 1, 1},
                                   {"plain, encrypted", 0, 0, 0, 1},
                                   {"packed, encrypted", 0, 1, 1, 1}};

void Apply(TPDFDoc* d, const WriterCase& w) {
  d->linearized = w.linearized;
  d->packed = w.packed;
  d->removeUnused = w.removeUnused;
  if (w.encrypted) security::SetSecurity(d, 0xFFFFFFFC, PDFCryptoAES_128, "", "owner");
}

// Writes a saved file, which qpdf, poppler and MuPDF must read without a
// complaint.
void WriteChecked(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
  ExpectValidPdf(path);
  EXPECT_EQ(ReaderComplaints(path), "");
}

// A reference the file makes to an object it cannot supply reads as null,
// and keeps reading so in memory and in every writer's output:
// - an entry pointing at another object's header: the object before it is
//   unused, so compacting moves it onto that object's number, and a second
//   read under the new number would find the other object there;
// - a number beyond the file's table, met in an object read after objects
//   were added: the added object, and the Info dictionary a save makes,
//   take the numbers above the table and must not become its target.
// References to no object (an entry that cannot be read, a number beyond
// the table, an object deleted before the save) are written as null by
// every writer, renumbering or not, encrypting or not: readers take them
// for null too, but a number the file's table lacks is damage to them.
TEST_F(SaveTest, AReferenceToNoObjectStaysNullInEveryWriter) {
  struct Case {
    const char* name;
    const char* probe;   // the catalog's Probe: a reference, or an object whose array holds one
    const char* fourth;  // object 4
    const char* annot;   // the page's one annotation, a reference to no object too
    bool entryFiveAtFour;
    bool deleteFour;  // object 4 is deleted after loading
    size_t writers;   // how many of kWriters save it
  };
  const Case cases[] = {{"unreadable", "5 0 R", "(stale)", "5 0 R", true, false, 3},
                        {"beyond the table", "4 0 R", "[5 0 R]", "5 0 R", false, false, 5},
                        {"deleted", "[4 0 R]", "(deleted)", "4 0 R", false, true, 8}};
  auto probeOf = [&](TPDFDoc* d) {
    TCosObj* probe = cos::DictValueByName(d->root, A("Probe"));
    return probe->type == CosTypeArray ? cos::ArrayItem(probe, 0) : probe;
  };
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string dir = MakeScratchDir("unreadable");
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    const std::vector<std::string> bodies = {
        std::string("<</Type/Catalog/Pages 2 0 R/Probe ") + c.probe + ">>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        std::string("<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Annots[") + c.annot + "]>>", c.fourth};
    std::string file = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
      offsets.push_back(file.size());
      file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    if (c.entryFiveAtFour) offsets.push_back(offsets[3]);
    const size_t xref = file.size();
    file += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t at : offsets) {
      const std::string digits = std::to_string(at);
      file += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    file += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";

    for (size_t k = 0; k < c.writers; ++k) {
      const WriterCase& w = kWriters[k];
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      doc::Close(doc);
      LoadBytes(file);
      TCosObj* added = cos::DictNew(doc, true, 0);
      cos::DictAppend(doc->root, A("Added"), added);
      if (c.deleteFour) doc::DeleteFromDoc(doc, 4);
      EXPECT_EQ(probeOf(doc), doc::NullOf(doc));
      Apply(doc, w);
      const std::string saved = SaveBytes(doc);
      EXPECT_EQ(probeOf(doc), doc::NullOf(doc)) << "after the save";
      EXPECT_EQ(saved.find("2147483647 0 R"), std::string::npos);
      TPDFDoc* again = doc::LoadFromBuffer(lib, saved.data(), static_cast<uint32_t>(saved.size()));
      Owned<TPDFDoc> owner(lib, again, [](TPDFLib*, TPDFDoc* d) { doc::Close(d); });
      if (w.encrypted) {
        ASSERT_EQ(security::CheckPassword(again, ""), 1);
      }
      EXPECT_EQ(probeOf(again), doc::NullOf(again)) << saved;
      paths.push_back(dir + "/" + c.name + ", " + w.name + ".pdf");
      WriteChecked(paths.back(), saved);
    }
  }
  // One run of pikepdf over every file.
  const std::string probes = PythonOverFiles(
      "import sys, pikepdf\n"
      "for f in sys.argv[1:]:\n"
      "    p = pikepdf.open(f).Root.get('/Probe')\n"
      "    print(repr(p[0] if isinstance(p, pikepdf.Array) else p))\n",
      paths);
  std::string expected;
  for (size_t i = 0; i < paths.size(); ++i) expected += "None\n";
  EXPECT_EQ(probes, expected);
}

// Objects of an object stream whose whole value is a reference: to a
// dictionary (A), through a chain of two (B), in a cycle (C), to a number
// the file lacks (D), to a stream (E) and to a number (F). No reader takes
// a reference for an object's value (qpdf and MuPDF read the number alone,
// and qpdf warns at a plain object's "0 R"), so every writer writes what
// the reference names, or null where it names nothing. The catalog's
// Outlines names an object that is null: there is no outline tree, and a
// linearized file has no outline hints.
TEST_F(SaveTest, AnObjectWhoseValueIsAReferenceIsWrittenAsWhatItNames) {
  PdfBuilder b;
  b.Set(1, "<</Type/Catalog/Pages 2 0 R/Outlines 14 0 R>>");
  b.Set(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Set(3,
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 11 0 R"
        "/A 4 0 R/B 6 0 R/C 7 0 R/D 9 0 R/E 10 0 R/F 13 0 R>>");
  b.SetCompressed(4, "5 0 R");
  b.SetCompressed(5, "<</Value 42>>");
  b.SetCompressed(6, "4 0 R");
  b.SetCompressed(7, "8 0 R");
  b.SetCompressed(8, "7 0 R");
  b.SetCompressed(9, "99 0 R");
  b.SetCompressed(10, "11 0 R");
  b.SetStream(11, "", "0 0 1 rg 20 20 100 100 re f");
  b.Set(12, "77");
  b.SetCompressed(13, "12 0 R");
  b.Set(14, "null");
  b.EndRevision(PdfBuilder::Xref::kStream, "/Root 1 0 R");
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string dir = MakeScratchDir("whole-references");
  const std::string source = dir + "/source.pdf";
  WriteFileBytes(source, b.bytes());
  ExpectValidPdf(source);
  std::vector<std::string> paths;
  for (const WriterCase& w : kWriters) {
    SCOPED_TRACE(w.name);
    doc::Close(doc);
    LoadBytes(b.bytes());
    Apply(doc, w);
    paths.push_back(dir + "/" + w.name + ".pdf");
    WriteChecked(paths.back(), SaveBytes(doc));
    if (w.linearized) ExpectLinearized(paths.back(), w.encrypted ? "owner" : "");
  }
  const std::string values = PythonOverFiles(
      "import sys, pikepdf\n"
      "def show(v):\n"
      "    if v is None: return 'null'\n"
      "    if isinstance(v, pikepdf.Stream): return v.read_bytes().decode()\n"
      "    if isinstance(v, pikepdf.Dictionary): return 'Value %d' % int(v.Value)\n"
      "    return repr(v)\n"
      "for f in sys.argv[1:]:\n"
      "    pdf = pikepdf.open(f, password='')\n"
      "    p = pdf.pages[0].obj\n"
      "    print(', '.join(show(p.get(k)) for k in ('/A', '/B', '/C', '/D', '/E', '/F')),\n"
      "          show(pdf.Root.get('/Outlines')))\n",
      paths);
  std::string expected;
  for (size_t i = 0; i < paths.size(); ++i)
    expected += "Value 42, Value 42, null, null, 0 0 1 rg 20 20 100 100 re f, 77 null\n";
  EXPECT_EQ(values, expected);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// Client streams for the failure cases: a sink that accepts `room` bytes,
// reports positions from `start`, and may fail by shortness or by raising.
struct ClientSink {
  uint64_t start = 0;
  uint64_t written = 0;
  uint64_t room = UINT64_MAX;
  bool raise = false;
};

uint32_t SinkWrite(TPDFLib* lib, void* handle, const void*, uint32_t length) {
  auto* s = static_cast<ClientSink*>(handle);
  if (s->raise && s->written + length > s->room) PPCallException(lib, 0x00016);
  const uint64_t n = std::min<uint64_t>(length, s->room - std::min(s->room, s->written));
  s->written += n;
  return static_cast<uint32_t>(n);
}
uint32_t SinkPosition(TPDFLib*, void* handle) {
  auto* s = static_cast<ClientSink*>(handle);
  return static_cast<uint32_t>(s->start + s->written);
}

TEST(SaveFailures, EveryFailedSaveRaisesThroughTheBoundary) {
  const std::string dir = MakeScratchDir("failures");
  const struct {
    const char* name;
    std::function<void(TPDFDoc*)> save;
    TPDFErrorCode code;
  } cases[] = {
      {"directory that does not exist",
       [&](TPDFDoc* d) { PDFDocSaveToFile(d, (dir + "/missing/out.pdf").c_str()); }, err::kCannotCreateFile},
      {"full device", [](TPDFDoc* d) { PDFDocSaveToFile(d, "/dev/full"); }, err::kCannotSaveBufferToFile},
      {"a directory as the target", [&](TPDFDoc* d) { PDFDocSaveToFile(d, dir.c_str()); },
       err::kCannotCreateFile},
      {"read-only memory stream",
       [](TPDFDoc* d) {
         static const char kBuffer[4] = {};
         TULStream* s = ULStreamMemReadOnlyNew(doc::LibOf(d), kBuffer, sizeof kBuffer);
         PDFDocSaveToStream(d, s);
         ULStreamClose(s);
       },
       err::kCannotSaveBufferToFile},
      {"client stream that writes short",
       [](TPDFDoc* d) {
         ClientSink sink;
         sink.room = 100;
         TULStream* s = ULStreamCustomNew(doc::LibOf(d), nullptr, SinkWrite, SinkPosition, nullptr, nullptr,
                                          nullptr, nullptr, &sink);
         PDFDocSaveToStream(d, s);
         ULStreamClose(s);
       },
       err::kCannotSaveBufferToFile},
      {"client stream that raises",
       [](TPDFDoc* d) {
         ClientSink sink;
         sink.room = 100;
         sink.raise = true;
         TULStream* s = ULStreamCustomNew(doc::LibOf(d), nullptr, SinkWrite, SinkPosition, nullptr, nullptr,
                                          nullptr, nullptr, &sink);
         PDFDocSaveToStream(d, s);
         ULStreamClose(s);
       },
       0x00016},
      {"offsets past 4 GiB",
       [](TPDFDoc* d) {
         // The stream is already near the end of what 32-bit offsets reach.
         ClientSink sink;
         sink.start = 0xFFFFFF00u;
         TULStream* s = ULStreamCustomNew(doc::LibOf(d), nullptr, SinkWrite, SinkPosition, nullptr, nullptr,
                                          nullptr, nullptr, &sink);
         PDFDocSaveToStream(d, s);
         ULStreamClose(s);
       },
       err::kCannotSaveBufferToFile},
      {"buffer on a document waiting for its password",
       [](TPDFDoc* d) {
         d->loadFinished = 1;
         d->opened = 0;
         uint32_t size = 77;
         void* b = PDFDocSaveToBuffer(d, &size);
         EXPECT_EQ(b, nullptr);
         EXPECT_EQ(size, 0u);
         d->opened = 1;
       },
       err::kCryptedFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    CountingLib lib(RecordError, &recorder);
    TPDFDoc* d = PDFDocCreate(lib);
    ASSERT_NE(d, nullptr);
    d->linearized = 0;
    AddPage(d, 612, 792, 0, "Hello");
    c.save(d);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.code, c.code);
    EXPECT_EQ(PPGetLastError(lib), c.code);
    PDFDocClose(d);
    EXPECT_EQ(lib.Done(), 0);
  }
  // Nothing was left behind: no partial file, no temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A client stream that keeps every byte and the largest single write.
struct KeepingSink {
  std::string bytes;
  uint32_t largest = 0;
};

uint32_t KeepWrite(TPDFLib*, void* handle, const void* from, uint32_t length) {
  auto* s = static_cast<KeepingSink*>(handle);
  s->bytes.append(static_cast<const char*>(from), length);
  s->largest = std::max(s->largest, length);
  return length;
}
uint32_t KeepPosition(TPDFLib*, void* handle) {
  return static_cast<uint32_t>(static_cast<KeepingSink*>(handle)->bytes.size());
}

// Stream data of megabytes leaves the writer in blocks of the staging
// size, and the bytes are those of a save into memory.
TEST_F(SaveTest, LargeStreamDataGoesOutInStagedBlocks) {
  NewDoc();
  // Noise does not compress: its Flate data is about as large as the pixels.
  TPDFImage* image = PDFImageCreate(lib, 1200, 900, 8, 3);
  ASSERT_NE(image, nullptr);
  uint32_t seed = 7;
  for (uint32_t y = 0; y < 900; ++y) {
    uint8_t* row = PDFImageGetScanLine(image, y);
    for (uint32_t i = 0; i < 1200 * 3; ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  const uint32_t index = PDFImageAppendToDoc(image, doc, PDFImageCompressionFlate);
  PDFImageFree(image);
  ASSERT_EQ(index, 0u);
  PDFDocAppendPage(doc, 612, 792);
  TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
  PBXShowImage(pbx, index, 36, 36, 540, 405, 0);
  PBXClose(pbx, 0);

  const std::string inMemory = SaveBytes(doc);
  ASSERT_GT(inMemory.size(), size_t{3} << 20);
  KeepingSink sink;
  TULStream* s =
      ULStreamCustomNew(lib, nullptr, KeepWrite, KeepPosition, nullptr, nullptr, nullptr, nullptr, &sink);
  PDFDocSaveToStream(doc, s);
  ULStreamClose(s);
  ASSERT_EQ(PPGetLastError(lib), 0u);
  EXPECT_TRUE(sink.bytes == inMemory) << sink.bytes.size() << " bytes against " << inMemory.size();
  EXPECT_LE(sink.largest, 256u * 1024);

  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string path = MakeScratchDir("staged") + "/noise.pdf";
  PDFDocSaveToFile(doc, path.c_str());
  ASSERT_EQ(PPGetLastError(lib), 0u);
  EXPECT_TRUE(ReadFileText(path) == inMemory);
  ExpectValidPdf(path);
}

TEST(SaveFailures, AFailedSaveLeavesTheFileItReplacesIntact) {
  const std::string dir = MakeScratchDir("intact");
  const std::string path = dir + "/target.pdf";
  const std::string old = "the previous file\n";
  // Every allocation of a save over an existing file fails once in turn.
  int64_t failures = 0;
  SweepAllocationFailures([&](TPDFLib* lib) {
    WriteFileBytes(path, old);
    TPDFDoc* d = doc::Create(lib);
    d->linearized = 0;  // these cases look at the plain layout
    ScopedClose closer{d};
    AddPage(d, 612, 792, 0, "Hello");
    try {
      doc::SaveToFile(d, path.c_str());
    } catch (const EngineError&) {
      ++failures;
      EXPECT_EQ(ReadFileText(path), old);
      throw;
    }
    EXPECT_EQ(ReadFileText(path).rfind("%PDF-1.3", 0), 0u);
  });
  EXPECT_GT(failures, 0);
  // Only the target is in the directory: every temporary file went again.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// A document whose page tree a reader cannot find (qpdf, poppler and MuPDF
// all refuse such a file), or cannot count because Kids lead back to an
// ancestor (qpdf refuses it as a loop; the others go by a Count that no
// longer holds), is refused by every layout with 0x20005 before a byte is
// written: no buffer, nothing handed to a client stream, and a file being
// replaced keeps its bytes with no temporary file left beside.
TEST(SaveFailures, ADocumentWithoutAPageTreeIsRefusedByEveryLayoutBeforeWriting) {
  auto key = [](TPDFDoc* d, const char* name) { return ULStringToAtom(doc::LibOf(d), name); };
  auto pages = [&](TPDFDoc* d) { return CosDictValueByName(PDFDocGetRoot(d), key(d, "Pages")); };
  auto kids = [&](TPDFDoc* d, TCosObj* node) { return CosDictValueByName(node, key(d, "Kids")); };
  // A Pages node under the root holding the document's one page.
  auto inner = [&](TPDFDoc* d) {
    TCosObj* node = CosDictNew(d, 1, 4);
    CosDictAppend(node, key(d, "Type"), CosNameNew(d, 0, key(d, "Pages")));
    CosDictAppend(node, key(d, "Parent"), pages(d));
    CosDictAppend(node, key(d, "Kids"), CosArrayNew(d, 0, 2));
    CosDictAppend(node, key(d, "Count"), CosIntNew(d, 0, 1));
    TCosObj* page = PDFPageGetCosObject(d, 0);
    CosArrayAppend(kids(d, node), page);
    CosDictAppend(page, key(d, "Parent"), node);
    CosArrayRemove(kids(d, pages(d)), 0);
    CosArrayAppend(kids(d, pages(d)), node);
    return node;
  };
  const struct {
    const char* name;
    std::function<void(TPDFDoc*)> shape;
  } shapes[] = {
      {"page tree root deleted", [&](TPDFDoc* d) { CosDeleteFromDoc(d, CosGetID(pages(d))); }},
      {"catalog deleted", [](TPDFDoc* d) { CosDeleteFromDoc(d, CosGetID(PDFDocGetRoot(d))); }},
      {"Pages removed from the catalog",
       [&](TPDFDoc* d) { CosDictRemoveKey(PDFDocGetRoot(d), key(d, "Pages")); }},
      {"Pages an array",
       [&](TPDFDoc* d) { CosDictAppend(PDFDocGetRoot(d), key(d, "Pages"), CosArrayNew(d, 0, 1)); }},
      {"Kids removed", [&](TPDFDoc* d) { CosDictRemoveKey(pages(d), key(d, "Kids")); }},
      {"Kids a dictionary",
       [&](TPDFDoc* d) { CosDictAppend(pages(d), key(d, "Kids"), CosDictNew(d, 0, 1)); }},
      {"Count removed", [&](TPDFDoc* d) { CosDictRemoveKey(pages(d), key(d, "Count")); }},
      {"Kids lead back to the root", [&](TPDFDoc* d) { CosArrayAppend(kids(d, pages(d)), pages(d)); }},
      {"an inner node's Kids lead back to the root",
       [&](TPDFDoc* d) { CosArrayAppend(kids(d, inner(d)), pages(d)); }},
  };
  const std::string dir = MakeScratchDir("no-page-tree");
  const std::string path = dir + "/target.pdf";
  const std::string old = "the previous file\n";
  for (const auto& s : shapes) {
    for (const WriterLayout& l : kCallerLayouts) {
      for (const char* output : {"file", "buffer", "stream"}) {
        SCOPED_TRACE(std::string(s.name) + ", " + l.kind + ", " + output);
        Recorder recorder;
        CountingLib lib(RecordError, &recorder);
        TPDFDoc* d = PDFDocCreate(lib);
        ASSERT_NE(d, nullptr);
        PDFDocAppendPage(d, 200, 200);
        s.shape(d);
        ASSERT_EQ(recorder.calls, 0);
        ChooseLayout(d, l);
        WriteFileBytes(path, old);
        if (output[0] == 'f') {
          PDFDocSaveToFile(d, path.c_str());
        } else if (output[0] == 'b') {
          uint32_t size = 77;
          EXPECT_EQ(PDFDocSaveToBuffer(d, &size), nullptr);
          EXPECT_EQ(size, 0u);
        } else {
          ClientSink sink;
          TULStream* st = ULStreamCustomNew(lib, nullptr, SinkWrite, SinkPosition, nullptr, nullptr, nullptr,
                                            nullptr, &sink);
          PDFDocSaveToStream(d, st);
          ULStreamClose(st);
          EXPECT_EQ(sink.written, 0u);
        }
        EXPECT_EQ(recorder.calls, 1);
        EXPECT_EQ(recorder.code, err::kCannotLoadPages);
        EXPECT_EQ(ReadFileText(path), old);
        PDFDocClose(d);
        EXPECT_EQ(lib.Done(), 0);
      }
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            1);
}

// A page tree whose Count no longer says how many pages lie below a node
// (a kid taken out of Kids or put in by hand, a file's inner node that
// miscounts) is written with every node's Count its number of leaves, in
// every layout, so that every reader finds every page.
TEST(SaveTree, EveryNodeIsWrittenWithTheCountOfItsPages) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  static std::string loaded;
  const struct {
    const char* name;
    TPDFDoc* (*make)(TPDFLib* lib);
    const char* pages;   // as pdfinfo counts them
    const char* counts;  // Count of each node, in tree order
  } cases[] = {
      {"a kid removed from the root's Kids",
       [](TPDFLib* lib) {
         TPDFDoc* d = PDFDocCreate(lib);
         for (int i = 0; i < 3; ++i) PDFDocAppendPage(d, 200 + 10 * i, 200);
         TCosObj* tree = CosDictValueByName(PDFDocGetRoot(d), ULStringToAtom(lib, "Pages"));
         CosArrayRemove(CosDictValueByName(tree, ULStringToAtom(lib, "Kids")), 2);
         return d;
       },
       "2", "2"},
      {"a page put into the root's Kids by hand",
       [](TPDFLib* lib) {
         TPDFDoc* d = PDFDocCreate(lib);
         PDFDocAppendPage(d, 200, 200);
         TCosObj* tree = CosDictValueByName(PDFDocGetRoot(d), ULStringToAtom(lib, "Pages"));
         TCosObj* page = CosDictNew(d, 1, 3);
         CosDictAppend(page, ULStringToAtom(lib, "Type"), CosNameNew(d, 0, ULStringToAtom(lib, "Page")));
         CosDictAppend(page, ULStringToAtom(lib, "Parent"), tree);
         CosDictAppend(
             page, ULStringToAtom(lib, "MediaBox"),
             CosCopy(d, CosDictValueByName(PDFPageGetCosObject(d, 0), ULStringToAtom(lib, "MediaBox"))));
         CosArrayAppend(CosDictValueByName(tree, ULStringToAtom(lib, "Kids")), page);
         return d;
       },
       "2", "2"},
      {"a loaded tree whose nodes miscount",
       [](TPDFLib* lib) {
         PdfBuilder b;
         b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
         b.Set(2, "<</Type /Pages /Kids [3 0 R 6 0 R] /Count 9>>");
         b.Set(3, "<</Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 1>>");
         for (uint32_t page : {4, 5}) b.Set(page, "<</Type /Page /Parent 3 0 R /MediaBox [0 0 200 200]>>");
         b.Set(6, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 200]>>");
         b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
         loaded = b.bytes();
         return PDFDocLoadFromBuffer(lib, loaded.data(), static_cast<uint32_t>(loaded.size()));
       },
       "3", "3 2"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (const WriterLayout& l : kCallerLayouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + l.kind);
      Recorder recorder;
      CountingLib lib(RecordError, &recorder);
      TPDFDoc* d = c.make(lib);
      ASSERT_NE(d, nullptr);
      ChooseLayout(d, l);
      const std::string path = dir.File("tree.pdf");
      PDFDocSaveToFile(d, path.c_str());
      EXPECT_EQ(recorder.calls, 0) << std::hex << recorder.code;
      PDFDocClose(d);
      EXPECT_EQ(lib.Done(), 0);
      ExpectValidPdf(path);
      EXPECT_EQ(ReaderComplaints(path), "");
      EXPECT_EQ(RunTool("pdfinfo " + ShellQuote(path) + " | sed -n 's/^Pages: *//p'"),
                std::string(c.pages) + "\n");
      EXPECT_EQ(PythonOverFiles("import pikepdf, sys\n"
                                "def walk(node):\n"
                                "  out = [str(int(node.Count))]\n"
                                "  for kid in node.Kids:\n"
                                "    if kid.Type == '/Pages': out += walk(kid)\n"
                                "  return out\n"
                                "print(' '.join(walk(pikepdf.open(sys.argv[1]).Root.Pages)))\n",
                                {path}),
                std::string(c.counts) + "\n");
    }
  }
}

// A form without Fields makes poppler complain ("Can't get Fields array").
// Whatever took them away (a file that never had them, a caller that
// removed the key or deleted the array), the save gives the form an empty
// Fields array in every layout and keeps what else it holds.
TEST(SaveForms, AnAcroFormIsAlwaysWrittenWithItsFields) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  TempDir dir;
  // pikepdf writes a form with resources and a default appearance only.
  const std::string made = dir.File("made.pdf");
  PythonOverFiles(
      "import sys, pikepdf\n"
      "p = pikepdf.new()\n"
      "p.add_blank_page(page_size=(200, 200))\n"
      "p.pages[0].Contents = p.make_stream(b'0 0 1 rg 20 20 100 50 re f')\n"
      "font = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,\n"
      "                                          BaseFont=pikepdf.Name.Helvetica))\n"
      "p.Root.AcroForm = pikepdf.Dictionary(DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=font)),\n"
      "                                     DA=pikepdf.String('/Helv 0 Tf 0 g'))\n"
      "p.save(sys.argv[1])\n",
      {made});
  auto key = [](TPDFDoc* d, const char* name) { return ULStringToAtom(doc::LibOf(d), name); };
  auto form = [&](TPDFDoc* d) { return CosDictValueByName(PDFDocGetRoot(d), key(d, "AcroForm")); };
  // A form with resources and an indirect Fields array holding nothing.
  auto newForm = [&](TPDFDoc* d) {
    TCosObj* f = CosDictNew(d, 0, 2);
    CosDictAppend(PDFDocGetRoot(d), key(d, "AcroForm"), f);
    CosDictAppend(f, key(d, "DR"), CosDictNew(d, 0, 1));
    CosDictAppend(f, key(d, "DA"), CosStringNew(d, 0, "/Helv 0 Tf 0 g", 14));
    TCosObj* fields = CosArrayNew(d, 1, 1);
    CosDictAppend(f, key(d, "Fields"), fields);
    return fields;
  };
  const struct {
    const char* name;
    bool loaded;
    std::function<void(TPDFDoc*)> shape;
  } cases[] = {
      {"a form of another producer without Fields", true, nullptr},
      {"Fields removed by the caller", false,
       [&](TPDFDoc* d) {
         newForm(d);
         CosDictRemoveKey(form(d), key(d, "Fields"));
       }},
      {"the Fields array deleted", false, [&](TPDFDoc* d) { CosDeleteFromDoc(d, CosGetID(newForm(d))); }},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    for (const WriterLayout& l : kCallerLayouts) {
      SCOPED_TRACE(std::string(c.name) + ", " + l.kind);
      Recorder recorder;
      CountingLib lib(RecordError, &recorder);
      TPDFDoc* d = c.loaded ? PDFDocLoadFromFile(lib, made.c_str()) : PDFDocCreate(lib);
      ASSERT_NE(d, nullptr);
      if (!c.loaded) PDFDocAppendPage(d, 200, 200);
      if (c.shape) c.shape(d);
      ChooseLayout(d, l);
      paths.push_back(dir.File(std::to_string(paths.size()) + ".pdf"));
      PDFDocSaveToFile(d, paths.back().c_str());
      EXPECT_EQ(recorder.calls, 0);
      PDFDocClose(d);
      EXPECT_EQ(lib.Done(), 0);
      ExpectValidPdf(paths.back());
      EXPECT_EQ(ReaderComplaints(paths.back()), "");
    }
  }
  const std::string forms = PythonOverFiles(
      "import sys, pikepdf\n"
      "for path in sys.argv[1:]:\n"
      "  f = pikepdf.open(path).Root.AcroForm\n"
      "  print(len(f.Fields), str(f.DA), sorted(f.DR.keys()))\n",
      paths);
  std::string expected;
  for (const auto& c : cases)
    for (size_t i = 0; i < std::size(kCallerLayouts); ++i)
      expected += std::string("0 /Helv 0 Tf 0 g ") + (c.loaded ? "['/Font']" : "[]") + "\n";
  EXPECT_EQ(forms, expected);
}

TEST(SaveFiles, SavingOverTheSourceKeepsTheDocumentReadable) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  const std::string dir = MakeScratchDir("over-source");
  const std::string path = dir + "/doc.pdf";
  CountingLib lib;
  {
    TPDFDoc* d = doc::Create(lib);
    d->linearized = 0;  // these cases look at the plain layout
    for (int i = 0; i < 3; ++i) AddPage(d, 612, 792, 0, "Page " + std::to_string(i + 1));
    doc::SaveToFile(d, path.c_str());
    doc::Close(d);
  }
  ::chmod(path.c_str(), 0640);
  TPDFDoc* d = nullptr;
  ASSERT_EQ(CodeOf([&] { d = doc::LoadFromFile(lib, path.c_str()); }), 0u);
  d->linearized = 0;  // these cases look at the plain layout
  // Keep objects unread so that they must come from the old bytes later.
  d->removeUnused = 0;
  ASSERT_EQ(CodeOf([&] { doc::SaveToFile(d, path.c_str()); }), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  ExpectValidPdf(path);
  // Every object is still there to be read, and a second save agrees.
  ASSERT_EQ(CodeOf([&] { doc::SaveToFile(d, (dir + "/copy.pdf").c_str()); }), 0u);
  doc::Close(d);
  EXPECT_EQ(lib.Done(), 0);
  ExpectValidPdf(dir + "/copy.pdf");
  EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(dir + "/copy.pdf")).output, "3\n");
}

TEST(SaveFiles, TargetsThatAreNotPlainFilesKeepWhatTheyAre) {
  const std::string dir = MakeScratchDir("targets");
  const std::string real = dir + "/real.pdf";
  const std::string link = dir + "/link.pdf";
  WriteFileBytes(real, "old");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  CountingLib lib;
  TPDFDoc* d = doc::Create(lib);
  d->linearized = 0;  // these cases look at the plain layout
  AddPage(d, 612, 792, 0, "x");
  // A device cannot be replaced: it is written in place.
  EXPECT_EQ(CodeOf([&] { doc::SaveToFile(d, "/dev/null"); }), 0u);
  // A link stays a link; the file it points at gets the document.
  EXPECT_EQ(CodeOf([&] { doc::SaveToFile(d, link.c_str()); }), 0u);
  doc::Close(d);
  EXPECT_EQ(lib.Done(), 0);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileText(real).rfind("%PDF-1.3", 0), 0u);
}

TEST(SaveFiles, AutoLaunchOpensOnlyASavedFile) {
  const std::string dir = MakeScratchDir("launch");
  struct Launches {
    std::vector<std::string> paths;
  } launches;
  const platform::Seams seams{nullptr, nullptr,
                              [](void* user, const char* path) {
                                static_cast<Launches*>(user)->paths.push_back(path);
                                return true;
                              },
                              &launches};
  CountingLib lib;
  platform::InstallSeams(lib, &seams);
  TPDFDoc* d = doc::Create(lib);
  d->linearized = 0;  // these cases look at the plain layout
  d->autoLaunch = 1;
  EXPECT_NE(CodeOf([&] { doc::SaveToFile(d, (dir + "/missing/x.pdf").c_str()); }), 0u);
  EXPECT_TRUE(launches.paths.empty());
  EXPECT_EQ(CodeOf([&] { doc::SaveToFile(d, (dir + "/x.pdf").c_str()); }), 0u);
  EXPECT_EQ(launches.paths, std::vector<std::string>{dir + "/x.pdf"});
  doc::Close(d);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(SaveMemory, CreateAndSaveFailsCleanlyAtEveryAllocation) {
  const std::string attachment(3000, 'x');
  SweepAllocationFailures([&](TPDFLib* lib) {
    platform::InstallSeams(lib, FixedSeams());
    TPDFDoc* d = doc::Create(lib);
    d->linearized = 0;  // these cases look at the plain layout
    ScopedClose closer{d};
    AddPage(d, 612, 792, 90, "One");
    AddPage(d, 595, 842, 0, "Two");
    doc::SetInfo(d, 4, "Title", 5);
    core::StreamPtr source(core::StreamMemReadOnlyNew(lib, attachment.data(), 3000));
    doc::AppendFileFromStream(d, source.get(), "x.txt", "a file", 6, true);
    uint32_t size = 0;
    MemFree(lib, doc::SaveToBuffer(d, &size));
  });
}

TEST(SaveMemory, LoadAndSaveFailsCleanlyAtEveryAllocation) {
  std::string bytes;
  {
    CountingLib lib;
    platform::InstallSeams(lib, FixedSeams());
    TPDFDoc* d = doc::Create(lib);
    d->linearized = 0;  // these cases look at the plain layout
    AddPage(d, 612, 792, 0, "One");
    AddPage(d, 612, 792, 0, "Two");
    bytes = SaveBytes(d);
    doc::Close(d);
  }
  SweepAllocationFailures([&](TPDFLib* lib) {
    platform::InstallSeams(lib, FixedSeams());
    TPDFDoc* d = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    d->linearized = 0;  // these cases look at the plain layout
    ScopedClose closer{d};
    uint32_t size = 0;
    MemFree(lib, doc::SaveToBuffer(d, &size));
  });
}

// Everything a document hands out before a save works after it: an
// intermediate save (a draft) may renumber objects, but it frees nothing
// the document's lists or the caller still hold, and the next save writes
// what is used by then.
struct Held {
  TPDFDoc* doc = nullptr;
  uint32_t index = 0;
  TCosObj* object = nullptr;
  TPBX* pbx = nullptr;
};

TPBX* PageBox(TPDFDoc* d) { return PDFPageCreatePaintBox(d, 0, 72); }

void FillRed(TPBX* pbx, double x, double y, double w, double h) {
  TPDFColor red;
  PBXSetFillColor(pbx, ULRGBToColor(&red, 1, 0, 0));
  PBXRectangle(pbx, x, y, x + w, y + h);
  PBXFill(pbx);
}

// Fills a square of the page with the pattern held.
void FillWithPattern(Held& h) {
  TPBX* pbx = PageBox(h.doc);
  PBXSetPatternFill(pbx, h.object);
  PBXRectangle(pbx, 100, 100, 200, 200);
  PBXFill(pbx);
  PBXClose(pbx, 0);
}

void WriteText(Held& h, const char* text) {
  TPBX* pbx = PageBox(h.doc);
  PBXSetActiveFont(pbx, h.index, 72, 0, 0);
  PBXTextOut(pbx, 100, 100, 0, text);
  PBXClose(pbx, 0);
}

const TPDFRect kBeadRect{10, 20, 300, 400};

struct HandleCase {
  const char* name;
  void (*make)(Held&);  // before the first save
  void (*use)(Held&);   // between the two saves
  // The second file shows red at (150, 150) of page 1 at 72 dpi, shows
  // black pixels in the text band, or holds this text in its QDF form.
  enum Shows { kRed, kText, kMarker } shows;
  const char* marker;
};

const HandleCase kHandleCases[] = {
    {"image appended before, drawn after",
     [](Held& h) {
       std::unique_ptr<TPDFImage, void (*)(TPDFImage*)> image(
           PDFImageCreate(doc::LibOf(h.doc), 4, 4, 8, PDFColorDeviceRGB), PDFImageFree);
       for (uint32_t row = 0; row < 4; ++row) {
         uint8_t* line = PDFImageGetScanLine(image.get(), row);
         for (int x = 0; x < 4; ++x) line[3 * x] = 255, line[3 * x + 1] = 0, line[3 * x + 2] = 0;
       }
       h.index = PDFImageAppendToDoc(image.get(), h.doc, PDFImageCompressionFlate);
     },
     [](Held& h) {
       TPBX* pbx = PageBox(h.doc);
       PBXShowImage(pbx, h.index, 100, 100, 100, 100, 0);
       PBXClose(pbx, 1);
     },
     HandleCase::kRed, nullptr},
    {"standard font appended before, used after",
     [](Held& h) { h.index = PDFFontStandardAppend(h.doc, PDF_STD_HELVETICA_BOLD, PDF_ENC_WINANSI); },
     [](Held& h) { WriteText(h, "HHH"); }, HandleCase::kText, nullptr},
    {"TrueType font appended before, used after",
     [](Held& h) {
       h.index = PDFFontTrueTypeAppendFromFile(h.doc, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
     },
     [](Held& h) { WriteText(h, "HHH"); }, HandleCase::kText, nullptr},
    {"pattern drawn before, filled with after",
     [](Held& h) {
       h.object = PDFDocCreateTilingPattern(h.doc, 8, 8, 8, 8);
       TPBX* cell = PDFPatternCreatePaintBox(h.object);
       FillRed(cell, 0, 0, 8, 8);
       PBXClose(cell, 0);
     },
     [](Held& h) { FillWithPattern(h); }, HandleCase::kRed, nullptr},
    {"pattern paint box open across the save",
     [](Held& h) {
       h.object = PDFDocCreateTilingPattern(h.doc, 8, 8, 8, 8);
       h.pbx = PDFPatternCreatePaintBox(h.object);
     },
     [](Held& h) {
       FillRed(h.pbx, 0, 0, 8, 8);
       PBXClose(h.pbx, 0);
       FillWithPattern(h);
     },
     HandleCase::kRed, nullptr},
    {"page paint box open across the save", [](Held& h) { h.pbx = PageBox(h.doc); },
     [](Held& h) {
       FillRed(h.pbx, 100, 100, 100, 100);
       PBXClose(h.pbx, 0);
     },
     HandleCase::kRed, nullptr},
    {"form control realised by the first save",
     [](Held& h) {
       TPDFRect r{100, 100, 300, 130};
       h.index = PDFPageAppendEditBox(h.doc, 0, &r, "First");
     },
     [](Held& h) {
       PDFAcroObjectSetFlag(h.doc, h.index, 0);
       ASSERT_EQ(PDFAcroGetCount(h.doc), 1);
       EXPECT_EQ(PDFAcroGetTypeByIndex(h.doc, 0), 4);
       TPDFRect r{100, 200, 300, 230};
       PDFPageAppendEditBox(h.doc, 0, &r, "Second");
     },
     HandleCase::kMarker, "/T (Second)"},
    {"field list of fields the catalog no longer reaches",
     [](Held& h) {
       TPDFRect r{100, 100, 300, 130};
       PDFPageAppendEditBox(h.doc, 0, &r, "Lost");
       uint32_t size = 0;
       MemFree(doc::LibOf(h.doc), PDFDocSaveToBuffer(h.doc, &size));
       ASSERT_EQ(PDFAcroGetCount(h.doc), 1);
       h.object = PDFAcroGetObjByIndex(h.doc, 0);
       TCosObj* page = PDFPageGetCosObject(h.doc, 0);
       CosDictRemoveKey(page, core::StringToAtom(doc::LibOf(h.doc), "Annots"));
       CosDictRemoveKey(PDFDocGetRoot(h.doc), core::StringToAtom(doc::LibOf(h.doc), "AcroForm"));
     },
     [](Held& h) {
       bool unicode = false;
       int length = -1;
       EXPECT_NE(PDFAcroGetNameByIndex(h.doc, 0, &unicode, &length), nullptr);
       EXPECT_EQ(length, 4);
       EXPECT_EQ(PDFAcroGetObjByIndex(h.doc, 0), h.object);
       PDFAcroSetValueByIndex(h.doc, 0, "kept");
       // Put back where a reader finds it.
       cos::CosPtr annots(CosArrayNew(h.doc, 0, 1));
       CosDictAppend(PDFPageGetCosObject(h.doc, 0), core::StringToAtom(doc::LibOf(h.doc), "Annots"),
                     annots.get());
       CosArrayAppend(annots.release(), h.object);
     },
     HandleCase::kMarker, "/V (kept)"},
    {"thread made before, given a bead after", [](Held& h) { h.object = PDFThreadNew(h.doc); },
     [](Held& h) {
       TPDFRect r = kBeadRect;
       PDFThreadAppendBead(h.object, 0, &r);
       PDFThreadSetInfo(h.object, 4, "Story", 5);
     },
     HandleCase::kMarker, "/Title (Story)"},
    {"bead made before, moved after",
     [](Held& h) {
       TPDFRect r = kBeadRect;
       h.object = PDFThreadAppendBead(PDFThreadNew(h.doc), 0, &r);
     },
     [](Held& h) {
       TPDFRect r{1, 2, 3, 4};
       PDFBeadSetRect(h.object, &r);
       EXPECT_EQ(PDFBeadGetNext(h.object), h.object);
       EXPECT_EQ(PDFBeadGetPage(h.object), 0);
     },
     HandleCase::kMarker, "/R [ 1 2 3 4 ]"},
    {"action made before, linked after",
     [](Held& h) { h.object = PDFActionNewURI(h.doc, "https://example.org/later", 25, 0); },
     [](Held& h) {
       TPDFRect r{100, 100, 200, 200};
       PDFPageAppendAnnotationLinkWithAction(h.doc, 0, &r, h.object, 1, 1);
     },
     HandleCase::kMarker, "/URI (https://example.org/later)"},
    {"destination made before, linked after",
     [](Held& h) {
       TPDFExplicitDest dest{1, 0, 0, 0, 0, 0};
       h.object = PDFDestinationFromExplit(h.doc, &dest, 1, 1);
     },
     [](Held& h) {
       TPDFRect r{100, 100, 200, 200};
       PDFPageAppendAnnotationLinkWithDest(h.doc, 0, &r, h.object, 1, 1);
     },
     HandleCase::kMarker, "/Dest"},
    {"annotation made before, titled after",
     [](Held& h) {
       TPDFRect r{100, 100, 200, 200};
       h.object = PDFPageAppendAnnotationText(h.doc, 0, &r, "note", 4, 0, 1);
     },
     [](Held& h) { PDFAnnotationSetTitle(h.object, "Later", 5); }, HandleCase::kMarker, "/T (Later)"},
};

enum class Writer { kLinearized, kPlain, kPacked };

// Makes, saves, uses and saves again; returns the second file. Every
// exported call inside raises as an engine call does.
std::string SaveUseSave(TPDFLib* lib, const HandleCase& c, Writer writer) {
  api::NestingGuard nested(lib);
  TPDFDoc* d = PDFDocCreate(lib);
  struct Closer {
    TPDFDoc* d;
    ~Closer() { PDFDocClose(d); }
  } closer{d};
  PDFDocSetLinearized(d, writer == Writer::kLinearized);
  PDFDocSetPacked(d, writer == Writer::kPacked);
  PDFDocAppendPage(d, 612, 792);
  Held h;
  h.doc = d;
  c.make(h);
  uint32_t size = 0;
  MemFree(lib, PDFDocSaveToBuffer(d, &size));
  c.use(h);
  void* buffer = PDFDocSaveToBuffer(d, &size);
  return BufferOf(lib, buffer, size);
}

void CheckSecondFile(const HandleCase& c, const std::string& bytes) {
  const std::string dir = MakeScratchDir("handles");
  const std::string path = dir + "/second.pdf";
  WriteFileBytes(path, bytes);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  if (c.shows == HandleCase::kMarker) {
    const CommandResult qdf =
        RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(path) + " -", false);
    // One blank for every run of white space: QDF puts items on lines.
    std::string text;
    for (const char ch : qdf.output) {
      const bool blank = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
      if (!blank || (!text.empty() && text.back() != ' ')) text += blank ? ' ' : ch;
    }
    EXPECT_NE(text.find(c.marker), std::string::npos) << c.marker;
  } else {
    const CommandResult run = RunCommand("pdftoppm -r 72 -f 1 -l 1 -singlefile -aa no -aaVector no " +
                                         ShellQuote(path) + " " + ShellQuote(dir + "/page"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
    const Bytes ppm = ReadFileBytes(dir + "/page.ppm");
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    const std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 32));
    ASSERT_EQ(std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed), 3);
    auto at = [&](int x, int y) {
      const size_t i = consumed + 1 + (static_cast<size_t>(y) * width + x) * 3;
      return std::to_string(ppm[i]) + "," + std::to_string(ppm[i + 1]) + "," + std::to_string(ppm[i + 2]);
    };
    if (c.shows == HandleCase::kRed) {
      EXPECT_EQ(at(150, 150), "255,0,0");
    } else {
      int black = 0;
      for (int y = 20; y < 200; ++y)
        for (int x = 100; x < 400; ++x) black += at(x, y) == "0,0,0";
      EXPECT_GT(black, 500) << "the text is not drawn";
    }
  }
  RunCommand("rm -rf " + ShellQuote(dir));
}

TEST(SaveHandles, WhatADocumentHandedOutWorksAfterASave) {
  for (const char* tool : {"qpdf", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  for (const HandleCase& c : kHandleCases) {
    for (const Writer writer : {Writer::kLinearized, Writer::kPlain, Writer::kPacked}) {
      for (const bool pooled : {true, false}) {
        SCOPED_TRACE(std::string(c.name) +
                     (writer == Writer::kLinearized ? ", linearized"
                      : writer == Writer::kPlain    ? ", plain"
                                                    : ", packed") +
                     (pooled ? ", pooled objects" : ", client allocator"));
        Recorder recorder;
        TPDFErrorCode& delivered = recorder.code;
        std::string bytes;
        if (pooled) {
          TPDFLib* lib =
              InitPDFLibraryWithParams(nullptr, nullptr, nullptr, nullptr, nullptr, RecordError, &recorder);
          try {
            bytes = SaveUseSave(lib, c, writer);
          } catch (const EngineError& e) {
            delivered = e.code;
          }
          DonePDFLibrary(&lib);
        } else {
          CountingLib lib(RecordError, &recorder);
          try {
            bytes = SaveUseSave(lib, c, writer);
          } catch (const EngineError& e) {
            delivered = e.code;
          }
          EXPECT_EQ(lib.Done(), 0) << "blocks left";
        }
        EXPECT_EQ(delivered, 0u) << std::hex << delivered;
        // Both contexts write the same file but for its identifier.
        if (delivered == 0 && pooled) CheckSecondFile(c, bytes);
      }
    }
  }
}

TEST(SaveHandles, SavingBetweenUsesFailsCleanlyAtEveryAllocation) {
  for (const HandleCase& c : kHandleCases) {
    SCOPED_TRACE(c.name);
    SweepAllocationFailures([&](TPDFLib* lib) { SaveUseSave(lib, c, Writer::kLinearized); });
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace orvo::test
