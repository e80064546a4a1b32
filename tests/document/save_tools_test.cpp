// Load -> save -> load round trips over files made by other software:
// every output passes qpdf --check cleanly and opens in poppler and MuPDF,
// and pikepdf sees the same pages, boxes, rotations, Info, embedded files
// and object graph in the output as in the input.
#include <filesystem>

#include "producer_files.h"
#include "reader_fixture.h"
#include "save_fixture.h"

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
# dictionary) and its data is compared as stored.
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
            if o.is_indirect:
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
# Reals are written with four decimals, cut rather than rounded, so each
# save may move a value by up to 0.0001.
def same(x, y):
    if isinstance(x, float) and isinstance(y, float): return abs(x - y) <= 2e-4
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
    const std::string* four[] = {&inputs[i], &once, &once, &twice, &inputs[i], &packed, &packed, &unpacked};
    for (const std::string* path : four) {
      pairs += ' ';
      pairs += ShellQuote(*path);
    }
  }
  WriteFileBytes(d + "compare.py", kCompare);
  const CommandResult compared = RunCommand("/usr/bin/python3 " + q("compare.py") + pairs);
  ASSERT_EQ(compared.status, 0) << compared.output;
  std::istringstream results(compared.output);
  size_t count = 0;
  for (std::string line; std::getline(results, line); ++count)
    EXPECT_NE(line.find(" same "), std::string::npos) << line;
  EXPECT_EQ(count, 4 * inputs.size()) << compared.output;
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
  const std::map<std::string, std::string> lines = CheckSameAsSource(jobs, dir.path());
  size_t reals = 0;
  for (const SameAsSourceJob& job : jobs) {
    const auto line = lines.find(job.output);
    ASSERT_NE(line, lines.end()) << job.output;
    EXPECT_NE(line->second.find(" ok "), std::string::npos) << line->second;
    reals += std::stoul(line->second.substr(line->second.find("reals=") + 6));
  }
  // The walk met the reals it was made for (the Type 3 font's matrix, the
  // boxes and points of the other files).
  EXPECT_GT(reals, 100u);
}

}  // namespace
}  // namespace orvo::test
