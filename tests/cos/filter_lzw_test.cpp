/*
 * Tests the LZW decode step. BitPacker and LzwEncode build test streams, packing codes most
 * significant bit first, with a chosen early change and a choice of clearing or keeping a full
 * table. Lzw(early) wraps cos::LZWDecode as a Step. The tests decode a fixed example, round trips
 * of the encoder, Ghostscript's output and hand-packed invalid codes. They also check that
 * decoding ignores the source position, stops without an end code, holds to the decode limit and
 * survives allocation failures.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "core/context.h"
#include "cos/filter_test_util.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

// Packs variable-width codes into bytes, most significant bit first. Call Put for each code, then
// Finish once.
class BitPacker {
 public:
  void Put(uint32_t code, uint32_t width) {
    // The code is ORed in unmasked, so it must be below 1 << width or it spoils earlier bits.
    acc_ = (acc_ << width) | code;
    count_ += width;
    while (count_ >= 8) {
      count_ -= 8;
      // Emits the oldest eight pending bits. For example, Put(256, 9) leaves count_ at 1 and
      // pushes 256 >> 1 = 0x80, the first byte of the standard example.
      bytes_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }
  Bytes Finish() {
    // Pads the last partial byte with zero bits on the right.
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    count_ = 0;
    return bytes_;
  }

 private:
  uint64_t acc_ = 0;
  uint32_t count_ = 0;
  Bytes bytes_;
};

// The bit width needed to write codes up to n: 511 gives 9 bits and 512 gives 10, up to 12 bits at
// most.
uint32_t Width(uint32_t n) { return n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : 9; }

// A plain LZW encoder. The decoder adds each entry one code later than the
// encoder does, so the encoder picks its width from one entry fewer (plus
// the early change). With `clearWhenFull` false a full table just stops
// growing and 12-bit codes go on.
Bytes LzwEncode(const Bytes& data, uint32_t early, bool clearWhenFull) {
  BitPacker out;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = 258;
  out.Put(256, 9);
  int64_t w = -1;
  for (uint8_t c : data) {
    if (w < 0) {
      w = c;
      continue;
    }
    auto it = table.find({static_cast<uint32_t>(w), c});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    // At the start next is 258, so early 1 gives Width(258) = 9. Ten-bit codes begin once next
    // reaches 511 with early 1, or 513 with early 0.
    out.Put(static_cast<uint32_t>(w), Width(next - 1 + early));
    // Codes stop at 4095, the largest that fits in 12 bits.
    if (next < 4096) table[{static_cast<uint32_t>(w), c}] = next++;
    // The clear code is written at the current width, right after the table fills.
    if (next == 4096 && clearWhenFull) {
      out.Put(256, Width(next - 1 + early));
      table.clear();
      next = 258;
    }
    w = c;
  }
  if (w >= 0) {
    out.Put(static_cast<uint32_t>(w), Width(next - 1 + early));
    // While the table is empty (only one code written since the start or a clear), the decoder
    // adds no entry, so next stays unchanged.
    if (next < 4096 && !table.empty()) ++next;  // the entry the decoder adds for this code
  }
  // 257 is the end code, written at the width that follows the decoder's last added entry.
  out.Put(257, Width(next - 1 + early));
  return out.Finish();
}

// Builds a Step that sets only earlyChange and leaves the other filter parameters at their
// defaults.
Step Lzw(int32_t early) {
  return [early](TULStream* s, TULStream* o) {
    cos::FilterParams p;
    p.earlyChange = early;
    cos::LZWDecode(s, o, p);
  };
}

TEST(LZWFilter, DecodesTheStandardExample) {
  CountingLib lib;
  // The standard example, encoded with early change 1.
  const Bytes encoded = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  EXPECT_EQ(RunStep(lib, encoded, Lzw(1)), ToBytes("-----A---B"));
  EXPECT_EQ(lib.Done(), 0);
}

struct RoundTrip {
  const char* name;
  Bytes data;
  bool clearWhenFull;
};

// Each case runs with early change 0 and 1; the data cross every width
// change, and fill the table both with and without a clear code.
TEST(LZWFilter, DecodesEncoderOutput) {
  Bytes repetitive;
  // A five-letter pattern whose letters shift up by one every 7000 bytes. Long repeats build long
  // table strings, and the table restarts with new symbols.
  for (int i = 0; i < 60000; ++i) repetitive.push_back(static_cast<uint8_t>("abcab"[i % 5] + (i / 7000)));
  const std::vector<RoundTrip> cases = {
      {"empty", {}, true},
      {"one byte", {42}, true},
      {"text", ToBytes("TOBEORNOTTOBEORTOBEORNOT#TOBEORNOTTOBEORTOBEORNOT"), true},
      {"random, clears when full", RandomBytes(30000, 1), true},
      {"random, full table kept", RandomBytes(30000, 2), false},
      {"few symbols, full table kept", RandomBytes(40000, 3, 3), false},
      {"long strings", repetitive, true},
      {"one long run", Bytes(200000, 'a'), false},
  };
  CountingLib lib;
  for (int32_t early : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", early change " + std::to_string(early));
      EXPECT_EQ(RunStep(lib, LzwEncode(c.data, static_cast<uint32_t>(early), c.clearWhenFull), Lzw(early)),
                c.data);
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

// Ghostscript's LZWEncode is an independent encoder for both early changes.
TEST(LZWFilter, DecodesGhostscriptEncoding) {
  TempDir dir;
  Bytes data = RandomBytes(20000, 11, 7);
  const Bytes text = ToBytes("It was the best of times, it was the worst of times. ");
  for (int i = 0; i < 300; ++i) data.insert(data.end(), text.begin(), text.end());
  WriteFileBytes(dir.File("in"), data);
  CountingLib lib;
  for (int32_t early : {0, 1}) {
    SCOPED_TRACE(early);
    const std::string out = dir.File("out" + std::to_string(early));
    bool ok = false;
    // Streams the input file through Ghostscript's LZWEncode filter in 4096-byte reads; ok reports
    // whether the command succeeded.
    RunTool("gs -q -dNODISPLAY -dNOSAFER -dBATCH -c \"/o (" + out + ") (w) file << /EarlyChange " +
                std::to_string(early) + " >> /LZWEncode filter def /i (" + dir.File("in") +
                ") (r) file def /b 4096 string def { i b readstring exch o exch writestring not "
                "{exit} if } loop o closefile\"",
            &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(RunStep(lib, ReadFileBytes(out), Lzw(early)), data);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(LZWFilter, RejectsCodesNotInTheTable) {
  CountingLib lib;
  struct Case {
    const char* name;
    // Trace of the first case: clear, then 65 adds nothing, 66 adds 258, and the next free code is
    // 259, so 300 is unknown. Right after a clear there is no previous string, so even 258 is
    // invalid. A second clear empties the table, so 259 no longer exists.
    std::vector<uint32_t> codes;  // 9-bit codes
  } cases[] = {
      {"above the next free code", {256, 65, 66, 300, 257}},
      {"next free code right after a clear", {256, 258, 257}},
      {"table code right after a clear", {256, 65, 66, 256, 259, 257}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitPacker bits;
    for (uint32_t code : c.codes) bits.Put(code, 9);
    EXPECT_EQ(StepError(lib, bits.Finish(), Lzw(1)), err::kUnfilteredStream);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(LZWFilter, ReadsFromTheStartAndStopsWithoutEndCode) {
  CountingLib lib;
  Bytes encoded = LzwEncode(ToBytes("hello hello hello"), 1, true);
  // Drop the end code's bits: the data then just run out.
  BitPacker bits;
  // Clear, 'h', 'i' and no end code make 27 bits; the 5 padding bits are too few for another 9-bit
  // code, so the decode ends at "hi" with no error.
  for (uint32_t code : {256u, 'h' + 0u, 'i' + 0u}) bits.Put(code, 9);
  EXPECT_EQ(RunStep(lib, bits.Finish(), Lzw(1)), ToBytes("hi"));
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, encoded.data(), static_cast<uint32_t>(encoded.size())));
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  // Decoding still starts from byte 0, as the full result shows.
  core::StreamSetPosition(in.get(), 2);
  cos::LZWDecode(in.get(), out.get(), cos::FilterParams{});
  EXPECT_EQ(StreamBytes(out.get()), ToBytes("hello hello hello"));
  in.reset();
  out.reset();
  EXPECT_EQ(lib.Done(), 0);
}

TEST(LZWFilter, OutputStopsAtTheDecodeLimit) {
  CountingLib lib;
  // A mebibyte of zeros with the table never cleared encodes to under 4000 bytes. The limit of
  // exactly 1 << 20 passes; one byte less raises.
  const Bytes bomb = LzwEncode(Bytes(1 << 20, 0), 1, false);
  ASSERT_LT(bomb.size(), 4000u);
  lib.get()->decodeLimit = 1 << 20;
  EXPECT_EQ(RunStep(lib, bomb, Lzw(1)).size(), 1u << 20);
  lib.get()->decodeLimit = (1 << 20) - 1;
  EXPECT_EQ(StepError(lib, bomb, Lzw(1)), err::kUnfilteredStream);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(LZWFilter, SurvivesAllocationFailures) {
  const Bytes encoded = LzwEncode(RandomBytes(5000, 5, 4), 1, true);
  SweepAllocationFailures([&](TPDFLib* lib) {
    cos::FilterParams p;
    // PNG predictor 12 over 10 columns, so the failure sweep also reaches allocations in the
    // predictor stage.
    p.predictor = 12;
    p.columns = 10;
    RunStep(lib, encoded, [&](TULStream* s, TULStream* o) { cos::LZWDecode(s, o, p); });
  });
}

}  // namespace
}  // namespace orvo::test
