// Damaged files that the independent readers open (qpdf with a warning):
// each must load, count its pages as qpdf does, and save in every layout
// to a file that qpdf, poppler and MuPDF read without a complaint. And a
// file cut inside an incremental update, which must not open as the older
// revision it still holds.
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/pages.h"
#include "document/reader.h"
#include "document/save.h"
#include "save_fixture.h"
#include "support/doc_file.h"
#include "support/hostile_pdf.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

namespace h = hostile;

constexpr char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr char kPages[] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
constexpr char kContent[] = "0 0 1 rg 20 20 100 100 re f";

std::string Page(const std::string& extra = "") {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >>" + extra +
         " >>";
}

// The catalog, the page tree, a page whose content is object 4 and which
// refers to object 5, and `fifth` as object 5 (plus `more`).
std::string PageFile(const std::string& content, const std::string& fifth,
                     const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {kCatalog, kPages, Page(" /X 5 0 R"), content, fifth};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return h::ClassicFile(bodies);
}

std::string Content() { return h::Stream("", kContent); }

// zlib data of `data` that stop where the last block would begin: every
// byte decodes, and neither the end of the data nor the checksum follows.
std::string DeflateWithoutEnd(const std::string& data) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string out(data.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  out.erase(static_cast<size_t>(z.total_out));
  deflateEnd(&z);
  return out;
}

// The page file with its cross-reference stream's rows deflated and cut
// before their end.
std::string XRefStreamWithoutEnd() {
  const std::map<uint32_t, std::string> objects = {{1, kCatalog}, {2, kPages}, {3, Page()}, {4, Content()}};
  const std::string plain = h::XRefStreamFile(objects, {});
  const size_t from = plain.find("stream\n", plain.find("/Type /XRef")) + 7;
  const std::string rows = plain.substr(from, plain.rfind("\nendstream") - from);
  EXPECT_EQ(rows.size(), 6u * 7u);  // W [1 4 2], entries 0 to 5
  const std::string data = DeflateWithoutEnd(rows);
  return h::XRefStreamFile(objects, {}, &data, "/Size 6 /W [1 4 2] /Filter /FlateDecode");
}

// Objects and a classic section appended to `file` as an update; its
// trailer holds `trailer` besides Size and Root.
std::string AppendUpdate(const std::string& file,
                         const std::vector<std::pair<uint32_t, std::string>>& objects, uint32_t size,
                         const std::string& trailer) {
  std::string f = file;
  std::string table = "xref\n";
  for (const auto& [number, body] : objects) {
    char line[32];
    std::snprintf(line, sizeof line, "%u 1\n%010zu 00000 n \n", number, f.size());
    table += line;
    f += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t at = f.size();
  f += table + "trailer\n<< /Size " + std::to_string(size) + " " + trailer + " >>\nstartxref\n" +
       std::to_string(at) + "\n%%EOF\n";
  return f;
}

// An update whose trailer gives Prev as a reference to the integer that is
// the first section's offset; the update adds a second page.
std::string PrevByReference() {
  const std::string first = PageFile(Content(), "<< >>");
  const size_t prev = first.rfind("\nxref\n") + 1;
  return AppendUpdate(first,
                      {{2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"},
                       {6, std::to_string(prev)},
                       {7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>"}},
                      8, "/Root 1 0 R /Prev 6 0 R");
}

std::string BadChecksumContent() {
  std::string data = h::Deflate(kContent);
  data.back() ^= 1;
  return h::Stream("/Filter /FlateDecode", data);
}

std::string FontPage(const std::string& descriptor) {
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
      " /Resources << /Font << /F1 6 0 R >> >> >>";
  return h::ClassicFile({kCatalog, kPages, page, h::Stream("", "BT /F1 24 Tf 20 100 Td (Hi) Tj ET"),
                         descriptor,
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 5 0 R >>"});
}

struct Shape {
  const char* what;
  std::string file;
  // A further check on the loaded document, when the shape has one.
  std::function<void(TPDFDoc*)> check;
};

std::vector<Shape> Shapes() {
  return {
      {"cross-reference stream whose Flate data lack their end", XRefStreamWithoutEnd(), nullptr},
      {"content whose Flate checksum is wrong", PageFile(BadChecksumContent(), "<< >>"),
       [](TPDFDoc* doc) {
         TCosObj* content = doc::GetFromDoc(doc, 4);
         ASSERT_EQ(content->type, CosTypeStream);
         core::StreamPtr decoded;
         ASSERT_EQ(CodeOf([&] { decoded.reset(cos::StreamDecode(doc::LibOf(doc), content)); }), 0u);
         EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded->buffer), decoded->size), kContent);
       }},
      {"content without Length", PageFile(std::string("<< >>\nstream\n") + kContent + "\nendstream", "<< >>"),
       nullptr},
      {"content whose Length runs past the end, without endstream",
       PageFile(std::string("<< /Length 27600 >>\nstream\n") + kContent + "\n", "<< >>"), nullptr},
      {"array left open before endobj", PageFile(Content(), "[5 10 15 20 "), nullptr},
      {"array closed by >>", PageFile(Content(), "[5 10 15 20 >>"), nullptr},
      {"font descriptor holding -12.-23",
       FontPage("<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931]"
                " /ItalicAngle 0 /Ascent 718 /Descent -12.-23 /CapHeight 718 /StemV 88 >>"),
       nullptr},
      {"stream typed ObjStm that no cross-reference entry names",
       PageFile(Content(), h::Stream("/Type /ObjStm /N 0 /First 0", "abc")),
       [](TPDFDoc* doc) {
         TCosObj* o = nullptr;
         ASSERT_EQ(CodeOf([&] { o = doc::GetFromDoc(doc, 5); }), 0u);
         EXPECT_EQ(o->type, CosTypeStream);
       }},
      {"trailer Prev given as a reference to an integer", PrevByReference(), nullptr},
  };
}

// The lines of `complaints` that are not among `allowed`.
std::string Beyond(const std::string& complaints, const std::string& allowed) {
  std::string beyond;
  size_t at = 0;
  while (at < complaints.size()) {
    const size_t end = complaints.find('\n', at);
    const std::string line = complaints.substr(at, end - at + 1);
    if (allowed.find(line) == std::string::npos) beyond += line;
    at = end + 1;
  }
  return beyond;
}

// Each shape loaded and saved in each layout; each saved file read by the
// peers and by us again. Its readers complain of nothing, or of no more
// than of the source where a save passes the damage on as it is (stream
// data are written as they were read).
TEST(DamagedFiles, LoadAsQpdfReadsThemAndSaveInEveryLayout) {
  RequireCheckTools();
  const WriterLayout layouts[] = {
      {"plain", false, false, false}, {"packed", false, true, false}, {"linearized", true, false, false}};
  TempDir dir;
  // A failed step ends its shape only.
  auto run = [&](const Shape& shape) {
    const std::string source = dir.File("source.pdf");
    WriteFileBytes(source, shape.file);
    const CommandResult pages = RunCommand("qpdf --show-npages " + ShellQuote(source), false);
    ASSERT_TRUE(pages.status == 0 || pages.status == 3) << "qpdf does not read it";
    const std::string qpdfPages = pages.output;
    const std::string sourceComplaints = ReaderComplaints(source);
    for (const WriterLayout& layout : layouts) {
      SCOPED_TRACE(layout.kind);
      [&] {
        const std::string out = dir.File(std::string(layout.kind) + ".pdf");
        {
          CountingLib lib;
          TPDFDoc* doc = nullptr;
          ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromBuffer(lib, shape.file.data(), shape.file.size()); }),
                    0u);
          {
            ScopedClose closer{doc};
            uint32_t count = 0;
            EXPECT_EQ(CodeOf([&] { count = doc::PageCount(doc); }), 0u);
            EXPECT_EQ(std::to_string(count) + "\n", qpdfPages);
            if (shape.check) shape.check(doc);
            ApplyLayout(doc, layout);
            ASSERT_EQ(CodeOf([&] { doc::SaveToFile(doc, out.c_str()); }), 0u);
          }
          EXPECT_EQ(lib.Done(), 0);
        }
        ExpectValidPdf(out);
        EXPECT_EQ(Beyond(ReaderComplaints(out), sourceComplaints), "");
        EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(out), false).output, qpdfPages);
        CountingLib lib;
        TPDFDoc* reloaded = nullptr;
        ASSERT_EQ(CodeOf([&] { reloaded = doc::LoadFromFile(lib, out.c_str()); }), 0u);
        ScopedClose closer{reloaded};
        EXPECT_EQ(std::to_string(doc::PageCount(reloaded)) + "\n", qpdfPages);
      }();
    }
  };
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.what);
    run(shape);
  }
}

// Reading damaged objects and saving them fails cleanly at every
// allocation: 0x00002, and nothing left behind.
TEST(DamagedFiles, ReadingAndSavingSurviveEveryAllocationFailure) {
  const std::string file =
      PageFile(std::string("<< >>\nstream\n") + kContent + "\nendstream", "[5 10 15 20 ");
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              TPDFDoc* doc = doc::LoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size()));
              ScopedClose closer{doc};
              EXPECT_EQ(doc::PageCount(doc), 1u);
              EXPECT_EQ(doc::GetFromDoc(doc, 5), doc::NullOf(doc));
              doc->linearized = 0;
              EXPECT_NE(SaveBytes(doc).find("0 0 1 rg"), std::string::npos);
            }),
            50);
}

// A linearized file of one page with an update that adds two, cut inside
// the update: its last kilobyte holds no "startxref", and the one that the
// search of the whole file finds is the first revision's. qpdf rebuilds
// the three pages and says the file is damaged; opening the first
// revision would lose the other two without a word, so the file is
// refused as one whose end is gone. Junk after the end, with no object
// in it, still opens.
TEST(DamagedFiles, FileCutInsideAnUpdateIsRefused) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string plain = dir.File("plain.pdf"), linear = dir.File("linear.pdf");
  WriteFileBytes(plain, PageFile(Content(), "<< >>"));
  ASSERT_EQ(RunCommand("qpdf --linearize " + ShellQuote(plain) + " " + ShellQuote(linear)).status, 0);
  const std::string first = ReadFileText(linear);
  const std::string numbers = PythonOverFiles(
      "import sys, pikepdf\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "print(p.Root.objgen[0], p.Root.Pages.objgen[0], p.pages[0].objgen[0], int(p.trailer.Size))\n",
      {linear});
  uint32_t root = 0, pages = 0, page = 0, size = 0;
  ASSERT_EQ(std::sscanf(numbers.c_str(), "%u %u %u %u", &root, &pages, &page, &size), 4) << numbers;
  const size_t startxref = first.rfind("startxref");
  const std::string prev = std::to_string(std::stoul(first.substr(startxref + 10)));
  std::string big;
  for (int i = 0; i < 200; ++i) big += "0 0 1 rg " + std::to_string(i % 150) + " 20 10 10 re f\n";
  auto newPage = [&](uint32_t content) {
    return "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 200] /Contents " +
           std::to_string(content) + " 0 R >>";
  };
  const std::string updated = AppendUpdate(
      first,
      {{pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R " + std::to_string(size) + " 0 R " +
                   std::to_string(size + 1) + " 0 R] /Count 3 >>"},
       {size, newPage(size + 2)},
       {size + 1, newPage(size + 3)},
       {size + 2, h::Stream("", big)},
       {size + 3, h::Stream("", big)}},
      size + 4, "/Root " + std::to_string(root) + " 0 R /Prev " + prev);
  const std::string cut = updated.substr(0, first.size() + (updated.size() - first.size()) / 2);
  ASSERT_GT(cut.size() - first.size(), 2048u);
  ASSERT_EQ(cut.find("startxref", cut.size() - 1024), std::string::npos);
  const std::string cutPath = dir.File("cut.pdf");
  WriteFileBytes(cutPath, cut);
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(cutPath));
  EXPECT_NE(check.output.find("file is damaged"), std::string::npos) << check.output;
  EXPECT_EQ(RunCommand("qpdf --show-npages " + ShellQuote(cutPath), false).output, "3\n");

  struct Case {
    const char* what;
    std::string bytes;
    TPDFErrorCode code;
    uint32_t pages;
  };
  const Case cases[] = {
      {"whole", updated, 0, 3},
      {"cut inside the update", cut, err::kNoStartXRef, 0},
      {"first revision with junk after its end", first + std::string(3000, 'x') + "\n1 0 R obj\n", 0, 1},
      {"first revision with a comment after its end", first + "% " + std::string(3000, '-') + "\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingLib lib;
    TPDFDoc* doc = nullptr;
    EXPECT_EQ(CodeOf([&] { doc = doc::LoadFromBuffer(lib, c.bytes.data(), c.bytes.size()); }), c.code);
    if (doc != nullptr) {
      EXPECT_EQ(doc::PageCount(doc), c.pages);
      doc::Close(doc);
    }
    EXPECT_EQ(lib.Done(), 0);
  }
}

}  // namespace
}  // namespace orvo::test
