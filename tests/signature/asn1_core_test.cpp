// DER codec core: headers, SEQUENCE cursors, stacks, SET OF codecs, Dup.
#include <gtest/gtest.h>

#include "core/context.h"
#include "signature/asn1_fixtures.h"
#include "signature/asn1_types.h"
#include "support/counting_alloc.h"

namespace orvo::signature {
namespace {

using test::CountingLib;
using test::asn1::Bytes;
using test::asn1::CodeOf;
using test::asn1::EncodeToBytes;
using test::asn1::Hex;
using test::asn1::ToHex;

// Each case gives constructed (0 or 1, and 2 for the indefinite form), the length, the tag number
// and the class byte. Tag 30 fits in one identifier octet, 31 needs the 1F escape and 128 needs
// two base-128 octets. Length 127 stays in the short form, while 128 becomes 81 80 and 256 becomes
// 82 01 00.
TEST(Asn1Header, WritesIdentifierAndLengthOctets) {
  struct Case {
    int32_t constructed, length, tag, cls;
    const char* expected;
  } cases[] = {
      {0, 0, 30, 0x00, "1E 00"},        {0, 0, 31, 0x00, "1F 1F 00"},
      {0, 0, 128, 0x00, "1F 81 00 00"}, {1, 127, 16, 0x00, "30 7F"},
      {1, 128, 16, 0x00, "30 81 80"},   {0, 255, 4, 0x00, "04 81 FF"},
      {0, 256, 4, 0x00, "04 82 01 00"}, {0, 65536, 4, 0x00, "04 83 01 00 00"},
      {2, 0, 0, 0x80, "A0 80"},         {1, 0, 0, 0x80, "A0 00"},
      {1, 3, 17, 0x00, "31 03"},
  };
  for (const Case& c : cases) {
    uint8_t buffer[16];
    uint8_t* p = buffer;
    ASN1PutHeader(&p, c.constructed, c.length, c.tag, c.cls);
    EXPECT_EQ(ToHex(Bytes(buffer, p)), c.expected) << "tag " << c.tag << " length " << c.length;
    // ASN1HeaderSize is given only a length, so it is compared only for the definite forms.
    if (c.constructed != 2) {
      EXPECT_EQ(p - buffer, ASN1HeaderSize(c.length, c.tag));
    }
  }
}

// Each case gives the input, the bound, the flags expected back and the length and tag decoded.
// Rejected cases include nine length octets, a length whose first octet has its high bit set (84
// 80...), a length beyond the bound (81 05 within 3 bytes) and an indefinite length on a
// primitive. Five length octets with leading zeros are accepted and give 3.
TEST(Asn1Header, ReadsWithinTheBound) {
  struct Case {
    const char* bytes;
    int64_t bound;  // -1: the whole input
    uint32_t flags;
    int64_t length;
    int32_t tag;
  } cases[] = {
      {"30 03 02 01 05", -1, 0x20, 3, 16},
      {"30", 0, 0x80, 0, 0},
      {"30", 1, 0x80, 0, 0},
      {"30 89 00 00 00 00 00 00 00 00 01 00", -1, 0x80, 0, 0},
      {"30 82 00 05 01 02 03 04 05", -1, 0x20, 5, 16},
      {"30 82 00", -1, 0x80, 0, 0},  // long form ending at the bound
      {"30 81 05", 3, 0x80, 0, 0},
      {"30 84 80 00 00 00 00", -1, 0x80, 0, 0},
      {"30 85 00 00 00 00 03 00 00 00", -1, 0x20, 3, 16},
      {"30 85 01 00 00 00 05 00", -1, 0x80, 0, 0},
      {"30 80 00 00", -1, 0x21, 0, 16},
      {"04 80 00 00", -1, 0x80, 0, 4},  // indefinite primitive
      {"1F 81 00 00", -1, 0x00, 0, 128},
      {"1F 81", -1, 0x80, 0, 0},                 // bound ends inside the identifier
      {"1F 88 80 80 80 00 00", -1, 0x80, 0, 0},  // tag number past 0xFFFFFF
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    const uint8_t* p = in.data();
    // Sentinel values make any output left unwritten visible.
    int64_t length = -7;
    int32_t tag = -1, cls = -1;
    const int64_t bound = c.bound < 0 ? static_cast<int64_t>(in.size()) : c.bound;
    const uint32_t flags = ASN1GetHeader(&p, &length, &tag, &cls, bound);
    EXPECT_EQ(flags, c.flags) << c.bytes;
    if (flags & kHeaderMalformed) {
      // A rejected header must leave the read position at the start of the input.
      EXPECT_EQ(p, in.data()) << c.bytes;
    } else {
      EXPECT_EQ(length, c.length) << c.bytes;
      EXPECT_EQ(tag, c.tag) << c.bytes;
    }
  }
}

// One INTEGER inside a SEQUENCE, decoded with the reader every structure uses.
TPDFErrorCode DecodeSequenceOfInteger(TPDFLib* lib, const Bytes& in, int64_t bound, int64_t* consumed) {
  return CodeOf([&] {
    SequenceReader s(lib, in.data(), bound);
    TASN1String* value = nullptr;
    s.Read(ASN1IntegerDecode, &value);
    ASN1StringFree(lib, value);
    *consumed = s.End() - in.data();
  });
}

TEST(Asn1Sequence, OpensAndClosesBothLengthForms) {
  CountingLib lib;
  struct Case {
    const char* bytes;
    int64_t bound;
    TPDFErrorCode code;
    int64_t consumed;
  } cases[] = {
      {"30 03 02 01 05", 5, 0, 5},
      {"30 80 02 01 05 00 00", 7, 0, 7},
      {"30 80 02 01 05 00 00 AA BB", 9, 0, 7},
      {"30 80 02 01 05", 5, 0, 5},                             // reaches the bound without 00 00
      {"30 06 02 01 05 02 01 06", 8, err::kSigOtherError, 0},  // one member too many
      {"30 80 02 01 05 02 01 06 00 00", 10, err::kSigOtherError, 0},
      {"30 04 02 01 05", 5, err::kLengthMismatch, 0},  // past the bound
      {"31 03 02 01 05", 5, err::kBadAsn1Tag, 0},
      {"30 89 00", 3, err::kBadAsn1Header, 0},
      {"30", 1, err::kBadAsn1Header, 0},
      {"30 03 02 01 05", 0, err::kBadAsn1Header, 0},
      {"30 03 02 05 05", 5, err::kLengthMismatch, 0},  // member past the SEQUENCE
  };
  for (const Case& c : cases) {
    int64_t consumed = -1;
    EXPECT_EQ(DecodeSequenceOfInteger(lib, Hex(c.bytes), c.bound, &consumed), c.code) << c.bytes;
    if (c.code == 0) {
      EXPECT_EQ(consumed, c.consumed) << c.bytes;
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

// Success leaves the last error as it was; a failure stores its code.
TEST(Asn1Sequence, LastErrorChangesOnlyOnFailure) {
  CountingLib lib;
  lib.get()->lastError = err::kBadPassword;
  int64_t consumed = 0;
  EXPECT_EQ(DecodeSequenceOfInteger(lib, Hex("30 03 02 01 05"), 5, &consumed), 0);
  EXPECT_EQ(lib.get()->lastError, err::kBadPassword);
  // A bound of 4 is one byte short of the encoding, so the decode fails and stores its code as the
  // last error.
  EXPECT_EQ(DecodeSequenceOfInteger(lib, Hex("30 03 02 01 05"), 4, &consumed), err::kLengthMismatch);
  EXPECT_EQ(lib.get()->lastError, err::kLengthMismatch);
}

TEST(Asn1Stack, KeepsItemsInOrderAndFreesEachOnce) {
  CountingLib lib;
  TASN1Stack* s = ASN1StackNew(lib);
  EXPECT_EQ(ASN1StackCount(s), 0);
  // A null stack has count -1 rather than 0.
  EXPECT_EQ(ASN1StackCount(nullptr), -1);
  // The items are static so their addresses stay fixed and none of them is allocated through the
  // library.
  static int items[1000];
  const int64_t calls = test::Stats().calls;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(ASN1StackPush(s, &items[i]), i + 1);
    // The slot after the last item is always null.
    ASSERT_EQ(s->items[i + 1], nullptr);
  }
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(s->items[i], &items[i]);
  // Growth is geometric: a thousand pushes take a handful of reallocations.
  EXPECT_LE(test::Stats().calls - calls, 12);
  static int freed;
  freed = 0;
  // The free callback cannot capture anything, so it counts through the static variable freed.
  ASN1StackFree(s, [](TPDFLib*, void* item) {
    EXPECT_GE(static_cast<int*>(item), items);
    ++freed;
  });
  EXPECT_EQ(freed, 1000);
  // Freeing a null stack must do nothing.
  ASN1StackFree(nullptr, nullptr);
  EXPECT_EQ(lib.Done(), 0);
}

// A push that cannot grow the stack raises 0x00002 and keeps what it held.
TEST(Asn1Stack, FailedPushKeepsTheItems) {
  static int items[40];
  // The body runs under a sweep of allocation failures. The catch block checks that the stack kept
  // every item pushed before the failure, then rethrows so the sweep still sees the failure.
  test::SweepAllocationFailures([](TPDFLib* lib) {
    TASN1Stack* s = ASN1StackNew(lib);
    int pushed = 0;
    try {
      for (; pushed < 40; ++pushed) ASN1StackPush(s, &items[pushed]);
    } catch (const EngineError&) {
      EXPECT_EQ(ASN1StackCount(s), pushed);
      for (int i = 0; i < pushed; ++i) EXPECT_EQ(s->items[i], &items[i]);
      ASN1StackFree(s, nullptr);
      throw;
    }
    ASN1StackFree(s, nullptr);
  });
}

// Makes an INTEGER object holding v; the caller owns the result.
TASN1String* IntegerOf(TPDFLib* lib, int64_t v) {
  TASN1String* s = ASN1StringNew(lib, kTagInteger);
  ASN1IntegerSet(lib, s, v);
  return s;
}

TEST(Asn1SetOf, SortsSetsAndKeepsSequencesInOrder) {
  CountingLib lib;
  TASN1Stack* s = ASN1StackNew(lib);
  ASN1StackPush(s, IntegerOf(lib, 5));
  ASN1StackPush(s, IntegerOf(lib, 3));
  ASN1StackPush(s, IntegerOf(lib, 256));
  auto encodeAs = [&](int32_t tag, int32_t sorted) {
    // A first call with a null output pointer only measures the length; the second call writes
    // exactly that many bytes.
    const int32_t n = ASN1SetOfEncode(s, nullptr, EncodeProc<ASN1IntegerEncode>, tag, 0, sorted);
    Bytes out(static_cast<size_t>(n));
    uint8_t* p = out.data();
    EXPECT_EQ(ASN1SetOfEncode(s, &p, EncodeProc<ASN1IntegerEncode>, tag, 0, sorted), n);
    return ToHex(out);
  };
  // A sorted SET orders the members by their encoded bytes: 02 01 03, then 02 01 05, then 02 02 01
  // 00, because a length byte of 01 sorts before 02. The SEQUENCE keeps the push order 5, 3, 256.
  EXPECT_EQ(encodeAs(kTagSet, 1), "31 0A 02 01 03 02 01 05 02 02 01 00");
  EXPECT_EQ(encodeAs(kTagSequence, 0), "30 0A 02 01 05 02 01 03 02 02 01 00");

  // Decoding appends after the items already in the stack.
  const Bytes more = Hex("30 06 02 01 07 02 01 08");
  const uint8_t* p = more.data();
  // The stack already holds three items, so the two decoded INTEGERs become items 3 and 4.
  ASN1SetOfDecode(lib, &s, &p, static_cast<int64_t>(more.size()), DecodeProc<ASN1IntegerDecode>,
                  FreeProc<ASN1StringFree>, kTagSequence, 0);
  ASSERT_EQ(s->count, 5);
  EXPECT_EQ(static_cast<TASN1String*>(s->items[3])->data[0], 7);
  EXPECT_EQ(static_cast<TASN1String*>(s->items[4])->data[0], 8);
  ASN1StackFree(s, FreeProc<ASN1StringFree>);

  // A null stack encodes to zero bytes.
  EXPECT_EQ(ASN1SetOfEncode(nullptr, nullptr, EncodeProc<ASN1IntegerEncode>, kTagSet, 0, 1), 0);
  EXPECT_EQ(lib.Done(), 0);
}

// Encoding an empty set and a one-member set must make no allocator calls; only the push itself
// allocates.
TEST(Asn1SetOf, SmallSetsNeedNoScratchBlock) {
  CountingLib lib;
  TASN1Stack* s = ASN1StackNew(lib);
  uint8_t buffer[8];
  const int64_t before = test::Stats().calls;
  uint8_t* p = buffer;
  EXPECT_EQ(ASN1SetOfEncode(s, &p, EncodeProc<ASN1IntegerEncode>, kTagSet, 0, 1), 2);
  EXPECT_EQ(ToHex(Bytes(buffer, p)), "31 00");
  ASN1StackPush(s, IntegerOf(lib, 1));
  const int64_t afterPush = test::Stats().calls;
  p = buffer;
  EXPECT_EQ(ASN1SetOfEncode(s, &p, EncodeProc<ASN1IntegerEncode>, kTagSet, 0, 1), 5);
  EXPECT_EQ(test::Stats().calls, afterPush);
  EXPECT_GT(afterPush, before);
  ASN1StackFree(s, FreeProc<ASN1StringFree>);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1SetOf, DecodeFailuresRaiseTheirCodesAndFreeWhatWasMade) {
  CountingLib lib;
  struct Case {
    const char* bytes;
    TPDFErrorCode code;
  } cases[] = {
      {"A1 03 02 01 05", err::kBadAsn1Header},  // wrong class
      {"32 03 02 01 05", err::kBadAsn1Tag},           {"31 09 02 01 05", err::kLengthMismatch},
      {"31 06 02 01 05 04 01 00", err::kBadAsn1Tag},  // second element fails
      {"31 80 02 01 05 02 01", err::kLengthMismatch},
  };
  for (const Case& c : cases) {
    const Bytes in = Hex(c.bytes);
    EXPECT_EQ(CodeOf([&] {
                const uint8_t* p = in.data();
                ASN1SetOfDecode(lib, nullptr, &p, static_cast<int64_t>(in.size()),
                                DecodeProc<ASN1IntegerDecode>, FreeProc<ASN1StringFree>, kTagSet, 0);
              }),
              c.code)
        << c.bytes;
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1SetOf, CompareOrdersByBytesThenLength) {
  // Bytes are compared first, and an encoding that is a prefix of a longer one sorts first; 0x05
  // sorts before 0x80, so the comparison is unsigned.
  const uint8_t a[] = {0x02, 0x01, 0x05}, b[] = {0x02, 0x01, 0x05, 0x00}, c[] = {0x02, 0x01, 0x80};
  const ASN1Encoding ea{a, 3}, eb{b, 4}, ec{c, 3};
  EXPECT_LT(ASN1SetOfCompare(&ea, &eb), 0);
  EXPECT_GT(ASN1SetOfCompare(&eb, &ea), 0);
  EXPECT_LT(ASN1SetOfCompare(&ea, &ec), 0);
  EXPECT_EQ(ASN1SetOfCompare(&ea, &ea), 0);
}

TEST(Asn1Buffer, KeepsItsBytesZeroesTheGapAndGrowsGeometrically) {
  CountingLib lib;
  TASN1Buffer* b = ASN1BufferNew(lib);
  // Grow returns the new length.
  EXPECT_EQ(ASN1BufferGrow(b, 10), 10);
  for (int i = 0; i < 10; ++i) b->data[i] = static_cast<uint8_t>(0xA0 + i);
  // Shrinking to 5 and growing back to 12 must clear bytes 5 to 11 rather than bring back the old
  // A5 to A9.
  EXPECT_EQ(ASN1BufferGrow(b, 5), 5);
  EXPECT_EQ(ASN1BufferGrow(b, 12), 12);
  // The bytes past the shorter length are cleared; the ones before it stay.
  EXPECT_EQ(Bytes(b->data, b->data + 12), Hex("A0 A1 A2 A3 A4 00 00 00 00 00 00 00"));
  // Growing a byte at a time keeps every byte and reallocates rarely.
  const int64_t calls = test::Stats().calls;
  for (int32_t n = 13; n <= 10000; ++n) {
    ASSERT_EQ(ASN1BufferGrow(b, n), n);
    b->data[n - 1] = static_cast<uint8_t>(n);
  }
  // At most 40 allocator calls for nearly 10000 single-byte growths.
  EXPECT_LE(test::Stats().calls - calls, 40);
  EXPECT_EQ(Bytes(b->data, b->data + 5), Hex("A0 A1 A2 A3 A4"));
  for (int32_t n = 13; n <= 10000; ++n) ASSERT_EQ(b->data[n - 1], static_cast<uint8_t>(n)) << n;
  // A negative length raises kSigInvalidObject.
  EXPECT_EQ(CodeOf([&] { ASN1BufferGrow(b, -1); }), err::kSigInvalidObject);
  ASN1BufferFree(b);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1Dup, CopiesThroughTheEncodingAndFreesTheScratch) {
  CountingLib lib;
  TASN1String* s = ASN1StringNew(lib, kTagInteger);
  // The 300-byte magnitude makes the encoding use the long length form.
  const Bytes magnitude(300, 0x11);
  ASN1StringSet(lib, s, magnitude.data(), 300);
  auto* copy = static_cast<TASN1String*>(
      ASN1Dup(lib, EncodeProc<ASN1IntegerEncode>, DecodeProc<ASN1IntegerDecode>, s));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->length, 300);
  EXPECT_EQ(Bytes(copy->data, copy->data + copy->length), magnitude);
  // A null source gives a null copy.
  EXPECT_EQ(ASN1Dup(lib, EncodeProc<ASN1IntegerEncode>, DecodeProc<ASN1IntegerDecode>, nullptr), nullptr);
  ASN1StringFree(lib, copy);
  ASN1StringFree(lib, s);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Asn1Dup, SurvivesAllocationFailures) {
  test::SweepAllocationFailures([](TPDFLib* lib) {
    TASN1String* s = ASN1StringNew(lib, kTagOctetString);
    // Owned frees s when an allocation failure throws part way through the body.
    Owned<TASN1String> hold(lib, s, ASN1StringFree);
    ASN1StringSet(lib, s, "secret", -1);
    TASN1String* copy = Dup(lib, ASN1OctetStringEncode, ASN1OctetStringDecode, s);
    ASN1StringFree(lib, copy);
  });
}

}  // namespace
}  // namespace orvo::signature
