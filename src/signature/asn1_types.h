// ASN.1 value types: byte strings under a tag (OCTET STRING, text strings,
// times, INTEGER magnitudes), BIT STRING, BOOLEAN and ANY.
#pragma once

#include <cstdint>

#include "signature/asn1_core.h"
#include "signature/oid.h"

// One value's content bytes under its universal tag. An INTEGER holds its
// unsigned magnitude without the sign octet; a raw ANY value holds its whole
// encoding. Strings decoded as primitive values and strings set with
// ASN1StringSet carry one zero byte after the content (not in length).
struct TASN1String {
  int32_t tag;
  uint8_t* data;  // owned, null when empty
  int32_t length;
  uint64_t flags;    // kStringBitsValid | unused bits (BIT STRING), kStringAsReceived (INTEGER)
  int64_t capacity;  // bytes allocated at data; the whole block is wiped before release
};

// A value of any type chosen by its own tag. Tag -1: new; 0: cleared; 6:
// value is a TASN1Object; 5: no value; 2, 3, 4, 22, 23, 24, 30: a string
// holding the content; any other universal tag: a string holding the whole
// encoding. A value of another class than universal is held whole as well,
// under the negated identifier octet (so it is never mistaken for the
// universal type of the same number and is written back unchanged).
struct TASN1Any {
  int32_t tag;
  void* value;
};

namespace orvo::signature {

// BIT STRING: bits 0-2 of flags hold the unused-bit count when this is set.
constexpr uint64_t kStringBitsValid = 0x08;
// INTEGER: the content was not in its canonical form (a redundant leading
// octet, a sign bit set, empty) and is kept byte for byte, so that it is
// written back exactly as received.
constexpr uint64_t kStringAsReceived = 0x10;

// Text-string tags a directory string may carry.
constexpr uint32_t kDirectoryStringMask = 0x3D16;
uint32_t ASN1TagMaskBit(int32_t tag);

TASN1String* ASN1StringNew(TPDFLib* lib, int32_t tag);
// Wipes and frees the bytes, then the record. Null-safe.
void ASN1StringFree(TPDFLib* lib, TASN1String* s);
void ASN1StringSet(TPDFLib* lib, TASN1String* s, const void* data, int32_t length);
TASN1String* ASN1StringDup(TPDFLib* lib, const TASN1String* s);
int32_t ASN1StringEncode(TASN1String* s, uint8_t** pos, int32_t tag);
int32_t ASN1OctetStringEncode(TASN1String* s, uint8_t** pos);
TASN1String* ASN1StringDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                              int32_t tag, int32_t cls);
void ASN1StringCollect(TPDFLib* lib, TASN1String* s, TASN1Cursor* cursor);
TASN1String* ASN1StringDecodeByMask(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);
// A string value under an implicit tag: the outer tag number is not
// compared; a constructed value is joined from segments of `segmentTag`.
TASN1String* ASN1StringDecodeImplicit(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound,
                                      int32_t segmentTag);
// For lists of OCTET STRINGs and the like.
TASN1String* ASN1OctetStringDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);

// A primitive value: the header of `tag` in class `cls`, then the content
// `content` writes. Gives the length alone when `pos` is null, and 0 for a
// null value.
int32_t ASN1PrimitiveEncode(TASN1String* s, uint8_t** pos, int32_t (*content)(TASN1String*, uint8_t**),
                            int32_t tag, int32_t cls);

int32_t ASN1BitStringEncodeContent(TASN1String* s, uint8_t** pos);
int32_t ASN1BitStringEncode(TASN1String* s, uint8_t** pos);
TASN1String* ASN1BitStringDecodeContent(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t length);
TASN1String* ASN1BitStringDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);
// A BIT STRING under an implicit tag (tag number and form not compared).
TASN1String* ASN1BitStringDecodeImplicit(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);

int32_t ASN1IntegerEncodeContent(TASN1String* s, uint8_t** pos);
int32_t ASN1IntegerEncode(TASN1String* s, uint8_t** pos);
TASN1String* ASN1IntegerDecodeContent(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t length);
TASN1String* ASN1IntegerDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);
int32_t ASN1IntegerSet(TPDFLib* lib, TASN1String* s, int64_t value);
// The first significant octet of the magnitude (leading zeros skipped), 0
// for a zero or empty value.
uint8_t ASN1IntegerFirstOctet(const TASN1String* s);

uint8_t ASN1BooleanDecode(TPDFLib* lib, int32_t* result, const uint8_t** pos, int64_t bound);

int32_t ASN1UTCTimeCheck(const TASN1String* s);
int32_t ASN1GeneralizedTimeCheck(const TASN1String* s);
// A time that fails its check is freed and null returned; when it was the
// caller's record, *out is set to null so nothing keeps pointing at it.
TASN1String* ASN1UTCTimeDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);
TASN1String* ASN1GeneralizedTimeDecode(TPDFLib* lib, TASN1String** out, const uint8_t** pos, int64_t bound);

TASN1Any* ASN1AnyNew(TPDFLib* lib);
int32_t ASN1AnyEncode(TASN1Any* any, uint8_t** pos);
TASN1Any* ASN1AnyDecode(TPDFLib* lib, TASN1Any** out, const uint8_t** pos, int64_t bound);
void ASN1AnyClear(TPDFLib* lib, TASN1Any* any);
void ASN1AnyFree(TPDFLib* lib, TASN1Any* any);

}  // namespace orvo::signature
