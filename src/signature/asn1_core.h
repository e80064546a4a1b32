// DER codec core shared by every ASN.1 structure of the signature code:
// identifier and length octets, the decoding cursor, the growable stack and
// byte buffer, SET OF / SEQUENCE OF codecs and duplication by round trip.
//
// Conventions of every structure X:
//   int32_t XEncode(X* record, uint8_t** pos)   measures when pos is null;
//                                               a null record gives 0.
//   X* XDecode(TPDFLib*, X** out, const uint8_t** pos, int64_t bound)
//                                               decodes into *out when it is
//                                               a record, else into a new one;
//                                               *pos and *out are stored only
//                                               on success.
//   X* XNew(TPDFLib*), void XFree(TPDFLib*, X*) (null-safe).
// Failures raise level-5 codes through orvo::Raise; a failing decoder frees
// what it made and never reads outside [*pos, *pos + bound).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/memory.h"
#include "orvopdf/types.h"

// A decoder's position inside one constructed value.
struct TASN1Cursor {
  const uint8_t* p;            // current position
  uint32_t eocSeen;            // a member loop consumed the closing 00 00
  uint32_t flags;              // header flags of the opened value
  int32_t tag;                 // tag number of the opened value
  int32_t cls;                 // class of the opened value (0x00, 0x40, 0x80, 0xC0)
  int64_t remaining;           // content left (definite) or rest of the bound (indefinite)
  const uint8_t* end;          // first byte past the decoder's bound
  const uint8_t* memberStart;  // where the member being decoded began
};

// Container of every SEQUENCE OF and SET OF. The stack never frees its items
// on its own: ASN1StackFree does, with the element destructor it is given.
struct TASN1Stack {
  TPDFLib* lib;
  int32_t capacity;
  int32_t count;
  void** items;
};

// Growable byte buffer (an X.509 Name's cached encoding).
struct TASN1Buffer {
  TPDFLib* lib;
  int32_t capacity;
  int32_t length;
  uint8_t* data;
};

namespace orvo::signature {

// Header flags returned by ASN1GetHeader.
constexpr uint32_t kHeaderConstructed = 0x20;
constexpr uint32_t kHeaderIndefinite = 0x01;
constexpr uint32_t kHeaderMalformed = 0x80;

// Classes, as the two top bits of the identifier octet.
constexpr int32_t kClassUniversal = 0x00;
constexpr int32_t kClassApplication = 0x40;
constexpr int32_t kClassContext = 0x80;
constexpr int32_t kClassPrivate = 0xC0;

// Universal tag numbers used by the codecs.
constexpr int32_t kTagBoolean = 1;
constexpr int32_t kTagInteger = 2;
constexpr int32_t kTagBitString = 3;
constexpr int32_t kTagOctetString = 4;
constexpr int32_t kTagNull = 5;
constexpr int32_t kTagObject = 6;
constexpr int32_t kTagUtf8String = 12;
constexpr int32_t kTagSequence = 16;
constexpr int32_t kTagSet = 17;
constexpr int32_t kTagPrintableString = 19;
constexpr int32_t kTagIA5String = 22;
constexpr int32_t kTagUtcTime = 23;
constexpr int32_t kTagGeneralizedTime = 24;
constexpr int32_t kTagBmpString = 30;

// Deepest nesting of values that decode recursively (constructed strings,
// SafeContents inside SafeBags, SignedData inside ContentInfo, raw values
// skipped to their end-of-contents octets). Real files nest a few levels;
// the limit keeps hostile input from exhausting the machine stack.
constexpr int32_t kMaxNesting = 32;

// Type-erased element operations for stacks, lists and duplication.
using ASN1EncodeProc = int32_t (*)(void* record, uint8_t** pos);
using ASN1DecodeProc = void* (*)(TPDFLib* lib, void** out, const uint8_t** pos, int64_t bound);
using ASN1FreeProc = void (*)(TPDFLib* lib, void* record);

// ---- Headers ----

// Bytes that the identifier and length octets of a value take.
int32_t ASN1HeaderSize(int64_t contentLength, int32_t tag);
// Bytes a whole value takes: header plus content.
int32_t ASN1ObjectSize(int32_t contentLength, int32_t tag);

// Writes identifier and length octets. Constructed: 0 primitive, 1
// constructed, 2 constructed with a length of 0 written as indefinite (0x80).
void ASN1PutHeader(uint8_t** pos, int32_t constructed, int32_t length, int32_t tag, int32_t cls);

// Reads identifier and length octets within `bound` bytes. Returns the
// header flags; on 0x80 (malformed) the position is unchanged.
uint32_t ASN1GetHeader(const uint8_t** pos, int64_t* length, int32_t* tag, int32_t* cls, int64_t bound);

// A header read with the raising checks every decoder applies: malformed
// raises 0x50003, a definite content longer than what the bound leaves after
// the header raises 0x50005.
struct ASN1Header {
  uint32_t flags;
  int32_t tag;
  int32_t cls;
  int64_t length;      // content length, 0 for the indefinite form
  int64_t headerSize;  // identifier and length octets
  bool indefinite() const { return (flags & kHeaderIndefinite) != 0; }
  bool constructed() const { return (flags & kHeaderConstructed) != 0; }
};
ASN1Header ASN1ReadHeader(TPDFLib* lib, const uint8_t* pos, int64_t bound);

// A value under its universal `tag`: the header read and its tag checked
// (0x50004 for another), then the content decoded by `content`.
template <class T>
T* ASN1DecodeTagged(TPDFLib* lib, T** out, const uint8_t** pos, int64_t bound, int32_t tag,
                    T* (*content)(TPDFLib*, T**, const uint8_t**, int64_t)) {
  const ASN1Header h = ASN1ReadHeader(lib, *pos, bound);
  if (h.tag != tag) Raise(lib, err::kBadAsn1Tag);
  const uint8_t* p = *pos + h.headerSize;
  T* value = content(lib, out, &p, h.length);
  *pos = p;
  return value;
}

void ASN1SequenceBegin(TPDFLib* lib, TASN1Cursor* cursor, int64_t* bound);
void ASN1SequenceEnd(TPDFLib* lib, TASN1Cursor* cursor);

// ---- Stacks and buffers ----

TASN1Stack* ASN1StackNew(TPDFLib* lib);
void ASN1StackFree(TASN1Stack* stack, ASN1FreeProc destructor);
int32_t ASN1StackCount(const TASN1Stack* stack);
int32_t ASN1StackPush(TASN1Stack* stack, void* item);
// Frees every item with the destructor and empties the stack (keeps it).
void ASN1StackClear(TASN1Stack* stack, ASN1FreeProc destructor);

TASN1Buffer* ASN1BufferNew(TPDFLib* lib);
// Wipes and frees the data, then the record. Null-safe.
void ASN1BufferFree(TASN1Buffer* buffer);
int32_t ASN1BufferGrow(TASN1Buffer* buffer, int32_t n);

// ---- Lists ----

int32_t ASN1SetOfEncode(TASN1Stack* items, uint8_t** pos, ASN1EncodeProc encoder, int32_t tag, int32_t cls,
                        int32_t sorted);
TASN1Stack* ASN1SetOfDecode(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound,
                            ASN1DecodeProc decoder, ASN1FreeProc destructor, int32_t tag, int32_t cls);
struct ASN1Encoding {
  const uint8_t* start;
  int32_t length;
};
int32_t ASN1SetOfCompare(const ASN1Encoding* a, const ASN1Encoding* b);

// ---- Duplication ----

void* ASN1Dup(TPDFLib* lib, ASN1EncodeProc encoder, ASN1DecodeProc decoder, void* record);

// ---- Helpers for the structure codecs ----

// Allocation that raises even when the context's raise flag is clear.
uint8_t* AllocBytes(TPDFLib* lib, size_t size);

// Adapters from typed operations to the type-erased procs.
template <auto F>
struct Proc;
template <class T, int32_t (*F)(T*, uint8_t**)>
struct Proc<F> {
  static int32_t Encode(void* r, uint8_t** pos) { return F(static_cast<T*>(r), pos); }
};
template <class T, T* (*F)(TPDFLib*, T**, const uint8_t**, int64_t)>
struct Proc<F> {
  static void* Decode(TPDFLib* lib, void** out, const uint8_t** pos, int64_t bound) {
    return F(lib, reinterpret_cast<T**>(out), pos, bound);
  }
};
template <class T, void (*F)(TPDFLib*, T*)>
struct Proc<F> {
  static void Free(TPDFLib* lib, void* r) { F(lib, static_cast<T*>(r)); }
};
template <auto F>
constexpr ASN1EncodeProc EncodeProc = &Proc<F>::Encode;
template <auto F>
constexpr ASN1DecodeProc DecodeProc = &Proc<F>::Decode;
template <auto F>
constexpr ASN1FreeProc FreeProc = &Proc<F>::Free;

// ASN1Dup with typed operations: a deep copy by encoding and decoding.
template <class T>
T* Dup(TPDFLib* lib, int32_t (*enc)(T*, uint8_t**), T* (*dec)(TPDFLib*, T**, const uint8_t**, int64_t),
       T* record);

// The record a decoder fills: the caller's (when *out is one) or a new one,
// which is freed again unless the decode succeeds.
template <class T>
class DecodeTarget {
 public:
  DecodeTarget(TPDFLib* lib, T** out, T* (*make)(TPDFLib*), void (*destroy)(TPDFLib*, T*))
      : lib_(lib), destroy_(destroy) {
    if (out != nullptr && *out != nullptr) {
      rec_ = *out;
    } else {
      rec_ = make(lib);
      made_ = true;
    }
  }
  ~DecodeTarget() {
    if (made_) destroy_(lib_, rec_);
  }
  DecodeTarget(const DecodeTarget&) = delete;
  DecodeTarget& operator=(const DecodeTarget&) = delete;
  T* get() const { return rec_; }
  T* operator->() const { return rec_; }
  bool made() const { return made_; }
  T* Finish(T** out) {
    made_ = false;
    if (out != nullptr) *out = rec_;
    return rec_;
  }

 private:
  TPDFLib* lib_;
  void (*destroy_)(TPDFLib*, T*);
  T* rec_ = nullptr;
  bool made_ = false;
};

// A SEQUENCE being decoded: wraps the cursor with the member, peek and
// explicit-tag rules every structure decoder follows.
class SequenceReader {
 public:
  // Opens the SEQUENCE at `pos` (malformed 0x50003, other tag 0x50004,
  // content past the bound 0x50005).
  SequenceReader(TPDFLib* lib, const uint8_t* pos, int64_t bound);

  TPDFLib* lib() const { return lib_; }
  const uint8_t* position() const { return c_.p; }
  int64_t remaining() const { return c_.remaining; }
  bool indefinite() const { return (c_.flags & kHeaderIndefinite) != 0; }
  TASN1Cursor* cursor() { return &c_; }

  // True while content remains. In the indefinite form the end-of-contents
  // octets are consumed here when they come next.
  bool More();
  // The next identifier octet, or -1 when no content remains.
  int Peek();

  // Decodes one member: `f(pos, bound)` with the remaining length as bound.
  template <class F>
  void Member(F&& f) {
    c_.memberStart = c_.p;
    f(&c_.p, c_.remaining);
    c_.remaining -= c_.p - c_.memberStart;
  }

  // Decodes one member with a decoder of the standard signature into *field.
  template <class T>
  void Read(T* (*decode)(TPDFLib*, T**, const uint8_t**, int64_t), T** field) {
    Member([&](const uint8_t** p, int64_t b) { decode(lib_, field, p, b); });
  }

  // True when content remains and the next identifier octet, masked with
  // `mask`, equals `octet`.
  bool PeekIs(int octet, int mask = 0xFF) {
    const int next = Peek();
    return next >= 0 && (next & mask) == octet;
  }

  // An explicit context tag around a member: the identifier octet must be
  // exactly `octet` (else 0x50003); a malformed header raises `headerCode`.
  // `f(pos, bound)` decodes the inner member, bounded by the tag's content
  // (definite form, which it must fill exactly) or by the rest less the
  // end-of-contents octets (indefinite form, which must be followed by them).
  template <class F>
  void Explicit(int octet, TPDFErrorCode headerCode, F&& f) {
    const uint8_t* innerStart;
    int64_t innerBound;
    const bool indef = OpenExplicit(octet, headerCode, &innerStart, &innerBound);
    const uint8_t* p = innerStart;
    f(&p, innerBound);
    CloseExplicit(indef, innerStart, innerBound, p);
  }

  // Checks the end and returns the position past the SEQUENCE.
  const uint8_t* End();

 private:
  bool OpenExplicit(int octet, TPDFErrorCode headerCode, const uint8_t** innerStart, int64_t* innerBound);
  void CloseExplicit(bool indefinite, const uint8_t* innerStart, int64_t innerBound, const uint8_t* p);

  TPDFLib* lib_;
  TASN1Cursor c_{};
};

// Writes a SEQUENCE (or another constructed value) around members given as
// callables int32_t(uint8_t** pos): measures them, writes the header, then
// writes them in order.
template <class... F>
int32_t EncodeConstructed(uint8_t** pos, int32_t tag, int32_t cls, F&&... members) {
  int64_t content = 0;
  ((content += members(nullptr)), ...);
  const int32_t total = ASN1ObjectSize(static_cast<int32_t>(content), tag);
  if (pos == nullptr) return total;
  ASN1PutHeader(pos, 1, static_cast<int32_t>(content), tag, cls);
  (members(pos), ...);
  return total;
}
template <class... F>
int32_t EncodeSequence(uint8_t** pos, F&&... members) {
  return EncodeConstructed(pos, kTagSequence, kClassUniversal, std::forward<F>(members)...);
}

// A member encoder as a callable for EncodeConstructed.
template <class T>
auto Enc(int32_t (*encode)(T*, uint8_t**), T* record) {
  return [encode, record](uint8_t** p) { return encode(record, p); };
}

// The SET OF / SEQUENCE OF reader behind ASN1SetOfDecode, with the element
// decoder as any callable void*(const uint8_t** pos, int64_t bound), so that
// recursive element decoders can carry their nesting depth.
template <class F>
TASN1Stack* SetOfDecodeWith(TPDFLib* lib, TASN1Stack** out, const uint8_t** pos, int64_t bound, int32_t tag,
                            int32_t cls, ASN1FreeProc destructor, F&& decodeOne) {
  TASN1Stack* stack = (out != nullptr) ? *out : nullptr;
  struct MadeStack {
    TASN1Stack* s;
    ASN1FreeProc destructor;
    ~MadeStack() { ASN1StackFree(s, destructor); }
  } made{nullptr, destructor};
  if (stack == nullptr) stack = made.s = ASN1StackNew(lib);

  const uint8_t* p = *pos;
  int64_t length = 0;
  int32_t gotTag = 0, gotCls = 0;
  const uint32_t flags = ASN1GetHeader(&p, &length, &gotTag, &gotCls, bound);
  if ((flags & kHeaderMalformed) || gotCls != cls) Raise(lib, err::kBadAsn1Header);
  if (gotTag != tag) Raise(lib, err::kBadAsn1Tag);
  const int64_t headerSize = p - *pos;
  const bool indefinite = (flags & kHeaderIndefinite) != 0;
  if (!indefinite && length > bound - headerSize) Raise(lib, err::kLengthMismatch);

  int64_t rest = indefinite ? bound - headerSize : length;
  while (rest > 0) {
    if (indefinite && rest >= 2 && p[0] == 0 && p[1] == 0) {
      p += 2;
      break;
    }
    const uint8_t* before = p;
    void* item = decodeOne(&p, rest);
    struct Pending {
      TPDFLib* lib;
      void* item;
      ASN1FreeProc destructor;
      ~Pending() {
        if (item != nullptr && destructor != nullptr) destructor(lib, item);
      }
    } pending{lib, item, destructor};
    if (p <= before) Raise(lib, err::kSigOtherError);
    rest -= p - before;
    ASN1StackPush(stack, item);
    pending.item = nullptr;
  }
  made.s = nullptr;
  *pos = p;
  if (out != nullptr) *out = stack;
  return stack;
}

// Writes bytes at *pos (when non-null) and returns their count.
int32_t PutBytes(uint8_t** pos, const void* data, int32_t length);

// A deep copy by encoding and decoding through a scratch block, which is
// wiped (it may hold key material) before it is freed. `encode(pos)`
// measures with a null position; `decode(pos, length)` reads the copy.
template <class Encode, class Decode>
auto DupThrough(TPDFLib* lib, Encode&& encode, Decode&& decode) {
  const int32_t n = encode(nullptr);
  const size_t size = static_cast<size_t>(n) + 1;
  uint8_t* scratch = AllocBytes(lib, size);
  struct Scratch {
    TPDFLib* lib;
    uint8_t* p;
    size_t n;
    ~Scratch() {
      Wipe(p, n);
      MemFree(lib, p);
    }
  } guard{lib, scratch, size};
  uint8_t* w = scratch;
  encode(&w);
  const uint8_t* r = scratch;
  return decode(&r, n);
}

template <class T>
T* Dup(TPDFLib* lib, int32_t (*enc)(T*, uint8_t**), T* (*dec)(TPDFLib*, T**, const uint8_t**, int64_t),
       T* record) {
  if (record == nullptr) return nullptr;
  return DupThrough(
      lib, [&](uint8_t** pos) { return enc(record, pos); },
      [&](const uint8_t** pos, int32_t n) { return dec(lib, nullptr, pos, n); });
}

}  // namespace orvo::signature
