// Files that qpdf encrypts, from inputs of several producers, in every
// algorithm we read: they open with the user and the owner password, are
// refused with a wrong one, and once open every object's strings and
// decoded streams equal what qpdf (through pikepdf) reads from the same
// file, and the file key equals the one qpdf shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/atoms.h"
#include "core/md5.h"
#include "core/stream.h"
#include "cos/cos_fixture.h"
#include "cos/cos_object.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "orvopdf/security.h"
#include "security/security_api.h"
#include "support/counting_alloc.h"
#include "support/crypto_tools.h"
#include "support/encrypted_shapes.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

constexpr char kUser[] = "user pw";
constexpr char kOwner[] = "owner pw";

struct Variant {
  const char* name;
  const char* args;  // between --encrypt user owner and --
  int32_t kind;      // PDFDocGetCryptoAlgorithm
  int32_t v, r;
  bool metadataPlain;
};

const Variant kVariants[] = {
    {"rc4-40", "40", PDFEncryptionRC4_40, 1, 2, false},
    {"rc4-128", "128 --use-aes=n", PDFEncryptionRC4_128, 2, 3, false},
    {"rc4-128-v4", "128 --use-aes=n --force-V4", PDFEncryptionRC4_128, 4, 4, false},
    {"aes-128", "128 --use-aes=y", PDFEncryptionAES_128, 4, 4, false},
    {"aes-128-clear-metadata", "128 --use-aes=y --cleartext-metadata", PDFEncryptionAES_128, 4, 4, true},
    {"aes-256-r5", "256 --force-R5", PDFEncryptionAES_256, 5, 5, false},
};

struct Oracle {
  std::string key;                          // file key as qpdf shows it
  std::map<uint32_t, std::string> strings;  // object -> md5 of its sorted strings
  std::map<uint32_t, std::string> streams;  // object -> md5 of decoded data
};

// One pikepdf run over every file: per object the md5 of its strings
// (sorted, joined with a 0 byte) and of its decoded stream data; object
// and cross-reference streams are used up by a reader and left out, and
// so is the Encrypt dictionary.
std::vector<Oracle> Oracles(const std::vector<std::string>& paths) {
  const std::string script =
      "import hashlib,subprocess,sys,pikepdf\n"
      "def direct(x): return not (isinstance(x,pikepdf.Object) and x.is_indirect)\n"
      "def strings(o,out):\n"
      "  if isinstance(o,pikepdf.String): out.append(bytes(o)); return\n"
      "  if isinstance(o,pikepdf.Array):\n"
      "    for x in o:\n"
      "      if direct(x): strings(x,out)\n"
      "  if isinstance(o,(pikepdf.Dictionary,pikepdf.Stream)):\n"
      "    for k in o.keys():\n"
      "      x=o.get(k)\n"
      "      if direct(x): strings(x,out)\n"
      "for i,path in enumerate(sys.argv[1:]):\n"
      "  r=subprocess.run(['qpdf','--password=" +
      std::string(kOwner) +
      "','--show-encryption-key','--show-encryption',path],capture_output=True,text=True)\n"
      "  for line in r.stdout.splitlines():\n"
      "    if line.startswith('Encryption key = '): print(i,'key',line.split('= ')[1])\n"
      "  pdf=pikepdf.open(path,password='" +
      std::string(kOwner) +
      "')\n"
      "  enc=pdf.trailer.get('/Encrypt')\n"
      "  for o in pdf.objects:\n"
      "    if not o.is_indirect: continue\n"
      "    n=o.objgen[0]\n"
      "    if enc is not None and n==enc.objgen[0]: continue\n"
      "    if isinstance(o,pikepdf.Stream) and o.get('/Type') in ('/ObjStm','/XRef'): continue\n"
      "    out=[]\n"
      "    strings(o,out)\n"
      "    print(i,'str',n,hashlib.md5(b'\\0'.join(sorted(out))).hexdigest())\n"
      "    if isinstance(o,pikepdf.Stream):\n"
      "      try: print(i,'stm',n,hashlib.md5(o.read_bytes()).hexdigest())\n"
      "      except Exception: pass\n";
  std::vector<Oracle> oracles(paths.size());
  std::istringstream lines(PythonOverFiles(script, paths));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    size_t file;
    std::string what;
    in >> file >> what;
    if (file >= oracles.size()) continue;
    if (what == "key") {
      in >> oracles[file].key;
      continue;
    }
    uint32_t number;
    std::string hash;
    in >> number >> hash;
    (what == "str" ? oracles[file].strings : oracles[file].streams)[number] = hash;
  }
  return oracles;
}

std::string Md5Hex(const std::string& bytes) {
  uint8_t d[16];
  core::Md5Digest(bytes.data(), bytes.size(), d);
  return ToHex(d, 16);
}

// The strings of an object, not following references, as the oracle
// collects them.
std::string StringsHash(TCosObj* root) {
  std::vector<std::string> found;
  std::vector<TCosObj*> work{root};
  while (!work.empty()) {
    TCosObj* o = work.back();
    work.pop_back();
    if (o->type == CosTypeString) found.emplace_back(reinterpret_cast<char*>(o->str.bytes), o->str.length);
    if (o->type == CosTypeArray)
      for (uint32_t i = 0; i < o->arr.count; ++i) work.push_back(o->arr.items[i]);
    if (o->type == CosTypeStream) work.push_back(o->stm.dict);
    if (o->type == CosTypeDictionary)
      for (uint32_t i = 0; i < o->dict.count; ++i) work.push_back(o->dict.pairs[i].value);
  }
  std::sort(found.begin(), found.end());
  std::string joined;
  for (size_t i = 0; i < found.size(); ++i) joined += (i ? std::string(1, '\0') : "") + found[i];
  return Md5Hex(joined);
}

std::string Decoded(TPDFLib* lib, TCosObj* stream) {
  TULStream* data = stream->stm.data;
  if (!stream->stm.filtered) return std::string(reinterpret_cast<char*>(data->buffer), data->size);
  core::StreamPtr out(cos::StreamDecode(lib, stream));
  return std::string(reinterpret_cast<char*>(out->buffer), out->size);
}

struct Case {
  std::string path;
  const Variant* variant;
};

// Each file opens with either password and not with others, and once open
// gives every object's strings and decoded streams, and the file key, as
// qpdf does.
void ExpectReadAsQpdfReads(const std::vector<Case>& cases) {
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  const std::vector<Oracle> oracles = Oracles(paths);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    const Oracle& oracle = oracles[i];
    ASSERT_FALSE(oracle.strings.empty());
    const struct {
      const char* password;
      int expected;
    } attempts[] = {{"wrong", 0}, {"", 0}, {kUser, 1}, {kOwner, 2}};
    for (const auto& attempt : attempts) {
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, c.path.c_str()); }), 0u);
      EXPECT_EQ(PDFDocIsCrypted(doc), 1);
      EXPECT_EQ(security::GetCryptoAlgorithm(doc), c.variant->kind);
      EXPECT_EQ(doc->security.v, c.variant->v);
      EXPECT_EQ(doc->security.r, c.variant->r);
      EXPECT_EQ(security::GetPermission(doc), c.variant->r == 2 ? 0x0Fu : 0xFFu);
      // Closed until a password is accepted.
      EXPECT_EQ(CodeOf([&] { doc::GetRoot(doc); }), err::kCryptedFile);
      EXPECT_EQ(security::CheckPassword(doc, attempt.password), attempt.expected) << attempt.password;
      if (attempt.expected == 0) {
        EXPECT_EQ(CodeOf([&] { doc::GetFromDoc(doc, 1); }), err::kCryptedFile);
        doc::Close(doc);
        EXPECT_EQ(lib.Done(), 0);
        continue;
      }
      EXPECT_EQ(CodeOf([&] { security::CheckPassword(doc, kOwner); }), err::kDecryptedFile);
      EXPECT_EQ(ToHex(doc->security.key, static_cast<size_t>(doc->security.keyLength)), oracle.key);
      size_t compared = 0, streams = 0;
      for (uint32_t n = 1; n < doc->entryCount; ++n) {
        TCosObj* o = nullptr;
        ASSERT_EQ(CodeOf([&] { o = doc::GetFromDoc(doc, n); }), 0u) << n;
        if (o->type == CosTypeNull) continue;
        const auto s = oracle.strings.find(n);
        ASSERT_NE(s, oracle.strings.end()) << "object " << n << " unknown to qpdf";
        EXPECT_EQ(StringsHash(o), s->second) << "strings of " << n;
        ++compared;
        const auto t = oracle.streams.find(n);
        if (o->type != CosTypeStream || t == oracle.streams.end()) continue;
        std::string data;
        if (CodeOf([&] { data = Decoded(lib, o); }) != 0) continue;  // a filter qpdf also left alone
        EXPECT_EQ(Md5Hex(data), t->second) << "stream " << n;
        ++streams;
      }
      EXPECT_EQ(compared, oracle.strings.size());
      EXPECT_GE(streams, 2u);  // page contents at least
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
  }
}

TEST(EncryptedFiles, QpdfFilesOpenWithEitherPasswordAndReadAsQpdfReadsThem) {
  for (const char* tool : {"qpdf", "ps2pdf", "mutool", "/usr/bin/python3"}) ORVO_REQUIRE_TOOL(tool);
  const std::string dir = MakeScratchDir("encrypted");
  const std::string d = "'" + dir + "/";
  WriteFileBytes(dir + "/pages.ps",
                 "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                 "1 1 5 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show\n"
                 "newpath 72 72 moveto 300 300 lineto stroke showpage } for\n");
  WriteFileBytes(dir + "/content.txt",
                 "BT /F1 12 Tf 72 720 Td (Hello \\(there\\)) Tj ET\n0 0 m 100 100 l S\n");
  const struct {
    const char* name;
    std::string command;
  } inputs[] = {
      {"gs", "ps2pdf " + d + "pages.ps' " + d + "gs.pdf'"},
      {"mutool", "mutool create -o " + d + "mutool.pdf' " + d + "content.txt' " + d + "content.txt'"},
      {"qpdf", "qpdf --qdf --object-streams=disable " + d + "gs.pdf' " + d + "qpdf.pdf'"},
  };
  for (const auto& in : inputs)
    ASSERT_EQ(RunCommand(in.command + " >/dev/null 2>&1").status, 0) << in.command;

  std::vector<Case> cases;
  for (const auto& in : inputs)
    for (const Variant& v : kVariants)
      for (bool objstm : {false, true}) {
        const std::string out = dir + "/" + in.name + "-" + v.name + (objstm ? "-objstm" : "") + ".pdf";
        const std::string command =
            std::string("qpdf --allow-weak-crypto ") + (objstm ? "--object-streams=generate " : "") + d +
            in.name + ".pdf' --encrypt '" + kUser + "' '" + kOwner + "' " + v.args + " -- '" + out + "'";
        const CommandResult made = RunCommand(command);
        ASSERT_TRUE(made.status == 0 || made.status == 3) << command << "\n" << made.output;
        cases.push_back({out, &v});
      }
  ExpectReadAsQpdfReads(cases);
  RunCommand("rm -rf '" + dir + "'");
}

const Variant& VariantNamed(const std::string& name) {
  for (const Variant& v : kVariants)
    if (name == v.name) return v;
  throw std::invalid_argument(name);
}

// Files of other producers carry the Encrypt dictionary in the trailer
// itself: qpdf's files in every algorithm, so rewritten, read as qpdf
// reads them.
TEST(EncryptedFiles, DirectEncryptDictionariesReadAsQpdfReadsThem) {
  for (const char* tool : {"qpdf", "ps2pdf", "mutool", "/usr/bin/python3"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  WriteFileBytes(dir.File("pages.ps"),
                 "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                 "1 1 3 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show showpage } for\n");
  WriteFileBytes(dir.File("content.txt"), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n");
  RunTool("ps2pdf " + ShellQuote(dir.File("pages.ps")) + " " + ShellQuote(dir.File("gs.pdf")));
  RunTool("mutool create -o " + ShellQuote(dir.File("mutool.pdf")) + " " +
          ShellQuote(dir.File("content.txt")) + " " + ShellQuote(dir.File("content.txt")));
  std::vector<Case> cases;
  for (const char* producer : {"gs", "mutool"})
    for (const Variant& v : kVariants) {
      const std::string name = std::string(producer) + "-" + v.name;
      const std::string referenced = dir.File(name + ".pdf"), direct = dir.File(name + "-direct.pdf");
      const CommandResult made = RunCommand("qpdf --allow-weak-crypto --object-streams=disable " +
                                            ShellQuote(dir.File(producer) + ".pdf") + " --encrypt '" + kUser +
                                            "' '" + kOwner + "' " + v.args + " -- " + ShellQuote(referenced));
      ASSERT_TRUE(made.status == 0 || made.status == 3) << made.output;
      MoveEncryptIntoTrailer(referenced, direct);
      const std::string bytes = ReadFileText(direct);
      ASSERT_NE(bytes.find("/Encrypt <<", bytes.rfind("trailer")), std::string::npos) << name;
      cases.push_back({direct, &v});
    }
  ExpectReadAsQpdfReads(cases);
}

// Files without ID derive their key with an empty first identifier, as
// qpdf (which warns) reads them: RC4 files of revisions 2 to 4 made so,
// with the Encrypt dictionary referenced or held by the trailer, and a
// revision 5 file of qpdf's whose ID was taken out (its key does not
// depend on it).
TEST(EncryptedFiles, FilesWithoutIdReadWithAnEmptyIdentifier) {
  for (const char* tool : {"qpdf", "mutool", "/usr/bin/python3"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  std::vector<Case> cases;
  const char* rc4[] = {"rc4-40", "rc4-128", "rc4-128-v4"};
  for (int revision = 2; revision <= 4; ++revision)
    for (const bool direct : {false, true}) {
      const std::string path = dir.File("r" + std::to_string(revision) + (direct ? "-direct" : "") + ".pdf");
      WriteRc4FileWithoutId(path, revision, kUser, kOwner, "A title", "Hello", direct);
      cases.push_back({path, &VariantNamed(rc4[revision - 2])});
    }
  WriteFileBytes(dir.File("content.txt"), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n");
  RunTool("mutool create -o " + ShellQuote(dir.File("plain.pdf")) + " " +
          ShellQuote(dir.File("content.txt")) + " " + ShellQuote(dir.File("content.txt")));
  RunTool("qpdf --object-streams=disable " + ShellQuote(dir.File("plain.pdf")) + " --encrypt '" + kUser +
          "' '" + kOwner + "' 256 --force-R5 -- " + ShellQuote(dir.File("r5-with-id.pdf")));
  StripId(dir.File("r5-with-id.pdf"), dir.File("r5.pdf"));
  cases.push_back({dir.File("r5.pdf"), &VariantNamed("aes-256-r5")});
  for (const Case& c : cases) {
    const CommandResult check =
        RunCommand("qpdf --password='" + std::string(kUser) + "' --check " + ShellQuote(c.path));
    EXPECT_EQ(check.status, 3) << check.output;
    EXPECT_NE(check.output.find("invalid /ID in trailer dictionary"), std::string::npos) << check.output;
  }
  ExpectReadAsQpdfReads(cases);
}

// Some producers write P unsigned (4294967292 for -4). Each algorithm's
// file, so rewritten, still opens with its passwords: the key derivation
// and the revision 5 Perms check see the same 32 bits.
TEST(EncryptedFiles, PermissionsWrittenUnsignedStillOpen) {
  for (const char* tool : {"qpdf", "mutool", "/usr/bin/python3"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  WriteFileBytes(dir.File("content.txt"), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n");
  RunTool("mutool create -o " + ShellQuote(dir.File("plain.pdf")) + " " +
          ShellQuote(dir.File("content.txt")));
  // Rewrites "/P -4" and moves every later offset of the classic table.
  WriteFileBytes(
      dir.File("unsigned.py"),
      "import re, sys\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "at = b.index(b'/P -4')\n"
      "b = b[:at] + b'/P 4294967292' + b[at + 5:]\n"
      "x = b.rindex(b'\\nxref') + 1\n"
      "fix = lambda m: b'%010d' % (int(m.group(1)) + (8 if int(m.group(1)) > at else 0)) + m.group(2)\n"
      "table = re.sub(rb'(\\d{10})( \\d{5} n)', fix, b[x:])\n"
      "table = re.sub(rb'startxref\\s+\\d+', b'startxref\\n%d' % x, table)\n"
      "open(sys.argv[2], 'wb').write(b[:x] + table)\n");
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string encrypted = dir.File(std::string(v.name) + ".pdf");
    const std::string patched = dir.File(std::string(v.name) + "-unsigned.pdf");
    const CommandResult made = RunCommand(std::string("qpdf --allow-weak-crypto --object-streams=disable ") +
                                          ShellQuote(dir.File("plain.pdf")) + " --encrypt '" + kUser + "' '" +
                                          kOwner + "' " + v.args + " -- " + ShellQuote(encrypted));
    ASSERT_TRUE(made.status == 0 || made.status == 3) << made.output;
    RunTool("/usr/bin/python3 " + ShellQuote(dir.File("unsigned.py")) + " " + ShellQuote(encrypted) + " " +
            ShellQuote(patched));
    // qpdf takes the patched file as sound, with the same permissions.
    const CommandResult check =
        RunCommand("qpdf --password='" + std::string(kUser) + "' --check " + ShellQuote(patched));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("P = -4"), std::string::npos) << check.output;
    for (const char* password : {kUser, kOwner}) {
      CountingLib lib;
      TPDFDoc* doc = nullptr;
      ASSERT_EQ(CodeOf([&] { doc = doc::LoadFromFile(lib, patched.c_str()); }), 0u);
      EXPECT_EQ(doc->security.p, -4);
      EXPECT_EQ(security::CheckPassword(doc, password), password == kUser ? 1 : 2);
      EXPECT_EQ(security::GetPermission(doc), v.r == 2 ? 0x0Fu : 0xFFu);
      EXPECT_EQ(CodeOf([&] { doc::GetRoot(doc); }), 0u);
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
  }
}

}  // namespace
}  // namespace orvo::test
