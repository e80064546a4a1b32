/*
 * Completes a signature inside the bytes of an already serialized file. SignSerializedTail finds
 * the signature dictionary by its object header and locates the reserved hex Contents and the
 * trailing ByteRange placeholder inside it. It records the real ByteRange through
 * PDFDocSetSignatureByteRange, overwrites that text in place, then hashes every byte except the
 * Contents hole. PDFDocFillSignatureContents turns the digest into the signature and replaces
 * Contents, whose bytes are then written as hex into the hole. The order is fixed, because the
 * ByteRange text lies inside the hashed bytes.
 */
#include "signature/signature_fill.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/serializer.h"
#include "signature/sha1.h"
#include "signature/signed_data_builder.h"

namespace orvo::signature {

namespace {

constexpr char kContentsKey[] = "/Contents";
constexpr char kByteRangeKey[] = "/ByteRange";
// The largest value a PDF integer may hold; each ByteRange value must fit it.
constexpr uint32_t kLargestPdfInteger = 2147483647;
// Offsets of a file fit 32 bits, whose all-ones value means none.
constexpr uint64_t kNoFilePosition = 0xFFFFFFFFu;

TPDFSignInfo* PendingWithDict(TPDFDoc* doc) {
  TPDFSignInfo* r = SignInfoOf(doc);
  // A dictionary built by CreateSignatureDictAt is also required, since every step here edits or
  // searches it.
  if (!doc->signaturePending || r == nullptr || r->signatureDict->type != CosTypeDictionary) return nullptr;
  return r;
}

TCosObj* ByteRangeOf(TPDFDoc* doc, TPDFSignInfo* r) {
  TCosObj* range = cos::DictValueByName(r->signatureDict, CachedAtom(doc::LibOf(doc), names::ByteRange));
  if (range->type != CosTypeArray || cos::ArrayCount(range) != 4) Raise(doc::LibOf(doc), err::kSigOtherError);
  return range;
}

// The printed text of an object, through a scratch memory stream.
ctx::String TextOf(TPDFLib* lib, TCosObj* o) {
  core::StreamPtr s(core::StreamMemNew(lib, 0));
  cos::WriteToStream(o, s.get());
  return ctx::String(reinterpret_cast<const char*>(s->buffer), s->size, ctx::Allocator<char>(lib));
}

bool BytesAt(const uint8_t* file, uint64_t length, uint64_t at, const char* text) {
  const size_t n = std::strlen(text);
  // The offset is checked against length before the subtraction, so an offset past the end cannot
  // wrap the unsigned difference.
  return at <= length && n <= length - at && std::memcmp(file + at, text, n) == 0;
}

}  // namespace

void PDFDocSetSignatureByteRange(TPDFDoc* doc, uint32_t contentsStart, uint32_t contentsEnd,
                                 uint32_t fileLength) {
  TPDFSignInfo* r = PendingWithDict(doc);
  if (r == nullptr) return;
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* range = ByteRangeOf(doc, r);
  // The hole must be non-empty and inside the file, and both the hole's end and the length after
  // it must fit a PDF integer.
  if (contentsStart >= contentsEnd || contentsEnd > fileLength || contentsEnd > kLargestPdfInteger ||
      fileLength - contentsEnd > kLargestPdfInteger)
    Raise(lib, err::kSigOtherError);
  // Example: a hole from 1000 to 9002 in a 12000-byte file gives [0 1000 9002 2998], the bytes
  // before the hole and the 2998 after it.
  const int32_t values[4] = {0, static_cast<int32_t>(contentsStart), static_cast<int32_t>(contentsEnd),
                             static_cast<int32_t>(fileLength - contentsEnd)};
  TCosObj* items[4];
  for (uint32_t i = 0; i < 4; ++i) {
    items[i] = cos::ArrayItem(range, i);
    if (items[i]->type != CosTypeInteger) Raise(lib, err::kSigOtherError);
  }
  // Measured with the new values before any is stored: a text wider than
  // the reserved one would shift every byte after it.
  int32_t before[4];
  for (uint32_t i = 0; i < 4; ++i) {
    before[i] = items[i]->intValue;
    items[i]->intValue = values[i];
  }
  // The printed width reserved at creation; zero means the array was never given one, which is
  // refused.
  const uint32_t reserved = range->arr.minWidth;
  const uint32_t minWidth = range->arr.minWidth;
  // minWidth is lifted for one measurement to get the natural width, then restored so that
  // printing pads to the reserved width.
  range->arr.minWidth = 0;
  const uint32_t natural = cos::SerializedLength(range);
  range->arr.minWidth = minWidth;
  if (reserved == 0 || natural > reserved) {
    // Too wide: the old values are put back before raising.
    for (uint32_t i = 0; i < 4; ++i) items[i]->intValue = before[i];
    Raise(lib, err::kSigOtherError);
  }
}

void PDFDocFillSignatureContents(TPDFDoc* doc, const uint8_t* digest, int32_t digestLength) {
  TPDFSignInfo* r = PendingWithDict(doc);
  if (r == nullptr) return;
  TPDFLib* lib = doc::LibOf(doc);
  if (r->credential == nullptr || r->credential->privateKey == nullptr || r->contents == nullptr)
    Raise(lib, err::kSigInvalidObject);
  // A nonzero mode completes the PKCS#7 structure and zero completes the raw signature; either
  // way, the result is read back through SignatureContentsBuffer.
  if (r->mode != 0)
    CompleteSignedData(lib, static_cast<TPKCS7ContentInfo*>(r->contents), digest, digestLength,
                       r->credential->privateKey);
  else
    CompleteRawSignature(lib, static_cast<TPDFRawSignature*>(r->contents), digest, digestLength,
                         r->credential->privateKey);
  uint32_t length = 0;
  uint8_t* buffer = SignatureContentsBuffer(r, &length);
  TCosObj* hex = cos::StringNew(doc, false, buffer, length);
  hex->str.hex = 1;
  cos::Put(r->signatureDict, names::Contents, hex);
}

void SignSerializedTail(TPDFDoc* doc, TSHA1Context* sha, uint8_t* tail, uint32_t length, uint32_t tailStart,
                        uint32_t objectOffset, uint32_t objectLength) {
  TPDFSignInfo* r = PendingWithDict(doc);
  if (r == nullptr) return;
  TPDFLib* lib = doc::LibOf(doc);
  // tailStart plus length is the file length, which must not exceed the 32-bit value that stands
  // for no position.
  if (tail == nullptr || sha == nullptr || uint64_t{tailStart} + length > kNoFilePosition)
    Raise(lib, err::kSigOtherError);
  TCosObj* dict = r->signatureDict;

  // The object as the common framing writes a dictionary: "N G obj<<...>>".
  char header[32];
  std::snprintf(header, sizeof header, "%u %u obj<<", cos::GetID(dict),
                static_cast<unsigned>(cos::GetGeneration(dict)));
  if (!BytesAt(tail, length, objectOffset, header)) Raise(lib, err::kSigOtherError);
  // dictStart points at the << that ends the header.
  const uint64_t dictStart = uint64_t{objectOffset} + std::strlen(header) - 2;
  uint64_t dictEnd;
  // A nonzero objectLength means the object's written extent is used, ending in >>, newline,
  // endobj, newline, and dictEnd lies just after that >>. With zero, the dictionary is taken to be
  // printed exactly as SerializedLength measures it.
  if (objectLength != 0) {
    // The text as written, which may be an encrypted copy of the dictionary.
    static constexpr char kEnd[] = ">>\nendobj\n";
    const uint64_t objectEnd = uint64_t{objectOffset} + objectLength;
    if (objectEnd > length || objectLength < sizeof kEnd - 1 + std::strlen(header) ||
        !BytesAt(tail, length, objectEnd - (sizeof kEnd - 1), kEnd))
      Raise(lib, err::kSigOtherError);
    dictEnd = objectEnd - (sizeof kEnd - 1) + 2;
  } else {
    dictEnd = dictStart + cos::SerializedLength(dict);
  }
  if (dictEnd > length || !BytesAt(tail, length, dictEnd - 2, ">>")) Raise(lib, err::kSigOtherError);

  // Contents is written before any key whose value could hold its name
  // (Type, Filter and SubFilter are fixed names), so its first occurrence
  // is the key itself.
  uint32_t reservedBytes = 0;
  SignatureContentsBuffer(r, &reservedBytes);
  const uint8_t* found = nullptr;
  const size_t keyLength = sizeof kContentsKey - 1;
  for (uint64_t at = dictStart; at + keyLength <= dictEnd && found == nullptr; ++at)
    if (std::memcmp(tail + at, kContentsKey, keyLength) == 0) found = tail + at;
  if (found == nullptr) Raise(lib, err::kSigOtherError);
  const uint64_t contentsStart = static_cast<uint64_t>(found - tail) + keyLength;
  // The hole is the < bracket, two hex digits per reserved byte, and the > bracket; 4000 reserved
  // bytes span 8002 bytes.
  const uint64_t contentsEnd = contentsStart + 2 * uint64_t{reservedBytes} + 2;
  if (reservedBytes == 0 || contentsEnd > dictEnd || tail[contentsStart] != '<' ||
      tail[contentsEnd - 1] != '>')
    Raise(lib, err::kSigOtherError);
  // Every byte between the brackets must be a hex digit, which confirms that the hole found is the
  // reserved one.
  for (uint64_t at = contentsStart + 1; at + 1 < contentsEnd; ++at)
    if (!std::isxdigit(tail[at])) Raise(lib, err::kSigOtherError);

  // ByteRange is the dictionary's last entry: its reserved text ends just
  // before the closing ">>".
  TCosObj* range = ByteRangeOf(doc, r);
  const uint32_t width = cos::SerializedLength(range);
  // Counted back from the closing >>, which works only because ByteRange is the last entry and is
  // printed at its reserved width.
  const uint64_t rangeStart = dictEnd - 2 - width;
  if (width == 0 || rangeStart < contentsEnd + std::strlen(kByteRangeKey) ||
      !BytesAt(tail, length, rangeStart - std::strlen(kByteRangeKey), kByteRangeKey) ||
      tail[rangeStart] != '[')
    Raise(lib, err::kSigOtherError);

  // File positions are the tail offsets plus tailStart, since the hash context already holds the
  // tailStart bytes before the tail.
  PDFDocSetSignatureByteRange(doc, static_cast<uint32_t>(tailStart + contentsStart),
                              static_cast<uint32_t>(tailStart + contentsEnd), tailStart + length);
  const ctx::String rangeText = TextOf(lib, range);
  // The printed text must fill the reserved width exactly, so the copy changes no other byte.
  if (rangeText.size() != width) Raise(lib, err::kSigOtherError);
  std::memcpy(tail + rangeStart, rangeText.data(), width);

  // Hashing starts only after the ByteRange text is in place, because that text lies outside the
  // hole and is part of the digest.
  SHA1Update(sha, tail, static_cast<size_t>(contentsStart));
  SHA1Update(sha, tail + contentsEnd, static_cast<size_t>(length - contentsEnd));
  uint8_t digest[kSHA1DigestSize];
  SHA1Final(sha, digest);
  PDFDocFillSignatureContents(doc, digest, kSHA1DigestSize);

  TCosObj* hex = cos::DictValueByName(dict, CachedAtom(lib, names::Contents));
  if (hex->type != CosTypeString || hex->str.length != reservedBytes) Raise(lib, err::kSigOtherError);
  static constexpr char kHex[] = "0123456789abcdef";
  uint8_t* w = tail + contentsStart + 1;
  // Each signature byte becomes two lowercase hex digits, filling the hole between the brackets
  // exactly.
  for (uint32_t i = 0; i < reservedBytes; ++i) {
    *w++ = static_cast<uint8_t>(kHex[hex->str.bytes[i] >> 4]);
    *w++ = static_cast<uint8_t>(kHex[hex->str.bytes[i] & 15]);
  }
}

void PDFDocSignSerializedFile(TPDFDoc* doc, uint8_t* file, uint32_t length, uint32_t objectOffset) {
  if (PendingWithDict(doc) == nullptr) return;
  if (file == nullptr || objectOffset > length) Raise(doc::LibOf(doc), err::kSigOtherError);
  TSHA1Context sha;
  SHA1Init(&sha);
  // The bytes before the object go into the hash first, and SignSerializedTail hashes the rest
  // around the hole; an objectLength of 0 makes it rely on the serialized length.
  SHA1Update(&sha, file, objectOffset);
  SignSerializedTail(doc, &sha, file + objectOffset, length - objectOffset, objectOffset, 0, 0);
}

}  // namespace orvo::signature
