/*
 * Converts object identifiers between their DER content octets and the internal numbers listed in
 * kRegistry. Each row holds a shared prefix and a list of final octets. FromId builds an
 * identifier by copying the prefix and appending an entry's last octet, and ToId finds the row
 * matching both length and prefix before scanning its final octets. Encode writes a universal
 * OBJECT IDENTIFIER header plus content, or returns only the size when given no output position.
 * DecodeContent copies content octets as they are.
 */
#include "signature/oid.h"

#include <cstring>

#include "signature/asn1_core.h"

namespace orvo::signature {

namespace {

// Maps one final content octet to its internal number within the row that holds it.
struct OidEntry {
  uint8_t last;  // final content octet
  TASN1OidIndex id;
};

// One row: identifiers sharing every content octet but the last. Rows are
// searched in order and the first deciding row wins, so numbers listed in
// two rows map to the identifier of the earlier row.
struct OidRow {
  // Sized for the longest prefix in the table; shorter rows leave the remaining octets zero.
  uint8_t prefix[10];
  int32_t prefixLength;  // the full identifier is one octet longer
  // 17 is the largest entry count of any row; count says how many are filled.
  OidEntry entries[17];
  int32_t count;
};

constexpr OidRow kRegistry[] = {
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02}, 7, {{2, 1}, {4, 2}, {5, 3}, {7, 7}}, 4},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01}, 8, {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 16}}, 5},
    {{0x2B, 0x0E, 0x03, 0x02},
     4,
     {{3, 14}, {6, 22}, {7, 21}, {8, 24}, {9, 25}, {11, 31}, {15, 15}, {17, 23}, {18, 4}, {26, 5}, {29, 16}},
     11},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05},
     8,
     {{1, 41}, {4, 42}, {3, 43}, {6, 44}, {10, 45}, {11, 46}, {12, 47}, {13, 48}, {14, 49}},
     9},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07},
     8,
     {{1, 61}, {2, 62}, {3, 63}, {4, 64}, {5, 65}, {6, 66}},
     6},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09},
     8,
     {{1, 71},
      {2, 72},
      {3, 73},
      {4, 74},
      {5, 75},
      {6, 76},
      {7, 77},
      {8, 78},
      {9, 79},
      {13, 80},
      {14, 81},
      {15, 82},
      {20, 83},
      {21, 84}},
     14},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16}, 9, {{1, 91}, {2, 92}}, 2},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x17}, 9, {{1, 96}}, 1},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01},
     9,
     {{1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105}, {6, 106}},
     6},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01},
     10,
     {{1, 111}, {2, 112}, {3, 113}, {4, 114}, {5, 115}, {6, 116}},
     6},
    {{0x55, 0x04},
     2,
     {{3, 121},
      {4, 122},
      {5, 123},
      {6, 124},
      {7, 125},
      {8, 126},
      {10, 127},
      {11, 128},
      {12, 129},
      {13, 130},
      {31, 131},
      {41, 132},
      {42, 133},
      {43, 134},
      {45, 135},
      {46, 136},
      {72, 137}},
     17},
};

void ObjectFreeRecord(TPDFLib* lib, TASN1Object* o) { ASN1ObjectFree(lib, o); }

}  // namespace

TASN1Object* ASN1ObjectNew(TPDFLib* lib) { return AllocRecord<TASN1Object>(lib); }

void ASN1ObjectFree(TPDFLib* lib, TASN1Object* object) {
  if (object == nullptr) return;
  // Frees the content octets and then the record; a null object does nothing.
  MemFree(lib, object->data);
  MemFree(lib, object);
}

TASN1Object* ASN1ObjectFromId(TPDFLib* lib, TASN1OidIndex id) {
  for (const OidRow& row : kRegistry) {
    for (int32_t i = 0; i < row.count; ++i) {
      // A request for kOidNone never matches. The first entry carrying the id decides which octets
      // are built.
      if (row.entries[i].id != id || id == kOidNone) continue;
      // Owned frees the record through ObjectFreeRecord if this scope is left before release hands
      // it to the caller.
      Owned<TASN1Object> o(lib, ASN1ObjectNew(lib), ObjectFreeRecord);
      // Example: a row with prefixLength 8 yields a 9-octet identifier, its prefix followed by the
      // entry's last octet.
      const int32_t length = row.prefixLength + 1;
      o->data = AllocBytes(lib, static_cast<size_t>(length));
      std::memcpy(o->data, row.prefix, static_cast<size_t>(row.prefixLength));
      o->data[row.prefixLength] = row.entries[i].last;
      o->length = length;
      return o.release();
    }
  }
  return nullptr;
}

TASN1OidIndex ASN1ObjectToId(const TASN1Object* object) {
  if (object == nullptr || object->data == nullptr) return kOidNone;
  for (const OidRow& row : kRegistry) {
    // Filtering on length first guarantees data holds at least prefixLength octets before memcmp
    // reads them.
    if (object->length != row.prefixLength + 1) continue;
    if (std::memcmp(object->data, row.prefix, static_cast<size_t>(row.prefixLength)) != 0) continue;
    const uint8_t last = object->data[row.prefixLength];
    for (int32_t i = 0; i < row.count; ++i) {
      if (row.entries[i].last == last) return row.entries[i].id;
    }
    // Rows of equal length have distinct prefixes, so a matched row without the last octet means
    // the identifier is not registered.
    return kOidNone;
  }
  return kOidNone;
}

int32_t ASN1ObjectEncode(TASN1Object* object, uint8_t** pos) {
  // An empty or missing identifier encodes to nothing and reports 0 bytes.
  if (object == nullptr || object->length <= 0 || object->data == nullptr) return 0;
  const int32_t total = ASN1ObjectSize(object->length, kTagObject);
  // A null pos makes this a size query: the header-plus-content total is returned and nothing is
  // written.
  if (pos == nullptr) return total;
  ASN1PutHeader(pos, 0, object->length, kTagObject, kClassUniversal);
  PutBytes(pos, object->data, object->length);
  return total;
}

TASN1Object* ASN1ObjectDecodeContent(TPDFLib* lib, TASN1Object** out, const uint8_t** pos, int64_t length) {
  // Lengths outside int32 range raise before the cast below could truncate them.
  if (length < 0 || length > 0x7FFFFFFF) Raise(lib, err::kLengthMismatch);
  DecodeTarget<TASN1Object> t(lib, out, ASN1ObjectNew, ObjectFreeRecord);
  TASN1Object* o = t.get();
  const int32_t n = static_cast<int32_t>(length);
  // An existing buffer at least n bytes long is reused. Otherwise the new buffer is allocated
  // before the old one is freed.
  if (o->data == nullptr || o->length < n) {
    uint8_t* fresh = AllocBytes(lib, static_cast<size_t>(n));
    MemFree(lib, o->data);
    o->data = fresh;
  }
  if (n > 0) std::memcpy(o->data, *pos, static_cast<size_t>(n));
  o->length = n;
  *pos += n;
  return t.Finish(out);
}

TASN1Object* ASN1ObjectDecode(TPDFLib* lib, TASN1Object** out, const uint8_t** pos, int64_t bound) {
  // Passes kTagObject and the content decoder to ASN1DecodeTagged.
  return ASN1DecodeTagged(lib, out, pos, bound, kTagObject, ASN1ObjectDecodeContent);
}

}  // namespace orvo::signature
