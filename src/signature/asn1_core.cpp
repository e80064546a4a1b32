/*
 * ASN.1 encoding and decoding primitives for the signature code: sizing and writing identifier and
 * length octets, reading them within a byte bound, sequence cursors for definite and indefinite
 * lengths, growable pointer stacks, byte buffers that are wiped on release, sorted SET OF encoding
 * and record duplication. Encoders work in two passes: a null position only returns the size, and
 * a real position writes and advances it. ASN1GetHeader reports problems through flags, while
 * ASN1ReadHeader, ASN1SequenceBegin and SequenceReader raise. A SequenceReader is built on a
 * sequence, walked with More or Peek, with OpenExplicit and CloseExplicit bracketing each tagged
 * member, and finished with End.
 */
#include "signature/asn1_core.h"

#include <algorithm>
#include <limits>

namespace orvo::signature {

namespace {

// Decoded lengths above this are reported as malformed, so every accepted length fits in int32_t.
constexpr int64_t kMaxContentLength = 0x7FFFFFFF;

// Tags below 31 fit in the identifier octet. Larger tags take a 0x1F marker plus base-128 groups:
// tag 200 shifts once to 1, then to 0, giving 2 groups and 3 octets.
int32_t TagOctets(int32_t tag) {
  if (tag < 31) return 1;
  int32_t groups = 1;
  for (uint32_t t = static_cast<uint32_t>(tag) >> 7; t != 0; t >>= 7) ++groups;
  return 1 + groups;
}

// Up to 127 is the one-octet short form. Otherwise one count octet is followed by the big-endian
// bytes: 300 needs 2 bytes, so 3 octets.
int32_t LengthOctets(int64_t length) {
  if (length <= 127) return 1;
  int32_t n = 0;
  for (uint64_t l = static_cast<uint64_t>(length); l != 0; l >>= 8) ++n;
  return 1 + n;
}

// Replaces a buffer's block with a fresh one of `capacity` bytes holding its
// first `keep` bytes; the old block is wiped before it is released.
void MoveBlock(TPDFLib* lib, uint8_t*& data, int64_t keep, int64_t oldCapacity, int64_t capacity) {
  uint8_t* fresh = AllocBytes(lib, static_cast<size_t>(capacity));
  // Zeroing the fresh block means bytes past `keep` read as zero, which ASN1BufferGrow relies on
  // when it grows past capacity.
  std::memset(fresh, 0, static_cast<size_t>(capacity));
  if (data != nullptr && keep > 0) std::memcpy(fresh, data, static_cast<size_t>(keep));
  if (data != nullptr) {
    Wipe(data, static_cast<size_t>(oldCapacity));
    MemFree(lib, data);
  }
  data = fresh;
}

}  // namespace

// A zero-size request becomes one byte, so empty content still gets a block; a failed allocation
// raises instead of returning null.
uint8_t* AllocBytes(TPDFLib* lib, size_t size) {
  void* p = MemAlloc(lib, size == 0 ? 1 : size);
  if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
  return static_cast<uint8_t*>(p);
}

// With a null position only the length is counted; a length of zero or below writes nothing and
// counts 0.
int32_t PutBytes(uint8_t** pos, const void* data, int32_t length) {
  if (length <= 0) return 0;
  if (pos != nullptr) {
    std::memcpy(*pos, data, static_cast<size_t>(length));
    *pos += length;
  }
  return length;
}

// ---- Headers ----

int32_t ASN1HeaderSize(int64_t contentLength, int32_t tag) {
  return TagOctets(tag) + LengthOctets(contentLength);
}

int32_t ASN1ObjectSize(int32_t contentLength, int32_t tag) {
  return ASN1HeaderSize(contentLength, tag) + contentLength;
}

// Only the top two bits of `cls` are kept. `constructed` equal to 2 with length 0 writes the
// indefinite marker 0x80. Tag groups go high first, with the continuation bit on every group but
// the last. Length 300 is written as 0x82 0x01 0x2C.
void ASN1PutHeader(uint8_t** pos, int32_t constructed, int32_t length, int32_t tag, int32_t cls) {
  uint8_t* p = *pos;
  uint8_t first = static_cast<uint8_t>(cls & 0xC0);
  if (constructed != 0) first |= 0x20;
  if (tag < 31) {
    *p++ = static_cast<uint8_t>(first | tag);
  } else {
    *p++ = static_cast<uint8_t>(first | 0x1F);
    const int32_t groups = TagOctets(tag) - 1;
    for (int32_t i = groups - 1; i >= 0; --i) {
      uint8_t g = static_cast<uint8_t>((static_cast<uint32_t>(tag) >> (7 * i)) & 0x7F);
      if (i != 0) g |= 0x80;
      *p++ = g;
    }
  }
  if (constructed == 2 && length == 0) {
    *p++ = 0x80;
  } else if (length <= 127) {
    *p++ = static_cast<uint8_t>(length);
  } else {
    const int32_t n = LengthOctets(length) - 1;
    *p++ = static_cast<uint8_t>(0x80 + n);
    for (int32_t i = n - 1; i >= 0; --i)
      *p++ = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i));
  }
  *pos = p;
}

// Returns flags instead of raising, and moves *pos only on success. Every read is counted against
// `bound`, so no octet beyond it is touched.
uint32_t ASN1GetHeader(const uint8_t** pos, int64_t* length, int32_t* tag, int32_t* cls, int64_t bound) {
  if (bound <= 0) return kHeaderMalformed;
  const uint8_t* p = *pos;
  int64_t left = bound;
  const uint8_t first = *p++;
  --left;
  const uint32_t constructed = first & 0x20;
  *cls = first & 0xC0;
  uint32_t number = first & 0x1F;
  if (number == 31) {
    number = 0;
    for (;;) {
      // Refusing to shift once the number passes 0xFFFFFF keeps the tag within 31 bits, so the
      // cast to int32_t stays non-negative.
      if (left <= 0 || number > 0xFFFFFF) return kHeaderMalformed;
      const uint8_t octet = *p++;
      --left;
      number = (number << 7) | (octet & 0x7F);
      if ((octet & 0x80) == 0) break;
    }
  }
  *tag = static_cast<int32_t>(number);
  // A length octet must still follow the identifier octets.
  if (left <= 0) return kHeaderMalformed;
  const uint8_t lengthOctet = *p++;
  --left;
  if (lengthOctet == 0x80) {
    // The indefinite form belongs to constructed values only; a primitive
    // value has no end-of-contents octets to find.
    if (constructed == 0) return kHeaderMalformed;
    *length = 0;
    *pos = p;
    return constructed | kHeaderIndefinite;
  }
  uint64_t value;
  if (lengthOctet < 0x80) {
    value = lengthOctet;
  } else {
    const int n = lengthOctet & 0x7F;
    // Zero count octets, or more than eight, cannot form a usable length.
    if (n < 1 || n > 8) return kHeaderMalformed;
    value = 0;
    for (int i = 0; i < n; ++i) {
      // Each length octet lies inside the bound and is followed by one more.
      if (left < 2) return kHeaderMalformed;
      value = (value << 8) | *p++;
      --left;
    }
  }
  if (value > static_cast<uint64_t>(kMaxContentLength)) return kHeaderMalformed;
  *length = static_cast<int64_t>(value);
  *pos = p;
  return constructed;
}

// The header size is the distance the pointer moved. A definite length must fit in what is left of
// the bound after the header.
ASN1Header ASN1ReadHeader(TPDFLib* lib, const uint8_t* pos, int64_t bound) {
  ASN1Header h{};
  const uint8_t* p = pos;
  h.flags = ASN1GetHeader(&p, &h.length, &h.tag, &h.cls, bound);
  if (h.flags & kHeaderMalformed) Raise(lib, err::kBadAsn1Header);
  h.headerSize = p - pos;
  if (!h.indefinite() && h.length > bound - h.headerSize) Raise(lib, err::kLengthMismatch);
  return h;
}

// On return the cursor sits past the header and *bound has lost the header size. An indefinite
// sequence takes the whole rest of the bound as `remaining`, because its end is found only through
// the end-of-contents octets.
void ASN1SequenceBegin(TPDFLib* lib, TASN1Cursor* c, int64_t* bound) {
  const uint8_t* p = c->p;
  int64_t length = 0;
  int32_t tag = 0, cls = 0;
  const uint32_t flags = ASN1GetHeader(&p, &length, &tag, &cls, *bound);
  c->flags = flags;
  if (flags & kHeaderMalformed) Raise(lib, err::kBadAsn1Header);
  c->tag = tag;
  c->cls = cls;
  if (tag != kTagSequence) Raise(lib, err::kBadAsn1Tag);
  *bound -= p - c->p;
  c->p = p;
  if (!(flags & kHeaderIndefinite) && length > *bound) Raise(lib, err::kLengthMismatch);
  c->remaining = (flags & kHeaderIndefinite) ? *bound : length;
  c->eocSeen = 0;
}

void ASN1SequenceEnd(TPDFLib* lib, TASN1Cursor* c) {
  if (c->remaining < 0) Raise(lib, err::kSigOtherError);
  if (c->flags & kHeaderIndefinite) {
    // If More already consumed the end-of-contents octets, there is nothing left to check.
    if (c->eocSeen || c->remaining <= 0) return;
    if (c->remaining < 2 || c->p[0] != 0 || c->p[1] != 0) Raise(lib, err::kSigOtherError);
    c->p += 2;
    return;
  }
  if (c->remaining != 0) Raise(lib, err::kSigOtherError);
}

// ---- SequenceReader ----

SequenceReader::SequenceReader(TPDFLib* lib, const uint8_t* pos, int64_t bound) : lib_(lib) {
  c_.p = pos;
  c_.end = bound > 0 ? pos + bound : nullptr;
  int64_t b = bound;
  ASN1SequenceBegin(lib, &c_, &b);
}

bool SequenceReader::More() {
  if (c_.eocSeen || c_.remaining <= 0) return false;
  // In an indefinite sequence, two zero octets end it: they are consumed and eocSeen makes every
  // later call return false.
  if (indefinite() && c_.remaining >= 2 && c_.p[0] == 0 && c_.p[1] == 0) {
    c_.p += 2;
    c_.remaining -= 2;
    c_.eocSeen = 1;
    return false;
  }
  return true;
}

// Gives the next identifier octet, or -1 when the sequence has no more members.
int SequenceReader::Peek() { return More() ? *c_.p : -1; }

bool SequenceReader::OpenExplicit(int octet, TPDFErrorCode headerCode, const uint8_t** innerStart,
                                  int64_t* innerBound) {
  // Compares the whole first octet, that is class, constructed bit and tag number, against
  // `octet`.
  if (Peek() != octet) Raise(lib_, err::kBadAsn1Header);
  const uint8_t* q = c_.p;
  int64_t length = 0;
  int32_t tag = 0, cls = 0;
  const uint32_t flags = ASN1GetHeader(&q, &length, &tag, &cls, c_.remaining);
  if (flags & kHeaderMalformed) Raise(lib_, headerCode);
  const int64_t headerSize = q - c_.p;
  const bool indef = (flags & kHeaderIndefinite) != 0;
  int64_t bound;
  if (indef) {
    // Leave room for the end-of-contents octets; no room at all is malformed.
    bound = c_.remaining - headerSize - 2;
    if (bound <= 0) Raise(lib_, headerCode);
  } else {
    if (length > c_.remaining - headerSize) Raise(lib_, err::kLengthMismatch);
    bound = length;
  }
  // Only the header is charged here; CloseExplicit charges the bytes the caller's inner decode
  // consumed.
  c_.p = q;
  c_.remaining -= headerSize;
  *innerStart = q;
  *innerBound = bound;
  return indef;
}

void SequenceReader::CloseExplicit(bool indef, const uint8_t* innerStart, int64_t innerBound,
                                   const uint8_t* p) {
  // `p` is where the caller's decoding of the inner member stopped.
  const int64_t consumed = p - innerStart;
  c_.p = p;
  c_.remaining -= consumed;
  if (!indef) {
    // The tagged value must hold exactly its member; left-over bytes would
    // otherwise be read as the next member.
    if (consumed != innerBound) Raise(lib_, err::kSigOtherError);
    return;
  }
  // After an indefinite tagged value, its two zero octets must follow unless the sequence is
  // exhausted.
  if (c_.remaining > 0) {
    if (c_.remaining < 2 || c_.p[0] != 0 || c_.p[1] != 0) Raise(lib_, err::kLengthMismatch);
    c_.p += 2;
    c_.remaining -= 2;
  }
}

const uint8_t* SequenceReader::End() {
  ASN1SequenceEnd(lib_, &c_);
  return c_.p;
}

// ---- Stacks ----

TASN1Stack* ASN1StackNew(TPDFLib* lib) {
  // The item array is held by a CtxPtr so that it is released if allocating the record raises.
  CtxPtr<void> items = MakeCtxPtr(lib, AllocBytes(lib, 4 * sizeof(void*)));
  TASN1Stack* s = AllocRecord<TASN1Stack>(lib);
  s->lib = lib;
  s->capacity = 4;
  s->count = 0;
  s->items = static_cast<void**>(items.release());
  std::fill(s->items, s->items + 4, nullptr);
  return s;
}

void ASN1StackFree(TASN1Stack* stack, ASN1FreeProc destructor) {
  if (stack == nullptr) return;
  TPDFLib* lib = stack->lib;
  // Items go to the destructor before the array and the record are freed; a null stack is ignored.
  ASN1StackClear(stack, destructor);
  MemFree(lib, stack->items);
  MemFree(lib, stack);
}

void ASN1StackClear(TASN1Stack* stack, ASN1FreeProc destructor) {
  if (stack == nullptr) return;
  for (int32_t i = 0; i < stack->count; ++i) {
    // Each slot is set to null before its destructor runs. Null items are skipped, and the
    // capacity is kept.
    void* item = std::exchange(stack->items[i], nullptr);
    if (item != nullptr && destructor != nullptr) destructor(stack->lib, item);
  }
  stack->count = 0;
}

// A null stack counts as -1, so callers can tell it apart from an empty one.
int32_t ASN1StackCount(const TASN1Stack* stack) { return stack == nullptr ? -1 : stack->count; }

int32_t ASN1StackPush(TASN1Stack* stack, void* item) {
  TPDFLib* lib = stack->lib;
  // Growth happens when count + 1 reaches capacity: the fourth push into 4 slots doubles them to
  // 8. After any push, items[count] is a null slot. Returns the new count.
  if (stack->count + 1 >= stack->capacity) {
    if (stack->capacity > std::numeric_limits<int32_t>::max() / 2) Raise(lib, err::kNotEnoughMemory);
    const int32_t grown = stack->capacity * 2;
    // CheckedMul guards the byte size of the grown array.
    void* p = MemRealloc(lib, stack->items, CheckedMul(lib, static_cast<size_t>(grown), sizeof(void*)));
    if (p == nullptr) Raise(lib, err::kNotEnoughMemory);
    stack->items = static_cast<void**>(p);
    std::fill(stack->items + stack->capacity, stack->items + grown, nullptr);
    stack->capacity = grown;
  }
  stack->items[stack->count] = item;
  return ++stack->count;
}

// ---- Buffers ----

TASN1Buffer* ASN1BufferNew(TPDFLib* lib) {
  TASN1Buffer* b = AllocRecord<TASN1Buffer>(lib);
  b->lib = lib;
  return b;
}

void ASN1BufferFree(TASN1Buffer* buffer) {
  if (buffer == nullptr) return;
  TPDFLib* lib = buffer->lib;
  // The whole capacity is wiped, not only the used length.
  Wipe(buffer->data, static_cast<size_t>(buffer->capacity));
  MemFree(lib, buffer->data);
  MemFree(lib, buffer);
}

// Sets the length to `n` and returns it. Shrinking keeps the capacity and the bytes. Growing
// within capacity zeroes the gap. Growing past capacity moves to about 4/3 of n, so n = 30 gives
// (120 + 12) / 3 = 44 bytes, capped at the int32_t maximum.
int32_t ASN1BufferGrow(TASN1Buffer* buffer, int32_t n) {
  if (n < 0) Raise(buffer->lib, err::kSigInvalidObject);
  if (n > buffer->length) {
    if (n > buffer->capacity) {
      // Computed in 64 bits: n * 4 overflows 32 bits for large n.
      int64_t capacity = (static_cast<int64_t>(n) * 4 + 12) / 3;
      if (capacity > std::numeric_limits<int32_t>::max()) capacity = std::numeric_limits<int32_t>::max();
      MoveBlock(buffer->lib, buffer->data, buffer->length, buffer->capacity, capacity);
      buffer->capacity = static_cast<int32_t>(capacity);
    } else {
      std::memset(buffer->data + buffer->length, 0, static_cast<size_t>(n - buffer->length));
    }
  }
  buffer->length = n;
  return n;
}

// ---- Lists ----

int32_t ASN1SetOfCompare(const ASN1Encoding* a, const ASN1Encoding* b) {
  const int32_t n = std::min(a->length, b->length);
  for (int32_t i = 0; i < n; ++i) {
    if (a->start[i] != b->start[i]) return a->start[i] < b->start[i] ? -1 : 1;
  }
  if (a->length == b->length) return 0;
  return a->length < b->length ? -1 : 1;
}

// The first pass sizes each element with a null position. In the sorted path each element is
// encoded in place and its start and length recorded, then the records are sorted. The copies are
// assembled in scratch, because copying directly would overwrite encodings not yet moved, and the
// result is written back over the content.
int32_t ASN1SetOfEncode(TASN1Stack* items, uint8_t** pos, ASN1EncodeProc encoder, int32_t tag, int32_t cls,
                        int32_t sorted) {
  if (items == nullptr) return 0;
  int64_t content = 0;
  for (int32_t i = 0; i < items->count; ++i) content += encoder(items->items[i], nullptr);
  const int32_t total = ASN1ObjectSize(static_cast<int32_t>(content), tag);
  if (pos == nullptr) return total;
  ASN1PutHeader(pos, 1, static_cast<int32_t>(content), tag, cls);
  if (sorted == 0 || items->count < 2) {
    for (int32_t i = 0; i < items->count; ++i) encoder(items->items[i], pos);
    return total;
  }
  TPDFLib* lib = items->lib;
  uint8_t* const start = *pos;
  auto table = ctx::MakeVector<ASN1Encoding>(lib, static_cast<size_t>(items->count));
  for (int32_t i = 0; i < items->count; ++i) {
    table[i].start = *pos;
    table[i].length = encoder(items->items[i], pos);
  }
  std::sort(table.begin(), table.end(),
            [](const ASN1Encoding& a, const ASN1Encoding& b) { return ASN1SetOfCompare(&a, &b) < 0; });
  const size_t size = static_cast<size_t>(content);
  uint8_t* scratch = AllocBytes(lib, size);
  uint8_t* w = scratch;
  for (const ASN1Encoding& e : table) {
    std::memcpy(w, e.start, static_cast<size_t>(e.length));
    w += e.length;
  }
  std::memcpy(start, scratch, size);
  Wipe(scratch, size);
  MemFree(lib, scratch);
  return total;
}

TASN1Stack* ASN1SetOfDecode(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound,
                            ASN1DecodeProc decoder, ASN1FreeProc destructor, int32_t tag, int32_t cls) {
  // The decoder is given a null second argument for each element and the bytes left in the bound.
  return SetOfDecodeWith(lib, out, pos, bound, tag, cls, destructor,
                         [&](const uint8_t** p, int64_t rest) { return decoder(lib, nullptr, p, rest); });
}

// ---- Duplication ----

void* ASN1Dup(TPDFLib* lib, ASN1EncodeProc encoder, ASN1DecodeProc decoder, void* record) {
  if (record == nullptr) return nullptr;
  return DupThrough(
      lib, [&](uint8_t** pos) { return encoder(record, pos); },
      [&](const uint8_t** pos, int32_t n) { return decoder(lib, nullptr, pos, n); });
}

}  // namespace orvo::signature
