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

// Prints one line per file pair: "same" or what differs, the pages and the
// attachments of the first. Run by the system Python, which has the Debian
// pikepdf.
constexpr char kCompare[] = R"PY(
import functools, sys, pikepdf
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
# Each file is read once, however many pairs it is in.
view, graph = functools.cache(view), functools.cache(graph)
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

// The inputs of the round trips, made once for the build tree: files of
// Ghostscript, pikepdf, qpdf in every layout, MuPDF, cairo and a hand-made
// Type 3 file, then a list of PDFs shipped with installed documentation.
constexpr char kRoundTripScript[] = R"SH(set -e
ps2pdf pages.ps gs.pdf
/usr/bin/python3 decorate.py gs.pdf decorated.pdf
qpdf decorated.pdf qpdf.pdf
qpdf --object-streams=generate decorated.pdf objstm.pdf
qpdf --linearize decorated.pdf linear.pdf
qpdf --linearize --object-streams=generate decorated.pdf linear-objstm.pdf
mutool create -o mutool.pdf content.txt content.txt
pdftocairo -pdf gs.pdf cairo.pdf
ps2pdf reals.ps reals.pdf
qpdf --object-streams=generate type3.pdf type3-objstm.pdf
find /usr/share/doc -name '*.pdf' -size -4M 2>/dev/null | sort | head -4 > shipped.txt
)SH";

constexpr char kPagesPs[] =
    "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
    "1 1 5 { /n exch def n 3 eq { << /PageSize [400 600] >> setpagedevice } if\n"
    "72 500 moveto (Page ) show n 3 string cvs show\n"
    "newpath 72 72 moveto 300 300 lineto stroke showpage } for\n";

constexpr char kDecoratePy[] =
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
    "pdf.save(sys.argv[2])\n";

// Reals that four decimals do not hold, and a glyph scale that a cut
// would shrink by a fifth.
constexpr char kRealsPs[] =
    "%!PS\n<< /PageSize [203.84 118.8] >> setpagedevice\n"
    "/Helvetica findfont 20.125 scalefont setfont 10.0625 50.4 moveto (Reals) show\n"
    "0.29 setgray 3.84 3.84 40.00048828125 10.0001 rectfill showpage\n";

// A Type 3 font under a flipped matrix of reals, with a widget and piece
// info of reals beyond what a short format keeps.
std::string Type3File() {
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
  return type3.bytes();
}

const ScriptFixtures& RoundTripInputs() {
  static const ScriptFixtures made =
      MakeScriptFixtures("roundtrip_inputs", kRoundTripScript,
                         {"qpdf", "gs", "ps2pdf", "mutool", "pdftocairo", "/usr/bin/python3"},
                         {{"pages.ps", kPagesPs},
                          {"decorate.py", kDecoratePy},
                          {"reals.ps", kRealsPs},
                          {"content.txt", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n0 0 m 100 100 l S\n"},
                          {"type3.pdf", Type3File()}});
  return made;
}

// One case per input: a file of the set, or "shippedN" for the Nth PDF of
// installed documentation, when the machine has that many.
struct RoundTripInput {
  const char* name;  // the case's name
  const char* file;  // in the set; null for a shipped file
  int shipped;
};

void PrintTo(const RoundTripInput& input, std::ostream* os) { *os << input.name; }

class SaveToolsRoundTrip : public ::testing::TestWithParam<RoundTripInput> {};

// Saves `from` into `to` in the given layout (linearized: -1 keeps the
// document's own choice); the save must succeed and pass every reader.
void SaveLayout(const std::string& from, const std::string& to, int linearized, bool packed) {
  CountingLib lib;
  TPDFDoc* doc = nullptr;
  ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, from.c_str()); }), 0u);
  if (linearized >= 0) {
    doc->linearized = static_cast<uint8_t>(linearized);
    doc->packed = packed;
  }
  const TPDFErrorCode code = CodeOf([&] { doc::SaveToFile(doc, to.c_str()); });
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
  ASSERT_EQ(code, 0u);
  ExpectValidPdf(to);
}

TEST_P(SaveToolsRoundTrip, KeepsWhatOtherToolsWrote) {
  const RoundTripInput& param = GetParam();
  const ScriptFixtures& made = RoundTripInputs();
  ORVO_REQUIRE_FIXTURES(made.error);
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import pikepdf'").status, 0) << "python3-pikepdf is missing";
  std::string input;
  if (param.file != nullptr) {
    input = made.Path(param.file);
  } else {
    std::vector<std::string> shipped;
    std::istringstream lines(ReadFileText(made.Path("shipped.txt")));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) shipped.push_back(line);
    if (static_cast<size_t>(param.shipped) >= shipped.size())
      GTEST_SKIP() << "the machine has " << shipped.size() << " PDFs of documentation below 4 MB";
    input = shipped[static_cast<size_t>(param.shipped)];
  }
  SCOPED_TRACE(input);
  const std::string dir = MakeScratchDir(std::string("roundtrip-") + param.name);
  const std::string once = dir + "/once.pdf";
  const std::string twice = dir + "/twice.pdf";
  const std::string packed = dir + "/packed.pdf";
  const std::string unpacked = dir + "/unpacked.pdf";
  const std::string linear = dir + "/linear.pdf";
  // As loaded and saved again; the packed layout, and our reading of it
  // saved again; the linearized layout.
  ASSERT_NO_FATAL_FAILURE(SaveLayout(input, once, -1, false));
  ASSERT_NO_FATAL_FAILURE(SaveLayout(once, twice, -1, false));
  ASSERT_NO_FATAL_FAILURE(SaveLayout(input, packed, 0, true));
  ASSERT_NO_FATAL_FAILURE(SaveLayout(packed, unpacked, 0, false));
  ASSERT_NO_FATAL_FAILURE(SaveLayout(input, linear, 1, false));

  // What readers make of the file, and its first pages' pixels, do not change.
  const std::string complaints = ReaderComplaints(input);
  const auto pixels = [&](const std::string& path) {
    const CommandResult r =
        RunCommand("pdftoppm -r 40 -f 1 -l 3 " + ShellQuote(path) + " 2>/dev/null | md5sum");
    EXPECT_EQ(r.status, 0) << path;
    return r.output;
  };
  const std::string source = pixels(input);
  for (const std::string* out : {&once, &twice, &packed, &unpacked, &linear}) {
    SCOPED_TRACE(*out);
    const std::string found = ReaderComplaints(*out);
    std::istringstream lines(found);
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(complaints.find(line), std::string::npos) << line;
    EXPECT_EQ(pixels(*out), source);
  }

  // pikepdf sees the same pages, boxes, Info, attachments and object graph.
  const std::string compared =
      PythonOverFiles(kCompare, {input, once, once, twice, input, packed, packed, unpacked, input, linear});
  std::istringstream results(compared);
  size_t count = 0;
  for (std::string line; std::getline(results, line); ++count)
    EXPECT_NE(line.find(" same "), std::string::npos) << line;
  EXPECT_EQ(count, 5u) << compared;
  // The decorated file's attachment, rotations and boxes were part of what was compared.
  if (std::string(param.name) == "decorated") {
    EXPECT_NE(compared.find(once + " same 5 1"), std::string::npos) << compared;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SaveToolsRoundTrip,
    ::testing::Values(RoundTripInput{"gs", "gs.pdf", 0}, RoundTripInput{"decorated", "decorated.pdf", 0},
                      RoundTripInput{"qpdf", "qpdf.pdf", 0}, RoundTripInput{"objstm", "objstm.pdf", 0},
                      RoundTripInput{"linear", "linear.pdf", 0},
                      RoundTripInput{"linear_objstm", "linear-objstm.pdf", 0},
                      RoundTripInput{"mutool", "mutool.pdf", 0}, RoundTripInput{"cairo", "cairo.pdf", 0},
                      RoundTripInput{"reals", "reals.pdf", 0}, RoundTripInput{"type3", "type3.pdf", 0},
                      RoundTripInput{"type3_objstm", "type3-objstm.pdf", 0},
                      RoundTripInput{"shipped0", nullptr, 0}, RoundTripInput{"shipped1", nullptr, 1},
                      RoundTripInput{"shipped2", nullptr, 2}, RoundTripInput{"shipped3", nullptr, 3}),
    [](const auto& info) { return std::string(info.param.name); });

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
