// The members of the document wrapper. Each runs its engine work through
// the boundary on the facade's context: a failure reaches the discarding
// error callback, stays readable as the last error, and makes the member
// return 0 or null instead of carrying on.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/paint_box.h"
#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/parser.h"
#include "document/acro_form.h"
#include "document/document.h"
#include "orvopdf/facade.hpp"
#include "signature/digital_id.h"
#include "signature/signature_request.h"
#include "signature/x509.h"

using namespace orvo;

namespace {

// The text ULCheckDocumentHeader searches for in the first line; the character right after it must
// be a digit, and that digit becomes the minor version.
constexpr char kHeaderMark[] = "%PDF-1.";
// The mode AppendSignatureFromFile always hands to the engine's signature append.
constexpr int32_t kPkcs7Mode = 1;
// The resolution the int-based PlaceSignature always passes to the unsigned-long overload.
constexpr uint32_t kDefaultResolution = 72;

// The body of a member: 1 when it ran through, 0 when the engine raised.
template <class F>
int Run(TPDFLib* lib, F&& body) {
  // api::Call returns its fallback 0 when the body raises, and the lambda's 1 only when the body
  // ran through, so anything the body computes is discarded.
  return api::Call<int>(lib, 0, [&] {
    body();
    return 1;
  });
}

// A refusal the facade decides itself, delivered like an engine error.
[[noreturn]] void Refuse(TPDFLib* lib, TPDFErrorCode code) { Raise(lib, code); }

// Returns the document unchanged so it can be used inline as an argument; a null one raises, which
// the enclosing Run or Call turns into 0 or null.
TPDFDoc* RequireDoc(TPDFLib* lib, TPDFDoc* doc) {
  if (doc == nullptr) Refuse(lib, err::kInvalidObject);
  return doc;
}

// The facade's objects belong to its context; one of another context
// would be freed through the wrong allocator.
template <class T>
T* RequireOwn(TPDFLib* lib, T* object, TPDFLib* owner) {
  // A null object and a foreign owner are refused with the same invalid-object error.
  if (object == nullptr || owner != lib) Refuse(lib, err::kInvalidObject);
  return object;
}

// Checks in order that the object is non-null, a dictionary, and belongs to a document of this
// context; any miss raises kInvalidObject.
TCosObj* RequireDict(TPDFLib* lib, void* object) {
  auto* o = static_cast<TCosObj*>(object);
  if (o == nullptr || o->type != CosTypeDictionary) Refuse(lib, err::kInvalidObject);
  if (cos::LibOf(o->doc) != lib) Refuse(lib, err::kInvalidObject);
  return o;
}

}  // namespace

// The context is copied from gPdfHelper when the wrapper is built, and every member then works on
// that context; both enable flags start at 1 and signerName starts zero-filled.
Orvo10PdfDoc::Orvo10PdfDoc(int value)
    : document(nullptr),
      context(gPdfHelper.context),
      readStream(nullptr),
      signingEnabled(1),
      workingDocument(nullptr),
      sizeStream(nullptr),
      constructionValue(value),
      placingEnabled(1),
      appearance(nullptr),
      signerName{} {}

// Releases nothing: the document is freed by Close only.
Orvo10PdfDoc::~Orvo10PdfDoc() = default;

// Copies the pointers, not the objects: afterwards both wrappers share the same document, streams
// and open appearance box.
Orvo10PdfDoc& Orvo10PdfDoc::operator=(const Orvo10PdfDoc& other) {
  if (this == &other) return *this;
  document = other.document;
  context = other.context;
  readStream = other.readStream;
  signingEnabled = other.signingEnabled;
  workingDocument = other.workingDocument;
  sizeStream = other.sizeStream;
  constructionValue = other.constructionValue;
  placingEnabled = other.placingEnabled;
  appearance = other.appearance;
  // The whole buffer is copied, including any bytes after the terminator.
  std::memcpy(signerName, other.signerName, sizeof signerName);
  return *this;
}

// ---- The signing road ----

int Orvo10PdfDoc::LoadFromFile(char* path) {
  // A held document is closed before loading, so a failed load leaves the wrapper empty rather
  // than still holding the old one.
  if (document != nullptr) Close();
  return Run(context, [&] {
    TPDFDoc* loaded = ::PDFDocLoadFromFile(context, path);
    // document and workingDocument are set together, and both stream fields take the stream the
    // loaded document reads from.
    document = workingDocument = loaded;
    readStream = sizeStream = loaded->source;
  });
}

int Orvo10PdfDoc::GetPageCount(void) {
  // Without a document this returns 0 directly, outside the boundary, so no error is raised or
  // recorded.
  if (document == nullptr) return 0;
  return PDFDocGetPageCount(document);
}

// Signs workingDocument; when it is null the call is refused as kInvalidObject and returns 0.
int Orvo10PdfDoc::AppendSignatureFromFile(char* pfxPath, char* fieldName, char* reason, char* password) {
  return Run(context, [&] {
    ::PDFDocAppendSignatureFromFile(RequireDoc(context, workingDocument), pfxPath, fieldName, reason,
                                    kPkcs7Mode, password);
  });
}

// The page and resolution arguments are ignored: the box always goes on page 0 at
// kDefaultResolution. If closing the earlier box fails, 0 is returned and that box stays set.
int Orvo10PdfDoc::PlaceSignature(int, tagRECT rect, int) {
  if (appearance != nullptr) {
    // One open box at a time: the earlier appearance is finished first.
    if (!Run(context, [&] { PBXClose(appearance, 0); })) return 0;
    appearance = nullptr;
  }
  // Each integer corner is widened to double, in the order left, top, right, bottom.
  const TPDFRect r{static_cast<double>(rect.left), static_cast<double>(rect.top),
                   static_cast<double>(rect.right), static_cast<double>(rect.bottom)};
  appearance = PlaceSignature(0ul, r, kDefaultResolution);
  return appearance != nullptr ? 1 : 0;
}

TPBX* Orvo10PdfDoc::PlaceSignature(unsigned long page, TPDFRect rect, unsigned long resolution) {
  // Returns null without touching the error state when placing or signing is disabled.
  if (placingEnabled == 0 || signingEnabled == 0) return nullptr;
  return api::Call<TPBX*>(context, nullptr, [&]() -> TPBX* {
    TPDFDoc* d = RequireDoc(context, workingDocument);
    // Page must fit int32 and resolution uint32, e.g. a page of 2^31 is refused as kOutOfBound
    // before anything is placed.
    if (page > static_cast<unsigned long>(INT32_MAX) || resolution > UINT32_MAX)
      Refuse(context, err::kOutOfBound);
    return PDFPagePlaceSignature(d, static_cast<int32_t>(page), &rect, static_cast<uint32_t>(resolution));
  });
}

int Orvo10PdfDoc::ClosePath(void) {
  return Run(context, [&] {
    // With no open appearance there is nothing to write the path-closing h operator into, so the
    // call is refused.
    if (appearance == nullptr) Refuse(context, err::kInvalidObject);
    content::ContentWriter(appearance).Op("h");
  });
}

int Orvo10PdfDoc::SaveToFile(char* path) {
  return Run(context, [&] {
    TPDFDoc* d = RequireDoc(context, document);
    // An appearance still open would be saved without its drawing's end.
    if (appearance != nullptr) {
      // The field is cleared before PBXClose, so if closing raises the wrapper no longer refers to
      // that box.
      TPBX* open = appearance;
      appearance = nullptr;
      PBXClose(open, 0);
    }
    PDFDocSaveToFile(d, path);
  });
}

int Orvo10PdfDoc::Close(void) {
  // Returns 1 only when a document was held, yet the appearance box is freed even when none was.
  const bool held = document != nullptr;
  // The box belongs to the document's objects: it goes with them.
  content::FreePaintBox(appearance);
  appearance = nullptr;
  if (held) PDFDocClose(document);
  document = workingDocument = nullptr;
  // Both stream fields are cleared, so the size and position readers below must not be called
  // again until a new load.
  readStream = sizeStream = nullptr;
  return held ? 1 : 0;
}

// ---- Signer and credential ----

TPDFDigitalID* Orvo10PdfDoc::LoadSignatureFromFile(char* pfxPath, char* password) {
  return api::Call<TPDFDigitalID*>(context, nullptr, [&] {
    // No file is no stream to read: refused as such, before the loader
    // would call it a file it cannot open.
    if (pfxPath == nullptr) Refuse(context, err::kInvalidObject);
    // The credential returned belongs to the caller, who frees it with PDFDigitalIDFree as
    // UpdateSigner does.
    return PDFDigitalIDLoadFromFile(context, pfxPath, password);
  });
}

void Orvo10PdfDoc::AssignDigitalID(void* credential) {
  // The only lasting result is signerName; since the return of Run is discarded, a failure is
  // visible only as the last error.
  Run(context, [&] {
    auto* id = static_cast<TPDFDigitalID*>(credential);
    if (id == nullptr || id->certificate == nullptr || id->privateKey == nullptr)
      Refuse(context, err::kSigInvalidObject);
    // The copies a signature context would hold; the facade keeps no
    // reference to them, so they are wiped and freed at once.
    Owned<TPDFDigitalID> copy(context, signature::DigitalIDNew(context), signature::DigitalIDFree);
    // Each part is copied through its type's encode and decode pair.
    copy->certificate =
        signature::Dup(context, signature::X509CertEncode, signature::X509CertDecode, id->certificate);
    copy->privateKey =
        signature::Dup(context, signature::RSAKeyEncode, signature::RSAKeyDecode, id->privateKey);
    auto name = MakeCtxPtr(context, signature::X509CertGetCommonName(context, copy->certificate));
    // The name is cut to fit with its terminator, e.g. one longer than the buffer keeps its first
    // sizeof signerName - 1 bytes; a missing name leaves an empty string.
    const size_t n = name ? std::min<size_t>(std::strlen(name.get()), sizeof signerName - 1) : 0;
    if (n > 0) std::memcpy(signerName, name.get(), n);
    signerName[n] = '\0';
  });
}

int Orvo10PdfDoc::UpdateSigner(char* pfxPath, char* password) {
  TPDFDigitalID* id = LoadSignatureFromFile(pfxPath, password);
  if (id == nullptr) return 0;
  // AssignDigitalID returns nothing, so success is read from the last error: unchanged, or zero,
  // counts as success.
  const TPDFErrorCode before = PPGetLastError(context);
  AssignDigitalID(id);
  const bool ok = PPGetLastError(context) == before || PPGetLastError(context) == 0;
  // Freed in both cases, since AssignDigitalID keeps no reference to it.
  PDFDigitalIDFree(context, id);
  return ok ? 1 : 0;
}

TPDFPfx* Orvo10PdfDoc::PDFPfxCreate(void) {
  // An empty record from the context's allocator, or null when allocation raises.
  return api::Call<TPDFPfx*>(context, nullptr, [&] { return AllocRecord<TPDFPfx>(context); });
}

sig_Context* Orvo10PdfDoc::sig_CreateContext(void) {
  return api::Call<sig_Context*>(context, nullptr, [&] {
    // If allocating the pfx raises, made frees the context record; release hands it to the caller
    // only once both fields are set.
    auto made = MakeCtxPtr(context, AllocRecord<sig_Context>(context));
    made->context = context;
    made->pfx = AllocRecord<TPDFPfx>(context);
    return made.release();
  });
}

int Orvo10PdfDoc::CreateSignContents(void) {
  // Returns 0 without raising when signing is disabled, there is no working document, or it has no
  // pending signature with a request.
  if (signingEnabled == 0 || workingDocument == nullptr || !workingDocument->signaturePending ||
      workingDocument->signRequest == nullptr)
    return 0;
  return Run(context, [&] { signature::PDFDocPrepareSignatureContents(workingDocument); });
}

// ---- Document structure ----

int Orvo10PdfDoc::SetAcroForm(void*& acroForm) {
  return Run(context, [&] {
    // The reference is written only when EnsureAcroForm succeeds; on failure acroForm keeps its
    // earlier value.
    acroForm = doc::EnsureAcroForm(RequireDoc(context, workingDocument), doc::kFormResources).form;
  });
}

int Orvo10PdfDoc::CosIntValue(void* object) {
  auto* o = static_cast<TCosObj*>(object);
  // A null or non-integer object reads as 0, just like a stored 0, and no error is raised.
  return o != nullptr && o->type == CosTypeInteger ? o->intValue : 0;
}

int Orvo10PdfDoc::CosDictAppendA(void* dict, char* key, void* value) {
  return Run(context, [&] {
    TCosObj* d = RequireDict(context, dict);
    if (key == nullptr) Refuse(context, err::kInvalidObject);
    const TULAtom atom = ULStringToAtom(context, key);
    auto* v = static_cast<TCosObj*>(value);
    // A null value or a null object removes the key instead of storing it, so the same member both
    // sets and deletes entries.
    if (v == nullptr || v->type == CosTypeNull)
      CosDictRemoveKey(d, atom);
    else
      CosDictAppend(d, atom, v);
  });
}

int Orvo10PdfDoc::CosDictAppendA(void* dict, char* key, void** value) {
  // A null outer pointer is refused through Run so it still reaches the error callback; otherwise
  // the member dereferences once and forwards.
  if (value == nullptr) return Run(context, [&] { Refuse(context, err::kInvalidObject); });
  return CosDictAppendA(dict, key, *value);
}

void* Orvo10PdfDoc::CosDictValueByNameA(void* dict, char* key) {
  return api::Call<void*>(context, nullptr, [&]() -> void* {
    TCosObj* d = RequireDict(context, dict);
    if (key == nullptr) Refuse(context, err::kInvalidObject);
    // A missing key yields whatever CosDictValueByName returns for it; only the dictionary and key
    // checks raise here.
    return CosDictValueByName(d, ULStringToAtom(context, key));
  });
}

void* Orvo10PdfDoc::CosNameNewA(char* text) {
  return api::Call<void*>(context, nullptr, [&]() -> void* {
    TPDFDoc* d = RequireDoc(context, workingDocument);
    if (text == nullptr) Refuse(context, err::kInvalidObject);
    // The name is made on workingDocument, so a wrapper with nothing loaded refuses.
    return CosNameNew(d, 0, ULStringToAtom(context, text));
  });
}

// ---- Loading pieces ----

int Orvo10PdfDoc::PDFDocLoadFromFile(void* lib, char* path) {
  // Refused before anything changes: the held document stays.
  if (lib != context) return Run(context, [&] { Refuse(context, err::kInvalidObject); });
  // Reached only for this wrapper's own context, and the held document is closed before the new
  // load begins.
  if (document != nullptr) Close();
  return Run(context, [&] {
    // The stream stays owned by StreamPtr until the load succeeds, so a failed load frees it;
    // afterwards the document is marked as owning it.
    core::StreamPtr stream(ULStreamFileNew(context, path, 0));
    TPDFDoc* loaded = ::PDFDocLoadFromStream(context, stream.get());
    loaded->ownsSource = 1;
    readStream = sizeStream = stream.release();
    document = workingDocument = loaded;
  });
}

int Orvo10PdfDoc::PDFDocLoadFromStream(void* stream) {
  auto* s = static_cast<TULStream*>(stream);
  // A null stream or one from another context is refused before the held document is closed.
  if (s == nullptr || s->lib != context) return Run(context, [&] { Refuse(context, err::kInvalidObject); });
  if (document != nullptr) Close();
  return Run(context, [&] {
    // ownsSource is not set here, unlike the path-based loader.
    TPDFDoc* loaded = ::PDFDocLoadFromStream(context, s);
    readStream = sizeStream = s;
    document = workingDocument = loaded;
  });
}

// Reads the first line from position 0; for example, the line "abc%PDF-1.7" gives headerOffset 3
// and minorVersion 7.
int Orvo10PdfDoc::ULCheckDocumentHeader(void) {
  return Run(context, [&] {
    TPDFDoc* d = RequireDoc(context, document);
    if (readStream == nullptr) Refuse(context, err::kInvalidObject);
    ULStreamSetPosition(readStream, 0);
    auto line = MakeCtxPtr(context, ::ULStreamReadLine(readStream));
    const char* mark = line ? std::strstr(line.get(), kHeaderMark) : nullptr;
    // sizeof counts the terminator, so mark[sizeof kHeaderMark - 1] is the character just after
    // the seven-character mark.
    const char digit = mark != nullptr ? mark[sizeof kHeaderMark - 1] : '\0';
    if (mark == nullptr || digit < '0' || digit > '9') Refuse(context, err::kNoHeader);
    // The offset is measured to the line's first '%', which can lie before the mark itself.
    d->headerOffset = static_cast<uint32_t>(std::strchr(line.get(), '%') - line.get());
    d->minorVersion = digit - '0';
  });
}

int Orvo10PdfDoc::ULCheckLinearization(_t_PDFID* id) {
  return Run(context, [&] {
    TPDFDoc* d = RequireDoc(context, document);
    if (id == nullptr || readStream == nullptr) Refuse(context, err::kInvalidObject);
    // Results are reset first, so any early return below reports a document that is not
    // linearized.
    id->number = -1;
    id->generation = 0;
    d->linearized = 0;
    ULStreamSetPosition(readStream, 0);
    cos::CosParser parser{d, readStream, 1};
    // Reading stops at the first piece that does not fit "N G obj <<...>>":
    // that is "not linearized", never an error.
    api::KeepLastError keep(context);
    try {
      cos::CosPtr number(cos::ParseObject(&parser));
      if (number->type != CosTypeInteger || number->intValue < 0) return;
      cos::CosPtr generation(cos::ParseObject(&parser));
      if (generation->type != CosTypeInteger) return;
      cos::CosPtr keyword(cos::ParseObject(&parser));
      if (keyword->type != CosTypeKeyword || std::strcmp(keyword->keyword, "obj") != 0) return;
      cos::CosPtr body(cos::ParseObject(&parser));
      if (body->type != CosTypeDictionary) return;
      TCosObj* value = cos::DictValueByNameRaw(body.get(), CachedAtom(context, names::Linearized));
      // The Linearized value must be a positive integer or real: 1 or 1.0 qualifies, 0 or a name
      // does not.
      if ((value->type == CosTypeInteger || value->type == CosTypeReal) && cos::NumberGetValue(value) > 0) {
        id->number = number->intValue;
        id->generation = generation->intValue;
        d->linearized = 1;
      }
    } catch (const EngineError& e) {
      // Only out-of-memory escapes to Run and returns 0; any other parse error just ends the check
      // as not linearized.
      if (e.code == err::kNotEnoughMemory) throw;
    }
  });
}

char* Orvo10PdfDoc::ULStreamReadLine(void* stream) {
  return api::Call<char*>(context, nullptr, [&] {
    auto* s = static_cast<TULStream*>(stream);
    // The stream's own lib is passed as owner, so a stream from another context is refused.
    RequireOwn(context, s, s != nullptr ? s->lib : nullptr);
    return ::ULStreamReadLine(s);
  });
}

// The argument is ignored: size and position come from sizeStream, which the loaders set and Close
// clears.
uint32_t Orvo10PdfDoc::ULStreamGetSize(void*) { return ::ULStreamGetSize(sizeStream); }

uint32_t Orvo10PdfDoc::ULStreamGetPosition(void*) { return ::ULStreamGetPosition(sizeStream); }

// These two pass their file straight to the engine without any context check.
uint32_t Orvo10PdfDoc::ULFileGetSize(void* file) { return ::ULFileGetSize(static_cast<TULFile*>(file)); }

uint32_t Orvo10PdfDoc::ULFileGetPosition(void* file) {
  return ::ULFileGetPosition(static_cast<TULFile*>(file));
}
