// Value types (strings, BIT STRING, INTEGER, BOOLEAN, times, ANY) and the
// object identifier registry.
#include "signature/asn1_types.h"

#include <gtest/gtest.h>

#include "signature/asn1_fixtures.h"
#include "support/counting_alloc.h"

namespace orvo::signature {
namespace {

using test::CountingLib;
using test::asn1::Bytes;
using test::asn1::CodeOf;
using test::asn1::DecodeAll;
using test::asn1::EncodeToBytes;
using test::asn1::Hex;
using test::asn1::ToHex;

// A null data pointer yields an empty result, so an empty value compares equal whether or not a
// buffer was allocated.
Bytes Content(const TASN1String* s) { return s->data ? Bytes(s->data, s->data + s->length) : Bytes(); }

// Each case passes its expected tag to the decoder, and the decoded tag must match it. Definite
// and indefinite constructed forms, nested segments, and a SET of IA5String segments (tag 22) must
// all produce the joined content.
TEST(Asn1String, DecodesPrimitiveAndConstructedForms) {
  CountingLib lib;
  struct Case {
    const char* bytes;
    int32_t tag;
    const char* content;
  } cases[] = {
      {"04 03 61 62 63", 4, "abc"},
      {"84 03 61 62 63", 4, "abc"},  // class is not compared
      {"24 80 04 01 61 04 02 62 63 00 00", 4, "abc"},
      {"24 07 04 01 61 04 02 62 63", 4, "abc"},
      {"24 80 24 80 04 01 61 00 00 04 02 62 63 00 00", 4, "abc"},  // nested segments
      {"36 06 16 01 61 16 01 62", 22, "ab"},
      {"04 00", 4, ""},
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    // CodeOf turns a thrown EngineError into its code, so a failing case is reported and the loop
    // continues.
    const TPDFErrorCode code = CodeOf([&] {
      const uint8_t* p = in.data();
      TASN1String* s = ASN1StringDecode(lib, nullptr, &p, static_cast<int64_t>(in.size()), c.tag, 0);
      // The whole input, including any end-of-contents octets, must be consumed.
      EXPECT_EQ(p - in.data(), static_cast<long>(in.size())) << c.bytes;
      EXPECT_EQ(s->tag, c.tag);
      const Bytes content = Content(s);
      EXPECT_EQ(std::string(content.begin(), content.end()), c.content) << c.bytes;
      ASN1StringFree(lib, s);
    });
    EXPECT_EQ(code, 0) << c.bytes;
  }
  // Every decoded string is freed above, so the counting context's Done() is expected to be 0.
  EXPECT_EQ(lib.Done(), 0);
}

// Each case breaks one rule: a wrong tag, content shorter than its length, an indefinite
// primitive, a segment or a definite parent whose lengths do not fit, or a segment with a
// non-OCTET STRING tag. The partly built value must be released each time.
TEST(Asn1String, RejectsMalformedValuesWithoutLeaking) {
  CountingLib lib;
  struct Case {
    const char* bytes;
    TPDFErrorCode code;
  } cases[] = {
      {"05 03 61 62 63", err::kBadAsn1Tag},
      {"04 04 61 62 63", err::kLengthMismatch},
      {"04 80 61 00 00", err::kBadAsn1Header},  // indefinite primitive
      {"24 80 04 01 61 04 05 62", err::kLengthMismatch},
      {"24 05 04 01 61 04 02 62 63", err::kLengthMismatch},  // segment runs past its parent
      {"24 80 04 01 61 02 01 62 00 00", err::kBadAsn1Tag},
      {"24 03 04 01", err::kLengthMismatch},
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    EXPECT_EQ(CodeOf([&] { DecodeAll(lib.get(), ASN1OctetStringDecode, in); }), c.code) << c.bytes;
  }
  EXPECT_EQ(lib.Done(), 0);
}

// 20000 levels of 24 80 make a 40000-byte input with no content. Any level-5 code is accepted, as
// long as the nesting is refused instead of being followed.
TEST(Asn1String, DeepNestingIsRefused) {
  CountingLib lib;
  Bytes in;
  for (int i = 0; i < 20000; ++i) in.insert(in.end(), {0x24, 0x80});
  EXPECT_TRUE(test::asn1::IsSignatureCode(CodeOf([&] { DecodeAll(lib.get(), ASN1OctetStringDecode, in); })));
  EXPECT_EQ(lib.Done(), 0);
}

// Decoding into an existing string keeps its buffer when the new content fits, and zeroes the
// bytes that held the old value.
TEST(Asn1String, ReusesAndClearsTheCallersBuffer) {
  CountingLib lib;
  TASN1String* s = ASN1StringNew(lib, kTagOctetString);
  ASN1StringSet(lib, s, "0123456789", 10);
  uint8_t* before = s->data;
  const Bytes shorter = Hex("04 03 61 62 63");
  DecodeAll(lib.get(), ASN1OctetStringDecode, shorter, &s);
  EXPECT_EQ(s->data, before);
  EXPECT_EQ(Content(s), Hex("61 62 63"));
  // Bytes 3 through 10 are read, so setting 10 bytes left at least 11 usable bytes.
  EXPECT_EQ(Bytes(s->data + 3, s->data + 11), Bytes(8, 0));  // the old value is gone
  // The header announces 12 content bytes, and resize fills them with 'x' up to 14 bytes in total.
  Bytes longer = Hex("04 0C");
  longer.resize(14, 'x');
  DecodeAll(lib.get(), ASN1OctetStringDecode, longer, &s);
  // 12 content bytes give a capacity of 13, one more than the length.
  EXPECT_EQ(s->capacity, 13);
  ASN1StringFree(lib, s);
  EXPECT_EQ(lib.Done(), 0);
}

// Identifier octets 0x13, 0x0C, 0x16, 0x1E, 0x14 and 0x1C are accepted. NumericString,
// VisibleString, OCTET STRING, UTCTime and SEQUENCE are refused with kBadAsn1Header, not
// kBadAsn1Tag. An accepted value keeps its identifier as its tag.
TEST(Asn1String, DirectoryStringsFollowTheMask) {
  CountingLib lib;
  const struct {
    uint8_t id;
    bool accepted;
  } cases[] = {{0x13, true},  {0x0C, true},  {0x16, true},  {0x1E, true},  {0x14, true}, {0x1C, true},
               {0x12, false}, {0x1A, false}, {0x04, false}, {0x17, false}, {0x30, false}};
  for (const auto& c : cases) {
    const Bytes in{c.id, 0x02, 0x41, 0x42};
    const TPDFErrorCode code = CodeOf([&] {
      TASN1String* s = DecodeAll(lib.get(), ASN1StringDecodeByMask, in);
      EXPECT_EQ(s->tag, c.id);
      EXPECT_EQ(Content(s), Hex("41 42"));
      ASN1StringFree(lib, s);
    });
    EXPECT_EQ(code, c.accepted ? 0 : err::kBadAsn1Header) << std::hex << int(c.id);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// With flags 0 the encoder drops trailing zero octets and counts unused bits from the last set
// bit. For example, A0 = 1010 0000 has 5 trailing zero bits, giving 03 02 05 A0. All-zero or empty
// input gives 03 01 00. An explicit unused count of 4 clears the low bits of FF, giving F0.
TEST(Asn1BitString, EncodesUnusedBitsAndClearsPadding) {
  CountingLib lib;
  struct Case {
    const char* octets;
    uint64_t flags;
    const char* expected;
  } cases[] = {
      {"A0 00", 0, "03 02 05 A0"}, {"00 00", 0, "03 01 00"}, {"FF", kStringBitsValid | 4, "03 02 04 F0"},
      {"01", 0, "03 02 00 01"},    {"", 0, "03 01 00"},
  };
  for (const Case& c : cases) {
    TASN1String* s = ASN1StringNew(lib, kTagBitString);
    const Bytes octets = Hex(c.octets);
    // An empty case skips the set call, leaving the string as ASN1StringNew made it.
    if (!octets.empty()) ASN1StringSet(lib, s, octets.data(), static_cast<int32_t>(octets.size()));
    s->flags = c.flags;
    EXPECT_EQ(ToHex(EncodeToBytes(ASN1BitStringEncode, s)), c.expected) << c.octets;
    ASN1StringFree(lib, s);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// The decoded flags are 8 plus the unused-bit count, and padding bits are cleared. For example, 07
// FF keeps only the top bit, giving 80. A missing count octet, a count above 7, or a non-zero
// count with no content octets each give kLengthMismatch.
TEST(Asn1BitString, DecodesAndRejectsBadUnusedCounts) {
  CountingLib lib;
  struct Case {
    const char* bytes;
    TPDFErrorCode code;
    const char* content;
    uint64_t flags;
  } cases[] = {
      {"03 02 07 FF", 0, "80", 8 | 7},
      {"03 01 00", 0, "", 8},
      {"03 00", err::kLengthMismatch, "", 0},
      {"03 02 08 FF", err::kLengthMismatch, "", 0},
      {"03 02 FF FF", err::kLengthMismatch, "", 0},
      {"03 01 03", err::kLengthMismatch, "", 0},
      {"04 01 00", err::kBadAsn1Tag, "", 0},
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    const TPDFErrorCode code = CodeOf([&] {
      TASN1String* s = DecodeAll(lib.get(), ASN1BitStringDecode, in);
      EXPECT_EQ(Content(s), Hex(c.content));
      EXPECT_EQ(s->flags, c.flags);
      ASN1StringFree(lib, s);
    });
    EXPECT_EQ(code, c.code) << c.bytes;
  }
  EXPECT_EQ(lib.Done(), 0);
}

// The int64 is stored as an unsigned magnitude, with a 00 prefix when the top bit is set. For
// example, 128 gives 00 80, and -1 becomes eight FF octets plus 00, nine in all. A fresh INTEGER
// encodes as 02 00, and a null target throws kSigInvalidObject.
TEST(Asn1Integer, SetsValuesAsMagnitudes) {
  CountingLib lib;
  struct Case {
    int64_t value;
    const char* encoding;
  } cases[] = {{0, "02 01 00"},
               {1, "02 01 01"},
               {128, "02 02 00 80"},
               {0x123456, "02 03 12 34 56"},
               {-1, "02 09 00 FF FF FF FF FF FF FF FF"}};
  for (const Case& c : cases) {
    TASN1String* s = ASN1StringNew(lib, kTagInteger);
    EXPECT_EQ(ASN1IntegerSet(lib, s, c.value), 1);
    EXPECT_EQ(ToHex(EncodeToBytes(ASN1IntegerEncode, s)), c.encoding) << c.value;
    ASN1StringFree(lib, s);
  }
  TASN1String* empty = ASN1StringNew(lib, kTagInteger);
  EXPECT_EQ(ToHex(EncodeToBytes(ASN1IntegerEncode, empty)), "02 00");
  ASN1StringFree(lib, empty);
  EXPECT_EQ(CodeOf([&] { ASN1IntegerSet(lib, nullptr, 1); }), err::kSigInvalidObject);
  EXPECT_EQ(lib.Done(), 0);
}

// Canonical contents read as magnitudes; any other content is kept as
// received so that it is written back unchanged (a certificate's serial must
// match the bytes its issuer signed).
TEST(Asn1Integer, DecodesMagnitudesAndKeepsOtherFormsAsReceived) {
  // Only 00 80 loses its leading zero. Zero, the negative-looking 80 and FF, the redundant 00 05
  // and 00 00 01, and empty content are kept as received.
  CountingLib lib;
  struct Case {
    const char* bytes;
    const char* magnitude;
  } cases[] = {
      {"02 02 00 80", "80"}, {"02 01 00", "00"}, {"02 01 05", "05"},       {"02 03 00 00 01", "00 00 01"},
      {"02 01 80", "80"},    {"02 01 FF", "FF"}, {"02 02 00 05", "00 05"}, {"02 00", ""},
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    TASN1String* s = DecodeAll(lib.get(), ASN1IntegerDecode, in);
    EXPECT_EQ(ToHex(Content(s)), c.magnitude) << c.bytes;
    // Re-encoding must reproduce the input byte for byte in every case.
    EXPECT_EQ(EncodeToBytes(ASN1IntegerEncode, s), in) << c.bytes;
    ASN1StringFree(lib, s);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// The decoder returns the content octet, 255 for FF, and also stores it in result. Two content
// octets, or an INTEGER tag, are refused.
TEST(Asn1Boolean, ReadsOneOctet) {
  CountingLib lib;
  const Bytes t = Hex("01 01 FF"), wide = Hex("01 02 00 00"), wrong = Hex("02 01 00");
  const uint8_t* p = t.data();
  int32_t result = 0;
  EXPECT_EQ(ASN1BooleanDecode(lib, &result, &p, 3), 255);
  EXPECT_EQ(result, 255);
  // p is pointed at each input in turn before its call.
  p = wide.data();
  EXPECT_EQ(CodeOf([&] { ASN1BooleanDecode(lib, nullptr, &p, 4); }), err::kLengthMismatch);
  p = wrong.data();
  EXPECT_EQ(CodeOf([&] { ASN1BooleanDecode(lib, nullptr, &p, 3); }), err::kBadAsn1Tag);
}

// UTCTime accepts 10 or 12 digits followed by Z or an offset, and accepts 12 digits with no zone,
// but not 10. Fractions, trailing characters, month 13, hour 24 and an offset of +1300 fail.
// GeneralizedTime accepts minutes or seconds but not hours alone.
TEST(Asn1Time, ChecksTheSyntax) {
  CountingLib lib;
  struct Case {
    int32_t tag;
    const char* text;
    int32_t valid;
  } cases[] = {
      {23, "991231235959Z", 1},       {23, "9912312359Z", 1},       {23, "991231235959+0530", 1},
      {23, "991231235959", 1},        {23, "991231235959+1300", 0}, {23, "991331235959Z", 0},
      {23, "991231235959.5Z", 0},     {23, "9912312359", 0},        {23, "991231245959Z", 0},
      {23, "991231235959Zx", 0},      {23, "9912312359-0100", 1},   {23, "99123123595", 0},
      {24, "20201231235959Z", 1},     {24, "2020123123Z", 0},       {24, "202012312359Z", 1},
      {24, "20201231235959+0000", 1},
  };
  for (const Case& c : cases) {
    TASN1String* s = ASN1StringNew(lib, c.tag);
    // A length of -1 makes the length come from the terminated text.
    ASN1StringSet(lib, s, c.text, -1);
    // Tag 23 is UTCTime and tag 24 is GeneralizedTime.
    const int32_t ok = c.tag == 23 ? ASN1UTCTimeCheck(s) : ASN1GeneralizedTimeCheck(s);
    EXPECT_EQ(ok, c.valid) << c.text;
    ASN1StringFree(lib, s);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1Time, AFailedCheckLeavesNoDanglingPointer) {
  CountingLib lib;
  TASN1String* mine = ASN1StringNew(lib, kTagUtcTime);
  const Bytes bad = Hex("17 0D 39 39 31 33 33 31 32 33 35 39 35 39 5A");  // month 13
  const uint8_t* p = bad.data();
  // A failed check returns null, sets the caller's pointer to null and frees its object. The input
  // is still consumed to the value's end.
  EXPECT_EQ(ASN1UTCTimeDecode(lib, &mine, &p, static_cast<int64_t>(bad.size())), nullptr);
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(p, bad.data() + bad.size());
  EXPECT_EQ(lib.Done(), 0);
}

// Universal tags are reported by number, with constructed SEQUENCE forms as 16. Non-universal
// identifiers are reported as the negated identifier octet. The high-tag form 1F 81 00 reads 0x81
// 0x00 in base 128 as 1*128 + 0 = 128. A freshly made ANY encodes to 0 bytes.
TEST(Asn1Any, KeepsEveryTagAndWritesItBack) {
  CountingLib lib;
  struct Case {
    const char* bytes;
    int32_t tag;
  } cases[] = {
      {"05 00", 5},
      {"30 03 02 01 05", 16},
      {"A0 03 02 01 05", -0xA0},
      {"82 01 05", -0x82},  // context-specific, not an INTEGER
      {"13 02 41 42", 19},
      {"02 02 00 80", 2},
      {"06 03 55 04 03", 6},
      {"04 02 01 02", 4},
      {"1E 02 00 61", 30},
      {"17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A", 23},
      {"30 80 02 01 05 00 00", 16},  // kept whole, through its end-of-contents octets
      {"1F 81 00 01 07", 128},
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    TASN1Any* a = DecodeAll(lib.get(), ASN1AnyDecode, in);
    EXPECT_EQ(a->tag, c.tag) << c.bytes;
    EXPECT_EQ(ToHex(EncodeToBytes(ASN1AnyEncode, a)), ToHex(in)) << c.bytes;
    ASN1AnyFree(lib, a);
  }
  TASN1Any* fresh = ASN1AnyNew(lib);
  EXPECT_EQ(ASN1AnyEncode(fresh, nullptr), 0);
  ASN1AnyFree(lib, fresh);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1Any, RejectsMalformedValues) {
  CountingLib lib;
  // A NULL with content, a truncated SEQUENCE, an indefinite SEQUENCE with no end-of-contents
  // octets, a lone high-tag identifier, and an indefinite primitive must each fail with a level-5
  // code.
  const char* cases[] = {"05 01 00", "30 05 02 01", "30 80 02 01 05", "1F", "02 80 00 00"};
  for (const char* c : cases) {
    const Bytes in = Hex(c);
    EXPECT_TRUE(test::asn1::IsSignatureCode(CodeOf([&] { DecodeAll(lib.get(), ASN1AnyDecode, in); }))) << c;
  }
  // Decoding into a caller's ANY of another type replaces its value.
  TASN1Any* a = DecodeAll(lib.get(), ASN1AnyDecode, Hex("06 03 55 04 03"));
  // The OBJECT IDENTIFIER already held in a is replaced by an OCTET STRING.
  DecodeAll(lib.get(), ASN1AnyDecode, Hex("04 01 07"), &a);
  EXPECT_EQ(a->tag, 4);
  ASN1AnyFree(lib, a);
  EXPECT_EQ(lib.Done(), 0);
}

// ---- Object identifiers ----

TEST(Asn1Oid, MapsNumbersToIdentifiers) {
  CountingLib lib;
  struct Case {
    TASN1OidIndex id;
    const char* content;
  } cases[] = {
      {121, "55 04 03"},
      {84, "2A 86 48 86 F7 0D 01 09 15"},
      {14, "2A 86 48 86 F7 0D 01 01 04"},
      {16, "2A 86 48 86 F7 0D 01 01 05"},
      {5, "2B 0E 03 02 1A"},
      {116, "2A 86 48 86 F7 0D 01 0C 0A 01 06"},
  };
  for (const Case& c : cases) {
    // Each listed number must give exactly the shown content octets. Numbers 0, 8 and 200 have no
    // entry and give null.
    TASN1Object* o = ASN1ObjectFromId(lib, c.id);
    ASSERT_NE(o, nullptr) << c.id;
    EXPECT_EQ(ToHex(Bytes(o->data, o->data + o->length)), c.content);
    ASN1ObjectFree(lib, o);
  }
  for (TASN1OidIndex unknown : {0, 8, 200}) EXPECT_EQ(ASN1ObjectFromId(lib, unknown), nullptr) << unknown;
  EXPECT_EQ(lib.Done(), 0);
}

// Unlisted identifiers and empty content map to 0. Numbers 14 and 16 are also reached from
// identifiers other than the ones ASN1ObjectFromId returns for them, so the round trip below
// checks only number to identifier to number.
TEST(Asn1Oid, MapsIdentifiersToNumbers) {
  CountingLib lib;
  struct Case {
    const char* der;
    TASN1OidIndex id;
  } cases[] = {
      {"06 05 2B 0E 03 02 1A", 5},
      {"06 09 2A 86 48 86 F7 0D 01 01 0B", 0},  // sha256WithRSAEncryption: not listed
      {"06 03 55 04 09", 0},
      {"06 03 55 1D 0F", 0},
      {"06 09 2A 86 48 86 F7 0D 01 07 07", 0},
      {"06 05 2B 0E 03 02 03", 14},
      {"06 05 2B 0E 03 02 1D", 16},
      {"06 00", 0},
  };
  for (const Case& c : cases) {
    TASN1Object* o = DecodeAll(lib.get(), ASN1ObjectDecode, Hex(c.der));
    EXPECT_EQ(ASN1ObjectToId(o), c.id) << c.der;
    ASN1ObjectFree(lib, o);
  }
  // A null object maps to 0.
  EXPECT_EQ(ASN1ObjectToId(nullptr), 0);
  // Every registered number comes back from its identifier.
  for (TASN1OidIndex id = 1; id < 140; ++id) {
    TASN1Object* o = ASN1ObjectFromId(lib, id);
    if (o == nullptr) continue;
    EXPECT_EQ(ASN1ObjectToId(o), id);
    ASN1ObjectFree(lib, o);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1Oid, EncodesAndDecodes) {
  CountingLib lib;
  TASN1Object* data = ASN1ObjectFromId(lib, kOidData);
  EXPECT_EQ(ToHex(EncodeToBytes(ASN1ObjectEncode, data)), "06 09 2A 86 48 86 F7 0D 01 07 01");
  ASN1ObjectFree(lib, data);
  // Empty content decodes to a non-null buffer of length 0, yet encodes to 0 bytes rather than 06
  // 00.
  TASN1Object* empty = DecodeAll(lib.get(), ASN1ObjectDecode, Hex("06 00"));
  EXPECT_EQ(empty->length, 0);
  EXPECT_NE(empty->data, nullptr);
  EXPECT_EQ(ASN1ObjectEncode(empty, nullptr), 0);
  ASN1ObjectFree(lib, empty);
  EXPECT_EQ(CodeOf([&] { DecodeAll(lib.get(), ASN1ObjectDecode, Hex("04 01 00")); }), err::kBadAsn1Tag);
  // The header announces 5 content bytes but only 1 follows, giving kLengthMismatch.
  EXPECT_EQ(CodeOf([&] { DecodeAll(lib.get(), ASN1ObjectDecode, Hex("06 05 2B")); }), err::kLengthMismatch);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::signature
