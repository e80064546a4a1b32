/*
 * Tests the ASCII85 and ASCIIHex decode steps. Table cases go through RunTable, which decodes each
 * input with RunStep on one shared CountingLib and checks the error code and, for cases that
 * should succeed, the bytes. Further tests decode Python's a85encode output, check that the source
 * position is restored and output is appended, hold 'z' to the decode limit, and read errors from
 * the exported calls through PPGetLastError.
 */
#include <gtest/gtest.h>

#include "core/context.h"
#include "cos/filter_test_util.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;  // decoded bytes when `code` is 0
  // Zero means the case must succeed; any other value is the error it must raise, and then
  // `expected` is not compared.
  TPDFErrorCode code = 0;
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Every case shares one CountingLib, so the single Done() check at the end covers memory left by
// any case, failed ones included.
void RunTable(const std::vector<TextCase>& cases, const Step& step) {
  CountingLib lib;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFErrorCode code = 0;
    const Bytes out = RunStep(lib, ToBytes(c.input), step, &code);
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(out, ToBytes(c.expected));
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

// Adapters that fit each decoder to the Step signature RunStep takes.
const Step kA85 = [](TULStream* s, TULStream* o) { cos::ASCII85Decode(s, o); };
const Step kHex = [](TULStream* s, TULStream* o) { cos::ASCIIHexDecode(s, o); };

TEST(ASCII85Filter, DecodesTable) {
  RunTable(
      {
          {"full group", "9jqo^~>", "Man "},
          {"partial group of three", "9jqo^Bla~>", "Man is"},
          {"partial group of two", "9jqo^B`~>", "Man i"},
          {"partial group of four", "9jqo^BlbB~>", "Man is "},
          {"single trailing digit yields nothing", "9jqo^B~>", "Man "},
          {"z is four zeros", "z", Zeros(4)},
          {"z between groups", "9jqo^z9jqo^~>", "Man " + Zeros(4) + "Man "},
          {"no end marker", "9jqo^Bla", "Man is"},
          {"tilde alone ends the data", "9jqo^~garbage{", "Man "},
          {"all PDF white space", std::string("9j\0q\to\n^\fB\rl a\x0b~>", 17), "Man is"},
          {"empty", "", ""},
          {"largest group", "s8W-!", "\xff\xff\xff\xff"},
          {"group overflowing 32 bits", "uuuuu", "", err::kAscii85},
          {"just above 32 bits", "s8W-\"", "", err::kAscii85},
          {"overflowing final group", "uuu~>", "", err::kAscii85},
          {"z inside a group", "9jzqo^", "", err::kAscii85},
          {"byte outside the alphabet", "9jqo^v~>", "", err::kAscii85},
          {"brace", "9j{o^~>", "", err::kAscii85},
      },
      kA85);
}

TEST(ASCIIHexFilter, DecodesTable) {
  RunTable(
      {
          {"odd final digit", "41 42 4>", "AB@"},
          {"no end marker", "4142", "AB"},
          {"both cases", "4a4B6c", "JKl"},
          {"white space inside a pair", std::string("4\0 1\t4\n2\f4\r3\x0b", 13), "ABC"},
          {"stops at the end marker", "41>zz", "A"},
          {"empty", ">", ""},
          {"bad digit", "41g2>", "", err::kAsciiHex},
          {"angle bracket open", "<41>", "", err::kAsciiHex},
      },
      kHex);
}

// An independent encoder's output (with line breaks, z groups and every
// length of final group) decodes to the data.
TEST(ASCII85Filter, DecodesPythonEncoding) {
  CountingLib lib;
  const std::vector<size_t> sizes = {0, 1, 2, 3, 4, 5, 999, 4096};
  Bytes all;
  std::vector<Bytes> pieces;
  for (size_t n : sizes) {
    // The seed depends on n, so each piece gets different data.
    Bytes data = RandomBytes(n, 7 + static_cast<uint32_t>(n));
    // Only the 999- and 4096-byte pieces get this. Bytes 10 to 29 are zero, which fills the
    // aligned groups at offsets 12, 16, 20 and 24, so the encoder emits four 'z' groups.
    if (n > 100) std::fill(data.begin() + 10, data.begin() + 30, 0);
    pieces.push_back(data);
    all.insert(all.end(), data.begin(), data.end());
  }
  std::string script =
      "import sys, base64\n"
      "d = sys.stdin.buffer.read()\n"
      "out = []\n"
      "for n in [";
  for (size_t n : sizes) script += std::to_string(n) + ",";
  // [2:] drops the leading "<~" that adobe=True adds and keeps the trailing "~>". Pieces are
  // joined by byte 0x01, which is neither an ASCII85 digit nor white space, so it can serve as the
  // separator.
  script +=
      "]:\n"
      "    out.append(base64.a85encode(d[:n], wrapcol=60, adobe=True)[2:])\n"  // no <~ in PDF
      "    d = d[n:]\n"
      "sys.stdout.buffer.write(b'\\x01'.join(out))\n";
  const Bytes encoded = Python(script, all);
  ASSERT_FALSE(encoded.empty());
  size_t start = 0;
  for (const Bytes& data : pieces) {
    SCOPED_TRACE(data.size());
    size_t end = start;
    while (end < encoded.size() && encoded[end] != 1) ++end;
    // The empty piece encodes to "~>" alone and must decode to nothing.
    EXPECT_EQ(RunStep(lib, Bytes(encoded.begin() + start, encoded.begin() + end), kA85), data);
    // Skips the 0x01 separator.
    start = end + 1;
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(ASCIIFilters, RestoreSourcePositionAndAppendToOutput) {
  CountingLib lib;
  const std::string text = "9jqo^~>";
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  core::StreamWriteText(out.get(), "x");
  // The output "xMan " shows that the whole source is decoded from its start, whatever the
  // position, and that the position is put back to 3 afterwards.
  core::StreamSetPosition(in.get(), 3);
  cos::ASCII85Decode(in.get(), out.get());
  EXPECT_EQ(core::StreamGetPosition(in.get()), 3u);
  EXPECT_EQ(StreamBytes(out.get()), ToBytes("xMan "));
  // The streams are freed before Done() so that their memory is not counted as leaked.
  in.reset();
  out.reset();
  EXPECT_EQ(lib.Done(), 0);
}

// 'z' expands one byte to four, so it needs the output bound too.
TEST(ASCII85Filter, ZerosStopAtTheDecodeLimit) {
  CountingLib lib;
  // With a limit of 16, "zzzz" gives exactly 16 bytes and passes. Five 'z's, or four followed by a
  // full group, would give 20 bytes and must raise.
  lib.get()->decodeLimit = 16;
  EXPECT_EQ(RunStep(lib, ToBytes("zzzz"), kA85), Bytes(16, 0));
  EXPECT_EQ(StepError(lib, ToBytes("zzzzz"), kA85), err::kAscii85);
  EXPECT_EQ(StepError(lib, ToBytes("zzzz9jqo^"), kA85), err::kAscii85);
  EXPECT_EQ(lib.Done(), 0);
}

// An error callback that returns nullptr. With it, the exported calls below return normally and
// the code is read back afterwards.
void* ReturnNull(TPDFLib*, TPDFErrorCode, void*) { return nullptr; }

TEST(ASCIIFilters, ExportedCallsDeliverErrors) {
  CountingLib lib(ReturnNull);
  const std::string bad = "41x";
  TULStream* in = ULStreamMemReadOnlyNew(lib, bad.data(), 3);
  TULStream* out = ULStreamMemNew(lib, 0);
  ULStreamASCIIHexDecode(in, out);
  EXPECT_EQ(PPGetLastError(lib), err::kAsciiHex);
  // The same source is decoded again from its start; 'x' lies past 'u', outside the ASCII85
  // alphabet, so this raises too.
  ULStreamASCII85Decode(in, out);
  EXPECT_EQ(PPGetLastError(lib), err::kAscii85);
  ULStreamClose(in);
  ULStreamClose(out);
  EXPECT_EQ(lib.Done(), 0);
}

}  // namespace
}  // namespace orvo::test
