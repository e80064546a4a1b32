// Info strings by key index, embedded files and name-tree insertion,
// checked in the saved files by qpdf where it can see them.
#include "document/name_tree.h"
#include "orvopdf/doc.h"
#include "reader_fixture.h"
#include "save_fixture.h"

namespace orvo::test {
namespace {

// Fixture with helpers that create or load a document in the plain layout, read Info entries and
// name-tree arrays, and save to a checked scratch file.
class InfoTest : public DocumentTest {
 protected:
  void NewDoc() {
    doc = doc::Create(lib);
    doc->linearized = 0;  // these cases look at the plain layout
    platform::InstallSeams(lib, FixedSeams());
  }
  void LoadBytes(const std::string& bytes) {
    doc::Close(doc);
    // The bytes are kept in the member so the buffer handed to LoadFromBuffer lives past this
    // call, until the next load. The previous document is closed first.
    bytes_ = bytes;
    doc = doc::LoadFromBuffer(lib, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    doc->linearized = 0;  // these cases look at the plain layout
    platform::InstallSeams(lib, FixedSeams());
  }
  std::string InfoOf(int key) {
    int length = -1;
    const char* bytes = doc::GetInfo(doc, key, &length);
    return bytes == nullptr ? "<none>" : std::string(bytes, static_cast<size_t>(length));
  }
  // Keys of a Names array, in order.
  std::vector<std::string> Keys(TCosObj* names) {
    std::vector<std::string> keys;
    // Steps by two over the alternating key/value pairs. With [(a) v (b) w] and count 4 it visits
    // items 0 and 2 and yields "a", "b".
    for (uint32_t i = 0; i < names->arr.count; i += 2) {
      TCosObj* k = cos::ArrayItem(names, i);
      keys.emplace_back(reinterpret_cast<const char*>(k->str.bytes), k->str.length);
    }
    return keys;
  }
  std::vector<std::string> Strings(TCosObj* array) {
    std::vector<std::string> out;
    // Reads every item as a string, the way a Limits array holds them.
    for (uint32_t i = 0; i < array->arr.count; ++i) {
      TCosObj* k = cos::ArrayItem(array, i);
      out.emplace_back(reinterpret_cast<const char*>(k->str.bytes), k->str.length);
    }
    return out;
  }
  TCosObj* Get(TCosObj* dict, const char* key) { return cos::DictValueByName(dict, A(key)); }
  std::string Save(const std::string& name) {
    // Writes to out.pdf in a fresh scratch dir named after the case and runs ExpectValidPdf on it
    // before returning the path, so callers can run further tools on it.
    const std::string path = MakeScratchDir(name) + "/out.pdf";
    WriteFileBytes(path, SaveBytes(doc));
    ExpectValidPdf(path);
    return path;
  }
  std::string bytes_;
};

// Builds a classic-xref file with catalog 1, page tree 2, one page 3 and no Info in the trailer.
// extraCatalog is spliced into the catalog, and each string in more becomes the next object from 4
// on, so more[0] is object 4.
std::string MinimalFile(const std::string& extraCatalog, const std::vector<std::string>& more = {}) {
  PdfBuilder b;
  b.Set(1, "<</Type/Catalog/Pages 2 0 R" + extraCatalog + ">>");
  b.Set(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Set(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
  for (size_t i = 0; i < more.size(); ++i) b.Set(static_cast<uint32_t>(4 + i), more[i]);
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

TEST_F(InfoTest, InfoStringsByKeyIndex) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  NewDoc();
  // A new document reports only the Producer at key 3; keys 4, 8 and -1 report nothing.
  EXPECT_EQ(InfoOf(3), "Quorlin Engine 3.x");
  EXPECT_EQ(InfoOf(4), "<none>");
  EXPECT_EQ(InfoOf(8), "<none>");
  EXPECT_EQ(InfoOf(-1), "<none>");
  doc::SetInfo(doc, 4, "A title", 7);
  // Setting an empty value still creates the entry, which reads back as "" below.
  doc::SetInfo(doc, 1, "", 0);
  EXPECT_EQ(InfoOf(4), "A title");
  EXPECT_EQ(InfoOf(1), "");
  AddPage(doc, 300, 300, 0, "x");
  const CommandResult info = RunCommand("pdfinfo " + ShellQuote(Save("info-new")));
  // pdfinfo pads its labels into a column, hence the exact spacing.
  EXPECT_NE(info.output.find("Title:           A title\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Producer:        Quorlin Engine 3.x\n"), std::string::npos) << info.output;

  // A loaded file without Info: setting a key makes Info with the engine
  // as Producer; a key index out of range makes only Info.
  for (const int key : {5, 9}) {
    SCOPED_TRACE(key);
    LoadBytes(MinimalFile(""));
    EXPECT_EQ(InfoOf(3), "<none>");
    // Key 5 leaves Info with two entries, the engine's Producer and the new one. Key 9 leaves only
    // the Producer.
    doc::SetInfo(doc, key, "S", 1);
    ASSERT_EQ(doc->info->type, CosTypeDictionary);
    EXPECT_EQ(InfoOf(3), "Quorlin Engine 3.x");
    EXPECT_EQ(cos::DictCount(doc->info), key == 5 ? 2u : 1u);
    Save("info-loaded");
  }
  // With loading finished but the document not opened, both reading and writing Info raise
  // kCryptedFile. opened is set back afterwards.
  doc->loadFinished = 1;
  doc->opened = 0;
  EXPECT_EQ(CodeOf([&] { InfoOf(3); }), err::kCryptedFile);
  EXPECT_EQ(CodeOf([&] { doc::SetInfo(doc, 4, "x", 1); }), err::kCryptedFile);
  doc->opened = 1;
}

TEST_F(InfoTest, EmbeddedFilesAreListedOnceEachAndReadBackByQpdf) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  NewDoc();
  AddPage(doc, 300, 300, 0, "files");
  const std::string dir = MakeScratchDir("embed");
  const std::string onDisk(70000, 'd');
  WriteFileBytes(dir + "/disk.bin", onDisk);
  const std::string plain = "plain bytes, stored as they are";
  core::StreamPtr source(core::StreamMemReadOnlyNew(lib, plain.data(), static_cast<uint32_t>(plain.size())));
  // The position is set to 5 before embedding. The expected content for "b" below is the whole
  // text, so the embed takes the stream from its start and still leaves the position at 5.
  core::StreamSetPosition(source.get(), 5);

  // The flag after the key length selects compression: false stores "b" uncompressed, and true
  // compresses "a" with FlateDecode, as checked below.
  EXPECT_EQ(doc::AppendFileFromStream(doc, source.get(), "b.txt", "b", 1, false), 0u);
  EXPECT_EQ(core::StreamGetPosition(source.get()), 5u) << "the source keeps its position";
  EXPECT_EQ(doc::AppendFileFromStream(doc, source.get(), "a.txt", "a", 1, true), 0u);
  // Both files use the key "same", so the second one is listed as "same (2)" instead of replacing
  // the first.
  PDFDocAppendFileFromBuffer(doc, "same one", 8, "s1.txt", "same", 4, 1);
  PDFDocAppendFileFromBuffer(doc, "same two", 8, "s2.txt", "same", 4, 0);
  // The empty key falls back to the file name, so this entry is listed as "disk.bin".
  PDFDocAppendFileFromDisk(doc, (dir + "/disk.bin").c_str(), "disk.bin", "", 0, 1);
  // Opening a missing path raises kCannotOpenFile from the stream constructor itself.
  EXPECT_EQ(CodeOf([&] { core::StreamPtr missing(core::StreamFileNew(lib, (dir + "/none").c_str(), 0)); }),
            err::kCannotOpenFile);

  TCosObj* tree = Get(Get(doc->root, "Names"), "EmbeddedFiles");
  TCosObj* names = Get(tree, "Names");
  ASSERT_EQ(names->type, CosTypeArray);
  // Keys come out sorted by bytes, whatever order they were appended in.
  EXPECT_EQ(Keys(names), (std::vector<std::string>{"a", "b", "disk.bin", "same", "same (2)"}));
  // Uncompressed: Length and Size agree and there is no filter.
  TCosObj* bStream = Get(Get(cos::ArrayItem(names, 3), "EF"), "F");
  // Length is the 31 bytes of plain, and Params/Size matches it.
  EXPECT_EQ(Get(bStream, "Length")->intValue, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(Get(Get(bStream, "Params"), "Size")->intValue, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(Get(bStream, "Filter")->type, CosTypeNull);
  TCosObj* aStream = Get(Get(cos::ArrayItem(names, 1), "EF"), "F");
  EXPECT_EQ(Get(aStream, "Filter")->atom, A("FlateDecode"));

  const std::string path = Save("embed-out");
  const std::string q = ShellQuote(path);
  const CommandResult list = RunCommand("qpdf --list-attachments " + q);
  for (const char* key : {"a ->", "b ->", "disk.bin ->", "same ->", "same (2) ->"})
    EXPECT_NE(list.output.find(key), std::string::npos) << list.output;
  const struct {
    const char* key;
    std::string content;
  } expected[] = {
      {"a", plain}, {"b", plain}, {"same", "same one"}, {"same (2)", "same two"}, {"disk.bin", onDisk}};
  for (const auto& e : expected) {
    // The output is compared byte for byte with the content, so each attachment must decode to
    // exactly what was embedded.
    const CommandResult shown = RunCommand("qpdf --show-attachment=" + ShellQuote(e.key) + " " + q, false);
    EXPECT_EQ(shown.status, 0) << e.key;
    EXPECT_EQ(shown.output, e.content) << e.key;
  }
}

TEST_F(InfoTest, EmbeddingIntoATreeWithKidsGoesIntoTheCoveringLeaf) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  // EmbeddedFiles root 5 with two leaves: [c..e] and [m..p].
  const std::string spec = "<</Type/Filespec/F(f)/EF<</F 10 0 R>>>>";
  PdfBuilder b;
  b.Set(1, "<</Type/Catalog/Pages 2 0 R/Names 4 0 R>>");
  b.Set(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Set(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
  b.Set(4, "<</EmbeddedFiles 5 0 R>>");
  b.Set(5, "<</Kids[6 0 R 7 0 R]>>");
  b.Set(6, "<</Limits[(c)(e)]/Names[(c)8 0 R(e)8 0 R]>>");
  b.Set(7, "<</Limits[(m)(p)]/Names[(m)9 0 R(p)9 0 R]>>");
  b.Set(8, spec);
  b.Set(9, spec);
  b.SetStream(10, "", "data");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  LoadBytes(b.bytes());
  // Traced: d fits [c..e] and n fits [m..p]. z lies past every leaf and extends the last one. a
  // lies before every leaf and extends the first. e already exists, so its file is keyed "e (2)".
  for (const char* key : {"d", "n", "z", "a", "e"}) {
    const std::string data = std::string("file ") + key;
    PDFDocAppendFileFromBuffer(doc, data.data(), static_cast<uint32_t>(data.size()), "x", key, 1, 0);
  }
  // The nodes are fetched by object number; only the leaves gain entries.
  TCosObj* root = doc::GetFromDoc(doc, 5);
  EXPECT_EQ(Get(root, "Names")->type, CosTypeNull) << "the root keeps only Kids";
  TCosObj* left = doc::GetFromDoc(doc, 6);
  TCosObj* right = doc::GetFromDoc(doc, 7);
  EXPECT_EQ(Keys(Get(left, "Names")), (std::vector<std::string>{"a", "c", "d", "e"}));
  // "e (2)" lies past the first leaf's range: it goes to the next leaf,
  // whose range widens down to it.
  EXPECT_EQ(Keys(Get(right, "Names")), (std::vector<std::string>{"e (2)", "m", "n", "p", "z"}));
  EXPECT_EQ(Strings(Get(left, "Limits")), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(Strings(Get(right, "Limits")), (std::vector<std::string>{"e (2)", "z"}));
  const CommandResult list = RunCommand("qpdf --list-attachments " + ShellQuote(Save("kids")));
  for (const char* key : {"a ->", "c ->", "d ->", "e ->", "e (2) ->", "m ->", "n ->", "p ->", "z ->"})
    EXPECT_NE(list.output.find(key), std::string::npos) << list.output;
}

TEST_F(InfoTest, NameTreeInsertKeepsOrderAndLimitsAndReplaces) {
  NewDoc();
  // Starts from an empty dictionary, so the first insert creates both Names and Limits.
  TCosObj* node = cos::DictNew(doc, true, 2);
  TCosObj* values[4];
  for (TCosObj*& v : values) v = cos::DictNew(doc, true, 0);
  doc::NameTreeInsert(doc, node, values[0], "b", 1);
  doc::NameTreeInsert(doc, node, values[1], "a", 1);
  doc::NameTreeInsert(doc, node, values[2], "c", 1);
  doc::NameTreeInsert(doc, node, values[0], "", 0);  // an empty key is ignored
  EXPECT_EQ(Keys(Get(node, "Names")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Strings(Get(node, "Limits")), (std::vector<std::string>{"a", "c"}));
  // Inserting an existing key replaces its value in place: item 3, the value paired with "b",
  // becomes values[3].
  doc::NameTreeInsert(doc, node, values[3], "b", 1);
  EXPECT_EQ(Keys(Get(node, "Names")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(cos::ArrayItem(Get(node, "Names"), 3), values[3]);
  // Byte order: unsigned bytes, and a prefix sorts first.
  doc::NameTreeInsert(doc, node, values[1], "\xE9", 1);
  doc::NameTreeInsert(doc, node, values[1], "ab", 2);
  EXPECT_EQ(Keys(Get(node, "Names")), (std::vector<std::string>{"a", "ab", "b", "c", "\xE9"}));
  EXPECT_EQ(Strings(Get(node, "Limits")), (std::vector<std::string>{"a", "\xE9"}));
}

// Each root is object 4, reachable only by number since the catalog does not name it. Every shape
// makes the insert raise kCannotInsertName.
TEST_F(InfoTest, MalformedIntermediateNodesAreRefused) {
  const struct {
    const char* name;
    std::vector<std::string> objects;  // 4: the root, then its kids
  } cases[] = {
      {"direct kid", {"<</Kids[<</Limits[(a)(b)]/Names[]>>]>>"}},
      {"kid without Limits", {"<</Kids[5 0 R]>>", "<</Names[(a)6 0 R]>>", "<<>>"}},
      {"Limits too short", {"<</Kids[5 0 R]>>", "<</Limits[(a)]/Names[(a)6 0 R]>>", "<<>>"}},
      {"Limits not strings", {"<</Kids[5 0 R]>>", "<</Limits[1 2]/Names[(a)6 0 R]>>", "<<>>"}},
      {"kid with neither Names nor Kids", {"<</Kids[5 0 R]>>", "<</Limits[(a)(b)]>>"}},
      {"a cycle", {"<</Kids[5 0 R]>>", "<</Limits[(a)(z)]/Kids[5 0 R]>>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadBytes(MinimalFile("", c.objects));
    TCosObj* root = doc::GetFromDoc(doc, 4);
    TCosObj* value = cos::DictNew(doc, true, 0);
    // In the cycle case object 5 lists itself in Kids, so no leaf below it is ever reached.
    EXPECT_EQ(CodeOf([&] { doc::NameTreeInsert(doc, root, value, "k", 1); }), err::kCannotInsertName);
  }
}

TEST_F(InfoTest, RedrawScriptIsAddedOnceAcrossSaves) {
  ASSERT_NO_FATAL_FAILURE(RequireCheckTools());
  NewDoc();
  AddPage(doc, 300, 300, 0, "form");
  // Marks the document so the next save adds the redraw script. The save clears
  // appendRedrawScript, so the second save writes a file of the same size.
  PDFDocSetAppendRedrawAcroForm(doc);
  const std::string first = SaveBytes(doc);
  EXPECT_EQ(doc->appendRedrawScript, 0);
  const std::string second = SaveBytes(doc);
  EXPECT_EQ(first.size(), second.size());
  // Marking the document again and saving still leaves a single entry under the same key.
  PDFDocSetAppendRedrawAcroForm(doc);
  SaveBytes(doc);  // a second script replaces the first under the same key
  TCosObj* tree = Get(Get(doc->root, "Names"), "JavaScript");
  ASSERT_EQ(Get(tree, "Names")->type, CosTypeArray);
  EXPECT_EQ(Keys(Get(tree, "Names")), std::vector<std::string>{"PDFAcroFormRedraw"});
  // Item 1 is the value paired with the only key, the JavaScript action.
  TCosObj* action = cos::ArrayItem(Get(tree, "Names"), 1);
  EXPECT_EQ(Get(action, "S")->atom, A("JavaScript"));
  // The script as qpdf decodes it.
  const std::string path = Save("redraw");
  // The raw value keeps the reference, whose object number qpdf needs for --show-object.
  const uint32_t js = cos::DictValueByNameRaw(action, A("JS"))->ref.number;
  const CommandResult shown = RunCommand(
      "qpdf --show-object=" + std::to_string(js) + " --filtered-stream-data " + ShellQuote(path), false);
  // --filtered-stream-data decodes the stream, so the script is compared as plain text.
  EXPECT_EQ(shown.output,
            "try{ for (var i = 0; i < this.numFields; i++){var f = this.getField(this.getNthFieldName(i));"
            "if (typeof f != \"undefined\"){try {f.delay = true;f.delay = false;}catch(e) { continue; }}}}"
            "catch(e){}");
}

}  // namespace
}  // namespace orvo::test
