#include "document/writer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/api.h"
#include "core/atoms.h"
#include "core/edit_version.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/serializer.h"
#include "document/object_table.h"
#include "document/renumbering.h"
#include "document/save.h"
#include "document/unused_objects.h"

namespace orvo::doc {

namespace {

// Staged bytes go out in blocks of about this size; stream data at least
// this large goes out on its own, a block at a time.
constexpr uint32_t kStageBlock = 256 * 1024;
constexpr uint32_t kFlushAt = kStageBlock - 16 * 1024;
constexpr uint32_t kDirectData = 64 * 1024;

// "%", four bytes above 127 so that tools take the file for binary, CR LF.
constexpr uint8_t kBinaryComment[] = {0x25, 0xD8, 0xC2, 0xC0, 0xCC, 0x0D, 0x0A};
constexpr char kHeader[] = "%PDF-1.0\r\n";
constexpr uint32_t kVersionDigit = 7;  // index of the digit in kHeader
constexpr char kFirstEntry[] = "\r\n0000000000 65535 f\r\n";
constexpr uint32_t kTableLine = 20;

// Writes `value` as exactly `width` decimal digits, leading zeros first.
void PutPadded(char* out, uint64_t value, uint32_t width) {
  for (uint32_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

OutputSink::OutputSink(TPDFLib* lib, TULStream* out)
    : lib_(lib), out_(out), stage_(nullptr), target_(out), base_(0), origin_(0) {
  if (core::IsWritableMemory(out)) return;
  base_ = core::StreamGetPosition(out);
  stage_ = core::StreamMemNew(lib, kStageBlock);
  target_ = stage_;
}

OutputSink::OutputSink(TPDFLib* lib, TULStream* out, uint64_t origin)
    : lib_(lib), out_(out), stage_(nullptr), target_(out), base_(0), origin_(origin) {
  if (!core::IsWritableMemory(out)) Raise(lib, err::kInvalidObject);
}

void OutputSink::SetTap(OutputTap tap, void* user) {
  Flush();
  tap_ = tap;
  tapUser_ = user;
  if (tap == nullptr || stage_ != nullptr) return;
  // A tap sees what is handed on, so the bytes must pass through the stage.
  base_ = out_->position;
  stage_ = core::StreamMemNew(lib_, kStageBlock);
  target_ = stage_;
}

void OutputSink::HandOn(const void* bytes, uint32_t length) {
  if (tap_ != nullptr) tap_(tapUser_, bytes, length);
  core::StreamWrite(out_, bytes, length);
  base_ += length;
}

OutputSink::~OutputSink() { core::StreamCloseQuietly(stage_); }

uint32_t OutputSink::Position() {
  const uint64_t at = stage_ != nullptr ? base_ + stage_->position : origin_ + out_->position;
  // Every offset must fit the table's 32 bits, whose all-ones value means
  // "no position"; a larger file is refused rather than given offsets that
  // wrapped around.
  if (at >= kNoOffset) Raise(lib_, err::kCannotSaveBufferToFile);
  return static_cast<uint32_t>(at);
}

void OutputSink::Put(const void* bytes, uint32_t length) { core::StreamWrite(target_, bytes, length); }

void OutputSink::Put(const char* text) { Put(text, static_cast<uint32_t>(std::strlen(text))); }

void OutputSink::PutUnsigned(uint64_t value) {
  char digits[24];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Put(p, static_cast<uint32_t>(digits + sizeof digits - p));
}

void OutputSink::PutData(TULStream* data) {
  if (stage_ == nullptr || core::StreamGetSize(data) < kDirectData) {
    core::StreamCopy(data, target_);
    return;
  }
  Flush();
  if (data->kind == core::kStreamMemory) {
    // Through the stage a block at a time: the kernel copies from the same
    // few pages on every write, which costs far less than walking the
    // pages of a large stream, where each one it touches first is slow.
    for (uint32_t at = 0; at < data->size;) {
      const uint32_t n = std::min(kStageBlock, data->size - at);
      Put(data->buffer + at, n);
      Flush();
      at += n;
    }
    return;
  }
  if (tap_ != nullptr) {
    // Only memory streams show their bytes; others go through the stage.
    core::StreamCopy(data, stage_);
    Flush();
    return;
  }
  base_ += core::StreamCopy(data, out_);
}

void OutputSink::MaybeFlush() {
  if (stage_ != nullptr && stage_->position >= kFlushAt) Flush();
}

void OutputSink::Flush() {
  if (stage_ == nullptr || stage_->position == 0) return;
  const uint32_t n = stage_->position;
  stage_->size = stage_->position = 0;
  HandOn(stage_->buffer, n);
}

bool FixStreamLength(TCosObj* stream) {
  TPDFLib* lib = cos::LibOf(stream);
  const uint32_t size = core::StreamGetSize(stream->stm.data);
  if (size > static_cast<uint32_t>(INT32_MAX)) Raise(lib, err::kOutOfBound);
  const TULAtom key = CachedAtom(lib, names::Length);
  TCosObj* stored = cos::DictValueByNameRaw(stream->stm.dict, key);
  if (stored->type == CosTypeInteger) {
    stored->intValue = static_cast<int32_t>(size);
    return false;
  }
  const bool wasReference = stored->type == CosTypeReference;
  cos::PutInt(stream->stm.dict, key, static_cast<int32_t>(size));
  return wasReference;
}

TCosObj* FileValue(TPDFDoc* doc, TCosObj* object) {
  if (object->type != CosTypeReference) return object;
  auto step = [doc](const TCosObj* ref) {
    const TXRefEntry* e = FindEntry(doc, ref->ref.number);
    return e == nullptr || e->kind == kEntryFree ? NullOf(doc) : GetFromDoc(doc, ref->ref.number);
  };
  // Two walkers, one twice as fast: they meet only on a cycle, so a chain
  // costs its length and no memory.
  TCosObj* end = nullptr;
  for (TCosObj *slow = object, *fast = object; end == nullptr;) {
    for (int i = 0; i < 2 && end == nullptr; ++i)
      if ((fast = step(fast))->type != CosTypeReference) end = fast;
    if (end == nullptr && (slow = step(slow)) == fast) end = NullOf(doc);
  }
  const bool named = !cos::IsNullObject(end);
  const uint32_t number = named ? end->id.number : 0;
  for (TCosObj* o = object; o->type == CosTypeReference && o->ref.number != number;) {
    TCosObj* next = step(o);
    o->ref.number = number;
    o->ref.generation = named ? end->id.generation : 0;
    core::NoteEdit(LibOf(doc));
    o = next;
  }
  return end;
}

uint32_t WriteFramed(OutputSink& sink, uint32_t number, uint16_t generation, TCosObj* object) {
  const uint32_t at = sink.Position();
  sink.PutUnsigned(number);
  sink.Put(" ", 1);
  sink.PutUnsigned(generation);
  // Text that starts with a delimiter needs no blank after "obj".
  if (object->type >= CosTypeName)
    sink.Put(" obj", 4);
  else
    sink.Put(" obj ", 5);
  if (object->type == CosTypeStream) {
    // The Length written is always the size of the data that follows.
    FixStreamLength(object);
    cos::WriteToStream(object->stm.dict, sink.Stream());
    sink.Put("stream\r\n", 8);
    sink.PutData(object->stm.data);
    sink.Put("\nendstream", 10);
  } else {
    cos::WriteToStream(object, sink.Stream());
  }
  sink.Put("\nendobj\n", 8);
  sink.MaybeFlush();
  return at;
}

void WriteFramedObject(TPDFDoc* doc, OutputSink& sink, uint32_t number, TCosObj* object) {
  TXRefEntry& e = *FindEntry(doc, number);
  e.offset = WriteFramed(sink, number, e.generation, object);
}

uint32_t DecimalDigits(uint64_t value) {
  uint32_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

uint32_t FramedLength(TPDFDoc* doc, uint32_t number, TCosObj* object) {
  if (object->type == CosTypeStream) FixStreamLength(object);
  const uint64_t n = uint64_t{DecimalDigits(number)} + 1 + DecimalDigits(FindEntry(doc, number)->generation) +
                     (object->type >= CosTypeName ? 4 : 5) + cos::SerializedLength(object) + 8;
  if (n >= kNoOffset) Raise(LibOf(doc), err::kCannotSaveBufferToFile);
  return static_cast<uint32_t>(n);
}

uint32_t EndOfRun(TPDFDoc* doc, uint32_t first) {
  uint32_t end = first + 1;
  while (end < doc->entryCount && !IsBlankEntry(FindEntry(doc, end))) ++end;
  return end;
}

void WriteXRefTable(TPDFDoc* doc, OutputSink& sink) {
  sink.Put("xref\r\n", 6);
  char line[kTableLine];
  uint32_t lines = 0;
  // One subsection per run of numbers in use or freed by a delete; numbers
  // that never held an object, or whose entry was purged, are left out.
  for (uint32_t first = 0; first < doc->entryCount;) {
    const uint32_t end = EndOfRun(doc, first);
    sink.PutUnsigned(first);
    sink.Put(" ", 1);
    sink.PutUnsigned(end - first);
    uint32_t i = first;
    if (first == 0) {
      sink.Put(kFirstEntry, sizeof kFirstEntry - 1);
      ++i;
    } else {
      sink.Put("\r\n", 2);
    }
    for (; i < end; ++i) {
      const TXRefEntry& e = *FindEntry(doc, i);
      const uint16_t generation = e.generation == kPurgedGeneration ? 0 : e.generation;
      const bool inUse = e.kind != kEntryFree;
      PutPadded(line, inUse ? e.offset : 0, 10);
      line[10] = ' ';
      PutPadded(line + 11, generation, 5);
      std::memcpy(line + 16, inUse ? " n\r\n" : " f\r\n", 4);
      sink.Put(line, kTableLine);
      if ((++lines & 4095) == 0) sink.MaybeFlush();
    }
    first = end;
    while (first < doc->entryCount && IsBlankEntry(FindEntry(doc, first))) first = NextEntry(doc, first);
  }
}

void WriteTrailer(OutputSink& sink, TCosObj* trailer, uint32_t xrefOffset) {
  sink.Put("trailer\r\n", 9);
  cos::WriteToStream(trailer, sink.Stream());
  sink.Put("\r\nstartxref\r\n", 13);
  sink.PutUnsigned(xrefOffset);
  sink.Put("\r\n%%EOF", 7);
}

void WriteHeader(OutputSink& sink, const SaveSecurity& security) {
  char header[sizeof kHeader];
  std::memcpy(header, kHeader, sizeof kHeader);
  header[kVersionDigit] = static_cast<char>('0' + security.HeaderMinorVersion());
  sink.Put(header, sizeof kHeader - 1);
  sink.Put(kBinaryComment, sizeof kBinaryComment);
}

TCosObj* NewTrailer(TPDFDoc* doc, const SaveSecurity& security) {
  TPDFLib* lib = LibOf(doc);
  if (doc->root->type != CosTypeDictionary || !doc->root->indirect) Raise(lib, err::kInvalidObject);
  cos::CosPtr trailer(cos::DictNew(doc, false, 4));
  cos::PutInt(trailer.get(), names::Size, static_cast<int32_t>(doc->entryCount));
  cos::DictAppend(trailer.get(), CachedAtom(lib, names::Root), doc->root);
  if (doc->info->indirect) cos::DictAppend(trailer.get(), CachedAtom(lib, names::Info), doc->info);
  if (security.Encrypting())
    cos::Put(trailer.get(), names::Encrypt, cos::RefNew(doc, security.EncryptNumber(), 0));
  cos::Put(trailer.get(), names::ID, security.NewIdArray());
  return trailer.release();
}

void CompactObjects(TPDFDoc* doc) {
  RemoveUnusedObjects(doc);
  // Every reachable object is loaded now. A Length kept in an object of its
  // own becomes a direct integer (the writer sets it from the data anyway),
  // and the objects that held such lengths are dropped with a second sweep.
  bool orphaned = false;
  ForEachEntry(doc, [&](uint32_t, const TXRefEntry& e) {
    if (e.loaded && e.object->type == CosTypeStream) orphaned |= FixStreamLength(e.object);
  });
  if (orphaned) RemoveUnusedObjects(doc);
  AssignNewNumbers(doc);
  Renumbering(doc).Apply();
  CutTrailingFree(doc);
  // Every reference the document holds now names an object of the dense
  // table or a number no object has (a deleted one's): the numbers after
  // the table name nothing, and the writers' own objects follow at once.
  doc->numberFloor = doc->entryCount;
}

namespace {

// What one save writes with: the security it applies and, when signing,
// the signature dictionary's number.
struct PlainSave {
  TPDFDoc* doc;
  const SaveSecurity* security;
  uint32_t signatureNumber;  // 0 when not signing
};

// Writes entry `i` when it is in use, after loading it. Returns false when
// reading shortened the table below `i`.
bool WriteEntry(const PlainSave& save, OutputSink& sink, uint32_t i) {
  TPDFDoc* doc = save.doc;
  if (FindEntry(doc, i)->kind == kEntryFree) return true;
  TCosObj* object = GetFromDoc(doc, i);
  // Reading may use up an object stream (its entry becomes free) and cut
  // the table after it.
  if (i >= doc->entryCount) return false;
  TXRefEntry& e = *FindEntry(doc, i);
  if (e.kind == kEntryFree) return true;
  if (!e.loaded) {
    // A member whose object stream is gone: written as null, and held as
    // null from now on, since its offset field takes the new position.
    e.loaded = 1;
    e.kind = kEntryInUse;
    e.object = object;
  }
  // The signature dictionary's Contents is never encrypted: readers hash
  // and verify the value as it stands in the file.
  const TULAtom plainKey = i == save.signatureNumber ? CachedAtom(LibOf(doc), names::Contents) : 0;
  cos::CosPtr encrypted;
  WriteFramedObject(doc, sink, i, save.security->ForWriting(i, FileValue(doc, object), encrypted, plainKey));
  return true;
}

// The digest state of one signing save, released on every path.
class SignatureScope {
 public:
  explicit SignatureScope(TPDFDoc* doc) : doc_(doc), ops_(doc->hooks.saveSignature) {
    state_ = ops_->begin(doc);
  }
  ~SignatureScope() { ops_->release(doc_, state_); }
  SignatureScope(const SignatureScope&) = delete;
  SignatureScope& operator=(const SignatureScope&) = delete;
  void* State() const { return state_; }
  static void Absorb(void* self, const void* bytes, uint32_t length) {
    auto* scope = static_cast<SignatureScope*>(self);
    scope->ops_->absorb(scope->state_, bytes, length);
  }

 private:
  TPDFDoc* doc_;
  const SaveSignatureOps* ops_;
  void* state_ = nullptr;
};

// The tail of a signed file, from the signature dictionary `first` on:
// its objects, the table and the trailer, serialised once into memory
// (encrypting each object once), so that the bytes signed are the bytes
// written. Offsets are set as the objects land at `start` onwards.
void SaveSignatureTail(const PlainSave& save, OutputSink& sink, SignatureScope& signing) {
  TPDFDoc* doc = save.doc;
  TPDFLib* lib = LibOf(doc);
  const uint32_t first = save.signatureNumber;
  sink.Flush();  // every byte before the tail has gone through the digest
  sink.SetTap(nullptr, nullptr);
  const uint32_t start = sink.Position();
  core::StreamPtr tail(core::StreamMemNew(lib, kStageBlock));
  OutputSink staged(lib, tail.get(), start);
  uint32_t objectOffset = 0, objectLength = 0;
  for (uint32_t i = first; i < doc->entryCount; i = NextEntry(doc, i)) {
    const uint32_t at = staged.Position();
    if (!WriteEntry(save, staged, i)) break;
    if (i == first) {
      objectOffset = at - start;
      objectLength = staged.Position() - at;
    }
  }
  if (objectLength == 0) Raise(lib, err::kSigOtherError);
  cos::CosPtr trailer(NewTrailer(doc, *save.security));
  const uint32_t xref = staged.Position();
  WriteXRefTable(doc, staged);
  WriteTrailer(staged, trailer.get(), xref);
  staged.Position();  // the whole file's length must fit the offsets too
  doc->hooks.saveSignature->sign(doc, signing.State(), tail->buffer, tail->size, start, objectOffset,
                                 objectLength);
  sink.Put(tail->buffer, tail->size);
}

}  // namespace

bool SigningPending(TPDFDoc* doc) {
  return doc->signaturePending && doc->signRequest != nullptr && doc->hooks.saveSignature != nullptr;
}

void SavePlain(TPDFDoc* doc, TULStream* out) {
  TPDFLib* lib = LibOf(doc);
  const bool signing = SigningPending(doc);
  if (signing) doc->hooks.saveSignature->prepare(doc);
  if (doc->removeUnused) CompactObjects(doc);
  SaveSecurity security(doc);

  PlainSave save{doc, &security, 0};
  if (signing) {
    // Read now: removing unused objects renumbers them.
    TCosObj* dict = doc->hooks.saveSignature->dictionary(doc);
    if (dict->type != CosTypeDictionary || !dict->indirect) Raise(lib, err::kSigOtherError);
    save.signatureNumber = cos::GetID(dict);
    if (save.signatureNumber == 0 || save.signatureNumber >= doc->entryCount ||
        save.signatureNumber == security.EncryptNumber())
      Raise(lib, err::kSigOtherError);
  }

  OutputSink sink(lib, out);
  std::optional<SignatureScope> signingScope;
  if (signing) {
    signingScope.emplace(doc);
    sink.SetTap(&SignatureScope::Absorb, &*signingScope);
  }
  WriteHeader(sink, security);
  const uint32_t last = signing ? save.signatureNumber : doc->entryCount;
  for (uint32_t i = NextEntry(doc, 0); i < last && i < doc->entryCount; i = NextEntry(doc, i))
    if (!WriteEntry(save, sink, i)) break;

  if (signing) {
    if (save.signatureNumber >= doc->entryCount) Raise(lib, err::kSigOtherError);
    SaveSignatureTail(save, sink, *signingScope);
  } else {
    // The trailer is made last: reading above may have shortened the table.
    cos::CosPtr trailer(NewTrailer(doc, security));
    const uint32_t xref = sink.Position();
    WriteXRefTable(doc, sink);
    WriteTrailer(sink, trailer.get(), xref);
  }
  sink.Flush();
}

}  // namespace orvo::doc
