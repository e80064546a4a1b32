// Signing a document end to end without the engine's writer: a request is
// attached from a PFX made by openssl, the signature objects are created,
// the document is written by the test serialiser and signed in place; the
// file is then checked by pdfsig, qpdf and openssl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "orvopdf/pp.h"
#include "signature/asn1_fixtures.h"
#include "signature/sha1.h"
#include "signature/signature_dict.h"
#include "signature/signature_fill.h"
#include "signature/signature_request.h"
#include "signature/signed_data_builder.h"
#include "support/counting_alloc.h"
#include "support/crypto_tools.h"
#include "support/test_pdf_writer.h"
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

#define REQUIRE_FILES() \
  if (!GetFiles().error.empty()) GTEST_FAIL() << GetFiles().error

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// ---- Documents ----

const platform::CivilTime kLocal{2026, 12, 16, 1, 2, 3};
const platform::CivilTime kUniversal{2026, 12, 16, 0, 2, 3};

TULAtom A(TPDFDoc* doc, const char* name) { return core::StringToAtom(doc::LibOf(doc), name); }

void Put(TCosObj* dict, TULAtom key, TCosObj* value) {
  cos::CosPtr owner(value->indirect ? nullptr : value);
  cos::DictAppend(dict, key, value);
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
  Put(page, A(doc, "Type"), cos::NameNew(doc, false, A(doc, "Page")));
  Put(page, A(doc, "Parent"), pages);
  Put(page, A(doc, "MediaBox"), Numbers(doc, {0, 0, 200, 200}));
  Put(page, A(doc, "Resources"), cos::DictNew(doc, false, 1));
  TCosObj* content = cos::StreamNew(doc, true, 1);
  static constexpr char kDraw[] = "0 0 1 rg 20 20 100 50 re f";
  core::StreamWrite(cos::StreamGetValue(content), kDraw, sizeof kDraw - 1);
  Put(content, A(doc, "Length"), cos::IntNew(doc, false, sizeof kDraw - 1));
  Put(page, A(doc, "Contents"), content);
  TCosObj* kids = cos::DictValueByName(pages, A(doc, "Kids"));
  cos::ArrayAppend(kids, page);
  cos::DictValueByName(pages, A(doc, "Count"))->intValue += 1;
  if (withForm) {
    TCosObj* note = cos::DictNew(doc, true, 4);
    Put(note, A(doc, "Type"), cos::NameNew(doc, false, A(doc, "Annot")));
    Put(note, A(doc, "Subtype"), cos::NameNew(doc, false, A(doc, "Square")));
    Put(note, A(doc, "Rect"), Numbers(doc, {10, 10, 30, 30}));
    TCosObj* annots = cos::ArrayNew(doc, true, 1);
    cos::ArrayAppend(annots, note);
    Put(page, A(doc, "Annots"), annots);
    TCosObj* field = cos::DictNew(doc, true, 2);
    Put(field, A(doc, "FT"), cos::NameNew(doc, false, A(doc, "Tx")));
    Put(field, A(doc, "T"), cos::StringNew(doc, false, "other", 5));
    TCosObj* form = cos::DictNew(doc, false, 2);
    Put(doc->root, A(doc, "AcroForm"), form);
    TCosObj* fields = cos::ArrayNew(doc, false, 1);
    cos::ArrayAppend(fields, field);
    Put(form, A(doc, "Fields"), fields);
    Put(form, A(doc, "SigFlags"), cos::IntNew(doc, false, 1));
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

// What the signing writer does, with the test serialiser in its place.
std::string SignAndWrite(TPDFDoc* doc) {
  CreateSignatureDictAt(doc, kLocal, kUniversal);
  PDFDocCreateSignatureWidget(doc);
  PDFDocAddSignatureField(doc);
  PDFDocAttachSignatureWidget(doc);
  test::WrittenPdf w = test::WriteDocumentForTest(doc);
  const uint32_t s = cos::GetID(SignInfoOf(doc)->signatureDict);
  PDFDocSignSerializedFile(doc, reinterpret_cast<uint8_t*>(w.bytes.data()),
                           static_cast<uint32_t>(w.bytes.size()), w.offsets.at(s));
  PDFDocDropSignatureRequest(doc);
  return w.bytes;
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

}  // namespace
}  // namespace orvo::signature
