// The facade classes over real files: the five-call signing road checked
// by pdfsig, and what each member reports when it cannot do its work.
#include "orvopdf/facade.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "content/paint_box.h"
#include "core/error.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "support/tools.h"

namespace {

namespace err = orvo::err;
using orvo::test::RunCommand;
using orvo::test::RunTool;

// Every path handed to RunCommand or RunTool goes through this shell quoting, so the scratch
// directory's path is passed as one word whatever characters it holds.
std::string Q(const std::string& s) { return orvo::test::ShellQuote(s); }

// A sample PDF, a plain and a linearized copy of it, a PFX and a file
// that is no PDF, made once per test run.
struct Files {
  // The shared_ptr keeps the temporary directory alive for as long as the static Files value
  // lives, and dir caches its path for Path.
  std::shared_ptr<orvo::test::TempDir> scratch;  // removed at exit
  std::string dir;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// The function-local static runs the lambda once, on the first call from whichever test comes
// first, and every later test reuses the same files. A failing script is reported by the EXPECT in
// that first test only; later tests get the same directory with whatever files were made.
const Files& GetFiles() {
  static const Files files = [] {
    Files f;
    f.scratch = std::make_shared<orvo::test::TempDir>();
    f.dir = f.scratch->path();
    // With set -e the script stops at the first failing command. printf turns %% into %, so
    // pages.ps starts with %!PS, and its loop from 1 to 2 gives the two pages counted later. Both
    // certificates use one key, so the two PFX files differ only in the subject name. The Python
    // part writes a PDF whose trailer has no Root. Its xref entry 9 is the length of the 9-byte
    // header line, and startxref is len(body), measured before the xref section is appended.
    const std::string script =
        "set -e\n"
        "printf '%%!PS\\n/Helvetica findfont 20 scalefont setfont\\n1 1 2 { 72 500 moveto (Page) show "
        "showpage } for\\n' > pages.ps\n"
        "ps2pdf pages.ps sample.pdf\n"
        "qpdf --linearize sample.pdf linear.pdf\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -subj '/CN=Facade Signer' -days 30 "
        "-out cert.pem 2>/dev/null\n"
        "openssl req -x509 -key key.pem -subj '/CN=Second Signer' -days 30 -out second.pem\n"
        "openssl pkcs12 -export -legacy -inkey key.pem -in cert.pem -passout pass:pw -out signer.pfx\n"
        "openssl pkcs12 -export -legacy -inkey key.pem -in second.pem -passout pass:pw -out second.pfx\n"
        "printf 'not a pdf\\n' > text.pdf\n"
        "/usr/bin/python3 - <<'EOF'\n"
        "body = b'%PDF-1.4\\n1 0 obj<</Type/Catalog>>endobj\\n'\n"
        "xref = len(body)\n"
        "body += b'xref\\n0 2\\n0000000000 65535 f\\r\\n0000000009 00000 n\\r\\n'\n"
        "body += b'trailer<</Size 2>>\\nstartxref\\n%d\\n%%%%EOF\\n' % xref\n"
        "open('noroot.pdf', 'wb').write(body)\n"
        "EOF\n";
    orvo::test::WriteFileBytes(f.Path("make.sh"), script);
    // The script uses bare file names, so it runs from inside the scratch directory and everything
    // lands there.
    const orvo::test::CommandResult r = RunCommand("cd " + Q(f.dir) + " && bash make.sh");
    EXPECT_EQ(r.status, 0) << r.output;
    return f;
  }();
  return files;
}

// The facade members take char*, so this returns the string's own writable buffer. The pointer
// stays usable only while that string lives and is not resized.
char* C(std::string& s) { return s.data(); }

// The result runs from the first "Signature Validation:" up to the next newline, which covers only
// the first signature reported. When the label is missing, the whole pdfsig output is returned
// instead, so a failing EXPECT_EQ shows it.
std::string PdfsigValidation(const std::string& pdf) {
  const orvo::test::CommandResult r = RunCommand("pdfsig " + Q(pdf));
  const size_t at = r.output.find("Signature Validation:");
  if (at == std::string::npos) return "no validation line in: " + r.output;
  return r.output.substr(at, r.output.find('\n', at) - at);
}

TEST(Facade, FiveCallsSignAFile) {
  // Each external tool this test runs, directly or through GetFiles, is required before anything
  // else.
  for (const char* tool : {"ps2pdf", "qpdf", "openssl", "pdfsig"}) ORVO_REQUIRE_TOOL(tool);
  const Files& f = GetFiles();
  ASSERT_NE(gPdfHelper.context, nullptr);
  // A document made with 0 starts with no document, the helper's global context, signing and
  // placing enabled and an empty signer name.
  Orvo10PdfDoc doc(0);
  EXPECT_EQ(doc.document, nullptr);
  EXPECT_EQ(doc.context, gPdfHelper.context);
  EXPECT_EQ(doc.signingEnabled, 1);
  EXPECT_EQ(doc.placingEnabled, 1);
  EXPECT_STREQ(doc.signerName, "");

  std::string in = f.Path("sample.pdf"), pfx = f.Path("signer.pfx"), out = f.Path("signed.pdf");
  std::string field = "Approval", reason = "Checked", password = "pw";
  ASSERT_EQ(doc.LoadFromFile(C(in)), 1);
  EXPECT_EQ(doc.GetPageCount(), 2);
  ASSERT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(password)), 1);
  // The expected appearance size comes from these numbers: 300 - 100 = 200 wide and 700 - 650 = 50
  // high.
  const tagRECT rect{100, 700, 300, 650};
  // This overload, taking a tagRECT and returning an int, accepts 3 and 300 here. The checks below
  // still expect resolution 72.
  ASSERT_EQ(doc.PlaceSignature(3, rect, 300), 1);
  ASSERT_NE(doc.appearance, nullptr);
  // The appearance's forms have the rectangle's size, on page 0.
  EXPECT_EQ(doc.appearance->width, 200.0);
  EXPECT_EQ(doc.appearance->height, 50.0);
  EXPECT_EQ(doc.appearance->resolution, 72u);
  // The box is left open: the save closes it, so the form gets its Length.
  ASSERT_EQ(doc.SaveToFile(C(out)), 1);
  // A successful save also releases the appearance, leaving the member null.
  EXPECT_EQ(doc.appearance, nullptr);
  EXPECT_EQ(doc.Close(), 1);
  EXPECT_EQ(doc.document, nullptr);

  // The saved file is checked with outside tools: pdfsig must call the signature valid, and qpdf
  // must pass it with no warning.
  EXPECT_EQ(PdfsigValidation(out), "Signature Validation: Signature is Valid.");
  const orvo::test::CommandResult check = RunCommand("qpdf --check " + Q(out));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const std::string sig = RunTool("pdfsig " + Q(out));
  EXPECT_NE(sig.find("Signature Field Name: Approval"), std::string::npos) << sig;
  EXPECT_NE(sig.find("Common Name: Facade Signer"), std::string::npos) << sig;
  // The signature's subfilter must be adbe.pkcs7.sha1.
  EXPECT_NE(sig.find("adbe.pkcs7.sha1"), std::string::npos) << sig;
}

// A document of one page with an empty signature field "signature" (or
// an edit box of that name), made in the facade's context and saved.
std::string PreparedFile(const std::string& path, bool editBox) {
  // The file is built through the C API in the facade's own context, and page 0 is the only page.
  TPDFDoc* made = PDFDocCreate(gPdfHelper.context);
  PDFDocAppendPage(made, 612, 792);
  TPDFRect box{72, 600, 272, 650};
  if (editBox)
    PDFPageAppendEditBox(made, 0, &box, "signature");
  else
    PDFPageAppendSignatureBox(made, 0, &box, "signature");
  PDFDocSaveToFile(made, path.c_str());
  PDFDocClose(made);
  return path;
}

TEST(Facade, SigningIntoAPreparedFieldKeepsOneFieldOfTheName) {
  for (const char* tool : {"ps2pdf", "qpdf", "openssl", "pdfsig"}) ORVO_REQUIRE_TOOL(tool);
  const Files& f = GetFiles();
  TPDFLib* lib = gPdfHelper.context;
  std::string pfx = f.Path("signer.pfx"), field = "signature", reason = "Checked", password = "pw";
  const tagRECT rect{100, 700, 300, 650};
  {
    // The signature's field name matches the prepared empty field. The report must show one
    // signature only, on that field and by the first signer.
    std::string in = PreparedFile(f.Path("prepared.pdf"), false), out = f.Path("prepared-signed.pdf");
    Orvo10PdfDoc doc(0);
    ASSERT_EQ(doc.LoadFromFile(C(in)), 1);
    ASSERT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(password)), 1);
    // This tagRECT overload accepts resolution 0, unlike the TPDFRect overload, which rejects it
    // later with kOutOfBound.
    ASSERT_EQ(doc.PlaceSignature(0, rect, 0), 1);
    ASSERT_EQ(doc.SaveToFile(C(out)), 1);
    EXPECT_EQ(doc.Close(), 1);
    const std::string report = RunTool("pdfsig " + Q(out));
    EXPECT_EQ(report.find("Signature #2"), std::string::npos) << report;
    EXPECT_NE(
        report.find("Signature Field Name: signature\n  - Signer Certificate Common Name: Facade Signer"),
        std::string::npos)
        << report;
    EXPECT_EQ(PdfsigValidation(out), "Signature Validation: Signature is Valid.");
    const orvo::test::CommandResult check = RunCommand("qpdf --check " + Q(out));
    EXPECT_EQ(check.status, 0) << check.output;
  }
  {
    // An edit box of the name: the save is refused and writes nothing.
    std::string in = PreparedFile(f.Path("text-field.pdf"), true), out = f.Path("text-field-signed.pdf");
    Orvo10PdfDoc doc(0);
    ASSERT_EQ(doc.LoadFromFile(C(in)), 1);
    ASSERT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(password)), 1);
    ASSERT_EQ(doc.PlaceSignature(0, rect, 0), 1);
    EXPECT_EQ(doc.SaveToFile(C(out)), 0);
    // The refusal is recorded as the last error on the facade's context, and Close still succeeds
    // afterwards.
    EXPECT_EQ(PPGetLastError(lib), err::kAcroOperation);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(doc.Close(), 1);
  }
}

TEST(Facade, MembersReportFailureAndKeepTheLastError) {
  for (const char* tool : {"ps2pdf", "qpdf", "openssl"}) ORVO_REQUIRE_TOOL(tool);
  const Files& f = GetFiles();
  TPDFLib* lib = gPdfHelper.context;
  // Before any load, every member below returns 0 on this document.
  Orvo10PdfDoc doc(7);
  std::string missing = f.Path("absent.pdf"), text = f.Path("text.pdf"), noRoot = f.Path("noroot.pdf");
  std::string in = f.Path("sample.pdf"), pfx = f.Path("signer.pfx"), out = f.Path("never.pdf");
  std::string field = "F", reason = "R", good = "pw", bad = "wrong";

  // Nothing to work on.
  EXPECT_EQ(doc.SaveToFile(C(out)), 0);
  EXPECT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(good)), 0);
  EXPECT_EQ(doc.GetPageCount(), 0);
  EXPECT_EQ(doc.ClosePath(), 0);
  EXPECT_EQ(doc.Close(), 0);
  // Each bad file must fail with its own error code and leave no document held. noroot.pdf has a
  // valid header and xref, so its missing Root surfaces as a trailer error.
  struct Load {
    std::string* path;
    TPDFErrorCode code;
  } loads[] = {{&missing, err::kCannotOpenFile}, {&text, err::kNoHeader}, {&noRoot, err::kCorruptedTrailer}};
  for (const Load& l : loads) {
    SCOPED_TRACE(*l.path);
    EXPECT_EQ(doc.LoadFromFile(C(*l.path)), 0);
    EXPECT_EQ(PPGetLastError(lib), l.code);
    EXPECT_EQ(doc.document, nullptr);
  }

  ASSERT_EQ(doc.LoadFromFile(C(in)), 1);
  const tagRECT rect{10, 10, 110, 60};
  // Placing before a signature is attached changes nothing.
  EXPECT_EQ(doc.PlaceSignature(0, rect, 0), 0);
  EXPECT_EQ(PPGetLastError(lib), err::kSignatureNotAppended);
  EXPECT_EQ(doc.appearance, nullptr);
  EXPECT_EQ(doc.CreateSignContents(), 0);
  // A wrong password leaves no signature pending, so the retry with the right one starts clean.
  EXPECT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(bad)), 0);
  EXPECT_EQ(PPGetLastError(lib), err::kBadPassword);
  EXPECT_EQ(doc.document->signaturePending, 0);
  ASSERT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(good)), 1);
  EXPECT_EQ(doc.CreateSignContents(), 1);
  // The TPDFRect overload returns a pointer, null on failure. Resolution 0 is out of bounds here.
  EXPECT_EQ(doc.PlaceSignature(0ul, TPDFRect{0, 0, 10, 10}, 0ul), nullptr);  // resolution 0
  EXPECT_EQ(PPGetLastError(lib), err::kOutOfBound);
  // The sample has 2 pages, so page 5 is refused. The next call shows that clearing placingEnabled
  // also refuses a valid page; it is set back so the rest of the test can place.
  EXPECT_EQ(doc.PlaceSignature(5ul, TPDFRect{0, 0, 10, 10}, 72ul), nullptr);  // no page 5
  doc.placingEnabled = 0;
  EXPECT_EQ(doc.PlaceSignature(0ul, TPDFRect{0, 0, 10, 10}, 72ul), nullptr);
  doc.placingEnabled = 1;

  // A second load closes the document held first.
  ASSERT_EQ(doc.LoadFromFile(C(in)), 1);
  EXPECT_EQ(doc.document->signaturePending, 0);

  // Objects and contexts that are not this one's are refused.
  TPDFLib* other = InitPDFLibrary();
  // The refusal of another context's load is reported through the facade's own context, not
  // through the other one.
  EXPECT_EQ(doc.PDFDocLoadFromFile(other, C(in)), 0);
  EXPECT_EQ(PPGetLastError(lib), err::kInvalidObject);
  // Both the load and ReadLine refuse a stream that belongs to the other context.
  TULStream* foreign = ULStreamFileNew(other, in.c_str(), 0);
  EXPECT_EQ(doc.PDFDocLoadFromStream(foreign), 0);
  EXPECT_EQ(doc.ULStreamReadLine(foreign), nullptr);
  ULStreamClose(foreign);
  DonePDFLibrary(&other);
  // Given null, ULStreamGetSize reports the held stream, while ULFileGetSize gives 0. The two
  // CosDictAppendA calls use the void* overload and then the void** overload.
  EXPECT_EQ(doc.ULStreamGetSize(nullptr), std::filesystem::file_size(in));  // the held one
  EXPECT_EQ(doc.ULFileGetSize(nullptr), 0u);
  EXPECT_EQ(doc.CosIntValue(nullptr), 0);
  EXPECT_EQ(doc.CosDictAppendA(nullptr, C(field), static_cast<void*>(nullptr)), 0);
  EXPECT_EQ(doc.CosDictValueByNameA(nullptr, C(field)), nullptr);
  EXPECT_EQ(doc.CosDictAppendA(nullptr, C(field), static_cast<void**>(nullptr)), 0);
  EXPECT_EQ(doc.LoadSignatureFromFile(C(pfx), C(bad)), nullptr);
  EXPECT_EQ(doc.UpdateSigner(C(pfx), C(bad)), 0);
  EXPECT_EQ(doc.Close(), 1);
}

TEST(Facade, LoadingPiecesAndDocumentStructure) {
  for (const char* tool : {"ps2pdf", "qpdf", "openssl", "pdfsig"}) ORVO_REQUIRE_TOOL(tool);
  const Files& f = GetFiles();
  TPDFLib* lib = gPdfHelper.context;
  Orvo10PdfDoc doc(0);
  std::string linear = f.Path("linear.pdf"), sample = f.Path("sample.pdf");
  // Loading through the facade's own context is accepted, unlike the other context above.
  ASSERT_EQ(doc.PDFDocLoadFromFile(lib, C(linear)), 1);
  // With the non-null dummy value 1 it still reports the size of the held stream.
  EXPECT_EQ(doc.ULStreamGetSize(reinterpret_cast<void*>(1)), std::filesystem::file_size(linear));
  EXPECT_EQ(doc.ULCheckDocumentHeader(), 1);
  // head and cut take the eighth byte of the header; for "%PDF-1.5" that is "5", the minor version
  // 5.
  EXPECT_EQ(doc.document->minorVersion, std::stoi(RunTool("head -c 8 " + Q(linear) + " | cut -c8")));
  // The preset -1 shows the check filled the id. At the later preset {7, 7} it shows a plain file
  // resets the number to -1.
  _t_PDFID id{-1, 0};
  EXPECT_EQ(doc.ULCheckLinearization(&id), 1);
  EXPECT_GT(id.number, 0);
  EXPECT_EQ(doc.document->linearized, 1);
  // The line comes back as memory the caller frees through ULMemFree on the same context.
  char* line = doc.ULStreamReadLine(doc.readStream);
  ASSERT_NE(line, nullptr);
  ULMemFree(lib, line);

  // Structure members on the loaded document.
  void* form = nullptr;
  // SetAcroForm fills the form through its reference parameter, which starts out null.
  ASSERT_EQ(doc.SetAcroForm(form), 1);
  ASSERT_NE(form, nullptr);
  std::string dr = "DR", type = "Type", sig = "Sig";
  EXPECT_EQ(CosGetType(static_cast<TCosObj*>(doc.CosDictValueByNameA(form, C(dr)))), CosTypeDictionary);
  void* name = doc.CosNameNewA(C(sig));
  ASSERT_EQ(doc.CosDictAppendA(form, C(type), name), 1);
  EXPECT_EQ(doc.CosDictValueByNameA(form, C(type)), name);
  // Appending null under an existing key keeps the key and stores a null object, as the
  // CosTypeNull check shows.
  ASSERT_EQ(doc.CosDictAppendA(form, C(type), static_cast<void*>(nullptr)), 1);
  EXPECT_EQ(CosGetType(static_cast<TCosObj*>(doc.CosDictValueByNameA(form, C(type)))), CosTypeNull);
  // The integer is made on the loaded document and freed by the test with CosFree.
  TCosObj* number = CosIntNew(doc.document, 0, 42);
  EXPECT_EQ(doc.CosIntValue(number), 42);
  CosFree(number);

  // Signed: the linearization dictionary of the loaded file is not written
  // back, and the signature is valid.
  std::string pfx = f.Path("signer.pfx"), pw = "pw", field = "S", reason = "R", out = f.Path("relinear.pdf");
  ASSERT_EQ(doc.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(pw)), 1);
  ASSERT_EQ(doc.SaveToFile(C(out)), 1);
  EXPECT_EQ(doc.Close(), 1);
  // grep -c prints 0 and exits non-zero when nothing matches. "|| true" keeps the command's status
  // at 0, so the output compared is "0\n".
  EXPECT_EQ(RunTool("grep -c /Linearized " + Q(out) + " || true"), "0\n");
  EXPECT_EQ(PdfsigValidation(out), "Signature Validation: Signature is Valid.");

  // A plain file is no linearized one.
  ASSERT_EQ(doc.PDFDocLoadFromFile(lib, C(sample)), 1);
  id = {7, 7};
  EXPECT_EQ(doc.ULCheckLinearization(&id), 1);
  EXPECT_EQ(id.number, -1);
  EXPECT_EQ(doc.Close(), 1);
}

TEST(Facade, SignerMembersAndCopies) {
  for (const char* tool : {"ps2pdf", "qpdf", "openssl"}) ORVO_REQUIRE_TOOL(tool);
  const Files& f = GetFiles();
  TPDFLib* lib = gPdfHelper.context;
  Orvo10PdfDoc a(0);
  std::string in = f.Path("sample.pdf"), pfx = f.Path("signer.pfx"), second = f.Path("second.pfx");
  std::string pw = "pw", field = "F", reason = "R";
  ASSERT_EQ(a.LoadFromFile(C(in)), 1);
  ASSERT_EQ(a.AppendSignatureFromFile(C(pfx), C(field), C(reason), C(pw)), 1);
  // The signer name member follows the credential given; the pending
  // signature keeps its own.
  EXPECT_EQ(a.UpdateSigner(C(second), C(pw)), 1);
  EXPECT_STREQ(a.signerName, "Second Signer");
  TPDFDigitalID* id = a.LoadSignatureFromFile(C(pfx), C(pw));
  ASSERT_NE(id, nullptr);
  // Assigning the first signer's ID puts its name back. The test still frees the ID itself
  // afterwards.
  a.AssignDigitalID(id);
  EXPECT_STREQ(a.signerName, "Facade Signer");
  PDFDigitalIDFree(lib, id);
  // The pending request appended earlier is still there after both signer changes.
  const TPDFSignInfo* pending = static_cast<const TPDFSignInfo*>(a.document->signRequest);
  ASSERT_NE(pending, nullptr);

  // The PFX holder starts with no certificate and no key. The caller frees it with ULMemFree.
  TPDFPfx* holder = a.PDFPfxCreate();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->certificate, nullptr);
  EXPECT_EQ(holder->privateKey, nullptr);
  ULMemFree(lib, holder);
  // The new context carries its own allocated PFX and state 0, and the two are freed separately.
  sig_Context* sc = a.sig_CreateContext();
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->context, lib);
  EXPECT_NE(sc->pfx, nullptr);
  EXPECT_EQ(sc->state, 0);
  ULMemFree(lib, sc->pfx);
  ULMemFree(lib, sc);

  // Assignment copies every member: both refer to the one document.
  Orvo10PdfDoc b(1);
  // After assignment, constructionValue is a's 0, not b's 1, and b holds a's document pointer.
  b = a;
  EXPECT_EQ(b.document, a.document);
  EXPECT_EQ(b.constructionValue, 0);
  EXPECT_STREQ(b.signerName, "Facade Signer");
  EXPECT_EQ(b.GetPageCount(), 2);
  EXPECT_EQ(b.Close(), 1);
  // After b's Close, a's document pointers are nulled, so a keeps no pointer to the document b
  // freed.
  a.document = a.workingDocument = nullptr;  // freed through b
}

}  // namespace
