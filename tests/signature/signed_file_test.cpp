// Signing a document end to end: a request is attached from a PFX made by
// openssl, the document is saved by the signing writer, and the file is
// checked by pdfsig, qpdf, mutool and openssl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "content/paint_box.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "document/reader.h"
#include "document/save.h"
#include "document/writer.h"
#include "orvopdf/orvopdf.h"
#include "orvopdf/security.h"
#include "security/security_api.h"
#include "signature/asn1_fixtures.h"
#include "signature/sha1.h"
#include "signature/signature_dict.h"
#include "signature/signature_field.h"
#include "signature/signature_fill.h"
#include "signature/signature_request.h"
#include "signature/signature_save.h"
#include "signature/signed_data_builder.h"
#include "support/counting_alloc.h"
#include "support/crypto_tools.h"
#include "support/form_scripts.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace orvo::signature {
namespace {

using test::CountingLib;
using test::asn1::Bytes;
using test::asn1::CodeOf;

// ---- Files made by openssl, once per build tree ----

constexpr const char* kScript = R"SH(
set -e
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k2048.pem 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out k1024.pem 2>/dev/null
printf '[req]\ndistinguished_name=dn\nstring_mask=default\n[dn]\n' > bmp.cnf
openssl req -x509 -new -key k2048.pem -subj "/O=Test/CN=Signer Two" -days 30 -out plain.pem
openssl req -x509 -new -key k1024.pem -utf8 -subj "/CN=Jürgen Müller" -days 30 -out utf8.pem
openssl req -x509 -new -key k1024.pem -utf8 -config bmp.cnf -subj "/O=Test/CN=Ωmega Signer" -days 30 -out bmp.pem
openssl req -x509 -new -key k1024.pem -subj "/O=No Common Name" -days 30 -out nocn.pem
openssl pkcs12 -export -legacy -inkey k2048.pem -in plain.pem -passout pass:test -out plain.p12
for c in utf8 bmp nocn; do openssl pkcs12 -export -legacy -inkey k1024.pem -in $c.pem -passout pass:test -out $c.p12; done
openssl pkcs12 -export -legacy -noiter -nomaciter -inkey k1024.pem -in utf8.pem -passout pass:test -out fast.p12
)SH";

// Prints the signature objects of a file from qpdf's JSON as "key value"
// lines: strings as qpdf decodes them (text as UTF-8, binary as hex).
constexpr const char* kFields = R"PY(
import json, sys
objs = json.load(open(sys.argv[1]))["qpdf"][1]
def text(v): return v[2:] if isinstance(v, str) and v[:2] in ("u:", "b:") else v if isinstance(v, str) else json.dumps(v)
def get(v): return objs["obj:" + v]["value"] if isinstance(v, str) and v.endswith(" R") else v
for key, o in objs.items():
    v = o.get("value") if isinstance(o, dict) else None
    if not isinstance(v, dict): continue
    if v.get("/Type") == "/Sig":
        for k in ("/Filter", "/SubFilter", "/Name", "/Reason", "/M", "/Contents", "/Cert"):
            if k in v: print("sig" + k, text(v[k]))
        print("sig/ByteRange", " ".join(str(x) for x in v["/ByteRange"]))
    if v.get("/FT") == "/Sig":
        print("widget/T", text(v.get("/T")))
        print("widget/Rect", " ".join(str(x) for x in v["/Rect"]))
        print("widget/F", v.get("/F"))
        print("widget/AP", "/AP" in v)
        print("widget/P", v.get("/P"))
    if v.get("/Type") == "/Catalog" and "/AcroForm" in v:
        form = get(v["/AcroForm"])
        print("form/SigFlags", form.get("/SigFlags"))
        print("form/Fields", len(get(form["/Fields"])))
    if v.get("/Type") == "/Page" and "/Annots" in v:
        print("page/Annots", len(get(v["/Annots"])))
        print("page/Ref", key[4:])
)PY";

struct Files {
  std::string error;
  std::string dir;
  Bytes Read(const std::string& name) const { return test::ReadFileBytes(dir + "/" + name); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

Files MakeFiles() {
  namespace fs = std::filesystem;
  Files f;
  for (const char* tool : {"openssl", "qpdf", "pdfsig", "python3"}) {
    if (!test::HaveTool(tool)) {
      f.error = std::string("required tool '") + tool + "' is missing";
      return f;
    }
  }
  const fs::path final = fs::path(ORVO_TEST_BINARY_DIR) / "scratch" / "signed_file";
  f.dir = final.string();
  if (fs::exists(final / "done")) return f;
  const fs::path temp = final.string() + ".tmp" + std::to_string(getpid());
  fs::remove_all(temp);
  fs::create_directories(temp);
  test::WriteFileBytes((temp / "make.sh").string(), std::string(kScript));
  test::WriteFileBytes((temp / "fields.py").string(), std::string(kFields));
  const test::CommandResult r =
      test::RunCommand("cd " + test::ShellQuote(temp.string()) + " && bash make.sh");
  if (r.status != 0) {
    f.error = "openssl fixtures failed: " + r.output;
    return f;
  }
  test::WriteFileBytes((temp / "done").string(), std::string());
  std::error_code ec;
  fs::rename(temp, final, ec);
  if (ec) fs::remove_all(temp);
  return f;
}

const Files& GetFiles() {
  static const Files files = MakeFiles();
  return files;
}

#define REQUIRE_FILES() ORVO_REQUIRE_FIXTURES(GetFiles().error)

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// ---- Documents ----

const platform::CivilTime kLocal{2026, 12, 16, 1, 2, 3};
const platform::CivilTime kUniversal{2026, 12, 16, 0, 2, 3};

TULAtom A(TPDFDoc* doc, const char* name) { return core::StringToAtom(doc::LibOf(doc), name); }

// The key is looked up after the value is owned, so a failing lookup
// cannot leak it.
void Put(TCosObj* dict, const char* key, TCosObj* value) {
  cos::CosPtr owner(value->indirect ? nullptr : value);
  cos::DictAppend(dict, A(dict->doc, key), value);
  owner.release();
}

TCosObj* Numbers(TPDFDoc* doc, std::initializer_list<int32_t> values) {
  cos::CosPtr a(cos::ArrayNew(doc, false, static_cast<uint32_t>(values.size())));
  for (int32_t v : values) {
    cos::CosPtr item(cos::IntNew(doc, false, v));
    cos::ArrayAppend(a.get(), item.get());
    item.release();
  }
  return a.release();
}

// One page with a little content. `withForm` adds what a signed save must
// keep: an AcroForm with a field and SigFlags 1, and an indirect Annots
// array holding one annotation.
TCosObj* AddPage(TPDFDoc* doc, bool withForm) {
  TCosObj* pages = cos::DictValueByName(doc->root, A(doc, "Pages"));
  TCosObj* page = cos::DictNew(doc, true, 6);
  Put(page, "Type", cos::NameNew(doc, false, A(doc, "Page")));
  Put(page, "Parent", pages);
  Put(page, "MediaBox", Numbers(doc, {0, 0, 200, 200}));
  Put(page, "Resources", cos::DictNew(doc, false, 1));
  TCosObj* content = cos::StreamNew(doc, true, 1);
  static constexpr char kDraw[] = "0 0 1 rg 20 20 100 50 re f";
  core::StreamWrite(cos::StreamGetValue(content), kDraw, sizeof kDraw - 1);
  Put(content, "Length", cos::IntNew(doc, false, sizeof kDraw - 1));
  Put(page, "Contents", content);
  TCosObj* kids = cos::DictValueByName(pages, A(doc, "Kids"));
  cos::ArrayAppend(kids, page);
  cos::DictValueByName(pages, A(doc, "Count"))->intValue += 1;
  if (withForm) {
    TCosObj* note = cos::DictNew(doc, true, 4);
    Put(note, "Type", cos::NameNew(doc, false, A(doc, "Annot")));
    Put(note, "Subtype", cos::NameNew(doc, false, A(doc, "Square")));
    Put(note, "Rect", Numbers(doc, {10, 10, 30, 30}));
    TCosObj* annots = cos::ArrayNew(doc, true, 1);
    cos::ArrayAppend(annots, note);
    Put(page, "Annots", annots);
    TCosObj* field = cos::DictNew(doc, true, 2);
    Put(field, "FT", cos::NameNew(doc, false, A(doc, "Tx")));
    Put(field, "T", cos::StringNew(doc, false, "other", 5));
    TCosObj* form = cos::DictNew(doc, false, 2);
    Put(doc->root, "AcroForm", form);
    TCosObj* fields = cos::ArrayNew(doc, false, 1);
    Put(form, "Fields", fields);
    cos::ArrayAppend(fields, field);
    Put(form, "SigFlags", cos::IntNew(doc, false, 1));
  }
  return page;
}

struct DocCloser {
  void operator()(TPDFDoc* d) const { doc::Close(d); }
};
using DocPtr = std::unique_ptr<TPDFDoc, DocCloser>;

DocPtr NewDoc(TPDFLib* lib, bool withForm = false) {
  DocPtr d(doc::Create(lib));
  AddPage(d.get(), withForm);
  return d;
}

void Append(TPDFDoc* doc, const Bytes& pfx, int mode, const char* field = nullptr,
            const char* reason = nullptr, const char* password = "test") {
  signature::PDFDocAppendSignatureFromBuffer(doc, pfx.data(), static_cast<int32_t>(pfx.size()), field, reason,
                                             mode, password);
}

// The signature objects made at a fixed time (the writer then keeps them),
// then the signed save into memory.
void MakeSignatureObjects(TPDFDoc* doc) {
  CreateSignatureDictAt(doc, kLocal, kUniversal);
  PDFDocCreateSignatureWidget(doc);
  PDFDocAddSignatureField(doc);
  PDFDocAttachSignatureWidget(doc);
}

std::string SaveBytes(TPDFDoc* doc) {
  uint32_t size = 0;
  void* buffer = doc::SaveToBuffer(doc, &size);
  std::string bytes(static_cast<const char*>(buffer), size);
  MemFree(doc::LibOf(doc), buffer);
  return bytes;
}

std::string SignAndWrite(TPDFDoc* doc) {
  MakeSignatureObjects(doc);
  std::string bytes = SaveBytes(doc);
  // The signed save consumed the request.
  EXPECT_EQ(doc->signRequest, nullptr);
  EXPECT_EQ(doc->signaturePending, 0);
  return bytes;
}

// The whole file with its signature dictionary unsigned, and where that
// object starts: the plain writer, with the signing steps held back.
struct UnsignedFile {
  std::string bytes;
  uint32_t objectOffset;
};
UnsignedFile SaveUnsigned(TPDFDoc* doc) {
  const doc::SaveSignatureOps* steps = doc->hooks.saveSignature;
  doc->hooks.saveSignature = nullptr;
  struct Restore {
    TPDFDoc* doc;
    const doc::SaveSignatureOps* steps;
    ~Restore() { doc->hooks.saveSignature = steps; }
  } restore{doc, steps};
  UnsignedFile f{SaveBytes(doc), 0};
  f.objectOffset = doc->entries[cos::GetID(SignInfoOf(doc)->signatureDict)].offset;
  return f;
}

// ---- Independent readings ----

std::map<std::string, std::string> Fields(const std::string& pdf) {
  std::map<std::string, std::string> out;
  const std::string json = pdf + ".json";
  bool ok = false;
  test::RunTool("qpdf --json=2 " + Q(pdf) + " > " + Q(json), &ok);
  if (!ok) return out;
  std::istringstream lines(test::RunTool("python3 " + Q(GetFiles().Path("fields.py")) + " " + Q(json)));
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    out[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return out;
}

std::vector<int64_t> Ints(const std::string& text) {
  std::vector<int64_t> v;
  std::istringstream in(text);
  for (int64_t x; in >> x;) v.push_back(x);
  return v;
}

// The bytes the signature covers, by the file's own ByteRange.
std::string Covered(const std::string& file, const std::vector<int64_t>& range) {
  return file.substr(static_cast<size_t>(range[0]), static_cast<size_t>(range[1])) +
         file.substr(static_cast<size_t>(range[2]), static_cast<size_t>(range[3]));
}

std::string PdfsigValidation(const std::string& pdf) {
  const test::CommandResult r = test::RunCommand("pdfsig " + Q(pdf));
  const size_t at = r.output.find("Signature Validation:");
  if (at == std::string::npos) return "no validation line in: " + r.output;
  return r.output.substr(at, r.output.find('\n', at) - at);
}

std::string Sha1Hex(const std::string& bytes) {
  uint8_t d[kSHA1DigestSize];
  SHA1(bytes.data(), bytes.size(), d);
  return test::ToHex(d, sizeof d);
}

// ---- PKCS#7 ----

TEST(SignedFile, Pkcs7SignatureVerifiesWithPdfsigAndOpenssl) {
  REQUIRE_FILES();
  test::TempDir dir;
  std::string file;
  {
    CountingLib lib;
    DocPtr doc = NewDoc(lib, /*withForm=*/true);
    Append(doc.get(), GetFiles().Read("plain.p12"), 1, "Approval", "Checked");
    // A visible signature placed with its corners swapped.
    const TPDFRect rect{150, 120, 50, 60};
    TCosObj* inner = PDFPagePlaceSignatureForms(doc.get(), 0, &rect);
    TCosObj* bbox = cos::DictValueByName(inner, A(doc.get(), "BBox"));
    EXPECT_EQ(cos::NumberGetValue(cos::ArrayItem(bbox, 2)), 100.0);
    EXPECT_EQ(cos::NumberGetValue(cos::ArrayItem(bbox, 3)), 60.0);
    file = SignAndWrite(doc.get());
    doc.reset();
    EXPECT_EQ(lib.Done(), 0);
  }
  const std::string pdf = dir.File("signed.pdf");
  test::WriteFileBytes(pdf, file);
  test::RunTool("qpdf --check " + Q(pdf));
  EXPECT_EQ(PdfsigValidation(pdf), "Signature Validation: Signature is Valid.");
  EXPECT_NE(test::RunCommand("pdfsig " + Q(pdf)).output.find("Total document signed"), std::string::npos);

  auto f = Fields(pdf);
  EXPECT_EQ(f["sig/Filter"], "/Adobe.PPKMS");
  EXPECT_EQ(f["sig/SubFilter"], "/adbe.pkcs7.sha1");
  EXPECT_EQ(f["sig/Name"], "Signer Two");
  EXPECT_EQ(f["sig/Reason"], "Checked");
  EXPECT_EQ(f["sig/M"], "D:20261216010203+01'00'");
  EXPECT_EQ(f["widget/T"], "Approval");
  EXPECT_EQ(f["widget/Rect"], "150 120 50 60");
  EXPECT_EQ(f["widget/AP"], "True");
  EXPECT_EQ(f["widget/F"], "132");
  EXPECT_EQ(f["widget/P"], f["page/Ref"]);
  EXPECT_EQ(f["form/SigFlags"], "3");
  EXPECT_EQ(f["form/Fields"], "2");
  EXPECT_EQ(f["page/Annots"], "2");
  const std::vector<int64_t> range = Ints(f["sig/ByteRange"]);
  ASSERT_EQ(range.size(), 4u);
  const std::string contents = f["sig/Contents"];
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[2] - range[1], static_cast<int64_t>(contents.size()) + 2);
  EXPECT_EQ(range[2] + range[3], static_cast<int64_t>(file.size()));
  EXPECT_EQ(file[static_cast<size_t>(range[1])], '<');
  EXPECT_EQ(contents.substr(contents.size() - 8), "00000000");

  // openssl checks the RSA signature over the embedded content, which must
  // be the digest of the covered bytes.
  const std::string der = dir.File("sig.der");
  test::WriteFileBytes(der, test::FromHex(contents));
  const std::string content = dir.File("content.bin");
  bool verified = false;
  test::RunTool("openssl cms -verify -inform DER -in " + Q(der) + " -binary -noverify -out " + Q(content),
                &verified);
  EXPECT_TRUE(verified);
  EXPECT_EQ(test::ToHex(test::ReadFileBytes(content)), Sha1Hex(Covered(file, range)));

  // One byte changed in the covered part: pdfsig sees the digest differ,
  // and the content openssl verifies is no longer the file's digest.
  std::string changed = file;
  changed[12] ^= 0x01;
  const std::string tampered = dir.File("tampered.pdf");
  test::WriteFileBytes(tampered, changed);
  EXPECT_EQ(PdfsigValidation(tampered), "Signature Validation: Digest Mismatch.");
  EXPECT_NE(test::ToHex(test::ReadFileBytes(content)), Sha1Hex(Covered(changed, range)));
  // One byte changed inside the signed content: openssl refuses it.
  Bytes sig = test::FromHex(contents);
  const std::string digestHex = test::ToHex(test::ReadFileBytes(content));
  const Bytes digest = test::FromHex(digestHex);
  auto at = std::search(sig.begin(), sig.end(), digest.begin(), digest.end());
  ASSERT_NE(at, sig.end());
  *at ^= 0x01;
  test::WriteFileBytes(der, sig);
  EXPECT_NE(
      test::RunCommand("openssl cms -verify -inform DER -in " + Q(der) + " -binary -noverify -out /dev/null")
          .status,
      0);
}

// ---- Raw PKCS#1 ----

TEST(SignedFile, RawSignatureEqualsOpensslAndCarriesTheCertificate) {
  REQUIRE_FILES();
  test::TempDir dir;
  std::string file;
  {
    CountingLib lib;
    DocPtr doc = NewDoc(lib);
    Append(doc.get(), GetFiles().Read("plain.p12"), 0);
    uint32_t reserved = 0;
    SignatureContentsBuffer(SignInfoOf(doc.get()), &reserved);
    // OCTET STRING header of 4 bytes, 256 signature bytes, one zero byte.
    EXPECT_EQ(reserved, 261u);
    file = SignAndWrite(doc.get());
    doc.reset();
    EXPECT_EQ(lib.Done(), 0);
  }
  const std::string pdf = dir.File("raw.pdf");
  test::WriteFileBytes(pdf, file);
  test::RunTool("qpdf --check " + Q(pdf));
  auto f = Fields(pdf);
  EXPECT_EQ(f["sig/Filter"], "/Adobe.PPKLite");
  EXPECT_EQ(f["sig/SubFilter"], "/adbe.x509.rsa_sha1");
  // An invisible signature without texts: page 0, empty rectangle, no
  // appearance, empty Reason and T.
  EXPECT_EQ(f["widget/Rect"], "0 0 0 0");
  EXPECT_EQ(f["widget/AP"], "False");
  EXPECT_EQ(f["widget/T"], "");
  EXPECT_EQ(f["sig/Reason"], "");
  EXPECT_EQ(f["form/SigFlags"], "3");
  EXPECT_EQ(f["page/Annots"], "1");

  const Bytes value = test::FromHex(f["sig/Contents"]);
  ASSERT_EQ(value.size(), 261u);
  EXPECT_EQ(test::ToHex(Bytes(value.begin(), value.begin() + 4)), "04820100");
  EXPECT_EQ(value.back(), 0);
  const std::vector<int64_t> range = Ints(f["sig/ByteRange"]);
  ASSERT_EQ(range.size(), 4u);
  EXPECT_EQ(range[2] - range[1], 2 * 261 + 2);
  const std::string covered = dir.File("covered.bin");
  test::WriteFileBytes(covered, Covered(file, range));
  const Bytes expected =
      test::FromHex(test::RunTool("openssl dgst -sha1 -sign " + Q(GetFiles().Path("k2048.pem")) + " " +
                                  Q(covered) + " | od -An -v -tx1"));
  EXPECT_EQ(Bytes(value.begin() + 4, value.end() - 1), expected);

  const std::string cert = dir.File("cert.der");
  test::WriteFileBytes(cert, test::FromHex(f["sig/Cert"]));
  EXPECT_NE(
      test::RunTool("openssl x509 -inform DER -in " + Q(cert) + " -noout -subject").find("CN = Signer Two"),
      std::string::npos);

  // The signature over one changed covered byte is another one.
  std::string changed = file;
  changed[12] ^= 0x01;
  test::WriteFileBytes(covered, Covered(changed, range));
  EXPECT_NE(test::FromHex(test::RunTool("openssl dgst -sha1 -sign " + Q(GetFiles().Path("k2048.pem")) + " " +
                                        Q(covered) + " | od -An -v -tx1")),
            Bytes(value.begin() + 4, value.end() - 1));
}

// ---- The signing writer ----

// pdfsig's verdict, with the user password for an encrypted file.
std::string Verdict(const std::string& pdf, const std::string& password = "") {
  const std::string upw = password.empty() ? "" : "-upw " + Q(password) + " ";
  const test::CommandResult r = test::RunCommand("pdfsig " + upw + Q(pdf));
  const size_t at = r.output.find("Signature Validation:");
  if (at == std::string::npos) return "no validation line in: " + r.output;
  return r.output.substr(at, r.output.find('\n', at) - at);
}

// qpdf and mutool open the file (with the password) and find no fault.
void ExpectOpens(const std::string& pdf, const std::string& password = "") {
  const std::string pw = password.empty() ? "" : " --password=" + Q(password);
  const test::CommandResult q = test::RunCommand("qpdf" + pw + " --check " + Q(pdf));
  EXPECT_EQ(q.status, 0) << q.output;
  EXPECT_EQ(q.output.find("WARNING"), std::string::npos) << q.output;
  const std::string mpw = password.empty() ? "" : " -p " + Q(password);
  const test::CommandResult m = test::RunCommand("mutool info" + mpw + " " + Q(pdf) + " 2>&1");
  EXPECT_EQ(m.status, 0) << m.output;
  EXPECT_EQ(m.output.find("rror"), std::string::npos) << m.output;
}

TEST(SigningWriter, EveryKindOfSaveGivesAValidSignature) {
  REQUIRE_FILES();
  ORVO_REQUIRE_TOOL("mutool");
  struct Case {
    const char* name;
    int32_t algorithm;  // -1: not encrypted
    bool visible;
    bool pruned;  // objects deleted and unused ones removed before signing
    int output;   // 0 buffer, 1 file, 2 stream
  };
  const Case cases[] = {
      {"plain-stream", -1, false, false, 2},
      {"pruned", -1, false, true, 0},
      {"visible", -1, true, false, 1},
      {"rc4-40", PDFCryptoRC4_40, false, false, 0},
      {"rc4-128", PDFCryptoRC4_128, true, true, 1},
      {"aes-128", PDFCryptoAES_128, true, false, 0},
      {"aes-256", PDFCryptoAES_256, false, true, 2},
  };
  const Bytes pfx = GetFiles().Read("plain.p12");
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir.File(std::string(c.name) + ".pdf");
    CountingLib lib;
    {
      DocPtr doc = NewDoc(lib, /*withForm=*/true);
      TPDFDoc* d = doc.get();
      uint32_t before = 0;
      // A reference that outlives its object is written as null (an object
      // after it keeps its number from being given again).
      TCosObj* gone = cos::DictNew(d, true, 0);
      cos::DictAppend(d->root, core::StringToAtom(lib, "Gone"), gone);
      cos::DictNew(d, true, 0);
      doc::DeleteFromDoc(d, cos::GetID(gone));
      if (c.pruned) {
        // Unreachable objects ahead of the signature objects, and one
        // deleted: removing them moves the signature dictionary down.
        uint32_t spare[5];
        for (uint32_t& n : spare) n = cos::GetID(cos::DictNew(d, true, 1));
        doc::DeleteFromDoc(d, spare[2]);
        d->removeUnused = 1;
      } else {
        d->removeUnused = 0;
      }
      Append(d, pfx, 1, "Signed", "Tested");
      if (c.visible) {
        const TPDFRect rect{20, 150, 120, 190};
        TPBX* pbx = PDFPagePlaceSignature(d, 0, &rect, 72);
        ASSERT_NE(pbx, nullptr);
        core::StreamWriteText(pbx->out, "1 0 0 RG 2 w 2 2 96 36 re S\n");
        content::Close(pbx, true);
      }
      if (c.algorithm >= 0) {
        const TPDFErrorCode set = test::asn1::CodeOf(
            [&] { security::SetSecurity(d, PDFPermissionPrint, c.algorithm, "user", "owner"); });
        ASSERT_EQ(set, 0u) << c.name;
      }
      MakeSignatureObjects(d);
      before = cos::GetID(SignInfoOf(d)->signatureDict);
      TCosObj* dict = SignInfoOf(d)->signatureDict;
      const TPDFErrorCode code = test::asn1::CodeOf([&] {
        if (c.output == 0) {
          test::WriteFileBytes(pdf, SaveBytes(d));
        } else if (c.output == 1) {
          doc::SaveToFile(d, pdf.c_str());
        } else {
          core::StreamPtr out(core::StreamFileNew(lib, pdf.c_str(), 1));
          doc::SaveToStream(d, out.get());
          core::StreamClose(out.release());
        }
      });
      ASSERT_EQ(code, 0u);
      EXPECT_EQ(d->signRequest, nullptr);
      if (c.pruned) {
        EXPECT_LT(cos::GetID(dict), before);
      }
    }
    EXPECT_EQ(lib.Done(), 0);
    EXPECT_NE(test::ReadFileText(pdf).find("/Gone null"), std::string::npos);
    const std::string password = c.algorithm >= 0 ? "user" : "";
    EXPECT_EQ(Verdict(pdf, password), "Signature Validation: Signature is Valid.");
    ExpectOpens(pdf, password);
    auto f = c.algorithm < 0 ? Fields(pdf) : std::map<std::string, std::string>{};
    if (c.visible && c.algorithm < 0) {
      EXPECT_EQ(f["widget/AP"], "True");
      // The appearance is drawn: red pixels where the rectangle is.
      const std::string ppm = test::RunTool("pdftoppm -r 72 -f 1 -l 1 " + Q(pdf) +
                                            " | /usr/bin/python3 -c \"import sys; d=sys.stdin.buffer.read(); "
                                            "print(sum(1 for i in range(0, len(d) - 3, 3) if d[i]>200 and "
                                            "d[i+1]<80 and d[i+2]<80))\"");
      EXPECT_GT(std::stoi(ppm), 50);
    }
    if (c.algorithm >= 0) {
      // The signature value is written plain: openssl reads it straight
      // from the file, and its content is the digest of the byte ranges.
      const std::string file = test::ReadFileText(pdf);
      const size_t key = file.find("/Contents<");
      ASSERT_NE(key, std::string::npos);
      const size_t end = file.find('>', key);
      const Bytes der = test::FromHex(file.substr(key + 10, end - key - 10));
      const size_t rangeAt = file.find("/ByteRange[");
      const std::vector<int64_t> range =
          Ints(file.substr(rangeAt + 11, file.find(']', rangeAt) - rangeAt - 11));
      ASSERT_EQ(range.size(), 4u);
      EXPECT_EQ(static_cast<size_t>(range[1]), key + 9);
      const std::string derFile = pdf + ".p7", content = pdf + ".bin";
      test::WriteFileBytes(derFile, der);
      bool verified = false;
      test::RunTool(
          "openssl cms -verify -inform DER -binary -noverify -in " + Q(derFile) + " -out " + Q(content),
          &verified);
      EXPECT_TRUE(verified);
      EXPECT_EQ(test::ToHex(test::ReadFileBytes(content)), Sha1Hex(Covered(file, range)));
    }
  }
}

// Files other tools wrote, loaded and signed with the request made at
// save: each is valid in pdfsig and passes qpdf and mutool.
TEST(SigningWriter, FilesOfOtherProducersSignValidly) {
  REQUIRE_FILES();
  for (const char* tool : {"ps2pdf", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  test::TempDir dir;
  const auto q = [&](const std::string& name) { return Q(dir.File(name)); };
  test::WriteFileBytes(dir.File("pages.ps"),
                       std::string("%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                                   "1 1 4 { 72 500 moveto (Page) show showpage } for\n"));
  test::WriteFileBytes(dir.File("content.txt"), std::string("BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n"));
  const std::vector<std::pair<std::string, std::string>> makers = {
      {"gs.pdf", "ps2pdf " + q("pages.ps") + " " + q("gs.pdf")},
      {"qpdf.pdf", "qpdf " + q("gs.pdf") + " " + q("qpdf.pdf")},
      {"objstm.pdf", "qpdf --object-streams=generate " + q("gs.pdf") + " " + q("objstm.pdf")},
      {"linear.pdf", "qpdf --linearize " + q("gs.pdf") + " " + q("linear.pdf")},
      {"linear-objstm.pdf",
       "qpdf --linearize --object-streams=generate " + q("gs.pdf") + " " + q("linear-objstm.pdf")},
      {"mutool.pdf", "mutool create -o " + q("mutool.pdf") + " " + q("content.txt") + " " + q("content.txt")},
  };
  const Bytes pfx = GetFiles().Read("plain.p12");
  for (const auto& [name, command] : makers) {
    SCOPED_TRACE(name);
    ASSERT_EQ(test::RunCommand(command + " >/dev/null 2>&1").status, 0) << command;
    const std::string signedPdf = dir.File("signed-" + name);
    CountingLib lib;
    {
      DocPtr doc(doc::LoadFromFile(lib, dir.File(name).c_str()));
      Append(doc.get(), pfx, 1, "Signature1", "Round trip");
      const TPDFRect rect{72, 72, 272, 122};
      content::Close(PDFPagePlaceSignature(doc.get(), 0, &rect, 72), false);
      doc::SaveToFile(doc.get(), signedPdf.c_str());
    }
    EXPECT_EQ(lib.Done(), 0);
    EXPECT_EQ(Verdict(signedPdf), "Signature Validation: Signature is Valid.");
    ExpectOpens(signedPdf);
  }
}

// A save that fails part-way leaves the request pending; the next save
// signs the same dictionary, with no second field.
TEST(SigningWriter, AFailedSaveLeavesTheRequestForTheNext) {
  REQUIRE_FILES();
  test::TempDir dir;
  CountingLib lib;
  {
    DocPtr doc = NewDoc(lib, /*withForm=*/true);
    TPDFDoc* d = doc.get();
    Append(d, GetFiles().Read("fast.p12"), 1);
    EXPECT_EQ(test::asn1::CodeOf([&] { doc::SaveToFile(d, (dir.path() + "/missing/dir/x.pdf").c_str()); }),
              err::kCannotCreateFile);
    ASSERT_EQ(d->signaturePending, 1);
    const std::string pdf = dir.File("second.pdf");
    doc::SaveToFile(d, pdf.c_str());
    EXPECT_EQ(d->signaturePending, 0);
    EXPECT_EQ(Verdict(pdf), "Signature Validation: Signature is Valid.");
    EXPECT_EQ(Fields(pdf)["form/Fields"], "2");
  }
  EXPECT_EQ(lib.Done(), 0);
}

// A signed save of a document whose page tree root is deleted is refused
// as every other layout refuses it, before a byte is written; the request
// stays pending.
TEST(SigningWriter, ADocumentWithoutAPageTreeIsRefusedBeforeWriting) {
  REQUIRE_FILES();
  const Bytes pfx = GetFiles().Read("fast.p12");
  test::TempDir dir;
  const std::string path = dir.File("target.pdf");
  const std::string old = "the previous file\n";
  for (const char* output : {"file", "buffer", "stream"}) {
    SCOPED_TRACE(output);
    CountingLib lib;
    {
      DocPtr doc = NewDoc(lib, /*withForm=*/true);
      TPDFDoc* d = doc.get();
      Append(d, pfx, 1, "Signed");
      const TPDFRect rect{20, 150, 120, 190};
      content::Close(PDFPagePlaceSignature(d, 0, &rect, 72), false);
      doc::DeleteFromDoc(d, cos::GetID(cos::DictValueByName(d->root, A(d, "Pages"))));
      test::WriteFileBytes(path, old);
      core::StreamPtr stream(core::StreamMemNew(lib, 0));
      void* buffer = nullptr;
      const TPDFErrorCode code = CodeOf([&] {
        if (output[0] == 'f') {
          doc::SaveToFile(d, path.c_str());
        } else if (output[0] == 'b') {
          uint32_t size = 0;
          buffer = doc::SaveToBuffer(d, &size);
        } else {
          doc::SaveToStream(d, stream.get());
        }
      });
      EXPECT_EQ(code, err::kCannotLoadPages);
      MemFree(lib, buffer);
      EXPECT_EQ(core::StreamGetSize(stream.get()), 0u);
      EXPECT_EQ(test::ReadFileText(path), old);
      EXPECT_EQ(d->signaturePending, 1);
    }
    EXPECT_EQ(lib.Done(), 0);
  }
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
      1);
}

// A signed file loaded and signed into a field of another name: the save
// writes the whole file anew, so only the new signature can match its
// bytes; it must, and the first field stays with its signature.
TEST(SigningWriter, ASignedFileSignedAgainCarriesAValidSecondSignature) {
  REQUIRE_FILES();
  test::TempDir dir;
  const std::string once = dir.File("once.pdf");
  const std::string twice = dir.File("twice.pdf");
  CountingLib lib;
  {
    DocPtr doc = NewDoc(lib);
    Append(doc.get(), GetFiles().Read("fast.p12"), 1, "first");
    doc::SaveToFile(doc.get(), once.c_str());
  }
  ASSERT_EQ(Verdict(once), "Signature Validation: Signature is Valid.");
  {
    DocPtr doc(doc::LoadFromFile(lib, once.c_str()));
    Append(doc.get(), GetFiles().Read("fast.p12"), 1, "second");
    doc::SaveToFile(doc.get(), twice.c_str());
    EXPECT_EQ(doc->signaturePending, 0);
  }
  EXPECT_EQ(lib.Done(), 0);
  // pdfsig's field names and verdicts, in its order.
  std::vector<std::string> seen;
  std::istringstream lines(test::RunCommand("pdfsig " + Q(twice)).output);
  for (std::string line; std::getline(lines, line);)
    for (const char* key : {"Signature Field Name: ", "Signature Validation: "})
      if (const size_t at = line.find(key); at != std::string::npos) seen.push_back(line.substr(at));
  ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[0], "Signature Field Name: first");
  EXPECT_EQ(seen[2], "Signature Field Name: second");
  EXPECT_EQ(seen[3], "Signature Validation: Signature is Valid.");
  ExpectOpens(twice);
}

// What the request holds, deleted before the signed save: a page before
// the visible signature's, that page itself, the appearance, or the widget
// a failed save made. The signature goes where its page went, is refused
// until placed again, goes without appearance, or gets a new widget.
TEST(SigningWriter, ObjectsTheRequestHoldsMayBeDeletedFirst) {
  REQUIRE_FILES();
  ORVO_REQUIRE_TOOL("mutool");
  enum What { kPageBefore, kItsPage, kAppearance, kWidget };
  const struct {
    What what;
    const char* name;
    const char* widget;  // the page index of the signature widget, and whether it has an appearance
  } cases[] = {{kPageBefore, "a page before", "0 True"},
               {kItsPage, "its page", "0 True"},
               {kAppearance, "the appearance", "1 False"},
               {kWidget, "the widget a failed save made", "0 False"}};
  const Bytes pfx = GetFiles().Read("fast.p12");
  const TPDFRect rect{20, 150, 120, 190};
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir.File("deleted.pdf");
    CountingLib lib;
    {
      DocPtr doc = NewDoc(lib, /*withForm=*/true);
      TPDFDoc* d = doc.get();
      AddPage(d, false);
      Append(d, pfx, 1, "Signed");
      if (c.what == kWidget) {
        MakeSignatureObjects(d);  // as a save that failed after making them leaves them
        doc::DeleteFromDoc(d, cos::GetID(SignInfoOf(d)->widget));
      } else {
        content::Close(PDFPagePlaceSignature(d, 1, &rect, 72), false);
        TCosObj* gone = c.what == kPageBefore ? doc::PageInTree(d, 0, 8)
                        : c.what == kItsPage  ? doc::PageInTree(d, 1, 8)
                                              : SignInfoOf(d)->appearance;
        doc::DeleteFromDoc(d, cos::GetID(gone));
      }
      if (c.what == kItsPage) {
        EXPECT_EQ(CodeOf([&] { doc::SaveToFile(d, pdf.c_str()); }), err::kOutOfBound);
        ASSERT_EQ(d->signaturePending, 1);
        content::Close(PDFPagePlaceSignature(d, 0, &rect, 72), false);
      }
      ASSERT_EQ(CodeOf([&] { doc::SaveToFile(d, pdf.c_str()); }), 0u);
    }
    EXPECT_EQ(lib.Done(), 0);
    EXPECT_EQ(Verdict(pdf), "Signature Validation: Signature is Valid.");
    ExpectOpens(pdf);
    const std::string widget = test::PythonOverFiles(
        "import pikepdf, sys\n"
        "p = pikepdf.open(sys.argv[1])\n"
        "for f in p.Root.AcroForm.Fields:\n"
        "  if f is not None and f.get('/FT') == '/Sig':\n"
        "    print([i for i, page in enumerate(p.pages) if page.objgen == f.P.objgen][0], '/AP' in f)\n",
        {pdf});
    EXPECT_EQ(widget, std::string(c.widget) + "\n");
  }
}

// A page taken out of the root's Kids by hand, Count left as it was: the
// signed file states the pages its tree holds, so that every reader finds
// each of them, and the signature covers that file.
TEST(SignedFile, APageTreeMiscountedByTheCallerIsWrittenWithItsCount) {
  REQUIRE_FILES();
  test::TempDir dir;
  const std::string pdf = dir.File("tree.pdf");
  {
    CountingLib lib;
    DocPtr doc(doc::Create(lib));
    for (int i = 0; i < 3; ++i) PDFDocAppendPage(doc.get(), 200 + 10 * i, 200);
    TCosObj* tree = cos::DictValueByName(doc->root, A(doc.get(), "Pages"));
    CosArrayRemove(cos::DictValueByName(tree, A(doc.get(), "Kids")), 2);
    Append(doc.get(), GetFiles().Read("fast.p12"), 1);
    test::WriteFileBytes(pdf, SignAndWrite(doc.get()));
    doc.reset();
    EXPECT_EQ(lib.Done(), 0);
  }
  ExpectOpens(pdf);
  EXPECT_EQ(test::RunTool("pdfinfo " + Q(pdf) + " | sed -n 's/^Pages: *//p'"), "2\n");
  EXPECT_TRUE(
      test::ToolComplaints({"mutool draw -r 10 -o /dev/null " + Q(pdf) + " 2>&1 >/dev/null"}).empty());
  EXPECT_EQ(PdfsigValidation(pdf), "Signature Validation: Signature is Valid.");
}

// A file whose Kids list its page twice among entries that name no page
// (a null, a number, a missing object) is signed with the tree readers
// read: two pages, each an object of its own, the widget placed on the
// second one only, and qpdf finds nothing to warn about.
TEST(SignedFile, APageListedTwiceIsSignedAsTwoPages) {
  REQUIRE_FILES();
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  test::TempDir dir;
  const std::string pdf = dir.File("twice.pdf");
  test::PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R null 3 0 R 7 9 0 R] /Count 5>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R>>");
  b.SetStream(4, "", "0 0 1 rg 20 20 100 50 re f");
  b.EndRevision(test::PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  const std::string source = b.bytes();
  {
    CountingLib lib;
    DocPtr doc(doc::LoadFromBuffer(lib, source.data(), static_cast<uint32_t>(source.size())));
    Append(doc.get(), GetFiles().Read("fast.p12"), 1, "Signed");
    const TPDFRect rect{20, 150, 120, 190};
    content::Close(PDFPagePlaceSignature(doc.get(), 1, &rect, 72), false);
    test::WriteFileBytes(pdf, SignAndWrite(doc.get()));
    doc.reset();
    EXPECT_EQ(lib.Done(), 0);
  }
  ExpectOpens(pdf);
  EXPECT_EQ(PdfsigValidation(pdf), "Signature Validation: Signature is Valid.");
  EXPECT_EQ(test::RunTool("pdfinfo " + Q(pdf) + " | sed -n 's/^Pages: *//p'"), "2\n");
  EXPECT_EQ(test::PythonOverFiles("import pikepdf, sys\n"
                                  "pdf = pikepdf.open(sys.argv[1])\n"
                                  "kids = pdf.Root.Pages.Kids\n"
                                  "print(len(kids), len({k.objgen for k in kids}),\n"
                                  "      [len(p.obj.get('/Annots', [])) for p in pdf.pages])\n",
                                  {pdf}),
            "2 2 [0, 1]\n");
}

// ---- Signer names ----

TEST(SignedFile, SignerNameIsTheCommonNameAsPdfText) {
  REQUIRE_FILES();
  struct Case {
    const char* pfx;
    const char* name;  // as UTF-8
  };
  const Case cases[] = {
      {"utf8.p12", "Jürgen Müller"},  // UTF8String
      {"bmp.p12", "Ωmega Signer"},    // BMPString
      {"nocn.p12", ""},               // no commonName
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pfx);
    CountingLib lib;
    DocPtr doc = NewDoc(lib);
    Append(doc.get(), GetFiles().Read(c.pfx), 1);
    const std::string pdf = dir.File(std::string(c.pfx) + ".pdf");
    test::WriteFileBytes(pdf, SignAndWrite(doc.get()));
    doc.reset();
    EXPECT_EQ(lib.Done(), 0);
    EXPECT_EQ(Fields(pdf)["sig/Name"], c.name);
    EXPECT_EQ(PdfsigValidation(pdf), "Signature Validation: Signature is Valid.");
  }
}

// ---- Directory strings ----

TEST(SignerName, DirectoryStringsBecomePdfTextStrings) {
  struct Case {
    int32_t tag;
    const char* content;  // hex
    const char* text;     // hex of the PDF text string
  };
  const Case cases[] = {
      {kTagPrintableString, "4142", "4142"},
      {kTagIA5String, "41e9", "41e9"},  // other types keep their bytes
      {kTagBmpString, "00410042", "4142"},
      {kTagBmpString, "03a90041", "feff03a90041"},
      {kTagBmpString, "d83dde00", "feffd83dde00"},  // a surrogate pair passes whole
      {kTagBmpString, "d83d0041", "fefffffd0041"},  // a lone high surrogate
      {kTagBmpString, "004100", "41"},              // an odd trailing byte
      {kTagUtf8String, "4a c3 bc", "feff004a00fc"},
      {kTagUtf8String, "f09f9880", "feffd83dde00"},    // beyond the BMP
      {kTagUtf8String, "c0af41", "fefffffdfffd0041"},  // an overlong form
      {kTagUtf8String, "eda080", "fefffffdfffdfffd"},  // an encoded surrogate
      {kTagUtf8String, "41e282", "feff0041fffdfffd"},  // a truncated tail
      {28, "0001f600", "feffd83dde00"},                // UniversalString
      {kTagUtf8String, "", ""},
  };
  CountingLib lib;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TASN1String* s = ASN1StringNew(lib, c.tag);
    const Bytes content = test::FromHex(c.content);
    ASN1StringSet(lib, s, content.data(), static_cast<int32_t>(content.size()));
    const ctx::String text = DirectoryStringToPdfText(lib, s);
    EXPECT_EQ(test::ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), c.text);
    ASN1StringFree(lib, s);
  }
}

// ---- Dates ----

TEST(SignatureDate, OffsetIsLocalMinusUniversalOverTheWholeDate) {
  struct Case {
    platform::CivilTime local, universal;
    const char* text;
  };
  const Case cases[] = {
      {{2026, 3, 4, 17, 35, 9}, {2026, 3, 4, 12, 5, 9}, "D:20260304173509+05'30'"},
      {{2026, 3, 4, 9, 0, 0}, {2026, 3, 4, 12, 0, 0}, "D:20260304090000-03'00'"},
      {{2026, 3, 4, 12, 0, 0}, {2026, 3, 4, 12, 0, 0}, "D:20260304120000+00'00'"},
      // Local and universal time on different dates, across a month and a year.
      {{2026, 3, 1, 2, 15, 0}, {2026, 2, 28, 20, 45, 0}, "D:20260301021500+05'30'"},
      {{2025, 12, 31, 22, 0, 0}, {2026, 1, 1, 1, 0, 0}, "D:20251231220000-03'00'"},
      {{2024, 2, 29, 0, 30, 0}, {2024, 2, 28, 11, 30, 0}, "D:20240229003000+13'00'"},
  };
  for (const Case& c : cases) {
    char out[24];
    FormatSignatureDate(c.local, c.universal, out);
    EXPECT_STREQ(out, c.text);
  }
}

// ---- Refusals ----

TEST(SignatureRequest, RefusalsLeaveNoHalfMadeSignature) {
  REQUIRE_FILES();
  const Bytes pfx = GetFiles().Read("fast.p12");
  CountingLib lib;
  {
    DocPtr doc = NewDoc(lib);
    TPDFDoc* d = doc.get();
    const TPDFRect rect{0, 0, 10, 10};
    EXPECT_EQ(CodeOf([&] { PDFPagePlaceSignatureForms(d, 0, &rect); }), err::kSignatureNotAppended);
    EXPECT_EQ(CodeOf([&] { Append(d, pfx, 1, nullptr, nullptr, "wrong"); }), err::kBadPassword);
    EXPECT_EQ(d->signaturePending, 0);
    EXPECT_EQ(d->signRequest, nullptr);

    // A failed attach also drops the request made before it.
    Append(d, pfx, 1);
    ASSERT_EQ(d->signaturePending, 1);
    EXPECT_EQ(CodeOf([&] { Append(d, Bytes(pfx.begin(), pfx.begin() + 40), 1); }), err::kLengthMismatch);
    EXPECT_EQ(d->signaturePending, 0);
    EXPECT_EQ(d->signRequest, nullptr);

    // Only the low byte of the mode counts: 256 asks for the raw form.
    Append(d, pfx, 256);
    EXPECT_EQ(SignInfoOf(d)->mode, 0);

    // A page index past the last page, when placing and at save.
    EXPECT_EQ(CodeOf([&] { PDFPagePlaceSignatureForms(d, 1, &rect); }), err::kOutOfBound);
    EXPECT_EQ(CodeOf([&] { PDFPagePlaceSignatureForms(d, -1, &rect); }), err::kOutOfBound);
    EXPECT_EQ(SignInfoOf(d)->visible, 0);
    SignInfoOf(d)->page = 3;
    CreateSignatureDictAt(d, kLocal, kUniversal);
    EXPECT_EQ(CodeOf([&] { PDFDocCreateSignatureWidget(d); }), err::kOutOfBound);
    EXPECT_TRUE(cos::IsNullObject(SignInfoOf(d)->widget));

    d->opened = 0;
    EXPECT_EQ(CodeOf([&] { Append(d, pfx, 1); }), err::kCryptedFile);
    EXPECT_EQ(CodeOf([&] { PDFPagePlaceSignatureForms(d, 0, &rect); }), err::kCryptedFile);
    d->opened = 1;
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(SignatureRequest, CompletionRefusesWhatWouldNotFitItsReservedSpace) {
  REQUIRE_FILES();
  CountingLib lib;
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    DocPtr doc = NewDoc(lib);
    TPDFDoc* d = doc.get();
    Append(d, GetFiles().Read("fast.p12"), mode);
    CreateSignatureDictAt(d, kLocal, kUniversal);
    PDFDocCreateSignatureWidget(d);
    PDFDocAddSignatureField(d);
    PDFDocAttachSignatureWidget(d);
    TPDFSignInfo* r = SignInfoOf(d);
    TCosObj* dict = r->signatureDict;
    auto contentsText = [&] { return cos::DictValueByName(dict, CachedAtom(lib, names::Contents)); };
    TCosObj* placeholder = contentsText();
    const uint8_t digest[20] = {1, 2, 3};

    // Only a SHA-1 digest is signed.
    EXPECT_EQ(CodeOf([&] { PDFDocFillSignatureContents(d, digest, 19); }), err::kSigOtherError);
    EXPECT_EQ(contentsText(), placeholder);

    // ByteRange values that are out of order, or too large for a PDF
    // integer, are refused and the array keeps its placeholder.
    TCosObj* range = cos::DictValueByName(dict, CachedAtom(lib, names::ByteRange));
    const uint32_t width = cos::SerializedLength(range);
    EXPECT_EQ(width, 37u);
    EXPECT_EQ(CodeOf([&] { PDFDocSetSignatureByteRange(d, 50, 40, 100); }), err::kSigOtherError);
    EXPECT_EQ(CodeOf([&] { PDFDocSetSignatureByteRange(d, 40, 50, 0x90000000u); }), err::kSigOtherError);
    EXPECT_EQ(cos::ArrayItem(range, 3)->intValue, kByteRangePlaceholder);
    PDFDocSetSignatureByteRange(d, 40, 50, 100);
    EXPECT_EQ(cos::SerializedLength(range), width);

    // A serialised file whose reserved places do not have their widths.
    UnsignedFile w = SaveUnsigned(d);
    const uint32_t at = w.objectOffset;
    auto refused = [&](std::string file, uint32_t offset) {
      const std::string before = file;
      const TPDFErrorCode code = CodeOf([&] {
        PDFDocSignSerializedFile(d, reinterpret_cast<uint8_t*>(file.data()),
                                 static_cast<uint32_t>(file.size()), offset);
      });
      EXPECT_EQ(file, before);
      return code;
    };
    EXPECT_EQ(refused(w.bytes, at + 1), err::kSigOtherError);
    std::string shortContents = w.bytes;
    const size_t hex = shortContents.find("/Contents<", at) + 10;
    shortContents.erase(hex, 2);
    shortContents.insert(shortContents.find(">>", hex), "  ");
    EXPECT_EQ(refused(shortContents, at), err::kSigOtherError);
    std::string narrowRange = w.bytes;
    narrowRange[narrowRange.find("/ByteRange[", at) + 10] = '(';
    EXPECT_EQ(refused(narrowRange, at), err::kSigOtherError);

    // A completed value longer than its buffer is never written: the
    // buffer is shown shorter than it is.
    uint32_t reserved = 0;
    uint8_t* buffer = SignatureContentsBuffer(r, &reserved);
    const std::string saved(reinterpret_cast<char*>(buffer), reserved);
    auto* ci = static_cast<TPKCS7ContentInfo*>(r->contents);
    auto* raw = static_cast<TPDFRawSignature*>(r->contents);
    if (mode != 0)
      ci->cacheLength -= 8;
    else
      raw->derLength -= 8;
    EXPECT_EQ(CodeOf([&] { PDFDocFillSignatureContents(d, digest, 20); }), err::kSigOtherError);
    if (mode != 0)
      ci->cacheLength += 8;
    else
      raw->derLength += 8;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), reserved), saved);
    EXPECT_EQ(contentsText(), placeholder);
    PDFDocDropSignatureRequest(d);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// ---- Page lookup ----

TEST(SignaturePage, WalksNestedTreesAndRefusesCycles) {
  CountingLib lib;
  DocPtr doc(doc::Create(lib));
  TPDFDoc* d = doc.get();
  // Pages -> [page0, node -> [page1, page2]]
  TCosObj* p0 = AddPage(d, false);
  TCosObj* pages = cos::DictValueByName(d->root, A(d, "Pages"));
  TCosObj* node = cos::DictNew(d, true, 3);
  Put(node, "Type", cos::NameNew(d, false, A(d, "Pages")));
  TCosObj* kids = cos::ArrayNew(d, false, 2);
  Put(node, "Kids", kids);
  TCosObj* leaves[2];
  for (TCosObj*& leaf : leaves) {
    leaf = cos::DictNew(d, true, 1);
    Put(leaf, "Type", cos::NameNew(d, false, A(d, "Page")));
    cos::ArrayAppend(kids, leaf);
  }
  cos::ArrayAppend(cos::DictValueByName(pages, A(d, "Kids")), node);
  EXPECT_EQ(SignaturePageAt(d, 0), p0);
  EXPECT_EQ(SignaturePageAt(d, 1), leaves[0]);
  EXPECT_EQ(SignaturePageAt(d, 2), leaves[1]);
  EXPECT_EQ(CodeOf([&] { SignaturePageAt(d, 3); }), err::kOutOfBound);
  // The inner node lists the root among its kids.
  cos::ArrayAppend(kids, pages);
  EXPECT_EQ(CodeOf([&] { SignaturePageAt(d, 3); }), err::kCannotLoadPages);
  doc.reset();
  EXPECT_EQ(lib.Done(), 0);
}

// Kids are taken as the page list takes them: a direct page dictionary
// gets a number of its own, so that the widget's P can name it, and a
// Pages node without Kids holds no page to put a widget on.
TEST(SignaturePage, TakesKidsAsThePageListTakesThem) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct);
    CountingLib lib;
    DocPtr doc(doc::Create(lib));
    TPDFDoc* d = doc.get();
    TCosObj* p0 = AddPage(d, false);
    TCosObj* kid = cos::DictNew(d, !direct, 1);
    Put(kid, "Type", cos::NameNew(d, false, A(d, direct ? "Page" : "Pages")));
    cos::ArrayAppend(cos::DictValueByName(cos::DictValueByName(d->root, A(d, "Pages")), A(d, "Kids")), kid);
    EXPECT_EQ(SignaturePageAt(d, 0), p0);
    if (direct) {
      EXPECT_EQ(SignaturePageAt(d, 1), kid);
      EXPECT_TRUE(kid->indirect);
    } else {
      EXPECT_EQ(CodeOf([&] { SignaturePageAt(d, 1); }), err::kOutOfBound);
    }
    doc.reset();
    EXPECT_EQ(lib.Done(), 0);
  }
}

// ---- Memory ----

TEST(SigningMemory, EveryAllocationFailureOnTheSigningRoadIsCleanAndTheDocumentFreesTheRequest) {
  REQUIRE_FILES();
  const Bytes pfx = GetFiles().Read("fast.p12");
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    const int64_t made = test::SweepAllocationFailures([&](TPDFLib* lib) {
      DocPtr doc = NewDoc(lib, /*withForm=*/mode != 0);
      TPDFDoc* d = doc.get();
      Append(d, pfx, mode, "Sig", "Reason");
      const TPDFRect rect{10, 10, 60, 40};
      if (mode != 0) PDFPagePlaceSignatureForms(d, 0, &rect);
      if (mode == 0) {
        // The whole file in memory, signed in place.
        MakeSignatureObjects(d);
        UnsignedFile w = SaveUnsigned(d);
        PDFDocSignSerializedFile(d, reinterpret_cast<uint8_t*>(w.bytes.data()),
                                 static_cast<uint32_t>(w.bytes.size()), w.objectOffset);
        // The request is left attached: closing the document frees it.
      } else {
        // The signing writer, with the request made at save.
        uint32_t size = 0;
        MemFree(lib, doc::SaveToBuffer(d, &size));
      }
    });
    EXPECT_GT(made, 0);
  }
}

TEST(SigningMemory, LoadAppendAndSignedSaveFailCleanlyAtEveryAllocation) {
  REQUIRE_FILES();
  const Bytes pfx = GetFiles().Read("fast.p12");
  std::string file;
  {
    CountingLib lib;
    DocPtr doc = NewDoc(lib, /*withForm=*/true);
    file = SaveBytes(doc.get());
  }
  const int64_t made = test::SweepAllocationFailures([&](TPDFLib* lib) {
    DocPtr doc(doc::LoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size())));
    Append(doc.get(), pfx, 1, "Sig", "Reason");
    const TPDFRect rect{10, 10, 60, 40};
    content::PaintBoxPtr pbx(PDFPagePlaceSignature(doc.get(), 0, &rect, 72));
    content::Close(pbx.get(), true);  // frees the box once it succeeds
    pbx.release();
    uint32_t size = 0;
    MemFree(lib, doc::SaveToBuffer(doc.get(), &size));
  });
  EXPECT_GT(made, 0);
}

// An allocator that looks into every block handed back for pieces of the
// private key.
struct SecretScan {
  static std::vector<Bytes>& Patterns() {
    static std::vector<Bytes> p;
    return p;
  }
  static int& Hits() {
    static int h = 0;
    return h;
  }
  static constexpr size_t kHeader = 16;
  static void* Alloc(uint32_t size) {
    auto* base = static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &size, sizeof size);
    return base + kHeader;
  }
  static void Free(void* block) {
    if (block == nullptr) return;
    auto* base = static_cast<uint8_t*>(block) - kHeader;
    uint32_t size;
    std::memcpy(&size, base, sizeof size);
    for (const Bytes& p : Patterns())
      if (size >= p.size() && memmem(base + kHeader, size, p.data(), p.size()) != nullptr) ++Hits();
    std::free(base);
  }
  static void* Realloc(void* block, uint32_t size) {
    void* fresh = Alloc(size);
    if (fresh == nullptr || block == nullptr) return fresh;
    uint32_t old;
    std::memcpy(&old, static_cast<uint8_t*>(block) - kHeader, sizeof old);
    std::memcpy(fresh, block, std::min(old, size));
    Free(block);
    return fresh;
  }
};

TEST(SigningMemory, KeyMaterialIsWipedBeforeItIsFreed) {
  REQUIRE_FILES();
  const Bytes pfx = GetFiles().Read("plain.p12");
  {
    CountingLib lib;
    TPDFDigitalID* id = DigitalIDLoadFromBuffer(lib, pfx.data(), static_cast<uint32_t>(pfx.size()), "test");
    for (const TASN1String* s : {id->privateKey->privateExponent, id->privateKey->prime1,
                                 id->privateKey->prime2, id->privateKey->coefficient})
      SecretScan::Patterns().emplace_back(s->data + 16, s->data + 32);
    DigitalIDFree(lib, id);
  }
  SecretScan::Hits() = 0;
  TPDFLib* lib = InitPDFLibraryWithParams(nullptr, nullptr, SecretScan::Alloc, SecretScan::Realloc,
                                          SecretScan::Free, nullptr, nullptr);
  ASSERT_NE(lib, nullptr);
  for (int mode : {1, 0}) {
    DocPtr doc = NewDoc(lib);
    Append(doc.get(), pfx, mode);
    SignAndWrite(doc.get());
    // A request still attached goes with the document.
    Append(doc.get(), pfx, mode);
  }
  DonePDFLibrary(&lib);
  EXPECT_EQ(SecretScan::Hits(), 0);
  SecretScan::Patterns().clear();
}

// ---- The exported calls ----

TPDFErrorCode g_lastDelivered = 0;
void* Record(TPDFLib*, TPDFErrorCode code, void*) {
  g_lastDelivered = code;
  return nullptr;
}

TEST(SignatureRequest, ExportedCallsDeliverTheirErrors) {
  REQUIRE_FILES();
  CountingLib lib(Record);
  TPDFDoc* doc = ::PDFDocCreate(lib);
  ASSERT_NE(doc, nullptr);
  AddPage(doc, false);
  g_lastDelivered = 0;
  ::PDFDocAppendSignatureFromFile(doc, GetFiles().Path("plain.p12").c_str(), "F", "R", 1, "bad");
  EXPECT_EQ(g_lastDelivered, err::kBadPassword);
  ::PDFDocAppendSignatureFromFile(doc, GetFiles().Path("absent.p12").c_str(), "F", "R", 1, "test");
  EXPECT_EQ(g_lastDelivered, err::kCannotOpenFile);
  g_lastDelivered = 0;
  ::PDFDocAppendSignatureFromFile(doc, GetFiles().Path("plain.p12").c_str(), "F", "R", 1, "test");
  EXPECT_EQ(g_lastDelivered, 0u);
  EXPECT_EQ(doc->signaturePending, 1);
  const Bytes pfx = GetFiles().Read("fast.p12");
  core::StreamPtr stream(core::StreamMemReadOnlyNew(lib, pfx.data(), static_cast<uint32_t>(pfx.size())));
  ::PDFDocAppendSignatureFromStream(doc, stream.get(), nullptr, nullptr, 0, "test");
  EXPECT_EQ(g_lastDelivered, 0u);
  ::PDFDocAppendSignatureFromBuffer(doc, pfx.data(), -1, nullptr, nullptr, 0, "test");
  EXPECT_EQ(g_lastDelivered, err::kSigInvalidObject);
  EXPECT_EQ(doc->signaturePending, 0);
  stream.reset();
  ::PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);
}

// A caller attaches a signature, places and draws it, then tries another
// credential with a wrong password: the failed call leaves no signature
// pending, and the save writes the document unsigned with a form that
// every reader takes, its Fields present.
TEST(SignatureRequest, AFailedSecondAttachLeavesAFormReadersTake) {
  REQUIRE_FILES();
  ORVO_REQUIRE_TOOL("mutool");
  test::TempDir dir;
  const std::string pdf = dir.File("unsigned.pdf");
  CountingLib lib(Record);
  TPDFDoc* doc = ::PDFDocCreate(lib);
  ASSERT_NE(doc, nullptr);
  AddPage(doc, false);
  g_lastDelivered = 0;
  ::PDFDocAppendSignatureFromFile(doc, GetFiles().Path("plain.p12").c_str(), "First", "Placed", 1, "test");
  TPDFRect rect{20, 150, 120, 190};
  TPBX* pbx = ::PDFPagePlaceSignature(doc, 0, &rect, 72);
  ASSERT_NE(pbx, nullptr);
  ::PBXRectangle(pbx, 5, 5, 95, 35);
  ::PBXStroke(pbx);
  ::PBXClose(pbx, 0);
  ASSERT_EQ(g_lastDelivered, 0u);
  ::PDFDocAppendSignatureFromFile(doc, GetFiles().Path("plain.p12").c_str(), "Second", "Other", 0, "wrong");
  EXPECT_EQ(g_lastDelivered, err::kBadPassword);
  EXPECT_EQ(doc->signaturePending, 0);
  g_lastDelivered = 0;
  ::PDFDocSaveToFile(doc, pdf.c_str());
  EXPECT_EQ(g_lastDelivered, 0u);
  ::PDFDocClose(doc);
  EXPECT_EQ(lib.Done(), 0);
  ExpectOpens(pdf);
  for (const std::string& command :
       {"pdfinfo " + Q(pdf), "pdftotext " + Q(pdf) + " /dev/null", "pdfsig " + Q(pdf)}) {
    const test::CommandResult p = test::RunCommand(command + " 2>&1");
    EXPECT_EQ(p.output.find("rror"), std::string::npos) << command << p.output;
    EXPECT_EQ(p.output.find("Fields"), std::string::npos) << command << p.output;
  }
  EXPECT_NE(test::RunCommand("pdfsig " + Q(pdf) + " 2>&1").output.find("does not contain any signatures"),
            std::string::npos);
}

// ---- Signing into a prepared field ----

// Two pages (200 x 200), with an empty signature field "signature" over a
// widget kid on the second page, a text field "text", and "group" with
// an empty signature field "sig" below it on the first (a field that is
// its own widget).
constexpr char kPreparedForm[] = R"PY(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
for _ in range(2): pdf.add_blank_page(page_size=(200, 200))
def widget(page, rect, **entries):
    w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=rect, F=4, P=page.obj, **entries))
    page.obj.Annots = Array([w]) if "/Annots" not in page.obj else page.obj.Annots
    if w not in list(page.obj.Annots): page.obj.Annots.append(w)
    return w
one, two = pdf.pages
field = pdf.make_indirect(Dictionary(T=String("signature"), FT=Name.Sig))
field.Kids = Array([widget(two, [50, 50, 150, 90], Parent=field)])
text = widget(one, [10, 160, 190, 190], T=String("text"), FT=Name.Tx, V=String("kept"))
group = pdf.make_indirect(Dictionary(T=String("group")))
sig = widget(one, [10, 10, 90, 40], T=String("sig"), FT=Name.Sig, Parent=group)
group.Kids = Array([sig])
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([field, text, group])))
pdf.save(sys.argv[1])
)PY";

// One line per widget of every terminal field: full name, FT, whether the
// field has a value, the pages whose Annots hold the widget, its Rect.
constexpr char kWidgetsRead[] = R"PY(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    def walk(node, prefix, ft):
        name = prefix + ("." if prefix else "") + str(node.T) if "/T" in node else prefix
        ft = node.get("/FT", ft)
        kids = node.get("/Kids")
        if kids is not None and any("/T" in k for k in kids):
            for k in kids: walk(k, name, ft)
            return
        for w in (list(kids) if kids is not None else [node]):
            on = [str(i) for i, p in enumerate(pdf.pages) for a in p.obj.get("/Annots", []) if a.objgen == w.objgen]
            print(name, ft, "V" if "/V" in node else "-", "pages=" + ",".join(on),
                  "rect=" + " ".join("%g" % float(x) for x in w.Rect), "AP" if "/AP" in w else "-")
    for f in pdf.Root.AcroForm.Fields: walk(f, "", None)
)PY";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How often a report says `what`.
int Count(const std::string& out, const std::string& what) {
  int count = 0;
  for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++count;
  return count;
}

enum class Origin { kSession, kReloaded, kPikepdf };

// A document with a field "signature": a signature box (or `editBox`, an
// edit box) made in this session on its first page at 20 20 120 60,
// the same saved and loaded again, or the form pikepdf made.
TPDFDoc* PreparedDocument(TPDFLib* lib, Origin origin, const test::TempDir& dir, bool editBox = false) {
  if (origin == Origin::kPikepdf) {
    const std::string path = dir.File("pikepdf.pdf");
    test::PythonOverFiles(kPreparedForm, {path});
    return ::PDFDocLoadFromFile(lib, path.c_str());
  }
  TPDFDoc* doc = ::PDFDocCreate(lib);
  ::PDFDocAppendPage(doc, 200, 200);
  TPDFRect box{20, 20, 120, 60};
  if (editBox)
    ::PDFPageAppendEditBox(doc, 0, &box, "signature");
  else
    ::PDFPageAppendSignatureBox(doc, 0, &box, "signature");
  if (origin == Origin::kSession) return doc;
  const std::string path = dir.File("prepared.pdf");
  ::PDFDocSaveToFile(doc, path.c_str());
  ::PDFDocClose(doc);
  return ::PDFDocLoadFromFile(lib, path.c_str());
}

// Through the exported calls: the request for `field`, placed visibly on
// the first page at 30 100 150 150 when `place`, then the signed save.
void SignInto(TPDFDoc* doc, const char* field, bool place, const std::string& out) {
  ::PDFDocAppendSignatureFromFile(doc, GetFiles().Path("plain.p12").c_str(), field, "Prepared", 1, "test");
  if (place) {
    TPDFRect rect{30, 100, 150, 150};
    TPBX* pbx = ::PDFPagePlaceSignature(doc, 0, &rect, 72);
    ASSERT_NE(pbx, nullptr);
    core::StreamWriteText(pbx->out, "1 0 0 RG 2 w 2 2 116 46 re S\n");
    PBXClose(pbx, 0);
  }
  ::PDFDocSaveToFile(doc, out.c_str());
}

TEST(PreparedField, AnEmptySignatureFieldOfTheNameIsSignedInPlace) {
  REQUIRE_FILES();
  ORVO_REQUIRE_TOOL("mutool");
  const struct {
    const char* name;
    Origin origin;
    const char* field;
    bool place;
    std::vector<std::string> widgets;  // pikepdf's lines of the signed file
  } cases[] = {
      // (pikepdf's form has a second signature field, left unsigned.)
      // Placed by the caller: the widget takes the caller's rectangle.
      {"session", Origin::kSession, "signature", true, {"signature /Sig V pages=0 rect=30 100 150 150 AP"}},
      // Not placed: the widget stays where the field had it, with the
      // empty face the box was made with.
      {"reloaded", Origin::kReloaded, "signature", false, {"signature /Sig V pages=0 rect=20 20 120 60 AP"}},
      {"reloaded-placed",
       Origin::kReloaded,
       "signature",
       true,
       {"signature /Sig V pages=0 rect=30 100 150 150 AP"}},
      // A widget kid on the second page, moved to the first where the
      // caller placed the signature.
      {"pikepdf-moved",
       Origin::kPikepdf,
       "signature",
       true,
       {"signature /Sig V pages=0 rect=30 100 150 150 AP", "text /Tx V pages=0 rect=10 160 190 190 -",
        "group.sig /Sig - pages=0 rect=10 10 90 40 -"}},
      {"pikepdf-nested",
       Origin::kPikepdf,
       "group.sig",
       false,
       {"signature /Sig - pages=1 rect=50 50 150 90 -", "text /Tx V pages=0 rect=10 160 190 190 -",
        "group.sig /Sig V pages=0 rect=10 10 90 40 -"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string out = dir.File("signed.pdf");
    {
      CountingLib lib(Record);
      g_lastDelivered = 0;
      TPDFDoc* doc = PreparedDocument(lib, c.origin, dir);
      ASSERT_NE(doc, nullptr);
      SignInto(doc, c.field, c.place, out);
      EXPECT_EQ(g_lastDelivered, 0u);
      EXPECT_EQ(doc->signaturePending, 0);
      ::PDFDocClose(doc);
      EXPECT_EQ(lib.Done(), 0);
    }
    const int fields = c.origin == Origin::kPikepdf ? 2 : 1;
    const std::string report = test::RunTool("pdfsig " + Q(out));
    EXPECT_EQ(Count(report, "Signature #"), fields) << report;
    EXPECT_EQ(Count(report, "is not signed"), fields - 1) << report;
    EXPECT_EQ(Count(report, "Signature Validation: Signature is Valid."), 1) << report;
    EXPECT_NE(report.find(std::string("Signature Field Name: ") + c.field + "\n  - Signer"),
              std::string::npos)
        << report;
    ExpectOpens(out);
    EXPECT_EQ(Lines(test::PythonOverFiles(kWidgetsRead, {out})), c.widgets);
  }
}

TEST(PreparedField, AFieldOfTheNameThatCannotTakeTheSignatureIsRefusedBeforeWriting) {
  REQUIRE_FILES();
  test::TempDir dir;
  // A file signed into its field "signature".
  const std::string signedFile = dir.File("signed.pdf");
  {
    CountingLib lib;
    TPDFDoc* doc = PreparedDocument(lib, Origin::kReloaded, dir);
    SignInto(doc, "signature", false, signedFile);
    ::PDFDocClose(doc);
  }
  const struct {
    const char* name;
    Origin origin;
    bool editBox;
    const char* field;
    TPDFErrorCode code;
  } cases[] = {
      {"edit box made here", Origin::kSession, true, "signature", err::kAcroOperation},
      {"edit box saved", Origin::kReloaded, true, "signature", err::kAcroOperation},
      {"text field", Origin::kPikepdf, false, "text", err::kAcroOperation},
      {"node above a field", Origin::kPikepdf, false, "group", err::kAcroOperation},
      {"signed already", Origin::kReloaded, false, "signature", err::kSignatureAppended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File("refused.pdf");
    CountingLib lib(Record);
    TPDFDoc* doc = c.code == err::kSignatureAppended ? ::PDFDocLoadFromFile(lib, signedFile.c_str())
                                                     : PreparedDocument(lib, c.origin, dir, c.editBox);
    ASSERT_NE(doc, nullptr);
    g_lastDelivered = 0;
    SignInto(doc, c.field, true, out);
    EXPECT_EQ(g_lastDelivered, c.code);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The request stays for a save with another name.
    EXPECT_EQ(doc->signaturePending, 1);
    ::PDFDocClose(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
}

TEST(PreparedField, FoundByItsFullNameAsTextThroughAnyTree) {
  CountingLib lib;
  {
    DocPtr doc = NewDoc(lib);
    TPDFDoc* d = doc.get();
    const auto field = [&](const std::string& t, const char* type) {
      TCosObj* f = cos::DictNew(d, true, 3);
      Put(f, "T", cos::StringNew(d, false, t.data(), static_cast<uint32_t>(t.size())));
      if (type != nullptr) Put(f, "FT", cos::NameNew(d, false, A(d, type)));
      return f;
    };
    const auto kids = [&](TCosObj* parent, std::initializer_list<TCosObj*> items) {
      TCosObj* array = cos::ArrayNew(d, false, 2);
      Put(parent, "Kids", array);
      for (TCosObj* item : items) cos::ArrayAppend(array, item);
    };
    TCosObj* wide = field(std::string("\xFE\xFF\0S\0i\0g", 8), "Sig");  // UTF-16 "Sig"
    TCosObj* loop = field("loop", nullptr);
    TCosObj* inner = field("in", "Sig");
    kids(loop, {loop, inner});  // a Kids array that leads back to its field
    TCosObj* parent = field("p", "Sig");
    TCosObj* kid = field("c", nullptr);  // its type inherited
    kids(parent, {kid});
    TCosObj* form = cos::DictNew(d, false, 1);
    Put(d->root, "AcroForm", form);
    TCosObj* fields = cos::ArrayNew(d, false, 3);
    Put(form, "Fields", fields);
    for (TCosObj* f : {wide, loop, parent}) cos::ArrayAppend(fields, f);
    const struct {
      const char* name;
      TCosObj* found;
      TPDFErrorCode code;
    } cases[] = {
        {"Sig", wide, 0},   {"loop.in", inner, 0},
        {"p.c", kid, 0},    {"loop.loop.in", nullptr, 0},  // each node is looked at once
        {"", nullptr, 0},   {"missing", nullptr, 0},
        {"p.", nullptr, 0}, {"p", nullptr, err::kAcroOperation},  // a node with a field below it
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      PreparedField found{nullptr, nullptr};
      EXPECT_EQ(CodeOf([&] { found = FindPreparedField(d, c.name); }), c.code);
      if (c.code == 0) {
        EXPECT_EQ(found.field, c.found);
        EXPECT_EQ(found.widget, c.found);
      }
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

// However deep the prepared field lies, signing with its full name signs
// it in place: poppler lists one signature field, signed and valid. One
// case per depth and naming, which run side by side: poppler's walk of
// the deepest trees takes a while.
struct DeepPrepared {
  int depth;
  bool named;
};

class DeepPreparedField : public ::testing::TestWithParam<DeepPrepared> {};

TEST_P(DeepPreparedField, IsSignedInPlace) {
  REQUIRE_FILES();
  test::TempDir dir;
  const DeepPrepared c = GetParam();
  const std::string path = dir.File("deep.pdf");
  std::string name;
  for (int i = 0; c.named && i < c.depth; ++i) name += "n.";
  name += "sig";
  test::PythonOverFiles(test::kDeepSignatureFields,
                        {path + "," + std::to_string(c.depth) + "," + (c.named ? "1" : "0")});
  const std::string out = path + ".signed.pdf";
  {
    CountingLib lib(Record);
    g_lastDelivered = 0;
    TPDFDoc* doc = ::PDFDocLoadFromFile(lib, path.c_str());
    ASSERT_NE(doc, nullptr);
    SignInto(doc, name.c_str(), false, out);
    EXPECT_EQ(g_lastDelivered, 0u);
    ::PDFDocClose(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
  const std::string report = test::RunTool("pdfsig -nocert " + Q(out));
  EXPECT_EQ(Count(report, "Signature #"), 1) << report.substr(0, 300);
  EXPECT_EQ(Count(report, "is not signed"), 0);
  EXPECT_EQ(Count(report, "Signature Validation: Signature is Valid."), 1);
  EXPECT_EQ(Count(report, "Signature Field Name: " + name + "\n"), 1);
  const test::CommandResult check = test::RunCommand("qpdf --check " + Q(out));
  EXPECT_EQ(check.status, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepPreparedField,
                         ::testing::Values(DeepPrepared{1, true}, DeepPrepared{1, false},
                                           DeepPrepared{256, true}, DeepPrepared{256, false},
                                           DeepPrepared{257, true}, DeepPrepared{257, false},
                                           DeepPrepared{1000, true}, DeepPrepared{1000, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.depth) + (info.param.named ? "Named" : "Unnamed");
                         });

TEST(SigningMemory, SigningIntoAPreparedFieldFailsCleanlyAtEveryAllocation) {
  REQUIRE_FILES();
  const Bytes pfx = GetFiles().Read("fast.p12");
  std::string file;
  {
    CountingLib lib;
    test::TempDir dir;
    TPDFDoc* doc = PreparedDocument(lib, Origin::kReloaded, dir);
    file = SaveBytes(doc);
    ::PDFDocClose(doc);
  }
  EXPECT_GT(test::SweepAllocationFailures([&](TPDFLib* lib) {
              DocPtr doc(doc::LoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size())));
              Append(doc.get(), pfx, 1, "signature", "Reason");
              const TPDFRect rect{10, 10, 60, 40};
              PDFPagePlaceSignatureForms(doc.get(), 0, &rect);
              uint32_t size = 0;
              MemFree(lib, doc::SaveToBuffer(doc.get(), &size));
            }),
            0);
}

}  // namespace
}  // namespace orvo::signature
