#include "document/reader.h"

#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/parser.h"
#include "document/object_table.h"
#include "document/xref_reader.h"
#include "platform/device_context.h"

namespace orvo::doc {

namespace {

constexpr char kHeader[] = "%PDF-1.";
constexpr uint32_t kHeaderLength = sizeof kHeader - 1;  // the version digit follows
constexpr int32_t kHighestMinorVersion = 7;
constexpr char kStartXRef[] = "startxref";
constexpr uint32_t kStartXRefLength = sizeof kStartXRef - 1;
// "startxref" is looked for in this many bytes at the end before the whole
// file is searched.
constexpr uint32_t kTailBytes = 1024;

// What the reader may decode for itself while opening a file (cross-
// reference and object streams, in all): a floor for small files plus a
// few times the file's size, which real files stay far below.
constexpr uint64_t kLoadDecodeFloor = 48u << 20;
constexpr uint64_t kLoadDecodePerByte = 4;
// Objects the reader may parse while opening (a parsed object takes some
// 64 to 100 bytes): a floor, and one per ten bytes of the file.
constexpr uint64_t kLoadObjectsFloor = 1u << 18;
constexpr uint64_t kLoadBytesPerObject = 10;
constexpr uint64_t kLinearizationObjects = 4096;

// Bytes [from, size) of a stream: in place when the stream holds them in
// memory, else a copy.
class ByteRange {
 public:
  ByteRange(TPDFLib* lib, TULStream* s, uint32_t from, uint32_t size) : copy_(ctx::MakeVector<uint8_t>(lib)) {
    const uint8_t* all;
    uint64_t total;
    if (core::StreamContiguousView(s, &all, &total)) {
      data_ = all + from;
    } else {
      copy_.resize(size - from);
      core::StreamSetPosition(s, from);
      const uint32_t got = core::StreamReadFully(s, copy_.data(), size - from);
      copy_.resize(got);
      data_ = copy_.data();
      length_ = got;
      return;
    }
    length_ = size - from;
  }
  const uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }

 private:
  ctx::Vector<uint8_t> copy_;
  const uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
};

// The position just after the last line that reads "startxref" (blanks and
// tabs around it allowed) within [from, size), or -1.
int64_t LastStartXRefLine(TPDFLib* lib, TULStream* s, uint32_t from, uint32_t size) {
  ByteRange range(lib, s, from, size);
  const uint8_t* p = range.data();
  const uint32_t n = range.length();
  int64_t found = -1;
  uint32_t i = 0;
  while (i < n) {
    uint32_t begin = i;
    while (i < n && p[i] != '\r' && p[i] != '\n') ++i;
    uint32_t end = i;
    if (i < n) {
      i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
    }
    while (begin < end && (p[begin] == ' ' || p[begin] == '\t')) ++begin;
    while (end > begin && (p[end - 1] == ' ' || p[end - 1] == '\t')) --end;
    if (end - begin == kStartXRefLength && std::memcmp(p + begin, kStartXRef, kStartXRefLength) == 0)
      found = static_cast<int64_t>(from) + i;
  }
  return found;
}

constexpr char kEndOfFile[] = "%%EOF";
constexpr uint32_t kEndOfFileLength = sizeof kEndOfFile - 1;

bool IsWhiteByte(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsDigitByte(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsRegularByte(uint8_t c) { return !IsWhiteByte(c) && std::strchr("%()/<>[]{}", c) == nullptr; }

// Whether bytes [from, size) hold an object definition, "N G obj", after
// the first "%%EOF" among them (from `from` when there is none).
bool DefinesObjectsAfterEnd(TPDFLib* lib, TULStream* s, uint32_t from, uint32_t size) {
  ByteRange range(lib, s, from, size);
  const uint8_t* p = range.data();
  const uint32_t n = range.length();
  uint32_t at = 0;
  if (const void* end = memmem(p, n, kEndOfFile, kEndOfFileLength))
    at = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - p) + kEndOfFileLength;
  const uint32_t first = at;
  while (at + 3 <= n) {
    const void* hit = memmem(p + at, n - at, "obj", 3);
    if (hit == nullptr) return false;
    const auto o = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - p);
    at = o + 3;
    if (o + 3 < n && IsRegularByte(p[o + 3])) continue;
    // Back over white space, the generation, white space and the number.
    uint32_t i = o;
    bool shape = true;
    for (int part = 0; part < 2 && shape; ++part) {
      const uint32_t white = i;
      while (i > first && IsWhiteByte(p[i - 1])) --i;
      const uint32_t digits = i;
      while (i > first && IsDigitByte(p[i - 1])) --i;
      shape = white > digits && digits > i;
    }
    if (shape && (i == first || !IsRegularByte(p[i - 1]))) return true;
  }
  return false;
}

// The linearization dictionary, when the file's first object is one.
struct Linearization {
  bool found = false;
  uint32_t number = 0;
  // Where the first object ends: a table entry for that number pointing
  // before it is the dictionary itself.
  uint32_t end = 0;
};

// Decides the linearized flag from the file's first object. This is a
// guess about the file's form, never a reason to refuse it: a first
// object the parser cannot read just means "not linearized".
Linearization ReadLinearization(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TULStream* s = doc->source;
  const uint32_t here = core::StreamGetPosition(s);
  Linearization lin;
  api::KeepLastError keep(lib);
  try {
    core::StreamSetPosition(s, 0);
    // A linearization dictionary holds a dozen entries: a first object far
    // larger is no such dictionary, and not worth reading whole.
    uint64_t objectsLeft = kLinearizationObjects;
    cos::CosParser parser{doc, s, 1, doc->stableSource, &objectsLeft};
    cos::CosPtr number(cos::ParseObject(&parser));
    cos::CosPtr generation;
    cos::CosPtr keyword;
    cos::CosPtr body;
    if (number->type == CosTypeInteger && number->intValue >= 0) {
      generation.reset(cos::ParseObject(&parser));
      if (generation->type == CosTypeInteger) {
        keyword.reset(cos::ParseObject(&parser));
        if (keyword->type == CosTypeKeyword && std::strcmp(keyword->keyword, "obj") == 0) {
          body.reset(cos::ParseObject(&parser));
          if (body->type == CosTypeDictionary) {
            TCosObj* value = cos::DictValueByNameRaw(body.get(), CachedAtom(lib, names::Linearized));
            const bool linearized = (value->type == CosTypeInteger || value->type == CosTypeReal) &&
                                    cos::NumberGetValue(value) > 0;
            doc->linearized = linearized ? 1 : 0;
            if (linearized) {
              lin.found = true;
              lin.number = static_cast<uint32_t>(number->intValue);
              lin.end = core::StreamGetPosition(s);
            }
          }
        }
      }
    }
  } catch (const EngineError& e) {
    // Out of memory is not a verdict on the file.
    if (e.code == err::kNotEnoughMemory) throw;
    doc->linearized = 0;
    lin = Linearization{};
  }
  core::StreamSetPosition(s, here);
  return lin;
}

// Drops the linearization dictionary's entry: it describes the file as it
// was and is never written back. A newer section may have given the
// number to another object, which stays.
void PurgeLinearization(TPDFDoc* doc, const Linearization& lin) {
  const TXRefEntry* e = lin.found && lin.number != 0 ? FindEntry(doc, lin.number) : nullptr;
  if (e != nullptr && e->kind == kEntryInUse && !e->loaded && e->offset < lin.end)
    PurgeFromDoc(doc, lin.number);
}

uint32_t NumberOfReference(TCosObj* o) { return o->type == CosTypeReference ? o->ref.number : 0; }

TPDFDoc* NewLoadedRecord(TPDFLib* lib) {
  auto* doc = AllocRecord<TPDFDoc>(lib);
  InitRecord(doc, lib);
  return doc;
}

// Owns a document until loading has finished.
struct DocCloser {
  void operator()(TPDFDoc* doc) const noexcept { Close(doc); }
};
using DocPtr = std::unique_ptr<TPDFDoc, DocCloser>;

}  // namespace

HeaderInfo ReadHeader(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TULStream* s = doc->source;
  core::StreamSetPosition(s, 0);
  // The first line may carry bytes before the '%'; they shift every offset
  // of the file.
  uint32_t at = 0;
  int c;
  while ((c = core::StreamReadChar(s)) >= 0 && c != '\r' && c != '\n' && c != '%') ++at;
  if (c != '%') Raise(lib, err::kNoHeader);
  char text[kHeaderLength + 1];
  text[0] = '%';
  for (uint32_t i = 1; i <= kHeaderLength; ++i) {
    c = core::StreamReadChar(s);
    if (c < 0 || c == '\r' || c == '\n') Raise(lib, err::kNoHeader);
    text[i] = static_cast<char>(c);
  }
  if (std::memcmp(text, kHeader, kHeaderLength) != 0) Raise(lib, err::kNoHeader);
  // Whatever follows "1.", the version stays one a writer can state.
  int32_t minor = static_cast<uint8_t>(text[kHeaderLength]) - '0';
  if (minor < 0) minor = 0;
  if (minor > kHighestMinorVersion) minor = kHighestMinorVersion;
  return HeaderInfo{at, minor};
}

int64_t FindStartXRef(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  TULStream* s = doc->source;
  const uint32_t here = core::StreamGetPosition(s);
  const uint32_t size = core::StreamGetSize(s);
  const uint32_t tail = size > kTailBytes ? size - kTailBytes : 0;
  int64_t after = LastStartXRefLine(lib, s, tail, size);
  if (after < 0 && tail > 0) {
    // The whole file is searched for files with junk after their end. A
    // "startxref" followed, past its end, by objects is that of an older
    // revision of a file cut inside a later one: opening it would lose
    // the later revision's changes without a word.
    after = LastStartXRefLine(lib, s, 0, size);
    if (after >= 0 && DefinesObjectsAfterEnd(lib, s, static_cast<uint32_t>(after), size)) after = -1;
  }
  if (after < 0) Raise(lib, err::kNoStartXRef);
  core::StreamSetPosition(s, static_cast<uint32_t>(after));
  cos::CosParser parser{doc, s, 0};
  cos::CosToken t;
  cos::ParserNextToken(&parser, &t);
  if (t.kind != cos::kTokInteger) Raise(lib, err::kNoStartAddress);
  core::StreamSetPosition(s, here);
  return t.integer;
}

TrailerRefs ReadTrailerRefs(TPDFDoc* doc, TCosObj* trailer) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* root = cos::DictValueByNameRaw(trailer, CachedAtom(lib, names::Root));
  if (root->type != CosTypeReference) Raise(lib, err::kCorruptedTrailer);
  TCosObj* encrypt = cos::DictValueByNameRaw(trailer, CachedAtom(lib, names::Encrypt));
  // An Encrypt that is neither a reference nor a dictionary still says the
  // data are encrypted, without saying how; reading on as if they were not
  // would hand out ciphertext.
  if (encrypt->type != CosTypeReference && encrypt->type != CosTypeDictionary && encrypt->type != CosTypeNull)
    Raise(lib, err::kInvalidEncrypt);
  TrailerRefs refs;
  refs.root = root->ref.number;
  refs.info = NumberOfReference(cos::DictValueByNameRaw(trailer, CachedAtom(lib, names::Info)));
  refs.encrypt = NumberOfReference(encrypt);
  return refs;
}

void ResolveTrailerObjects(TPDFDoc* doc, const TrailerRefs& refs) {
  if (doc->encrypted) {
    // Resolved once a password opens the file.
    doc->rootNumber = refs.root;
    doc->infoNumber = refs.info;
    doc->root = NullOf(doc);
    doc->info = NullOf(doc);
    return;
  }
  TCosObj* root = GetFromDoc(doc, refs.root);
  if (root->type != CosTypeDictionary) Raise(LibOf(doc), err::kCorruptedTrailer);
  doc->root = root;
  doc->info = NullOf(doc);
  if (refs.info != 0) {
    // Info is only metadata: an Info object that cannot be read leaves the
    // document without one rather than unopenable.
    TCosObj* info = NullOf(doc);
    api::KeepLastError keep(LibOf(doc));
    try {
      info = GetFromDoc(doc, refs.info);
    } catch (const EngineError& e) {
      if (e.code == err::kNotEnoughMemory) throw;
    }
    if (info->type == CosTypeDictionary) doc->info = info;
  }
}

namespace {

// `stable`: the stream's bytes are held in memory and outlive the document
// (a file read whole, a caller's buffer), so stream data may point into
// them.
TPDFDoc* Load(TPDFLib* lib, TULStream* stream, bool stable) {
  if (stream == nullptr) Raise(lib, err::kCannotOpenFile);
  // Objects are read on demand long after loading: a stream that cannot
  // serve every read is refused now, as having no header we could read,
  // rather than giving wrong objects later.
  if (!core::StreamFullyReadable(stream)) Raise(lib, err::kNoHeader);
  DocPtr doc(NewLoadedRecord(lib));
  doc->referenceDC = platform::GetScreenDC(lib);
  InitTable(doc.get());
  doc->encrypted = 0;
  doc->source = stream;
  doc->ownsSource = 0;
  const uint8_t* bytes;
  uint64_t size;
  doc->stableSource = stable && core::StreamContiguousView(stream, &bytes, &size) ? 1 : 0;
  doc->loadBounded = 1;
  doc->loadObjectsLeft = kLoadObjectsFloor + core::StreamGetSize(stream) / kLoadBytesPerObject;
  doc->loadDecodeLeft =
      kLoadDecodeFloor + kLoadDecodePerByte * static_cast<uint64_t>(core::StreamGetSize(stream));

  const HeaderInfo header = ReadHeader(doc.get());
  doc->headerOffset = header.offset;
  doc->minorVersion = header.minorVersion;
  const Linearization lin = ReadLinearization(doc.get());
  const int64_t start = FindStartXRef(doc.get());

  cos::CosPtr trailer = ReadXRefChain(doc.get(), start);
  const TrailerRefs refs = ReadTrailerRefs(doc.get(), trailer.get());

  doc->security.cryptFilterDict = NullOf(doc.get());
  doc->security.cryptFilters = nullptr;
  doc->opened = 1;
  HandOffEncryption(doc.get(), refs.encrypt, trailer.get());

  PurgeLinearization(doc.get(), lin);
  CutTrailingFree(doc.get());
  doc->fileEntryCount = doc->entryCount;
  trailer.reset();
  ResolveTrailerObjects(doc.get(), refs);
  doc->loadFinished = 1;
  return doc.release();
}

}  // namespace

TPDFDoc* LoadFromStream(TPDFLib* lib, TULStream* stream) { return Load(lib, stream, false); }

TPDFDoc* LoadFromFile(TPDFLib* lib, const char* path) {
  if (path == nullptr) Raise(lib, err::kCannotOpenFile);
  core::StreamPtr stream(core::StreamFileNew(lib, path, 0));
  TPDFDoc* doc = Load(lib, stream.get(), true);
  doc->ownsSource = 1;
  stream.release();
  return doc;
}

TPDFDoc* LoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size) {
  core::StreamPtr stream(core::StreamMemReadOnlyNew(lib, buffer, size));
  TPDFDoc* doc = Load(lib, stream.get(), true);
  doc->ownsSource = 1;
  stream.release();
  return doc;
}

}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API TPDFDoc* PDFDocLoadFromStream(TPDFLib* lib, TULStream* stream) {
  return api::Call<TPDFDoc*>(lib, nullptr, [&] { return doc::LoadFromStream(lib, stream); });
}
ORVO_API TPDFDoc* PDFDocLoadFromFile(TPDFLib* lib, const char* path) {
  return api::Call<TPDFDoc*>(lib, nullptr, [&] { return doc::LoadFromFile(lib, path); });
}
ORVO_API TPDFDoc* PDFDocLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size) {
  return api::Call<TPDFDoc*>(lib, nullptr, [&] { return doc::LoadFromBuffer(lib, buffer, size); });
}
ORVO_API uint32_t PDFDocGetObjectCount(TPDFDoc* d) {
  return api::CallOn<TPDFDoc, uint32_t>(d, 0, [&] { return d->entryCount == 0 ? 0 : d->entryCount - 1; });
}

}  // extern "C"
