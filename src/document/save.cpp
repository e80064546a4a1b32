#include "document/save.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/file.h"
#include "core/md5.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "document/info.h"
#include "document/linearized_writer.h"
#include "document/name_tree.h"
#include "document/object_table.h"
#include "document/packed_writer.h"
#include "document/pages.h"
#include "document/unused_objects.h"
#include "document/writer.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "platform/shell.h"

namespace orvo::doc {

namespace {

// Digested before the time and the random bytes; any fixed text serves.
constexpr char kIdText[] = "Quorlin Engine 3.x document identifier";
constexpr uint32_t kIdRandomBytes = 16;
// Names of temporary files tried before giving up.
constexpr int kTemporaryAttempts = 16;

void RequireOpened(TPDFDoc* doc) {
  if (!doc->opened) Raise(LibOf(doc), err::kCryptedFile);
}

// Every reader starts from the catalog's page tree root: a catalog or root
// that is not a dictionary, or a root without a Kids array or a Count,
// makes poppler and MuPDF refuse the file (qpdf too, for the first two),
// and our own page walk as well. Such a document is refused before
// anything is prepared or written, in every layout alike. A root without
// pages is sound, and what lies below it is the page walk's to judge.
void RequirePageTree(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  if (doc->root->type != CosTypeDictionary) Raise(lib, err::kCannotLoadPages);
  TCosObj* tree = cos::DictValueByName(doc->root, CachedAtom(lib, names::Pages));
  if (tree->type != CosTypeDictionary) Raise(lib, err::kCannotLoadPages);
  const TCosType kids = cos::DictValueByName(tree, CachedAtom(lib, names::Kids))->type;
  const TCosType count = cos::DictValueByName(tree, CachedAtom(lib, names::Count))->type;
  if (kids != CosTypeArray || (count != CosTypeInteger && count != CosTypeReal))
    Raise(lib, err::kCannotLoadPages);
}

void RequireSavable(TPDFDoc* doc) {
  RequireOpened(doc);
  RequirePageTree(doc);
}

// Completes what is pending in the document before a writer runs.
void Prepare(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  CompletePending(doc);
  PrepareTreeForSave(doc);
  if (doc->info->type != CosTypeDictionary) NewInfo(doc);
  TCosObj* form = cos::DictValueByName(doc->root, CachedAtom(lib, names::AcroForm));
  if (form->type == CosTypeDictionary) {
    if (doc->dropXfa) cos::DictRemoveKey(form, CachedAtom(lib, names::XFA));
    // Readers refuse a form without its Fields. One that lost them, or a
    // file's that never had them, gets an empty array rather than being
    // dropped: what it holds besides (resources, XFA, flags) stays.
    cos::EnsureArray(form, names::Fields, 0);
  }
  doc->dropXfa = 0;
  if (doc->appendRedrawScript) {
    AppendRedrawScript(doc);
    if (doc->hooks.rebuildFieldList != nullptr) doc->hooks.rebuildFieldList(doc);
  }
}

// A TULFile writing through the 16 KB buffer into a descriptor already
// open; the file owns the descriptor from here on.
TULFile* FileOnDescriptor(TPDFLib* lib, int fd) {
  struct Guard {
    int fd;
    ~Guard() {
      if (fd >= 0) ::close(fd);
    }
  } guard{fd};
  TULFile* f = AllocRecord<TULFile>(lib);
  auto record = MakeCtxPtr(lib, f);
  auto* buffer = static_cast<uint8_t*>(MemAlloc(lib, core::kFileBufferSize));
  if (buffer == nullptr) Raise(lib, err::kNotEnoughMemory);
  f->lib = lib;
  f->mode = 1;
  f->writeBuffer = buffer;
  f->fd = fd;
  guard.fd = -1;
  return record.release();
}

TULStream* StreamOnDescriptor(TPDFLib* lib, int fd) {
  TULFile* file = FileOnDescriptor(lib, fd);
  TULStream* s;
  try {
    s = core::StreamFileHandleNew(lib, file);
  } catch (const EngineError&) {
    try {
      core::FileClose(file);
    } catch (const EngineError&) {  // nothing was written; the first error wins
    }
    throw;
  }
  s->ownsFile = 1;
  return s;
}

// Writes the document; true when the save carries the pending signature,
// which the caller consumes once the bytes have reached their place (a
// failed save leaves the request pending).
bool WriteDocument(TPDFDoc* doc, TULStream* stream) {
  TPDFLib* lib = LibOf(doc);
  RequireSavable(doc);
  if (stream == nullptr) Raise(lib, err::kInvalidObject);
  Prepare(doc);
  struct WritingFile {
    cos::DocHead* head;
    explicit WritingFile(cos::DocHead* h) : head(h) { head->writingFile = true; }
    ~WritingFile() { head->writingFile = false; }
    WritingFile(const WritingFile&) = delete;
    WritingFile& operator=(const WritingFile&) = delete;
  } writing(cos::Head(doc));
  // What the writer's sweep took out of the table comes back whatever
  // happens: the caller and the document's lists may still hold it.
  struct Unpark {
    TPDFDoc* doc;
    bool done = false;
    ~Unpark() {
      if (done) return;
      try {
        RestoreParked(doc, false);
      } catch (const EngineError&) {  // never raises without growing; the objects stay alive parked
      }
    }
  } unpark{doc};
  // A pending signature is always written by the plain writer, in its
  // signing mode; otherwise the layout flags choose the writer.
  const bool signing = SigningPending(doc);
  if (!signing && doc->linearized)
    SaveLinearized(doc, stream);
  else if (!signing && doc->packed)
    SavePacked(doc, stream);
  else
    SavePlain(doc, stream);
  unpark.done = true;
  RestoreParked(doc, true);
  return signing;
}

void FinishSigning(TPDFDoc* doc, bool signing) {
  if (signing && doc->hooks.saveSignature != nullptr) doc->hooks.saveSignature->finish(doc);
}

// Saves into `path` itself: devices and pipes, which cannot be replaced.
bool SaveInPlace(TPDFDoc* doc, const char* path) {
  core::StreamPtr stream(core::StreamFileNew(LibOf(doc), path, 1));
  const bool signing = WriteDocument(doc, stream.get());
  core::StreamClose(stream.release());
  return signing;
}

}  // namespace

TCosObj* NewID(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  uint8_t input[sizeof kIdText - 1 + 8 + kIdRandomBytes];
  std::memcpy(input, kIdText, sizeof kIdText - 1);
  auto seconds = static_cast<uint64_t>(platform::NowSeconds(lib));
  for (int i = 0; i < 8; ++i) input[sizeof kIdText - 1 + i] = static_cast<uint8_t>(seconds >> (8 * i));
  platform::RandomBytes(lib, input + sizeof kIdText - 1 + 8, kIdRandomBytes);
  uint8_t digest[core::kMd5DigestSize];
  core::Md5Digest(input, sizeof input, digest);
  return cos::StringNew(doc, false, digest, sizeof digest);
}

void SaveToStream(TPDFDoc* doc, TULStream* stream) { FinishSigning(doc, WriteDocument(doc, stream)); }

void* SaveToBuffer(TPDFDoc* doc, uint32_t* size) {
  TPDFLib* lib = LibOf(doc);
  if (size != nullptr) *size = 0;
  core::StreamPtr stream(core::StreamMemNew(lib, 0));
  const bool signing = WriteDocument(doc, stream.get());
  TULStream* s = stream.get();
  void* buffer = s->buffer;
  const uint32_t n = s->size;
  s->buffer = nullptr;
  s->size = s->capacity = s->position = 0;
  core::StreamClose(stream.release());
  if (size != nullptr) *size = n;
  FinishSigning(doc, signing);
  return buffer;
}

void SaveToFile(TPDFDoc* doc, const char* path) {
  TPDFLib* lib = LibOf(doc);
  // Before the target is touched: a device is opened for writing in place.
  RequireSavable(doc);
  platform::Replacement r;
  if (!platform::PrepareReplacement(path, &r)) Raise(lib, err::kCannotCreateFile);
  bool signing = false;
  if (r.direct) {
    signing = SaveInPlace(doc, r.target);
  } else {
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
      uint8_t random[6];
      platform::RandomBytes(lib, random, sizeof random);
      char tag[2 * sizeof random + 1];
      static constexpr char kHex[] = "0123456789abcdef";
      for (size_t i = 0; i < sizeof random; ++i) {
        tag[2 * i] = kHex[random[i] >> 4];
        tag[2 * i + 1] = kHex[random[i] & 15];
      }
      tag[sizeof tag - 1] = '\0';
      fd = platform::CreateTemporary(&r, tag);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Raise(lib, err::kCannotCreateFile);
    // From here the temporary file goes again on every failure.
    struct Discard {
      const platform::Replacement* r;
      ~Discard() {
        if (r != nullptr) platform::DiscardTemporary(*r);
      }
    } discard{&r};
    core::StreamPtr stream(StreamOnDescriptor(lib, fd));
    signing = WriteDocument(doc, stream.get());
    core::StreamClose(stream.release());  // raises when the last bytes do not reach the file
    if (!platform::SyncFile(r.temporary) || !platform::CommitReplacement(r))
      Raise(lib, err::kCannotSaveBufferToFile);
    discard.r = nullptr;
  }
  FinishSigning(doc, signing);
  // The document was read whole into memory when it was loaded, so
  // replacing the file it came from leaves it readable.
  if (doc->autoLaunch) platform::OpenWithShell(lib, r.target);
}

}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API void PDFDocSaveToStream(TPDFDoc* d, TULStream* stream) {
  api::CallOnVoid(d, [&] { doc::SaveToStream(d, stream); });
}

ORVO_API void* PDFDocSaveToBuffer(TPDFDoc* d, uint32_t* size) {
  if (size != nullptr) *size = 0;
  return api::CallOn<TPDFDoc, void*>(d, nullptr, [&] { return doc::SaveToBuffer(d, size); });
}

ORVO_API void PDFDocSaveToFile(TPDFDoc* d, const char* path) {
  api::CallOnVoid(d, [&] { doc::SaveToFile(d, path); });
}

}  // extern "C"
