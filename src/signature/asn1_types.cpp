/*
 * Implements the primitive ASN.1 value codecs on top of the DER core: strings (including
 * constructed, segmented forms joined into one buffer), BIT STRING, INTEGER, BOOLEAN, the UTCTime
 * and GeneralizedTime syntax checks, and the ANY holder. Every buffer swap goes through
 * ReleaseData and AdoptData, so old content is wiped before it is freed. Decoders fill their
 * record through DecodeTarget, which frees a record it made if the decode raises, and they store
 * *pos only at the end. Constructed strings recurse through StringDecodeAt and CollectAt with a
 * depth counter checked against kMaxNesting. ANY dispatches universal tags to the typed decoders
 * and keeps every other value whole, measured by ValueSize.
 */
#include "signature/asn1_types.h"

#include <cstring>
#include <limits>

namespace orvo::signature {

namespace {

// Largest content length kept, because lengths are stored as int32_t; checks compare in 64 bits
// against it before narrowing.
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();

// Bit of each universal tag 0-31 in the text-string mask.
constexpr uint32_t kTagBits[32] = {
    0,      0,      0,      0x0400, 0x0200, 0,      0,      0x1000,  // 0-7
    0x1000, 0x1000, 0x1000, 0x1000, 0x2000, 0x1000, 0x1000, 0x1000,  // 8-15
    0,      0,      0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0,       // 16-23
    0,      0x0020, 0x0040, 0x0080, 0x0100, 0x1000, 0x0800, 0x1000,  // 24-31
};

// Adapters with the make and destroy signatures DecodeTarget takes; the tag given here is a
// default that each decoder overwrites.
void StringRecordFree(TPDFLib* lib, TASN1String* s) { ASN1StringFree(lib, s); }
TASN1String* NewOctetString(TPDFLib* lib) { return ASN1StringNew(lib, kTagOctetString); }
TASN1String* NewBitString(TPDFLib* lib) { return ASN1StringNew(lib, kTagBitString); }
TASN1String* NewInteger(TPDFLib* lib) { return ASN1StringNew(lib, kTagInteger); }

// The whole capacity is wiped, not only the length, because a reused buffer's tail may hold an
// earlier value. Length is left to the caller.
void ReleaseData(TPDFLib* lib, TASN1String* s) {
  if (s->data != nullptr) {
    Wipe(s->data, static_cast<size_t>(s->capacity));
    MemFree(lib, s->data);
  }
  s->data = nullptr;
  s->capacity = 0;
}

// Installs a fresh block as the string's buffer, releasing the old one.
void AdoptData(TPDFLib* lib, TASN1String* s, uint8_t* block, int64_t capacity) {
  // The record then owns `block`; capacity counts its bytes.
  ReleaseData(lib, s);
  s->data = block;
  s->capacity = capacity;
}

// Stores `n` content bytes followed by a zero byte, reusing the buffer when
// it is large enough (its tail is cleared so no earlier value lingers).
void StoreContent(TPDFLib* lib, TASN1String* s, const uint8_t* src, int64_t n) {
  // Checked before any allocation so that n + 1 cannot overflow the size and the final narrowing
  // to int32_t is exact.
  if (n > kMaxLength) Raise(lib, err::kLengthMismatch);
  if (n == 0) {
    // An empty value keeps no buffer: data is null and length 0.
    ReleaseData(lib, s);
    s->length = 0;
    return;
  }
  // The buffer needs n + 1 bytes for the zero byte. Example: capacity 10 and n 3 reuses the buffer
  // and clears bytes 3 to 9.
  if (s->data == nullptr || s->capacity < n + 1) {
    uint8_t* block = AllocBytes(lib, static_cast<size_t>(n) + 1);
    AdoptData(lib, s, block, n + 1);
  } else {
    std::memset(s->data + n, 0, static_cast<size_t>(s->capacity - n));
  }
  if (src != nullptr) std::memcpy(s->data, src, static_cast<size_t>(n));
  s->data[n] = 0;
  s->length = static_cast<int32_t>(n);
}

// Declared ahead because CollectAt and StringDecodeAt call each other for nested constructed
// segments.
TASN1String* StringDecodeAt(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                            int32_t outerTag, int32_t tag, int32_t cls, int32_t depth);

// Joins the segments of a constructed string into `s`, reading from the cursor until its content
// or the end-of-contents octets run out.
void CollectAt(TPDFLib* lib, TASN1String* s, TASN1Cursor* c, int32_t depth) {
  if (s == nullptr) Raise(lib, err::kSigInvalidObject);
  if (depth > kMaxNesting) Raise(lib, err::kSigOtherError);
  // Owns the joined buffer until it is handed to `s`, so a segment that raises leaves no unwiped
  // block behind.
  struct Joined {
    TPDFLib* lib;
    uint8_t* data = nullptr;
    int64_t capacity = 0;
    ~Joined() {
      Wipe(data, static_cast<size_t>(capacity));
      MemFree(lib, data);
    }
  } joined{lib};
  // One scratch record is reused for every segment.
  struct Segment {
    TPDFLib* lib;
    // Because seg.s is passed as *out, each segment decodes into the same record and StoreContent
    // can reuse its buffer.
    TASN1String* s = nullptr;
    ~Segment() { ASN1StringFree(lib, s); }
  } seg{lib};
  int64_t total = 0;
  const bool indefinite = (c->flags & kHeaderIndefinite) != 0;
  for (;;) {
    // Indefinite form: stop at the end-of-contents octets or when the bound is used up. Definite
    // form: stop when the content is used.
    if (indefinite) {
      if (c->remaining <= 0) break;
      if (c->remaining >= 2 && c->p[0] == 0 && c->p[1] == 0) {
        c->p += 2;
        c->remaining -= 2;
        // Recorded in the cursor for ASN1SequenceEnd, since the closing octets are already
        // consumed.
        c->eocSeen = 1;
        break;
      }
    } else if (c->remaining < 1) {
      break;
    }
    const uint8_t* before = c->p;
    // Each segment must carry the outer tag number; depth + 1 bounds segments that are themselves
    // constructed.
    StringDecodeAt(lib, &seg.s, &c->p, c->remaining, c->tag, c->tag, c->cls, depth + 1);
    c->remaining -= c->p - before;
    // Summed in 64 bits so the limit check comes before any narrowing.
    const int64_t grown = total + seg.s->length;
    if (grown > kMaxLength) Raise(lib, err::kLengthMismatch);
    if (grown > joined.capacity) {
      // 64-bit arithmetic: the 4/3 growth of a large total overflows 32 bits.
      int64_t capacity = (grown * 4 + 12) / 3;
      if (capacity > kMaxLength) capacity = kMaxLength;
      uint8_t* block = AllocBytes(lib, static_cast<size_t>(capacity));
      // The new block is zeroed, the bytes joined so far are copied in, and the old block is wiped
      // before it is freed.
      std::memset(block, 0, static_cast<size_t>(capacity));
      if (total > 0) std::memcpy(block, joined.data, static_cast<size_t>(total));
      Wipe(joined.data, static_cast<size_t>(joined.capacity));
      MemFree(lib, joined.data);
      joined.data = block;
      joined.capacity = capacity;
    }
    if (seg.s->length > 0) std::memcpy(joined.data + total, seg.s->data, static_cast<size_t>(seg.s->length));
    total = grown;
  }
  ASN1SequenceEnd(lib, c);
  // No content leaves data null, as StoreContent does for an empty value.
  if (total == 0) {
    ReleaseData(lib, s);
  } else {
    AdoptData(lib, s, joined.data, joined.capacity);
    // Cleared so the guard's destructor does not free the block `s` now owns.
    joined.data = nullptr;
    joined.capacity = 0;
  }
  s->length = static_cast<int32_t>(total);
}

// outerTag < 0: the value's own tag number is not compared (implicit tags).
TASN1String* StringDecodeAt(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                            int32_t outerTag, int32_t tag, int32_t cls, int32_t depth) {
  // Raises on a malformed header or a definite length past the bound before any record is made.
  const ASN1Header h = ASN1ReadHeader(lib, *pos, bound);
  // A negative outerTag skips this comparison, for implicitly tagged values.
  if (outerTag >= 0 && h.tag != outerTag) Raise(lib, err::kBadAsn1Tag);
  DecodeTarget<TASN1String> t(lib, out, NewOctetString, StringRecordFree);
  TASN1String* s = t.get();
  const uint8_t* p = *pos + h.headerSize;
  if (!h.constructed()) {
    StoreContent(lib, s, p, h.length);
    p += h.length;
  } else {
    TASN1Cursor c{};
    c.p = p;
    c.flags = h.flags;
    c.tag = tag;
    c.cls = cls;
    // In the indefinite form the content has no known length, so the rest of the bound limits it
    // and the end-of-contents octets end the loop.
    c.remaining = h.indefinite() ? bound - h.headerSize : h.length;
    c.end = *pos + bound;
    CollectAt(lib, s, &c, depth);
    p = c.p;
  }
  // Implicit decodes store segmentTag here, not the tag on the wire; clearing flags drops any
  // as-received or bit-count mark left from earlier use of the record.
  s->tag = tag;
  s->flags = 0;
  *pos = p;
  // Hands the record over and stores it in *out when out is given.
  return t.Finish(out);
}

// checkTag is false for implicitly tagged BIT STRINGs, whose identifier carries another tag.
TASN1String* BitStringDecodeAt(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                               bool checkTag) {
  const ASN1Header h = ASN1ReadHeader(lib, *pos, bound);
  if (checkTag && h.tag != kTagBitString) Raise(lib, err::kBadAsn1Tag);
  // The content must hold at least the unused-bits octet.
  if (h.length < 1) Raise(lib, err::kLengthMismatch);
  const uint8_t* p = *pos + h.headerSize;
  TASN1String* s = ASN1BitStringDecodeContent(lib, out, &p, h.length);
  *pos = p;
  return s;
}

// True when two ASCII digits at `at` form a value in [lo, hi]; false when fewer than two bytes
// remain. Example: "07" with 1 to 12 is true.
bool Digits(const TASN1String* s, int32_t at, int lo, int hi) {
  if (at + 2 > s->length) return false;
  const uint8_t a = s->data[at], b = s->data[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const int v = (a - '0') * 10 + (b - '0');
  return v >= lo && v <= hi;
}

// Shared syntax of UTCTime and GeneralizedTime once the year is read: MM DD
// hh mm [ss], then Z, +hhmm / -hhmm, or nothing.
int32_t TimeCheck(const TASN1String* s, int32_t at) {
  // Month, day, hour and minute in that order; the day is not checked against the month.
  static constexpr int kRange[4][2] = {{1, 12}, {1, 31}, {0, 23}, {0, 59}};
  for (const auto& r : kRange) {
    if (!Digits(s, at, r[0], r[1])) return 0;
    at += 2;
  }
  auto zoneAt = [&](int32_t i) {
    return i < s->length && (s->data[i] == 'Z' || s->data[i] == '+' || s->data[i] == '-');
  };
  // A byte that is not Z, + or - must start the seconds. Example UTCTime "2401311230Z": after the
  // year, at is 10 and holds 'Z', so seconds are skipped and at + 1 equals length 11, giving 1.
  if (!zoneAt(at)) {
    if (at == s->length) return 0;  // seconds may only be left out before a zone
    if (!Digits(s, at, 0, 59)) return 0;
    at += 2;
  }
  // A time with seconds and no zone is accepted, e.g. "240131123045".
  if (at == s->length) return 1;
  const uint8_t z = s->data[at];
  if (z == 'Z') return at + 1 == s->length ? 1 : 0;
  if (z == '+' || z == '-') {
    // An offset must be exactly sign, hh, mm and end the string; hours run 0 to 12.
    if (at + 5 != s->length) return 0;
    return Digits(s, at + 1, 0, 12) && Digits(s, at + 3, 0, 59) ? 1 : 0;
  }
  return 0;
}

TASN1String* TimeDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound, int32_t tag) {
  // Decodes through a local copy of *out so *out is set only when the syntax check passes.
  TASN1String* local = (out != nullptr) ? *out : nullptr;
  TASN1String* s = ASN1StringDecode(lib, &local, pos, bound, tag, kClassUniversal);
  // The checkers also require the record's tag, which StringDecodeAt has just set to `tag`.
  const int32_t ok = tag == kTagUtcTime ? ASN1UTCTimeCheck(s) : ASN1GeneralizedTimeCheck(s);
  if (ok) {
    if (out != nullptr) *out = s;
    return s;
  }
  // A failed check does not raise: the record is freed (even a caller's record) and null is
  // returned with *out nulled.
  ASN1StringFree(lib, s);
  if (out != nullptr) *out = nullptr;
  return nullptr;
}

// Size of one value including, in the indefinite form, everything up to and
// including its end-of-contents octets.
int64_t ValueSize(TPDFLib* lib, const uint8_t* p, int64_t bound, int32_t depth) {
  // Recursion depth is bounded because each nested indefinite value adds a level.
  if (depth > kMaxNesting) Raise(lib, err::kSigOtherError);
  const ASN1Header h = ASN1ReadHeader(lib, p, bound);
  // ASN1ReadHeader has already checked that a definite content fits the bound.
  if (!h.indefinite()) return h.headerSize + h.length;
  int64_t at = h.headerSize;
  for (;;) {
    // At least two bytes must remain, for either the end-of-contents octets or another header.
    if (bound - at < 2) Raise(lib, err::kLengthMismatch);
    if (p[at] == 0 && p[at + 1] == 0) return at + 2;
    // Each inner value is at least a two-byte header, so the loop always advances.
    at += ValueSize(lib, p + at, bound - at, depth + 1);
  }
}

// Adapters with the signatures DecodeTarget takes.
TASN1Any* AnyNewRecord(TPDFLib* lib) { return ASN1AnyNew(lib); }
void AnyRecordFree(TPDFLib* lib, TASN1Any* a) { ASN1AnyFree(lib, a); }

}  // namespace

// Tags outside 0 to 31 map to no bit, so high tag numbers never pass a mask test.
uint32_t ASN1TagMaskBit(int32_t tag) { return (tag >= 0 && tag < 32) ? kTagBits[tag] : 0; }

// ---- Strings ----

TASN1String* ASN1StringNew(TPDFLib* lib, int32_t tag) {
  TASN1String* s = AllocRecord<TASN1String>(lib);
  s->tag = tag;
  return s;
}

void ASN1StringFree(TPDFLib* lib, TASN1String* s) {
  // Null-safe; the buffer is wiped before it is freed.
  if (s == nullptr) return;
  ReleaseData(lib, s);
  MemFree(lib, s);
}

void ASN1StringSet(TPDFLib* lib, TASN1String* s, const void* data, int32_t length) {
  if (s == nullptr) Raise(lib, err::kSigInvalidObject);
  int64_t n = length;
  // A negative length means `data` is a zero-terminated string measured with strlen; the limit
  // leaves room for the terminator.
  if (n < 0) {
    if (data == nullptr) Raise(lib, err::kSigInvalidObject);
    n = static_cast<int64_t>(std::strlen(static_cast<const char*>(data)));
    if (n > kMaxLength - 1) Raise(lib, err::kLengthMismatch);
  }
  if (s->data == nullptr || s->capacity < n + 1) {
    uint8_t* block = AllocBytes(lib, static_cast<size_t>(n) + 1);
    // A new block is zeroed, so null data with a positive length yields n zero bytes.
    std::memset(block, 0, static_cast<size_t>(n) + 1);
    AdoptData(lib, s, block, n + 1);
  } else {
    std::memset(s->data + n, 0, static_cast<size_t>(s->capacity - n));
  }
  if (data != nullptr && n > 0) std::memcpy(s->data, data, static_cast<size_t>(n));
  s->data[n] = 0;
  s->length = static_cast<int32_t>(n);
  // Content set by a caller is not received octets, so an INTEGER will have its sign octet derived
  // again when encoded.
  s->flags &= ~kStringAsReceived;
}

TASN1String* ASN1StringDup(TPDFLib* lib, const TASN1String* s) {
  if (s == nullptr) return nullptr;
  // Owned frees the copy if ASN1StringSet raises; flags are copied after Set because Set clears
  // the as-received mark.
  Owned<TASN1String> d(lib, ASN1StringNew(lib, s->tag), StringRecordFree);
  ASN1StringSet(lib, d.get(), s->data, s->length);
  d->flags = s->flags;
  return d.release();
}

int32_t ASN1StringEncode(TASN1String* s, uint8_t** pos, int32_t tag) {
  if (s == nullptr) return 0;
  // BIT STRING needs its unused-bits octet, so it has its own encoder.
  if (tag == kTagBitString) return ASN1BitStringEncode(s, pos);
  const int32_t total = ASN1ObjectSize(s->length, tag);
  if (pos == nullptr) return total;
  // For SEQUENCE and SET the stored bytes are already-encoded members, so the constructed bit is
  // set.
  const int32_t constructed = (tag == kTagSequence || tag == kTagSet) ? 1 : 0;
  ASN1PutHeader(pos, constructed, s->length, tag, kClassUniversal);
  PutBytes(pos, s->data, s->length);
  return total;
}

int32_t ASN1OctetStringEncode(TASN1String* s, uint8_t** pos) {
  return ASN1StringEncode(s, pos, kTagOctetString);
}

TASN1String* ASN1StringDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                              int32_t tag, int32_t cls) {
  // Depth starts at 0 for each top-level string.
  return StringDecodeAt(lib, out, pos, bound, tag, tag, cls, 0);
}

TASN1String* ASN1StringDecodeImplicit(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                                      int32_t segmentTag) {
  // The outer tag is not compared; segments of a constructed value must carry segmentTag.
  return StringDecodeAt(lib, out, pos, bound, -1, segmentTag, kClassUniversal, 0);
}

TASN1String* ASN1OctetStringDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound) {
  return ASN1StringDecode(lib, out, pos, bound, kTagOctetString, kClassUniversal);
}

// Depth starts at 0 for a cursor opened by a caller.
void ASN1StringCollect(TPDFLib* lib, TASN1String* s, TASN1Cursor* cursor) { CollectAt(lib, s, cursor, 0); }

TASN1String* ASN1StringDecodeByMask(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound) {
  const uint8_t* start = *pos;
  int64_t length = 0;
  int32_t tag = 0, cls = 0;
  const uint8_t* p = start;
  const uint32_t flags = ASN1GetHeader(&p, &length, &tag, &cls, bound);
  // Only universal tags whose bit is in kDirectoryStringMask are accepted.
  if ((flags & kHeaderMalformed) || tag > 31 || (ASN1TagMaskBit(tag) & kDirectoryStringMask) == 0) {
    Raise(lib, err::kBadAsn1Header);
  }
  // Decoded again from the start, so the BIT STRING codec reads its own header.
  if (tag == kTagBitString) return ASN1BitStringDecode(lib, out, pos, bound);
  if (length > bound - (p - start)) Raise(lib, err::kLengthMismatch);
  DecodeTarget<TASN1String> t(lib, out, NewOctetString, StringRecordFree);
  TASN1String* s = t.get();
  // The content is copied raw, without joining segments, into a block of length + 1 bytes, so even
  // an empty value has a buffer.
  uint8_t* block = AllocBytes(lib, static_cast<size_t>(length) + 1);
  if (length > 0) std::memcpy(block, p, static_cast<size_t>(length));
  block[length] = 0;
  AdoptData(lib, s, block, length + 1);
  s->length = static_cast<int32_t>(length);
  s->tag = tag;
  s->flags = 0;
  *pos = p + length;
  return t.Finish(out);
}

// ---- BIT STRING ----

int32_t ASN1BitStringEncodeContent(TASN1String* s, uint8_t** pos) {
  if (s == nullptr) return 0;
  int32_t count = s->length;
  uint32_t unused = 0;
  // Empty or missing data encodes as the single octet 00.
  if (count <= 0 || s->data == nullptr) {
    count = 0;
  } else if (s->flags & kStringBitsValid) {
    // A decoded BIT STRING keeps its unused-bit count in the low three flag bits, so it is
    // re-encoded unchanged.
    unused = static_cast<uint32_t>(s->flags & 7);
  } else {
    while (count > 0 && s->data[count - 1] == 0) --count;
    if (count > 0) {
      // Otherwise trailing zero octets are dropped and unused is the count of trailing zero bits
      // of the last octet. Example: last octet 0xA0 gives 5.
      const uint32_t last = s->data[count - 1];
      while (((last >> unused) & 1u) == 0) ++unused;
    }
  }
  if (pos != nullptr) {
    uint8_t* p = *pos;
    *p++ = static_cast<uint8_t>(unused);
    if (count > 0) {
      std::memcpy(p, s->data, static_cast<size_t>(count));
      // Padding bits are cleared in the output, whatever the stored byte holds.
      p[count - 1] &= static_cast<uint8_t>((0xFFu << unused) & 0xFFu);
      p += count;
    }
    *pos = p;
  }
  // Content length, counting the unused-bits octet.
  return count + 1;
}

int32_t ASN1PrimitiveEncode(TASN1String* s, uint8_t** pos, int32_t (*content)(TASN1String*, uint8_t**),
                            int32_t tag, int32_t cls) {
  if (s == nullptr) return 0;
  // The content procedure runs twice: once to measure for the header, once to write.
  const int32_t length = content(s, nullptr);
  const int32_t total = ASN1ObjectSize(length, tag);
  if (pos == nullptr) return total;
  ASN1PutHeader(pos, 0, length, tag, cls);
  content(s, pos);
  return total;
}

int32_t ASN1BitStringEncode(TASN1String* s, uint8_t** pos) {
  return ASN1PrimitiveEncode(s, pos, ASN1BitStringEncodeContent, kTagBitString, kClassUniversal);
}

TASN1String* ASN1BitStringDecodeContent(TPDFLib* lib, TASN1String** out, const uint8_t** pos,
                                        int64_t length) {
  // `length` counts the unused-bits octet, so it must be at least 1.
  if (length < 1 || length > kMaxLength) Raise(lib, err::kLengthMismatch);
  const uint8_t* p = *pos;
  const uint32_t unused = p[0];
  // More than 7 unused bits cannot be, nor unused bits without any octet.
  if (unused > 7 || (unused != 0 && length == 1)) Raise(lib, err::kLengthMismatch);
  DecodeTarget<TASN1String> t(lib, out, NewBitString, StringRecordFree);
  TASN1String* s = t.get();
  const int64_t n = length - 1;
  if (n > 0) {
    uint8_t* block = AllocBytes(lib, static_cast<size_t>(n));
    std::memcpy(block, p + 1, static_cast<size_t>(n));
    // Padding bits are cleared on decode; the block has no zero terminator and its capacity is n.
    block[n - 1] &= static_cast<uint8_t>((0xFFu << unused) & 0xFFu);
    AdoptData(lib, s, block, n);
  } else {
    ReleaseData(lib, s);
  }
  s->length = static_cast<int32_t>(n);
  s->tag = kTagBitString;
  // Marks the unused count as known so the encoder keeps it instead of trimming trailing zeros.
  s->flags = kStringBitsValid | unused;
  *pos = p + length;
  return t.Finish(out);
}

TASN1String* ASN1BitStringDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound) {
  return BitStringDecodeAt(lib, out, pos, bound, true);
}

TASN1String* ASN1BitStringDecodeImplicit(TPDFLib* lib, TASN1String** out, const uint8_t** pos,
                                         int64_t bound) {
  return BitStringDecodeAt(lib, out, pos, bound, false);
}

// ---- INTEGER ----

int32_t ASN1IntegerEncodeContent(TASN1String* s, uint8_t** pos) {
  if (s == nullptr || s->data == nullptr) return 0;
  // Non-canonical received octets are written verbatim, so re-encoding reproduces them.
  if (s->flags & kStringAsReceived) return PutBytes(pos, s->data, s->length);
  // A zero-length value encodes as the single octet 00, the integer zero.
  if (s->length <= 0) {
    if (pos != nullptr) *(*pos)++ = 0;
    return 1;
  }
  int32_t n = s->length;
  // The stored octets are an unsigned magnitude; a set high bit needs a leading 00 to stay
  // positive. Example: 80 encodes as 00 80, content length 2.
  if (s->data[0] & 0x80) {
    if (pos != nullptr) *(*pos)++ = 0;
    ++n;
  }
  PutBytes(pos, s->data, s->length);
  return n;
}

int32_t ASN1IntegerEncode(TASN1String* s, uint8_t** pos) {
  return ASN1PrimitiveEncode(s, pos, ASN1IntegerEncodeContent, kTagInteger, kClassUniversal);
}

TASN1String* ASN1IntegerDecodeContent(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t length) {
  // The upper limit keeps length + 1 within int32_t.
  if (length < 0 || length > kMaxLength - 1) Raise(lib, err::kLengthMismatch);
  const uint8_t* p = *pos;
  // Canonical: one or more octets, sign bit clear, no redundant leading zero.
  const bool canonical =
      length >= 1 && (p[0] & 0x80) == 0 && !(length > 1 && p[0] == 0 && (p[1] & 0x80) == 0);
  DecodeTarget<TASN1String> t(lib, out, NewInteger, StringRecordFree);
  TASN1String* s = t.get();
  uint8_t* block = AllocBytes(lib, static_cast<size_t>(length) + 1);
  const int64_t skip = (canonical && length > 1 && p[0] == 0) ? 1 : 0;
  const int64_t n = length - skip;
  if (n > 0) std::memcpy(block, p + skip, static_cast<size_t>(n));
  block[n] = 0;
  // Capacity stays length + 1 even when the leading zero was skipped.
  AdoptData(lib, s, block, length + 1);
  s->length = static_cast<int32_t>(n);
  s->tag = kTagInteger;
  s->flags = canonical ? 0 : kStringAsReceived;
  *pos = p + length;
  return t.Finish(out);
}

TASN1String* ASN1IntegerDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound) {
  return ASN1DecodeTagged(lib, out, pos, bound, kTagInteger, ASN1IntegerDecodeContent);
}

int32_t ASN1IntegerSet(TPDFLib* lib, TASN1String* s, int64_t value) {
  if (s == nullptr) Raise(lib, err::kSigInvalidObject);
  s->tag = kTagInteger;
  // MemAlloc may return null, so a failed allocation leaves data null and raises just below.
  if (s->data == nullptr || s->capacity < 9) {
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(lib, 9));
    if (block != nullptr) std::memset(block, 0, 9);
    AdoptData(lib, s, block, block != nullptr ? 9 : 0);
  }
  if (s->data == nullptr) Raise(lib, err::kSigInvalidObject);
  uint8_t octets[8];
  const uint64_t v = static_cast<uint64_t>(value);
  int32_t n = 0;
  // Big-endian octets of the 64-bit two's complement value with leading zero octets dropped: 0
  // gives length 0, 300 gives 01 2C, any negative value gives eight octets.
  for (int i = 7; i >= 0; --i) {
    const uint8_t b = static_cast<uint8_t>(v >> (8 * i));
    if (n == 0 && b == 0) continue;
    octets[n++] = b;
  }
  // The whole buffer is cleared so no earlier octets remain past the new length.
  std::memset(s->data, 0, static_cast<size_t>(s->capacity));
  if (n > 0) std::memcpy(s->data, octets, static_cast<size_t>(n));
  s->length = n;
  s->flags &= ~kStringAsReceived;
  return 1;
}

uint8_t ASN1IntegerFirstOctet(const TASN1String* s) {
  if (s == nullptr || s->data == nullptr) return 0;
  // First nonzero octet, or 0 for zero or empty data.
  for (int32_t i = 0; i < s->length; ++i) {
    if (s->data[i] != 0) return s->data[i];
  }
  return 0;
}

// ---- BOOLEAN ----

uint8_t ASN1BooleanDecode(TPDFLib* lib, int32_t* result, const uint8_t** pos, int64_t bound) {
  const ASN1Header h = ASN1ReadHeader(lib, *pos, bound);
  if (h.tag != kTagBoolean) Raise(lib, err::kBadAsn1Tag);
  if (h.length != 1) Raise(lib, err::kLengthMismatch);
  // The raw octet is returned; any nonzero value is not normalised.
  const uint8_t v = (*pos)[h.headerSize];
  if (result != nullptr) *result = v;
  *pos += h.headerSize + 1;
  return v;
}

// ---- Times ----

int32_t ASN1UTCTimeCheck(const TASN1String* s) {
  // Eleven bytes is the shortest form, YYMMDDhhmmZ.
  if (s == nullptr || s->tag != kTagUtcTime || s->length < 11 || s->data == nullptr) return 0;
  if (!Digits(s, 0, 0, 99)) return 0;
  return TimeCheck(s, 2);
}

int32_t ASN1GeneralizedTimeCheck(const TASN1String* s) {
  // Thirteen bytes is the shortest form, YYYYMMDDhhmmZ.
  if (s == nullptr || s->tag != kTagGeneralizedTime || s->length < 13 || s->data == nullptr) return 0;
  if (!Digits(s, 0, 0, 99) || !Digits(s, 2, 0, 99)) return 0;
  return TimeCheck(s, 4);
}

TASN1String* ASN1UTCTimeDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound) {
  return TimeDecode(lib, out, pos, bound, kTagUtcTime);
}

TASN1String* ASN1GeneralizedTimeDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound) {
  return TimeDecode(lib, out, pos, bound, kTagGeneralizedTime);
}

// ---- ANY ----

TASN1Any* ASN1AnyNew(TPDFLib* lib) {
  TASN1Any* a = AllocRecord<TASN1Any>(lib);
  // -1 marks a record that holds no value yet.
  a->tag = -1;
  return a;
}

int32_t ASN1AnyEncode(TASN1Any* any, uint8_t** pos) {
  if (any == nullptr) return 0;
  // NULL has no value record, so it is written directly.
  if (any->tag == kTagNull) {
    if (pos != nullptr) {
      *(*pos)++ = 0x05;
      *(*pos)++ = 0x00;
    }
    return 2;
  }
  if (any->value == nullptr) return 0;
  auto* s = static_cast<TASN1String*>(any->value);
  switch (any->tag) {
    case kTagInteger:
      return ASN1IntegerEncode(s, pos);
    case kTagBitString:
      return ASN1BitStringEncode(s, pos);
    case kTagOctetString:
      return ASN1OctetStringEncode(s, pos);
    case kTagObject:
      return ASN1ObjectEncode(static_cast<TASN1Object*>(any->value), pos);
    case kTagIA5String:
    case kTagUtcTime:
    case kTagGeneralizedTime:
    case kTagBmpString:
      return ASN1StringEncode(s, pos, any->tag);
    default:
      // Other tags, including the negative ones given to non-universal values, hold the complete
      // encoding kept by ASN1AnyDecode and are written verbatim.
      return PutBytes(pos, s->data, s->length);
  }
}

TASN1Any* ASN1AnyDecode(TPDFLib* lib, TASN1Any** out, const uint8_t** pos, int64_t bound) {
  // Read before the record is touched, so a malformed or over-long header raises first.
  const ASN1Header h = ASN1ReadHeader(lib, *pos, bound);
  DecodeTarget<TASN1Any> t(lib, out, AnyNewRecord, AnyRecordFree);
  TASN1Any* a = t.get();
  // Frees any value a caller's record held.
  ASN1AnyClear(lib, a);
  a->tag = 0;
  a->value = nullptr;
  const uint8_t* p = *pos;
  // A non-universal value is keyed by its negated identifier octet, so it never matches a
  // universal tag and falls to the default case. Example: context [0] constructed, octet 0xA0,
  // gives -160.
  int32_t tag = h.cls == kClassUniversal ? h.tag : -static_cast<int32_t>(**pos);
  auto* value = reinterpret_cast<TASN1String**>(&a->value);
  switch (tag) {
    case kTagInteger:
      // Typed decoders start at the header again and get the full bound.
      ASN1IntegerDecode(lib, value, &p, bound);
      break;
    case kTagBitString:
      ASN1BitStringDecode(lib, value, &p, bound);
      break;
    case kTagOctetString:
    case kTagIA5String:
    case kTagBmpString:
      ASN1StringDecode(lib, value, &p, bound, tag, kClassUniversal);
      break;
    case kTagObject:
      ASN1ObjectDecode(lib, reinterpret_cast<TASN1Object**>(&a->value), &p, bound);
      break;
    case kTagUtcTime:
    case kTagGeneralizedTime:
      // A time that fails its syntax check leaves value null without raising; the record still
      // gets the tag.
      TimeDecode(lib, value, &p, bound, tag);
      break;
    case kTagNull:
      // A NULL with content is not a NULL; reading on would misplace what follows.
      if (h.length != 0 || h.indefinite()) Raise(lib, err::kLengthMismatch);
      p += h.headerSize;
      break;
    default: {
      // Kept whole; an indefinite value is kept through its end-of-contents octets.
      const int64_t size = ValueSize(lib, p, bound, 0);
      // The raw string carries the header's tag number and holds the header octets as well as the
      // content.
      TASN1String* raw = ASN1StringNew(lib, h.tag);
      a->value = raw;
      StoreContent(lib, raw, p, size);
      p += size;
      break;
    }
  }
  a->tag = tag;
  *pos = p;
  return t.Finish(out);
}

void ASN1AnyClear(TPDFLib* lib, TASN1Any* any) {
  if (any == nullptr || any->value == nullptr) return;
  // Values are freed by tag: an OBJECT with its own destructor, NULL holds none, everything else
  // is a string.
  if (any->tag == kTagObject) {
    ASN1ObjectFree(lib, static_cast<TASN1Object*>(any->value));
  } else if (any->tag != kTagNull) {
    ASN1StringFree(lib, static_cast<TASN1String*>(any->value));
  }
  any->tag = 0;
  any->value = nullptr;
}

void ASN1AnyFree(TPDFLib* lib, TASN1Any* any) {
  if (any == nullptr) return;
  // Null-safe; the value is freed before the record.
  ASN1AnyClear(lib, any);
  MemFree(lib, any);
}

}  // namespace orvo::signature
