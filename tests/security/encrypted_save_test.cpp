// The plain writer's encrypted saves, judged by independent readers: every
// algorithm and a spread of permissions open in qpdf, poppler, MuPDF and
// pikepdf with each password and report the permissions we set; a file
// that qpdf encrypted keeps its security when re-saved, and loses it
// everywhere after the security is removed.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "cos/stream_decode.h"
#include "document/doc_fixture.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "document/save.h"
#include "document/save_fixture.h"
#include "document/save_security.h"
#include "orvopdf/doc.h"
#include "orvopdf/security.h"
#include "platform/seams.h"
#include "security/security_api.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"
#include "support/encrypted_shapes.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

constexpr char kXmp[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
constexpr char kTitle[] = "A secret title";
constexpr char kPageText[] = "Hidden words";

// Two pages whose text only a reader that decrypted them can extract, a
// title and an XMP metadata stream.
void FillContent(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  AddPage(doc, 612, 792, 0, kPageText);
  AddPage(doc, 595, 842, 90, "Second page");
  TCosObj* meta = cos::StreamNew(doc, true, 3);
  core::StreamWrite(meta->stm.data, kXmp, sizeof kXmp - 1);
  PutIn(meta, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Metadata")));
  PutIn(meta, "Subtype", cos::NameNew(doc, false, core::StringToAtom(lib, "XML")));
  cos::DictAppend(doc->root, core::StringToAtom(lib, "Metadata"), meta);
  doc::SetInfo(doc, PDFInfoTitle, kTitle, sizeof kTitle - 1);
}

TPDFDoc* NewContentDoc(TPDFLib* lib) {
  TPDFDoc* doc = doc::Create(lib);
  doc->linearized = 0;  // these cases look at the plain layout
  FillContent(doc);
  return doc;
}

// What each reader knows of one file opened with one password.
struct Reading {
  bool opened = false;
  bool owner = false;
  std::string allow;  // pikepdf's eight permissions as 0/1, in our bit order
  std::string text;   // MuPDF's text of page 1
};

// pikepdf's permissions in the order of our permission bits.
constexpr char kAllowOrder[] =
    "print_lowres modify_other extract modify_annotation modify_form accessibility modify_assembly "
    "print_highres";

// One pikepdf run over (path, password) pairs: opened, owner password
// matched, the permissions, the header version and extension level.
std::vector<std::map<std::string, std::string>> Pikepdf(
    const std::vector<std::pair<std::string, std::string>>& runs) {
  std::string script =
      "import sys,pikepdf\n"
      "a=sys.argv[1:]\n"
      "for i in range(0,len(a),2):\n"
      "  try:\n"
      "    p=pikepdf.open(a[i],password=a[i+1])\n"
      "  except Exception as e:\n"
      "    print('opened=0'); continue\n"
      "  al=''.join('1' if getattr(p.allow,k) else '0' for k in '" +
      std::string(kAllowOrder) +
      "'.split())\n"
      "  print('opened=1 owner=%d encrypted=%d allow=%s version=%s level=%d pages=%d' % "
      "(p.owner_password_matched, p.is_encrypted, al, p.pdf_version, p.extension_level, len(p.pages)))\n";
  TempDir dir;
  WriteFileBytes(dir.File("read.py"), script);
  std::string command = "/usr/bin/python3";
  command.append(" ").append(ShellQuote(dir.File("read.py")));
  for (const auto& [path, password] : runs)
    command.append(" ").append(ShellQuote(path)).append(" ").append(ShellQuote(password));
  const CommandResult r = RunCommand(command, false);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    out.push_back(fields);
  }
  EXPECT_EQ(out.size(), runs.size()) << r.output;
  out.resize(runs.size());
  return out;
}

// Permissions as qpdf (and so pikepdf) reads a P value: below revision 3 the
// four later bits follow the first four; high-quality printing needs
// printing too.
std::string ExpectedAllow(uint32_t permissions, int32_t r) {
  auto bit = [&](int i) { return (permissions >> i & 1) != 0; };
  bool allow[8];
  for (int i = 0; i < 8; ++i) allow[i] = bit(i);
  if (r < 3) {
    allow[4] = bit(3);  // forms: annotations
    allow[5] = bit(2);  // accessibility: copying
    allow[6] = bit(1);  // assembly: modifying
    allow[7] = bit(0);  // high-quality printing: printing
  } else {
    allow[7] = bit(7) && bit(0);
  }
  std::string s;
  for (bool a : allow) s += a ? '1' : '0';
  return s;
}

// Every tool opens `path` with `password`, and each says whether it was the
// owner's; the page text comes out of MuPDF and poppler decrypted.
void ExpectOpensEverywhere(const std::string& path, const std::string& password, bool asOwner) {
  const std::string q = ShellQuote(path);
  const std::string pw = ShellQuote(password);
  const CommandResult check = RunCommand("qpdf --password=" + pw + " --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const CommandResult shown = RunCommand("qpdf --password=" + pw + " --show-encryption " + q);
  EXPECT_NE(shown.output.find(asOwner ? "Supplied password is owner password"
                                      : "Supplied password is user password"),
            std::string::npos)
      << password << "\n"
      << shown.output;
  const std::string pdfinfoFlag = asOwner ? " -opw " : " -upw ";
  const CommandResult info = RunCommand("pdfinfo" + pdfinfoFlag + pw + " " + q);
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Encrypted:       yes"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Title:           " + std::string(kTitle)), std::string::npos) << info.output;
  const CommandResult text = RunCommand("pdftotext" + pdfinfoFlag + pw + " -l 1 " + q + " -");
  EXPECT_NE(text.output.find(kPageText), std::string::npos) << text.output;
  const CommandResult drawn = RunCommand("mutool draw -q -p " + pw + " -F txt -o - " + q + " 1");
  EXPECT_EQ(drawn.status, 0) << drawn.output;
  EXPECT_NE(drawn.output.find(kPageText), std::string::npos) << drawn.output;
  EXPECT_EQ(RunCommand("mutool draw -q -p " + pw + " -r 20 -o /dev/null -F png " + q).status, 0);
}

void ExpectRefusedWith(const std::string& path, const std::string& password) {
  const std::string q = ShellQuote(path);
  EXPECT_EQ(RunCommand("qpdf --password=" + ShellQuote(password) + " --check " + q).status, 2);
  EXPECT_NE(RunCommand("pdfinfo -upw " + ShellQuote(password) + " " + q).status, 0);
}

void RequireTools() {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "mutool", "/usr/bin/python3"})
    ORVO_REQUIRE_TOOL(tool);
}

struct Case {
  int32_t algorithm;
  bool encryptMetadata;
  uint32_t permissions;
  const char* user;
  const char* owner;
  int32_t r;
  const char* method;   // what qpdf --show-encryption calls the stream method; null below revision 4
  int32_t kind;         // what our reader reports
  const char* version;  // of the header
};

const Case kCases[] = {
    {PDFCryptoRC4_40, true, PDFPermissionPrint | PDFPermissionCopy, "user", "owner", 2, nullptr,
     PDFEncryptionRC4_40, "1.3"},
    {PDFCryptoRC4_40, true, 0xFF, "", "owner", 2, nullptr, PDFEncryptionRC4_40, "1.3"},
    {PDFCryptoRC4_128, true, 0xFF, "user", "owner", 3, nullptr, PDFEncryptionRC4_128, "1.4"},
    {PDFCryptoRC4_128, true, PDFPermissionHighQualityPrint | PDFPermissionAssemble, "user", "owner", 3,
     nullptr, PDFEncryptionRC4_128, "1.4"},
    {PDFCryptoRC4_128, false, PDFPermissionPrint | PDFPermissionHighQualityPrint | PDFPermissionAccessibility,
     "user", "owner", 4, "RC4", PDFEncryptionRC4_128, "1.5"},
    {PDFCryptoRC4_128Filter, true, 0, "user", "owner", 4, "RC4", PDFEncryptionRC4_128, "1.5"},
    {PDFCryptoAES_128, true, PDFPermissionPrint | PDFPermissionAnnotations | PDFPermissionFillForms, "user",
     "owner", 4, "AESv2", PDFEncryptionAES_128, "1.7"},
    {PDFCryptoAES_128, false, PDFPermissionCopy | PDFPermissionAssemble | PDFPermissionModifyContents, "user",
     "owner", 4, "AESv2", PDFEncryptionAES_128, "1.7"},
    {PDFCryptoAES_256, true, 0xFF, "user", "owner", 5, "AESv3", PDFEncryptionAES_256, "1.7"},
    {PDFCryptoAES_256, false, PDFPermissionPrint | PDFPermissionFillForms, "user", "owner", 5, "AESv3",
     PDFEncryptionAES_256, "1.7"},
    {PDFCryptoAES_256, true, PDFPermissionAccessibility, "", "owner", 5, "AESv3", PDFEncryptionAES_256,
     "1.7"},
};

TEST(EncryptedSave, EveryAlgorithmOpensInEveryReaderWithItsPermissions) {
  ASSERT_NO_FATAL_FAILURE(RequireTools());
  TempDir dir;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> runs;
  for (const Case& c : kCases) {
    const size_t index = &c - kCases;
    SCOPED_TRACE("case " + std::to_string(index));
    const std::string path = dir.File("case" + std::to_string(index) + ".pdf");
    paths.push_back(path);
    {
      CountingLib lib;
      TPDFDoc* doc = NewContentDoc(lib);
      doc->encryptMetadata = c.encryptMetadata;
      security::SetSecurity(doc, c.permissions, c.algorithm, c.user, c.owner);
      const uint32_t entries = doc->entryCount;
      doc::SaveToFile(doc, path.c_str());
      // The Encrypt dictionary lived for the save only.
      EXPECT_EQ(doc->entryCount, entries);
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
    const std::string bytes = ReadFileText(path);
    EXPECT_EQ(bytes.find(kPageText), std::string::npos);
    EXPECT_EQ(bytes.find(kTitle), std::string::npos);
    // The metadata stays readable exactly when the file says so.
    EXPECT_EQ(bytes.find("x:xmpmeta") != std::string::npos, !c.encryptMetadata);

    ExpectOpensEverywhere(path, c.owner, true);
    ExpectOpensEverywhere(path, c.user, false);
    ExpectRefusedWith(path, "wrong");

    const CommandResult shown =
        RunCommand("qpdf --password=" + ShellQuote(c.owner) + " --show-encryption " + ShellQuote(path));
    EXPECT_NE(shown.output.find("R = " + std::to_string(c.r)), std::string::npos) << shown.output;
    if (c.method != nullptr) {
      EXPECT_NE(shown.output.find("stream encryption method: " + std::string(c.method)), std::string::npos)
          << shown.output;
    }

    runs.emplace_back(path, c.user);
    runs.emplace_back(path, c.owner);

    // Our own reader agrees on every password.
    for (const auto& [password, expected] :
         std::vector<std::pair<std::string, int>>{{c.user, 1}, {c.owner, 2}, {"wrong", 0}}) {
      CountingLib lib;
      TPDFDoc* doc = doc::LoadFromFile(lib, path.c_str());
      doc->linearized = 0;  // these cases look at the plain layout
      EXPECT_EQ(security::CheckPassword(doc, password.c_str()), expected) << password;
      EXPECT_EQ(security::GetCryptoAlgorithm(doc), c.kind);
      const uint32_t mask = c.r < 3 ? 0x0F : 0xFF;
      EXPECT_EQ(security::GetPermission(doc), c.permissions & mask);
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
  }

  const auto readings = Pikepdf(runs);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    auto user = readings[2 * i];
    auto owner = readings[2 * i + 1];
    EXPECT_EQ(user["opened"], "1");
    EXPECT_EQ(user["owner"], "0");
    EXPECT_EQ(user["pages"], "2");
    EXPECT_EQ(user["allow"], ExpectedAllow(c.permissions, c.r));
    EXPECT_EQ(owner["opened"], "1");
    EXPECT_EQ(owner["owner"], "1");
    // AES-256 is declared as an extension of 1.7.
    EXPECT_EQ(user["version"], c.version);
    EXPECT_EQ(user["level"], c.r == 5 ? "3" : "0");
  }
}

std::string QpdfKey(const std::string& path, const std::string& password) {
  const CommandResult r = RunCommand("qpdf --password=" + ShellQuote(password) +
                                     " --show-encryption-key --show-encryption " + ShellQuote(path));
  const size_t at = r.output.find("Encryption key = ");
  const size_t p = r.output.find("\nP = ");
  if (at == std::string::npos || p == std::string::npos) return "none: " + r.output;
  return r.output.substr(at, r.output.find('\n', at) - at) +
         r.output.substr(p, r.output.find('\n', p + 1) - p);
}

// Files qpdf encrypted, re-saved three ways: as they are (they keep the
// key, permissions and passwords qpdf gave them, also when opened with the
// user password only), without security (nothing asks for a password any
// more), and with a new security that replaces the old passwords.
// A file qpdf encrypted, with the arguments between --encrypt user owner
// and --, and those after --.
// With `direct`, the file is rewritten so that its trailer holds the
// Encrypt dictionary itself, as other producers write it; the save writes
// it back as an indirect object.
struct QpdfEncrypted {
  const char* name;
  const char* args;
  const char* after;
  int32_t kind;
  bool direct = false;
};

void PrintTo(const QpdfEncrypted& v, std::ostream* os) {
  *os << v.args << " -- " << v.after << (v.direct ? " (direct Encrypt)" : "");
}

// The trailer's Encrypt as qpdf shows it: "12 0 R" for a reference.
std::string TrailerEncrypt(const std::string& path, const std::string& password) {
  const std::string trailer =
      RunTool("qpdf --password=" + ShellQuote(password) + " --show-object=trailer " + ShellQuote(path));
  const size_t at = trailer.find("/Encrypt ");
  if (at == std::string::npos) return "none";
  const size_t from = at + 9;
  return trailer.substr(from, trailer.find_first_of("/>", from) - from - 1);
}

bool IsReference(const std::string& text) { return std::regex_match(text, std::regex("[0-9]+ 0 R")); }

// Our content document saved plain, then encrypted by qpdf with the
// passwords "user" and "owner": `args` between --encrypt user owner and
// --, `after` after it.
void WriteQpdfEncryptedContent(const TempDir& dir, const std::string& args, const std::string& after,
                               const std::string& out) {
  const std::string plain = dir.File("plain.pdf");
  {
    CountingLib lib;
    TPDFDoc* doc = NewContentDoc(lib);
    doc::SaveToFile(doc, plain.c_str());
    doc::Close(doc);
  }
  const std::string made = "qpdf --allow-weak-crypto --encrypt user owner " + args + " -- " + after + " " +
                           ShellQuote(plain) + " " + ShellQuote(out);
  // Exit status 3: warnings only (qpdf warns about the weak algorithms).
  const int status = RunCommand(made).status;
  ASSERT_TRUE(status == 0 || status == 3) << made;
}

class EncryptedSaveOfQpdfFile : public ::testing::TestWithParam<QpdfEncrypted> {};

TEST_P(EncryptedSaveOfQpdfFile, KeepsLosesOrReplacesItsSecurity) {
  ASSERT_NO_FATAL_FAILURE(RequireTools());
  const QpdfEncrypted& v = GetParam();
  TempDir dir;
  const std::string source = dir.File("source.pdf");
  if (v.direct) {
    const std::string referenced = dir.File("referenced.pdf");
    ASSERT_NO_FATAL_FAILURE(WriteQpdfEncryptedContent(dir, v.args, v.after, referenced));
    MoveEncryptIntoTrailer(referenced, source);
    EXPECT_EQ(TrailerEncrypt(source, "owner").rfind("<<", 0), 0u);
  } else {
    ASSERT_NO_FATAL_FAILURE(WriteQpdfEncryptedContent(dir, v.args, v.after, source));
  }
  const std::string kept = dir.File("kept.pdf"), removed = dir.File("removed.pdf"),
                    replaced = dir.File("replaced.pdf");
  {
    CountingLib lib;
    TPDFDoc* doc = doc::LoadFromFile(lib, source.c_str());
    doc->linearized = 0;  // these cases look at the plain layout
    ASSERT_EQ(security::CheckPassword(doc, "user"), 1);
    EXPECT_EQ(security::GetCryptoAlgorithm(doc), v.kind);
    doc::SaveToFile(doc, kept.c_str());
    security::RemoveSecurity(doc);
    doc::SaveToFile(doc, removed.c_str());
    security::SetSecurity(doc, PDFPermissionPrint, PDFCryptoAES_256, "new user", "new owner");
    doc::SaveToFile(doc, replaced.c_str());
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }

  ExpectOpensEverywhere(kept, "owner", true);
  ExpectOpensEverywhere(kept, "user", false);
  EXPECT_EQ(QpdfKey(kept, "owner"), QpdfKey(source, "owner"));
  EXPECT_TRUE(IsReference(TrailerEncrypt(kept, "owner")));

  const std::string q = ShellQuote(removed);
  // --is-encrypted: exit status 2 when the file is not encrypted.
  EXPECT_EQ(RunCommand("qpdf --is-encrypted " + q).status, 2);
  const CommandResult check = RunCommand("qpdf --check " + q);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const CommandResult info = RunCommand("pdfinfo " + q);
  EXPECT_NE(info.output.find("Encrypted:       no"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Title:           " + std::string(kTitle)), std::string::npos) << info.output;
  EXPECT_NE(RunCommand("pdftotext " + q + " -").output.find(kPageText), std::string::npos);
  EXPECT_NE(RunCommand("mutool draw -q -F txt -o - " + q + " 1").output.find(kPageText), std::string::npos);

  ExpectOpensEverywhere(replaced, "new owner", true);
  ExpectOpensEverywhere(replaced, "new user", false);
  ExpectRefusedWith(replaced, "user");
  ExpectRefusedWith(replaced, "owner");

  const auto readings = Pikepdf({{removed, ""}, {kept, "user"}, {replaced, "new user"}});
  EXPECT_EQ(readings[0].at("opened"), "1");
  EXPECT_EQ(readings[0].at("encrypted"), "0");
  EXPECT_EQ(readings[1].at("opened"), "1");
  EXPECT_EQ(readings[1].at("encrypted"), "1");
  EXPECT_EQ(readings[2].at("allow"), ExpectedAllow(PDFPermissionPrint, 5));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, EncryptedSaveOfQpdfFile,
    ::testing::Values(QpdfEncrypted{"rc4_40", "40 --print=n", "", PDFEncryptionRC4_40},
                      QpdfEncrypted{"rc4_128", "128 --use-aes=n --modify=none", "", PDFEncryptionRC4_128},
                      QpdfEncrypted{"rc4_128_v4", "128 --use-aes=n --force-V4 --extract=n", "",
                                    PDFEncryptionRC4_128},
                      QpdfEncrypted{"aes_128", "128 --use-aes=y --print=low", "", PDFEncryptionAES_128},
                      QpdfEncrypted{"aes_128_clear_metadata", "128 --use-aes=y --cleartext-metadata", "",
                                    PDFEncryptionAES_128},
                      QpdfEncrypted{"aes_256", "256 --force-R5 --annotate=n", "", PDFEncryptionAES_256},
                      QpdfEncrypted{"aes_256_object_streams", "256 --force-R5 --cleartext-metadata",
                                    "--object-streams=generate", PDFEncryptionAES_256}),
    [](const auto& info) { return std::string(info.param.name); });

// Other producers' files in every algorithm, with and without encrypted
// metadata, as qpdf writes them but with the Encrypt dictionary in the
// trailer.
INSTANTIATE_TEST_SUITE_P(
    DirectEncrypt, EncryptedSaveOfQpdfFile,
    ::testing::Values(QpdfEncrypted{"rc4_40", "40", "", PDFEncryptionRC4_40, true},
                      QpdfEncrypted{"rc4_128", "128 --use-aes=n", "", PDFEncryptionRC4_128, true},
                      QpdfEncrypted{"aes_128", "128 --use-aes=y", "", PDFEncryptionAES_128, true},
                      QpdfEncrypted{"aes_128_clear_metadata", "128 --use-aes=y --cleartext-metadata", "",
                                    PDFEncryptionAES_128, true},
                      QpdfEncrypted{"aes_256", "256 --force-R5", "", PDFEncryptionAES_256, true},
                      QpdfEncrypted{"aes_256_clear_metadata", "256 --force-R5 --cleartext-metadata", "",
                                    PDFEncryptionAES_256, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The text of page `index` as our reader gives it: its content streams,
// decoded, one after the other.
std::string PageText(TPDFDoc* doc, uint32_t index) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* contents =
      cos::DictValueByName(doc::PageEntry(doc, index)->page, core::StringToAtom(lib, "Contents"));
  std::string text;
  const uint32_t count = contents->type == CosTypeArray ? contents->arr.count : 1;
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* stream = contents->type == CosTypeArray ? cos::ArrayItem(contents, i) : contents;
    if (stream->type != CosTypeStream) continue;
    core::StreamPtr decoded;
    TULStream* data = stream->stm.data;
    if (stream->stm.filtered) {
      decoded.reset(cos::StreamDecode(lib, stream));
      data = decoded.get();
    }
    text.append(reinterpret_cast<char*>(data->buffer), data->size);
  }
  return text;
}

// A file without ID: its key was derived with an empty first identifier.
// Readers take the identifier from the file, so a save that keeps the
// file's security writes a new ID and encrypts with the key derived for
// it, whichever password opened the file and whichever writer saves it.
// An ID that gives no first string is no identifier either: qpdf warns of
// it as of a missing one, and readers derive the key as without ID.
enum class Writer { kPlain, kPacked, kLinearized };

struct WithoutId {
  const char* name;
  int revision;  // 2 to 4: RC4 files made without ID; 5: qpdf's, its ID taken out
  bool directEncrypt;
  const char* password;
  Writer writer;
  int32_t kind;
  const char* badId = nullptr;  // put into the trailer of an RC4 file
};

void PrintTo(const WithoutId& c, std::ostream* os) { *os << c.name; }

class EncryptedSaveWithoutId : public ::testing::TestWithParam<WithoutId> {};

TEST_P(EncryptedSaveWithoutId, WritesANewIdentifierAndItsKey) {
  ASSERT_NO_FATAL_FAILURE(RequireTools());
  const WithoutId& c = GetParam();
  TempDir dir;
  const std::string source = dir.File("source.pdf");
  if (c.revision < 5) {
    WriteRc4FileWithoutId(source, c.revision, "user", "owner", kTitle, kPageText, c.directEncrypt);
    if (c.badId != nullptr) {
      // The trailer follows the table: no offset moves.
      std::string bytes = ReadFileText(source);
      bytes.insert(bytes.rfind("/Root 1 0 R"), std::string(c.badId) + " ");
      WriteFileBytes(source, bytes);
    }
  } else {
    const std::string withId = dir.File("with-id.pdf");
    ASSERT_NO_FATAL_FAILURE(WriteQpdfEncryptedContent(dir, "256 --force-R5", "", withId));
    StripId(withId, source);
  }
  const CommandResult check = RunCommand("qpdf --password=owner --check " + ShellQuote(source));
  EXPECT_NE(check.output.find("invalid /ID in trailer dictionary"), std::string::npos) << check.output;

  const std::string kept = dir.File("kept.pdf"), again = dir.File("again.pdf");
  {
    CountingLib lib;
    TPDFDoc* doc = doc::LoadFromFile(lib, source.c_str());
    ASSERT_EQ(security::CheckPassword(doc, c.password), std::string(c.password) == "owner" ? 2 : 1);
    EXPECT_EQ(security::GetCryptoAlgorithm(doc), c.kind);
    EXPECT_NE(PageText(doc, 0).find(kPageText), std::string::npos);
    doc->linearized = c.writer == Writer::kLinearized;
    doc::SetPacked(doc, c.writer == Writer::kPacked);
    doc::SaveToFile(doc, kept.c_str());
    // The document still reads its own file, and saves again.
    doc::SaveToFile(doc, again.c_str());
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
  for (const std::string& saved : {kept, again}) {
    SCOPED_TRACE(saved);
    ExpectOpensEverywhere(saved, "owner", true);
    ExpectOpensEverywhere(saved, "user", false);
    ExpectRefusedWith(saved, "wrong");
    const std::string trailer = RunTool("qpdf --password=user --show-object=trailer " + ShellQuote(saved));
    EXPECT_TRUE(std::regex_search(trailer, std::regex("/ID \\[ *<[0-9a-f]{32}> *<[0-9a-f]{32}> *\\]")))
        << trailer;
    EXPECT_TRUE(IsReference(TrailerEncrypt(saved, "user")));
    CountingLib lib;
    TPDFDoc* doc = doc::LoadFromFile(lib, saved.c_str());
    EXPECT_EQ(security::CheckPassword(doc, "user"), 1);
    EXPECT_EQ(security::GetCryptoAlgorithm(doc), c.kind);
    EXPECT_EQ(doc::PageCount(doc), c.revision < 5 ? 3u : 2u);
    EXPECT_NE(PageText(doc, 0).find(kPageText), std::string::npos);
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EncryptedSaveWithoutId,
    ::testing::Values(
        WithoutId{"rc4_40_user_plain", 2, false, "user", Writer::kPlain, PDFEncryptionRC4_40},
        WithoutId{"rc4_40_direct_owner_linearized", 2, true, "owner", Writer::kLinearized,
                  PDFEncryptionRC4_40},
        WithoutId{"rc4_128_owner_packed", 3, false, "owner", Writer::kPacked, PDFEncryptionRC4_128},
        WithoutId{"rc4_128_direct_user_plain", 3, true, "user", Writer::kPlain, PDFEncryptionRC4_128},
        WithoutId{"rc4_128_filter_user_linearized", 4, false, "user", Writer::kLinearized,
                  PDFEncryptionRC4_128},
        WithoutId{"rc4_128_filter_direct_owner_plain", 4, true, "owner", Writer::kPlain,
                  PDFEncryptionRC4_128},
        WithoutId{"aes_256_user_packed", 5, false, "user", Writer::kPacked, PDFEncryptionAES_256},
        WithoutId{"rc4_40_empty_id_user_plain", 2, false, "user", Writer::kPlain, PDFEncryptionRC4_40,
                  "/ID []"},
        WithoutId{"rc4_128_id_of_numbers_owner_packed", 3, false, "owner", Writer::kPacked,
                  PDFEncryptionRC4_128, "/ID [1 2]"},
        WithoutId{"rc4_128_filter_id_not_an_array_direct_user_linearized", 4, true, "user",
                  Writer::kLinearized, PDFEncryptionRC4_128, "/ID <00112233445566778899aabbccddeeff>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts the random draws of a context; the bytes are a counter, so no two
// initialisation vectors repeat.
struct DrawCounter {
  uint32_t draws = 0;
  uint64_t next = 1;
  platform::Seams seams{nullptr,
                        [](void* user, void* out, size_t size) {
                          auto* self = static_cast<DrawCounter*>(user);
                          ++self->draws;
                          auto* p = static_cast<uint8_t*>(out);
                          for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(self->next++ * 131);
                        },
                        nullptr, this};
};

// Each string and stream of an AES save draws its initialisation vector
// once: the draws of a save are those of the set-up plus one per string and
// stream that pikepdf finds in the file.
TEST(EncryptedSave, AesDrawsOneVectorPerStringAndStream) {
  ASSERT_NO_FATAL_FAILURE(RequireTools());
  TempDir dir;
  for (int32_t algorithm : {PDFCryptoAES_128, PDFCryptoAES_256}) {
    SCOPED_TRACE(algorithm);
    CountingLib lib;
    DrawCounter counter;
    platform::InstallSeams(lib, &counter.seams);
    TPDFDoc* doc = NewContentDoc(lib);
    security::SetSecurity(doc, 0, algorithm, "u", "o");
    TPDFSecurity scratch;
    security::PDFSecuritySetup(doc, &scratch);
    security::ReleaseSecurity(doc, &scratch);
    const uint32_t setup = counter.draws;
    counter.draws = 0;
    const std::string path = dir.File("aes" + std::to_string(algorithm) + ".pdf");
    WriteFileBytes(path, SaveBytes(doc));
    const uint32_t save = counter.draws;
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);

    const std::string script =
        "import sys,pikepdf\n"
        "p=pikepdf.open(sys.argv[1],password='u')\n"
        "n=0\n"
        "def walk(o,first):\n"
        "  global n\n"
        "  if isinstance(o,pikepdf.String): n+=1; return\n"
        "  if not first and isinstance(o,pikepdf.Object) and o.is_indirect: return\n"
        "  if isinstance(o,pikepdf.Array):\n"
        "    for x in o: walk(x,False)\n"
        "  elif isinstance(o,(pikepdf.Dictionary,pikepdf.Stream)):\n"
        "    if isinstance(o,pikepdf.Stream): n+=1\n"
        "    for k in o.keys(): walk(o.get(k),False)\n"
        "for o in p.objects:\n"
        "  if o.is_indirect: walk(o,True)\n"
        "print(n)\n";
    WriteFileBytes(dir.File("count.py"), script);
    const CommandResult r =
        RunCommand("/usr/bin/python3 " + ShellQuote(dir.File("count.py")) + " " + ShellQuote(path));
    ASSERT_EQ(r.status, 0) << r.output;
    // The Encrypt dictionary's strings are written plain and draw nothing;
    // pikepdf lists it among the objects.
    const uint32_t encryptStrings = algorithm == PDFCryptoAES_256 ? 5 : 2;
    EXPECT_EQ(save, setup + std::stoul(r.output) - encryptStrings) << r.output;
    EXPECT_GT(std::stoul(r.output), encryptStrings + 3);
  }
}

// A signature dictionary's Contents stays plain in an encrypted copy, every
// other string is encrypted, and the document's object is left as it was;
// without encryption, and for the Encrypt dictionary, the object itself is
// written.
TEST(EncryptedSave, PerObjectStepKeepsOneNamedStringPlain) {
  for (int32_t algorithm : {PDFCryptoRC4_128, PDFCryptoAES_128, PDFCryptoAES_256}) {
    SCOPED_TRACE(algorithm);
    CountingLib lib;
    TPDFDoc* doc = doc::Create(lib);
    doc->linearized = 0;  // these cases look at the plain layout
    const TULAtom contents = core::StringToAtom(lib, "Contents");
    TCosObj* sig = cos::DictNew(doc, true, 2);
    const std::string digits(64, '\x5a');
    PutIn(sig, "Contents", cos::StringNew(doc, false, digits.data(), static_cast<uint32_t>(digits.size())));
    PutIn(sig, "Reason", cos::StringNew(doc, false, "Approved", 8));
    const uint32_t number = sig->id.number;
    {
      doc::SaveSecurity none(doc);
      cos::CosPtr holder;
      EXPECT_EQ(none.ForWriting(number, sig, holder, contents), sig);
      EXPECT_EQ(holder, nullptr);
    }
    security::SetSecurity(doc, 0, algorithm, "u", "o");
    {
      doc::SaveSecurity security(doc);
      ASSERT_TRUE(security.Encrypting());
      cos::CosPtr holder;
      TCosObj* encrypt = doc::GetFromDoc(doc, security.EncryptNumber());
      EXPECT_EQ(security.ForWriting(security.EncryptNumber(), encrypt, holder), encrypt);
      TCosObj* copy = security.ForWriting(number, sig, holder, contents);
      ASSERT_EQ(copy, holder.get());
      EXPECT_EQ(TextOf(cos::DictValueByName(copy, contents)), TextOf(cos::DictValueByName(sig, contents)));
      TCosObj* reason = cos::DictValueByName(copy, core::StringToAtom(lib, "Reason"));
      EXPECT_NE(std::string(reinterpret_cast<char*>(reason->str.bytes), reason->str.length), "Approved");
      EXPECT_EQ(TextOf(cos::DictValueByName(sig, core::StringToAtom(lib, "Reason"))), "(Approved)");
      // Without the key named, Contents is encrypted like the rest.
      cos::CosPtr all;
      TCosObj* whole = security.ForWriting(number, sig, all);
      EXPECT_NE(TextOf(cos::DictValueByName(whole, contents)), TextOf(cos::DictValueByName(sig, contents)));
    }
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
}

// Setting security and saving fails cleanly at every allocation, for a new
// document in each algorithm family and for a loaded encrypted file that
// keeps its security.
TEST(EncryptedSave, AllocationFailuresLeakNothing) {
  std::string encrypted;
  {
    CountingLib lib;
    TPDFDoc* doc = NewContentDoc(lib);
    security::SetSecurity(doc, 0x0F, PDFCryptoAES_256, "u", "o");
    encrypted = SaveBytes(doc);
    doc::Close(doc);
  }
  for (int32_t algorithm : {PDFCryptoRC4_40, PDFCryptoAES_128, PDFCryptoAES_256}) {
    SCOPED_TRACE(algorithm);
    SweepAllocationFailures([&](TPDFLib* lib) {
      TPDFDoc* doc = doc::Create(lib);
      doc->linearized = 0;  // these cases look at the plain layout
      ScopedClose closer{doc};
      FillContent(doc);
      doc->encryptMetadata = algorithm != PDFCryptoAES_128;
      security::SetSecurity(doc, 0xFF, algorithm, "user", "owner");
      uint32_t size = 0;
      MemFree(lib, doc::SaveToBuffer(doc, &size));
    });
  }
  // A file without ID, whose save keys a copy of its security (crypt
  // filters included) for a new identifier.
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  TempDir dir;
  WriteRc4FileWithoutId(dir.File("no-id.pdf"), 4, "u", "o", kTitle, kPageText, false);
  std::string withoutId = ReadFileText(dir.File("no-id.pdf"));
  for (const std::string* file : {&encrypted, &withoutId})
    SweepAllocationFailures([&](TPDFLib* lib) {
      TPDFDoc* doc = doc::LoadFromBuffer(lib, file->data(), static_cast<uint32_t>(file->size()));
      doc->linearized = 0;  // these cases look at the plain layout
      ScopedClose closer{doc};
      if (security::CheckPassword(doc, "u") != 1) Raise(lib, err::kInvalidObject);
      uint32_t size = 0;
      MemFree(lib, doc::SaveToBuffer(doc, &size));
    });
}

}  // namespace
}  // namespace orvo::test
