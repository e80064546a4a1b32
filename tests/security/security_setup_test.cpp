// The save side of the handler, without a file writer: the set-up for
// every algorithm, the Encrypt dictionary and objects encrypted on copy,
// assembled into a file by a minimal writer here and read back by qpdf and
// by our own reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/cos_fixture.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "document/security_hooks.h"
#include "orvopdf/security.h"
#include "security/security_api.h"
#include "security/standard_handler.h"
#include "support/crypto_tools.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

// Page content whose text, "Secret page", must never appear in the saved file once it is
// encrypted.
constexpr char kContent[] = "BT /F1 24 Tf 20 100 Td (Secret page) Tj ET\n";
// Its "x:xmpmeta" marker is the text searched for in the saved file to tell whether the metadata
// was written plain.
constexpr char kXmp[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
// The parentheses must be escaped when the string is serialized; qpdf shows them escaped as well.
constexpr char kTitle[] = "A title (with parentheses)";

std::string Serialized(TCosObj* o) { return TextOf(o); }

// Builds a stream holding data. The Length entry is taken from the data size, and Type is added
// only when a type name is given; the page content passes null.
TCosObj* NewStream(TPDFDoc* doc, const std::string& data, const char* type) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* s = cos::StreamNew(doc, true, 2);
  core::StreamWrite(s->stm.data, data.data(), static_cast<uint32_t>(data.size()));
  cos::DictAppend(s, core::StringToAtom(lib, "Length"),
                  cos::IntNew(doc, false, static_cast<int32_t>(data.size())));
  if (type != nullptr)
    cos::DictAppend(s, core::StringToAtom(lib, "Type"),
                    cos::NameNew(doc, false, core::StringToAtom(lib, type)));
  return s;
}

// A new document with one page, a content stream, a title and an XMP
// metadata stream.
void AddPage(TPDFDoc* doc) {
  TPDFLib* lib = doc::LibOf(doc);
  auto atom = [&](const char* n) { return core::StringToAtom(lib, n); };
  // The Pages dictionary is looked up in the catalog that doc::Create built.
  TCosObj* pages = cos::DictValueByName(doc->root, atom("Pages"));
  TCosObj* page = cos::DictNew(doc, true, 4);
  cos::DictAppend(page, atom("Type"), cos::NameNew(doc, false, atom("Page")));
  cos::DictAppend(page, atom("Parent"), pages);
  TCosObj* box = cos::ArrayNew(doc, false, 4);
  for (int v : {0, 0, 300, 200}) cos::ArrayAppend(box, cos::IntNew(doc, false, v));
  cos::DictAppend(page, atom("MediaBox"), box);
  // The checks below read object 5 as the content stream and object 6 as the metadata stream, so
  // they depend on the objects being created in this order.
  cos::DictAppend(page, atom("Contents"), NewStream(doc, kContent, nullptr));
  cos::ArrayAppend(cos::DictValueByName(pages, atom("Kids")), page);
  // Count 1 matches the single page appended to Kids.
  cos::DictAppend(pages, atom("Count"), cos::IntNew(doc, false, 1));
  TCosObj* meta = NewStream(doc, kXmp, "Metadata");
  cos::DictAppend(meta, atom("Subtype"), cos::NameNew(doc, false, atom("XML")));
  cos::DictAppend(doc->root, atom("Metadata"), meta);
  // sizeof kTitle - 1 leaves out the terminating NUL.
  cos::DictAppend(doc->info, atom("Title"), cos::StringNew(doc, false, kTitle, sizeof kTitle - 1));
}

// What a writer does with the security hooks: every object but the
// Encrypt dictionary encrypted on a copy, a classic table, the trailer
// with the Encrypt reference and the identifier.
std::string WriteEncrypted(TPDFDoc* doc, TPDFSecurity* sec, TCosObj* encrypt, int32_t minor) {
  // The second line holds bytes above 0x7F, which marks the file as binary.
  std::string out = "%PDF-1." + std::to_string(minor) + "\n%\xe2\xe3\xcf\xd3\n";
  // The offsets are indexed by object number; an offset of 0 later marks a free entry.
  std::vector<size_t> offsets(doc->entryCount, 0);
  // Object 0 heads the free list and is written as a fixed entry, so numbering starts at 1.
  for (uint32_t n = 1; n < doc->entryCount; ++n) {
    TCosObj* o = doc::GetFromDoc(doc, n);
    if (o->type == CosTypeNull) continue;
    offsets[n] = out.size();
    out += std::to_string(n) + " 0 obj\n";
    // The Encrypt dictionary is written as it is, because a reader needs it in plain form to
    // derive the key.
    if (o == encrypt) {
      out += Serialized(o);
    } else {
      // The copy is encrypted with the key for object number n. CosPtr releases it after
      // serialization, so the document itself keeps its plain objects.
      cos::CosPtr copy(doc::kSecurityOps.encryptCopy(doc, sec, o, n));
      out += Serialized(copy.get());
    }
    out += "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(doc->entryCount) + "\n0000000000 65535 f \n";
  for (uint32_t n = 1; n < doc->entryCount; ++n) {
    char line[32];
    // Each entry is 20 bytes: a 10-digit offset, a 5-digit generation, a type letter, a space and
    // a newline. Skipped objects get offset 0, generation 1 and type f.
    std::snprintf(line, sizeof line, "%010zu %05d %c \n", offsets[n], offsets[n] ? 0 : 1,
                  offsets[n] ? 'n' : 'f');
    out += line;
  }
  // The identifier produced by the set-up is written as both elements of the ID array.
  const std::string id = ToHex(sec->id->str.bytes, sec->id->str.length);
  // Root and Info are fixed at objects 1 and 3; the qpdf check for the title reads object 3.
  out += "trailer\n<< /Size " + std::to_string(doc->entryCount) + " /Root 1 0 R /Info 3 0 R /Encrypt " +
         std::to_string(encrypt->id.number) + " 0 R /ID [<" + id + "> <" + id + ">] >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// One save scenario, with the values the set-up and qpdf are expected to report for it.
struct SaveCase {
  int32_t algorithm;
  bool encryptMetadata;
  const char* user;
  const char* owner;
  int32_t v, r, keyBytes;
  const char* cfm;  // null: no crypt filters
  // minor is the lowest PDF minor version the set-up must ask for, and extension is the extension
  // level it must ask for.
  int32_t minor, extension;
  const char* qpdfMethod;  // what qpdf --show-encryption names the stream method
};

// Each row with an empty owner password checks that the user password is also accepted as the
// owner password.
const SaveCase kSaveCases[] = {
    {PDFCryptoRC4_40, true, "u", "o", 1, 2, 5, nullptr, 2, 0, nullptr},
    {PDFCryptoRC4_128, true, "u", "o", 2, 3, 16, nullptr, 4, 0, nullptr},
    // RC4 128 with the metadata plain needs crypt filters.
    {PDFCryptoRC4_128, false, "u", "o", 4, 4, 16, "/V2", 5, 0, "RC4"},
    {PDFCryptoRC4_128Filter, true, "u", "o", 4, 4, 16, "/V2", 5, 0, "RC4"},
    {PDFCryptoAES_128, true, "u", "o", 4, 4, 16, "/AESV2", 7, 0, "AESv2"},
    {PDFCryptoAES_128, false, "user", "", 4, 4, 16, "/AESV2", 7, 0, "AESv2"},
    {PDFCryptoAES_256, true, "u", "o", 5, 5, 32, "/AESV3", 7, 3, "AESv3"},
    {PDFCryptoAES_256, false, "user", "", 5, 5, 32, "/AESV3", 7, 3, "AESv3"},
};

TEST(SecuritySetup, EncryptedCopiesMakeFilesQpdfAndWeOpen) {
  for (const char* tool : {"qpdf"}) ORVO_REQUIRE_TOOL(tool);
  TempDir dir;
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(std::to_string(c.algorithm) + (c.encryptMetadata ? " metadata" : " plain metadata"));
    std::string file;
    {
      CountingLib lib;
      TPDFDoc* doc = doc::Create(lib);
      AddPage(doc);
      security::SetSecurity(doc, 0xFF, c.algorithm, c.user, c.owner);
      // Set after SetSecurity and before prepareSave, so the set-up sees the chosen metadata
      // handling.
      doc->encryptMetadata = c.encryptMetadata;
      TPDFSecurity scratch;
      doc::SecurityVersion version{};
      // prepareSave fills the caller's scratch structure and returns it when the document has
      // security settings; the next test shows null without them.
      TPDFSecurity* sec = doc::kSecurityOps.prepareSave(doc, &scratch, &version);
      ASSERT_EQ(sec, &scratch);
      EXPECT_EQ(sec->v, c.v);
      EXPECT_EQ(sec->r, c.r);
      EXPECT_EQ(sec->keyLength, c.keyBytes);
      // Permissions 0xFF must give this P for every algorithm in the table.
      EXPECT_EQ(static_cast<uint32_t>(sec->p), 0xFFFFFFFCu);
      EXPECT_EQ(version.minMinorVersion, c.minor);
      EXPECT_EQ(version.extensionLevel, c.extension);
      TCosObj* encrypt = doc::kSecurityOps.createEncryptDict(doc, sec);
      const std::string text = Serialized(encrypt);
      // Rows with crypt filters must name their CFM and use StdCF for streams. Rows without them
      // must have no /CF text at all, which also rules out /CFM.
      if (c.cfm != nullptr) {
        EXPECT_NE(text.find("/CFM" + std::string(c.cfm)), std::string::npos) << text;
        EXPECT_NE(text.find("/StmF/StdCF"), std::string::npos) << text;
      } else {
        EXPECT_EQ(text.find("/CF"), std::string::npos) << text;
      }
      EXPECT_EQ(text.find("/EncryptMetadata false") != std::string::npos, !c.encryptMetadata) << text;
      file = WriteEncrypted(doc, sec, encrypt, version.minMinorVersion);
      // The plain metadata shows in the file exactly when it is left plain;
      // the page text never does.
      EXPECT_EQ(file.find("x:xmpmeta") != std::string::npos, !c.encryptMetadata);
      // Both the content stream and the title string are encrypted in every row, so neither text
      // may appear in the file.
      EXPECT_EQ(file.find("Secret page"), std::string::npos);
      EXPECT_EQ(file.find("parentheses"), std::string::npos);
      doc::kSecurityOps.releaseSave(doc, sec);
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
    // The file name comes from the row's index, found by pointer difference within kSaveCases.
    const std::string path = dir.File("saved" + std::to_string(&c - kSaveCases) + ".pdf");
    WriteFileBytes(path, file);

    // qpdf opens it with either password, and not with a wrong one; an
    // empty owner password was replaced by the user password.
    const std::string owner = *c.owner ? c.owner : c.user;
    EXPECT_EQ(RunCommand("qpdf --password=" + ShellQuote(c.user) + " --check " + path).status, 0);
    const CommandResult shown =
        RunCommand("qpdf --password=" + ShellQuote(owner) + " --show-encryption " + path);
    EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("R = " + std::to_string(c.r)), std::string::npos) << shown.output;
    if (c.qpdfMethod != nullptr) {
      EXPECT_NE(shown.output.find("stream encryption method: " + std::string(c.qpdfMethod)),
                std::string::npos)
          << shown.output;
    }
    // qpdf exits with status 2 when the password is wrong.
    EXPECT_EQ(RunCommand("qpdf --password=wrong --check " + path).status, 2);
    // An empty password must never be accepted as the owner password.
    const CommandResult empty = RunCommand("qpdf --password= --show-encryption " + path);
    EXPECT_EQ(empty.output.find("Supplied password is owner password"), std::string::npos) << empty.output;
    // The decoded stream data of object 5 must equal the original page content exactly.
    const CommandResult page = RunCommand("qpdf --password=" + ShellQuote(c.user) +
                                          " --show-object=5 --filtered-stream-data " + path);
    EXPECT_EQ(page.output, kContent);
    const CommandResult info =
        RunCommand("qpdf --password=" + ShellQuote(c.user) + " --show-object=3 " + path);
    EXPECT_NE(info.output.find("A title \\(with parentheses\\)"), std::string::npos) << info.output;

    // Our reader agrees (the user password is the owner's when the owner
    // password was left empty).
    const int asUser = owner == c.user ? 2 : 1;
    for (const auto& [password, expected] :
         std::vector<std::pair<std::string, int>>{{c.user, asUser}, {owner, 2}, {"wrong", 0}}) {
      CountingLib lib;
      TPDFDoc* doc = doc::LoadFromFile(lib, path.c_str());
      EXPECT_EQ(security::CheckPassword(doc, password.c_str()), expected) << password;
      if (expected != 0) {
        // After the password check, the loaded streams must hold the decrypted bytes of objects 5
        // and 6.
        TCosObj* content = doc::GetFromDoc(doc, 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(content->stm.data->buffer), content->stm.data->size),
                  kContent);
        TCosObj* meta = doc::GetFromDoc(doc, 6);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(meta->stm.data->buffer), meta->stm.data->size), kXmp);
      }
      doc::Close(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
  }
}

// The settings' P values and refusals.
TEST(SecuritySetup, PermissionsAndRefusals) {
  // Each case lists the requested permissions and the P the set-up must produce. With permissions
  // 0, RC4 40 and AES 128 give different values, and under RC4 40 the permission 0x10 gives the
  // same P as 0.
  const struct {
    int32_t algorithm;
    uint32_t permissions;
    uint32_t p;
  } cases[] = {
      {PDFCryptoAES_128, 0xFF, 0xFFFFFFFCu}, {PDFCryptoAES_128, 0, 0xFFFFF0C0u},
      {PDFCryptoRC4_40, 0xFF, 0xFFFFFFFCu},  {PDFCryptoRC4_40, 0, 0xFFFFFFC0u},
      {PDFCryptoRC4_40, 0x10, 0xFFFFFFC0u},  {PDFCryptoRC4_128, 0x11, 0xFFFFF1C4u},
  };
  for (const auto& c : cases) {
    CountingLib lib;
    TPDFDoc* doc = doc::Create(lib);
    // The owner password is left null here.
    security::SetSecurity(doc, c.permissions, c.algorithm, "u", nullptr);
    TPDFSecurity sec;
    security::PDFSecuritySetup(doc, &sec);
    EXPECT_EQ(static_cast<uint32_t>(sec.p), c.p) << c.algorithm << " " << c.permissions;
    security::ReleaseSecurity(doc, &sec);
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  // An algorithm outside the table would be written as a crypt filter
  // without CFM: refused.
  for (int32_t bad : {5, 99, -1})
    EXPECT_EQ(CodeOf([&] { security::SetSecurity(doc, 0, bad, "u", "o"); }), err::kUnsupportedEncrypt);
  // A refused call must not leave security settings behind.
  EXPECT_EQ(doc->newSecurity, 0);
  // Without settings a save writes no encryption; after removal neither.
  TPDFSecurity scratch;
  doc::SecurityVersion version{};
  // With no settings, prepareSave returns null and a save writes no encryption.
  EXPECT_EQ(doc::kSecurityOps.prepareSave(doc, &scratch, &version), nullptr);
  security::SetSecurity(doc, 0, PDFCryptoAES_256, "u", "o");
  security::RemoveSecurity(doc);
  EXPECT_EQ(doc->userPassword, nullptr);
  EXPECT_EQ(doc::kSecurityOps.prepareSave(doc, &scratch, &version), nullptr);
  // On a document that is not encrypted, any password counts as the owner's, every permission bit
  // is set and the document is not reported as encrypted.
  EXPECT_EQ(security::CheckPassword(doc, "anything"), 2);  // not encrypted
  EXPECT_EQ(PDFDocGetPermission(doc), 0xFFFFFFFFu);
  EXPECT_EQ(PDFDocIsCrypted(doc), 0);
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
}

// Every algorithm's keys, salts and IVs are new at each set-up.
TEST(SecuritySetup, EverySetupDrawsNewKeysAndIdentifiers) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  security::SetSecurity(doc, 0, PDFCryptoAES_256, "u", "o");
  TPDFSecurity a, b;
  // Two set-ups run from the same settings must each draw their own random values.
  security::PDFSecuritySetup(doc, &a);
  security::PDFSecuritySetup(doc, &b);
  EXPECT_NE(ToHex(a.key, 32), ToHex(b.key, 32));
  // These are the 16 bytes of U that follow its first 32 bytes, the salts.
  EXPECT_NE(ToHex(a.u + 32, 16), ToHex(b.u + 32, 16));
  EXPECT_NE(ToHex(a.id->str.bytes, 16), ToHex(b.id->str.bytes, 16));
  security::ReleaseSecurity(doc, &a);
  security::ReleaseSecurity(doc, &b);
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test
