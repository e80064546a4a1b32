// Load -> save -> load round trips over files made by other software, in
// every layout: every output passes qpdf --check cleanly, makes poppler and
// MuPDF report nothing the input did not make them report, renders to the
// input's pixels, and pikepdf sees the same pages, boxes, rotations, Info,
// embedded files and object graph (every number to ten significant
// digits) in the output as in the input.
#include <filesystem>

#include "producer_files.h"
#include "reader_fixture.h"
#include "save_fixture.h"
#include "support/pdf_builder.h"

namespace orvo::test {
namespace {

// Prints one line per file pair: "same" or what differs. Run by the
// system Python, which has the Debian pikepdf.
constexpr char kCompare[] = R"PY(
import sys, pikepdf
def inherited(page, key):
    node = page
    for _ in range(64):
        if key in node: return node[key]
        if '/Parent' not in node: return None
        node = node['/Parent']
    return None
def box(v):
    return None if v is None else tuple(float(x) for x in v)
def view(path):
    with pikepdf.open(path) as pdf:
        pages = []
        for p in pdf.pages:
            o = p.obj
            pages.append((box(inherited(o, '/MediaBox')), box(inherited(o, '/CropBox')),
                          int(inherited(o, '/Rotate') or 0)))
        info = {str(k): str(v) for k, v in pdf.docinfo.items()} if pdf.trailer.get('/Info') is not None else {}
        files = {str(k): bytes(v.get_file().read_bytes()) for k, v in pdf.attachments.items()}
        return pages, info, files
# Everything reachable from the catalog, with objects numbered in the
# order a fixed walk meets them, so renumbering does not count; a stream's
# Length is left out (it may move from an object of its own into the
# dictionary) and its data is compared as stored. Indirect arrays and
# numbers stand where they are used: the linearized layout gives each page
# its own copy of what it inherits.
sys.setrecursionlimit(100000)
from pikepdf import ObjectType as T
import hashlib
def graph(path):
    with pikepdf.open(path) as pdf:
        seen, table = {}, []
        def plain(o):
            if isinstance(o, bool): return o
            if isinstance(o, (int, float)) or type(o).__name__ == 'Decimal': return float(o)
            return o
        def walk(o):
            if not isinstance(o, pikepdf.Object): return plain(o)
            if o.is_indirect and o._type_code in (T.dictionary, T.stream):
                if o.objgen in seen: return ('ref', seen[o.objgen])
                i = seen[o.objgen] = len(table)
                table.append(None)
                table[i] = value(o)
                return ('ref', i)
            return value(o)
        def value(o):
            t = o._type_code
            if t in (T.dictionary, T.stream):
                d = tuple((k, walk(o[k])) for k in sorted(o.keys()) if k != '/Length')
                if t == T.stream: return ('stream', d, hashlib.md5(o.read_raw_bytes()).hexdigest())
                return ('dict', d)
            if t == T.array: return ('array', tuple(walk(x) for x in o))
            if t == T.name_: return str(o)
            if t == T.string: return bytes(o)
            if t in (T.integer, T.real): return float(o)
            if t == T.boolean: return bool(o)
            return None
        walk(pdf.Root)
        return table
# Numbers come back as they were read.
def same(x, y):
    if isinstance(x, float) and isinstance(y, float): return abs(x - y) <= 1e-10 * max(abs(x), abs(y))
    if isinstance(x, tuple) and isinstance(y, tuple) or isinstance(x, list) and isinstance(y, list):
        return len(x) == len(y) and all(same(a, b) for a, b in zip(x, y))
    return x == y
args = sys.argv[1:]
for i in range(0, len(args), 2):
    a, b = view(args[i]), view(args[i + 1])
    # A file without Info gains one that names the engine.
    if not a[1] and b[1] == {'/Producer': 'Quorlin Engine 3.x'}: b = (b[0], {}, b[2])
    diffs = [n for n, x, y in zip(('pages', 'info', 'files'), a, b) if not same(x, y)]
    if not same(graph(args[i]), graph(args[i + 1])): diffs.append('graph')
    print(args[i + 1], 'same' if not diffs else 'differs in ' + ','.join(diffs),
          len(a[0]), len(a[2]), '' if not diffs else repr((a, b))[:2000])
)PY";

TEST(SaveTools, RoundTripsKeepWhatOtherToolsWrote) {
  for (const char* tool : {"qpdf", "gs", "ps2pdf", "mutool", "pdftocairo", "python3"})
    ORVO_REQUIRE_TOOL(tool);
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import pikepdf'").status, 0) << "python3-pikepdf is missing";
  const std::string dir = MakeScratchDir("roundtrip");
  const std::string d = dir + "/";
  WriteFileBytes(d + "pages.ps",
                 "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                 "1 1 5 { /n exch def n 3 eq { << /PageSize [400 600] >> setpagedevice } if\n"
                 "72 500 moveto (Page ) show n 3 string cvs show\n"
                 "newpath 72 72 moveto 300 300 lineto stroke showpage } for\n");
  WriteFileBytes(d + "content.txt", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n0 0 m 100 100 l S\n");
  WriteFileBytes(d + "decorate.py",
                 "import sys, pikepdf\n"
                 "pdf = pikepdf.open(sys.argv[1])\n"
                 "pdf.pages[0].obj['/CropBox'] = pikepdf.Array([20, 20, 500, 700])\n"
                 "pdf.pages[1].obj['/Rotate'] = 90\n"
                 "pdf.pages[1].obj['/TrimBox'] = pikepdf.Array([30, 30, 400, 400])\n"
                 "pdf.Root.Pages['/Rotate'] = 180\n"
                 "with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False): pass\n"
                 "pdf.docinfo['/Title'] = 'Round trip'\n"
                 "pdf.docinfo['/Author'] = pikepdf.String('\\u00e9crit')\n"
                 "pdf.attachments['notes.txt'] = pikepdf.AttachedFileSpec(pdf, b'attached bytes\\n' * 50)\n"
                 "pdf.save(sys.argv[2])\n");
  // Reals that four decimals do not hold, and a glyph scale that a cut
  // would shrink by a fifth.
  WriteFileBytes(d + "reals.ps",
                 "%!PS\n<< /PageSize [203.84 118.8] >> setpagedevice\n"
                 "/Helvetica findfont 20.125 scalefont setfont 10.0625 50.4 moveto (Reals) show\n"
                 "0.29 setgray 3.84 3.84 40.00048828125 10.0001 rectfill showpage\n");
  {
    PdfBuilder type3;
    type3.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>");
    type3.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    type3.Set(
        3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 203.84 118.8] /Resources << /Font << /T3 4 0 R >> >> "
        "/Contents 5 0 R /Annots [6 0 R] /PieceInfo << /Scale 40000.5 /Tiny .000000123456789 >> >>");
    type3.Set(4,
              "<< /Type /Font /Subtype /Type3 /FontBBox [0 -2048 1536 0] "
              "/FontMatrix [.00048828125 0 0 -.00048828125 0 0] /CharProcs << /a 7 0 R >> "
              "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
              "/Widths [1536] /Resources << >> >>");
    type3.SetStream(5, "",
                    "BT /T3 30 Tf 10.25 60.5 Td (aaa) Tj ET 0.29 0.3 0.7 rg 3.84 3.84 40.125 10.0001 re f\n");
    type3.Set(6,
              "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [80 20.25 198.8 50.75] /F 4 "
              "/P 3 0 R /AP << /N 8 0 R >> >>");
    type3.SetStream(7, "", "1536 0 0 -2048 1536 0 d1 0 0 m 1536 0 l 768 -2048 l f\n");
    type3.SetStream(8, "/Type /XObject /Subtype /Form /BBox [0 0 118.8 30.5]",
                    "0.2 0.6 0.9 rg 0 0 118.8 30.5 re f 0.5 w 1 0 0 RG 0.25 0.25 118.3 30 re S\n");
    type3.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
    WriteFileBytes(d + "type3.pdf", type3.bytes());
  }
  const auto q = [&](const std::string& name) { return ShellQuote(d + name); };
  const std::vector<std::pair<std::string, std::string>> makers = {
      {"gs.pdf", "ps2pdf " + q("pages.ps") + " " + q("gs.pdf")},
      {"decorated.pdf",
       "/usr/bin/python3 " + q("decorate.py") + " " + q("gs.pdf") + " " + q("decorated.pdf")},
      {"qpdf.pdf", "qpdf " + q("decorated.pdf") + " " + q("qpdf.pdf")},
      {"objstm.pdf", "qpdf --object-streams=generate " + q("decorated.pdf") + " " + q("objstm.pdf")},
      {"linear.pdf", "qpdf --linearize " + q("decorated.pdf") + " " + q("linear.pdf")},
      {"linear-objstm.pdf",
       "qpdf --linearize --object-streams=generate " + q("decorated.pdf") + " " + q("linear-objstm.pdf")},
      {"mutool.pdf", "mutool create -o " + q("mutool.pdf") + " " + q("content.txt") + " " + q("content.txt")},
      {"cairo.pdf", "pdftocairo -pdf " + q("gs.pdf") + " " + q("cairo.pdf")},
      {"reals.pdf", "ps2pdf " + q("reals.ps") + " " + q("reals.pdf")},
      {"type3.pdf", "true"},
      {"type3-objstm.pdf", "qpdf --object-streams=generate " + q("type3.pdf") + " " + q("type3-objstm.pdf")},
  };
  std::vector<std::string> inputs;
  for (const auto& [name, command] : makers) {
    ASSERT_EQ(RunCommand(command + " >/dev/null 2>&1").status, 0) << command;
    inputs.push_back(d + name);
  }
  // PDFs shipped with installed documentation, when there are any.
  const CommandResult shipped =
      RunCommand("find /usr/share/doc -name '*.pdf' -size -4M 2>/dev/null | sort | head -4");
  std::istringstream lines(shipped.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) inputs.push_back(line);

  std::string pairs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    const std::string once = d + "out" + std::to_string(i) + ".pdf";
    const std::string twice = d + "again" + std::to_string(i) + ".pdf";
    for (const auto& [from, to] : {std::pair{inputs[i], once}, std::pair{once, twice}}) {
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, from.c_str()); }), 0u);
      const TPDFErrorCode code = CodeOf([&] { doc::SaveToFile(doc, to.c_str()); });
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
      ASSERT_EQ(code, 0u);
      ExpectValidPdf(to);
    }
    // The packed layout, and our reading of it saved again.
    const std::string packed = d + "packed" + std::to_string(i) + ".pdf";
    const std::string unpacked = d + "unpacked" + std::to_string(i) + ".pdf";
    for (const auto& [from, to] : {std::pair{inputs[i], packed}, std::pair{packed, unpacked}}) {
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, from.c_str()); }), 0u);
      doc->linearized = 0;
      doc->packed = to == packed;
      const TPDFErrorCode code = CodeOf([&] { doc::SaveToFile(doc, to.c_str()); });
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
      ASSERT_EQ(code, 0u);
      ExpectValidPdf(to);
    }
    // The linearized layout.
    const std::string linear = d + "linear" + std::to_string(i) + ".pdf";
    {
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, inputs[i].c_str()); }), 0u);
      doc->linearized = 1;
      doc->packed = 0;
      const TPDFErrorCode code = CodeOf([&] { doc::SaveToFile(doc, linear.c_str()); });
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
      ASSERT_EQ(code, 0u);
      ExpectValidPdf(linear);
    }
    const std::string* five[] = {&inputs[i], &once,   &once,     &twice,     &inputs[i],
                                 &packed,    &packed, &unpacked, &inputs[i], &linear};
    for (const std::string* path : five) {
      pairs += ' ';
      pairs += ShellQuote(*path);
    }
    // What readers make of the file, and its first pages' pixels, do not change.
    const std::string complaints = ReaderComplaints(inputs[i]);
    const auto pixels = [&](const std::string& path) {
      const CommandResult r =
          RunCommand("pdftoppm -r 40 -f 1 -l 3 " + ShellQuote(path) + " 2>/dev/null | md5sum");
      EXPECT_EQ(r.status, 0) << path;
      return r.output;
    };
    const std::string source = pixels(inputs[i]);
    for (const std::string* out : {&once, &twice, &packed, &unpacked, &linear}) {
      SCOPED_TRACE(*out);
      const std::string found = ReaderComplaints(*out);
      std::istringstream lines(found);
      for (std::string line; std::getline(lines, line);)
        EXPECT_NE(complaints.find(line), std::string::npos) << line;
      EXPECT_EQ(pixels(*out), source);
    }
  }
  WriteFileBytes(d + "compare.py", kCompare);
  const CommandResult compared = RunCommand("/usr/bin/python3 " + q("compare.py") + pairs);
  ASSERT_EQ(compared.status, 0) << compared.output;
  std::istringstream results(compared.output);
  size_t count = 0;
  for (std::string line; std::getline(results, line); ++count)
    EXPECT_NE(line.find(" same "), std::string::npos) << line;
  EXPECT_EQ(count, 5 * inputs.size()) << compared.output;
  // The decorated file's attachment, rotations and boxes were part of what was compared.
  EXPECT_NE(compared.output.find("out1.pdf same 5 1"), std::string::npos) << compared.output;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// Every producer's file saved in every layout: what the readers take from
// the save must be what they took from the file (see producer_files.h).
TEST(SaveTools, EveryLayoutOfEveryProducersFileReadsAsTheSource) {
  const ScriptFixtures& made = ProducerFixtures();
  ORVO_REQUIRE_FIXTURES(made.error);
  for (const char* tool : {"qpdf", "mutool", "pdfinfo", "pdftotext", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  struct Layout {
    const char* kind;
    int linearized, packed;
  };
  constexpr Layout kLayouts[] = {{"plain", 0, 0}, {"packed", 0, 1}, {"linearized", 1, 0}};
  TempDir dir;
  std::vector<SameAsSourceJob> jobs;
  for (const ProducerFile& file : ProducerFiles()) {
    const std::string source = made.Path(file.name);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(std::string(file.name) + " " + layout.kind);
      const std::string out = dir.File(std::string(layout.kind) + "-" + file.name);
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, source.c_str()); }), 0u);
      doc->linearized = static_cast<uint8_t>(layout.linearized);
      doc::SetPacked(doc, layout.packed != 0);
      EXPECT_EQ(CodeOf([&] { doc::SaveToFile(doc, out.c_str()); }), 0u);
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
      jobs.push_back({layout.kind, source, out, "*"});
    }
  }
  const size_t reals = ExpectSameAsSource(jobs, dir.path());
  // The walk met the reals it was made for (the Type 3 font's matrix, the
  // boxes and points of the other files).
  EXPECT_GT(reals, 100u);
}

}  // namespace
}  // namespace orvo::test
