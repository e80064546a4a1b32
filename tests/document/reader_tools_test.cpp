// Files made by independent tools (Ghostscript, MuPDF, qpdf in its plain,
// object-stream and linearized forms) open, and we see the objects, the
// catalog and the pages qpdf sees.
#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "cos/stream_decode.h"
#include "orvopdf/pp.h"
#include "producer_files.h"
#include "reader_fixture.h"
#include "support/counting_stream.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

struct ToolView {
  std::set<uint32_t> objects;
  uint32_t root = 0;
  int pages = -1;
};

// qpdf's objects without the ones a reader uses up: object streams,
// cross-reference streams and the linearization dictionary. One Python run
// covers every file.
std::vector<ToolView> QpdfViews(const std::vector<std::string>& paths) {
  const std::string script =
      "import json,subprocess,sys\n"
      "for i,path in enumerate(sys.argv[1:]):\n"
      "  r=subprocess.run(['qpdf','--json=2',path],capture_output=True)\n"
      "  if r.returncode not in (0,3): continue\n"
      "  q=json.loads(r.stdout)['qpdf'][1]\n"
      "  print(i,'root',q['trailer']['value']['/Root'].split()[0])\n"
      "  for k,v in q.items():\n"
      "    if not k.startswith('obj:'): continue\n"
      "    n=k[4:].split()[0]\n"
      "    if 'stream' in v and v['stream']['dict'].get('/Type') in ('/ObjStm','/XRef'): continue\n"
      "    if isinstance(v.get('value'),dict) and '/Linearized' in v['value']: continue\n"
      "    print(i,'obj',n)\n"
      "  p=subprocess.run(['qpdf','--show-npages',path],capture_output=True,text=True)\n"
      "  print(i,'pages',p.stdout.strip())\n";
  std::vector<ToolView> views(paths.size());
  std::istringstream lines(PythonOverFiles(script, paths));
  size_t file;
  std::string what;
  int64_t value;
  while (lines >> file >> what >> value) {
    if (file >= views.size()) continue;
    if (what == "root") views[file].root = static_cast<uint32_t>(value);
    if (what == "obj") views[file].objects.insert(static_cast<uint32_t>(value));
    if (what == "pages") views[file].pages = static_cast<int>(value);
  }
  return views;
}

// Leaves of the page tree, walked with a work list and a visited set.
int CountPages(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  std::vector<TCosObj*> work{cos::DictValueByName(doc->root, CachedAtom(lib, names::Pages))};
  std::set<TCosObj*> seen;
  int pages = 0;
  while (!work.empty()) {
    TCosObj* node = work.back();
    work.pop_back();
    if (node->type != CosTypeDictionary || !seen.insert(node).second) continue;
    TCosObj* kids = cos::DictValueByName(node, CachedAtom(lib, names::Kids));
    if (kids->type != CosTypeArray) {
      ++pages;
      continue;
    }
    for (uint32_t i = kids->arr.count; i > 0; --i) work.push_back(cos::ArrayItem(kids, i - 1));
  }
  return pages;
}

TEST(ReaderTools, FilesFromIndependentToolsAgreeWithQpdf) {
  for (const char* tool : {"qpdf", "gs", "ps2pdf", "mutool", "python3"}) ORVO_REQUIRE_TOOL(tool);
  const std::string dir = MakeScratchDir("tools");
  WriteFileBytes(dir + "/pages.ps",
                 "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                 "1 1 7 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show\n"
                 "newpath 72 72 moveto 300 300 lineto stroke showpage } for\n");
  WriteFileBytes(dir + "/content.txt", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n0 0 m 100 100 l S\n");
  const std::string d = "'" + dir + "/";
  const struct {
    const char* name;
    std::string command;
  } makers[] = {
      {"gs.pdf", "ps2pdf " + d + "pages.ps' " + d + "gs.pdf'"},
      {"mutool.pdf", "mutool create -o " + d + "mutool.pdf' " + d + "content.txt' " + d + "content.txt'"},
      {"qpdf.pdf", "qpdf " + d + "gs.pdf' " + d + "qpdf.pdf'"},
      {"objstm.pdf", "qpdf --object-streams=generate " + d + "gs.pdf' " + d + "objstm.pdf'"},
      {"linear.pdf", "qpdf --linearize " + d + "gs.pdf' " + d + "linear.pdf'"},
      {"linear-objstm.pdf",
       "qpdf --linearize --object-streams=generate " + d + "mutool.pdf' " + d + "linear-objstm.pdf'"},
      {"qdf.pdf", "qpdf --qdf " + d + "gs.pdf' " + d + "qdf.pdf'"},
  };
  std::vector<std::string> paths;
  for (const auto& m : makers) {
    ASSERT_EQ(RunCommand(m.command + " >/dev/null 2>&1").status, 0) << m.command;
    paths.push_back(dir + "/" + m.name);
  }
  const std::vector<ToolView> views = QpdfViews(paths);

  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(makers[i].name);
    CountingLib lib;
    TPDFDoc* doc = nullptr;
    ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, paths[i].c_str()); }), 0u);
    const bool linearized = std::string(makers[i].name).rfind("linear", 0) == 0;
    if (linearized) {
      EXPECT_EQ(doc->linearized, 1);
    }
    std::set<uint32_t> ours;
    for (uint32_t n = 1; n < doc->entryCount; ++n) {
      TCosObj* o = doc::GetFromDoc(doc, n);
      if (o->type == CosTypeNull) continue;
      ours.insert(n);
      if (o->type != CosTypeStream || !o->stm.filtered) continue;
      // Every filtered stream decodes (these tools use only filters we read).
      core::StreamPtr decoded;
      EXPECT_EQ(CodeOf([&] { decoded.reset(cos::StreamDecode(lib, o)); }), 0u) << "stream " << n;
    }
    // Ghostscript's first object has its Length in an object of its own,
    // which the linearization check cannot read and gives up on: a load
    // that succeeded leaves no error behind.
    EXPECT_EQ(PPGetLastError(lib), 0u);
    EXPECT_EQ(ours, views[i].objects);
    EXPECT_EQ(doc->root->id.number, views[i].root);
    EXPECT_EQ(CountPages(doc), views[i].pages);
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);

    // The example program, when this build has it, prints the same.
    const std::string example = std::string(ORVO_TEST_BINARY_DIR) + "/examples/pdfinfo_example";
    if (RunCommand("test -x '" + example + "'").status == 0) {
      const CommandResult printed = RunCommand("'" + example + "' '" + paths[i] + "'");
      EXPECT_EQ(printed.status, 0);
      EXPECT_NE(printed.output.find("pages: " + std::to_string(views[i].pages) + "\n"), std::string::npos)
          << printed.output;
      EXPECT_NE(printed.output.find("objects: " + std::to_string(ours.size()) + "\n"), std::string::npos)
          << printed.output;
    }
  }
  RunCommand("rm -rf '" + dir + "'");
}

// What a loaded document holds, object by object: its text (stream data
// included) and, for a filtered stream, the decoded bytes.
std::vector<std::string> ObjectTexts(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  std::vector<std::string> texts;
  for (uint32_t n = 0; n < doc->entryCount; ++n) {
    TCosObj* o = doc::GetFromDoc(doc, n);
    std::string text = TextOf(o);
    if (o->type == CosTypeStream && o->stm.filtered) {
      core::StreamPtr decoded(cos::StreamDecode(lib, o));
      text += "\n--decoded--\n";
      if (decoded->size > 0) text.append(reinterpret_cast<const char*>(decoded->buffer), decoded->size);
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// A client stream that hands out a few bytes a call, as a pipe or a socket
// does, loads every producer's file as its path does.
TEST(ReaderTools, StreamsThatDeliverInPiecesLoadAsTheFile) {
  const ScriptFixtures& made = ProducerFixtures();
  ORVO_REQUIRE_FIXTURES(made.error);
  for (const ProducerFile& file : ProducerFiles()) {
    SCOPED_TRACE(file.name);
    const std::string path = made.Path(file.name);
    CountingLib lib;
    TPDFDoc* fromPath = nullptr;
    ASSERT_EQ(CodeOf([&] { fromPath = doc::LoadFromFile(lib, path.c_str()); }), 0u);
    const std::vector<std::string> expected = ObjectTexts(fromPath);
    const int pages = CountPages(fromPath);
    const uint8_t linearized = fromPath->linearized, packed = fromPath->packed;
    doc::Close(fromPath);
    const Bytes bytes = made.Read(file.name);
    for (uint32_t most : {1u, 100u, 512u}) {
      SCOPED_TRACE("at most " + std::to_string(most) + " bytes a read");
      CountingSource source{std::string(bytes.begin(), bytes.end())};
      source.mostPerRead = most;
      core::StreamPtr stream(NewCountingStream(lib, &source));
      TPDFDoc* doc = nullptr;
      const TPDFErrorCode code = CodeOf([&] { doc = doc::LoadFromStream(lib, stream.get()); });
      EXPECT_EQ(code, 0u) << std::hex << code;
      if (code != 0) continue;
      EXPECT_EQ(doc->linearized, linearized);
      EXPECT_EQ(doc->packed, packed);
      EXPECT_EQ(CountPages(doc), pages);
      const std::vector<std::string> got = ObjectTexts(doc);
      EXPECT_EQ(got.size(), expected.size());
      for (size_t n = 0; n < std::min(got.size(), expected.size()); ++n)
        EXPECT_EQ(got[n], expected[n]) << "object " << n;
      doc::Close(doc);
    }
    EXPECT_EQ(lib.Done(), 0);
  }
}

}  // namespace
}  // namespace orvo::test
