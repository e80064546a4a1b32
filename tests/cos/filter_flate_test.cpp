#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../fuzz/flate_fuzz_driver.h"
#include "core/context.h"
#include "cos/filter_test_util.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "support/counting_alloc.h"

namespace orvo::test {
namespace {

const Step kInflate = [](TULStream* s, TULStream* o) { cos::FlateDecode(s, o, cos::FilterParams{}); };

Bytes Encode(TPDFLib* lib, const Bytes& data) {
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, data.empty() ? "" : (const void*)data.data(),
                                                static_cast<uint32_t>(data.size())));
  core::StreamPtr out(cos::FlateEncode(in.get()));
  EXPECT_EQ(core::StreamGetPosition(out.get()), out->size);
  return StreamBytes(out.get());
}

std::vector<Bytes> Samples() {
  Bytes text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<uint8_t>("stream data "[i % 12]));
  return {{},
          {0x5a},
          RandomBytes(16383, 1),
          RandomBytes(16384, 2),
          RandomBytes(16385, 3),
          RandomBytes(100000, 4),  // incompressible: deflate output passes several blocks
          text,
          Bytes(300000, 0)};
}

TEST(FlateFilter, RoundTrips) {
  CountingLib lib;
  for (const Bytes& data : Samples()) {
    SCOPED_TRACE(data.size());
    EXPECT_EQ(RunStep(lib, Encode(lib, data), kInflate), data);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// python's zlib checks our encodings, and makes streams (stored, fastest,
// best, and split over several deflate blocks) for us to decode.
TEST(FlateFilter, AgreesWithPythonZlib) {
  CountingLib lib;
  const std::vector<Bytes> samples = Samples();
  Bytes all;
  std::string sizes;
  for (const Bytes& s : samples) {
    all.insert(all.end(), s.begin(), s.end());
    sizes += std::to_string(s.size()) + ",";
  }
  const std::string split =
      "import sys, zlib\n"
      "d = sys.stdin.buffer.read()\n"
      "parts = []\n"
      "for n in [" +
      sizes +
      "]:\n"
      "    parts.append(d[:n]); d = d[n:]\n";
  // Ours, inflated by python: each piece prefixed by its inflated length.
  Bytes ours;
  for (const Bytes& s : samples) {
    const Bytes e = Encode(lib, s);
    for (int i = 3; i >= 0; --i) ours.push_back(static_cast<uint8_t>(e.size() >> (8 * i)));
    ours.insert(ours.end(), e.begin(), e.end());
  }
  const Bytes checked = Python(
      "import sys, zlib\n"
      "d = sys.stdin.buffer.read()\n"
      "out = b''\n"
      "while d:\n"
      "    n = int.from_bytes(d[:4], 'big'); out += zlib.decompress(d[4:4 + n]); d = d[4 + n:]\n"
      "sys.stdout.buffer.write(out)\n",
      ours);
  EXPECT_EQ(checked, all);
  // Theirs, inflated by us.
  const Bytes theirs =
      Python(split +
                 "out = b''\n"
                 "for p in parts:\n"
                 "    for level in (0, 1, 9):\n"
                 "        e = zlib.compress(p, level); out += len(e).to_bytes(4, 'big') + e\n"
                 "    c = zlib.compressobj(6)\n"
                 "    e = b''.join(c.compress(p[i:i + 700]) + c.flush(zlib.Z_FULL_FLUSH)\n"
                 "                 for i in range(0, len(p), 700)) + c.flush()\n"
                 "    out += len(e).to_bytes(4, 'big') + e\n"
                 "sys.stdout.buffer.write(out)\n",
             all);
  size_t at = 0;
  for (const Bytes& s : samples) {
    for (const char* kind : {"level 0", "level 1", "level 9", "flushed blocks"}) {
      SCOPED_TRACE(testing::Message() << s.size() << " " << kind);
      ASSERT_LE(at + 4, theirs.size());
      const size_t n =
          (size_t(theirs[at]) << 24) | (theirs[at + 1] << 16) | (theirs[at + 2] << 8) | theirs[at + 3];
      ASSERT_LE(at + 4 + n, theirs.size());
      EXPECT_EQ(RunStep(lib, Bytes(theirs.begin() + at + 4, theirs.begin() + at + 4 + n), kInflate), s);
      at += 4 + n;
    }
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(FlateFilter, RefusesCorruptData) {
  const Bytes good = [] {
    CountingLib lib;
    return Encode(lib, RandomBytes(40000, 8, 16));
  }();
  Bytes badHeader = good;
  badHeader[0] = 0x79;
  Bytes badBlock = good;
  badBlock[2] |= 0x06;  // block type 3 does not exist
  const Bytes presetDictionary = Python(
      "import sys, zlib\n"
      "c = zlib.compressobj(zdict=b'a shared dictionary')\n"
      "sys.stdout.buffer.write(c.compress(b'a shared dictionary, used') + c.flush())\n");
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"bad header", badHeader},
      {"bad block type", badBlock},
      {"not zlib at all", ToBytes("this is not compressed")},
      {"preset dictionary", presetDictionary},
      {"no bytes", {}},
      {"cut inside the header", {0x78}},
  };
  CountingLib lib;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepError(lib, c.data, kInflate), err::kFlate);
  }
  EXPECT_EQ(lib.Done(), 0);
}

// Data whose end is missing (cut anywhere after the header, the checksum
// included) or whose checksum is wrong give every byte that decoded, as
// zlib streams them out (here Python's, inflating the data raw: past the
// header, with no checksum), through either decoder, past a predictor too;
// the decode limit still holds over what they give.
TEST(FlateFilter, TakesDataWhoseEndOrChecksumIsMissingOrWrong) {
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  const Bytes plain = RandomBytes(60000, 9, 12);
  const Bytes good = Encode(lib, plain);
  Bytes badChecksum = good;
  badChecksum.back() ^= 1;
  const std::vector<Bytes> inputs = {
      Bytes(good.begin(), good.begin() + 2),
      Bytes(good.begin(), good.begin() + good.size() / 3),
      Bytes(good.begin(), good.end() - 4),
      Bytes(good.begin(), good.end() - 1),
      badChecksum,
  };
  std::string script =
      "import sys, zlib\n"
      "data = sys.stdin.buffer.read()\n"
      "at = 0\n"
      "while at < len(data):\n"
      "    n = int.from_bytes(data[at:at + 4], 'big'); at += 4\n"
      "    out = zlib.decompressobj(-15).decompress(data[at + 2:at + n]); at += n\n"
      "    sys.stdout.buffer.write(len(out).to_bytes(4, 'big') + out)\n";
  Bytes packed;
  for (const Bytes& in : inputs) {
    for (int shift = 24; shift >= 0; shift -= 8) packed.push_back(static_cast<uint8_t>(in.size() >> shift));
    packed.insert(packed.end(), in.begin(), in.end());
  }
  const Bytes heads = Python(script, packed);
  std::vector<Bytes> expected;
  for (size_t at = 0; at + 4 <= heads.size();) {
    const size_t n = (size_t(heads[at]) << 24) | (heads[at + 1] << 16) | (heads[at + 2] << 8) | heads[at + 3];
    expected.emplace_back(heads.begin() + at + 4, heads.begin() + at + 4 + n);
    at += 4 + n;
  }
  ASSERT_EQ(expected.size(), inputs.size());
  EXPECT_TRUE(expected[0].empty());
  EXPECT_GT(expected[1].size(), 0u);
  EXPECT_LT(expected[1].size(), plain.size());
  EXPECT_EQ(expected[2], plain);  // cut exactly before the checksum
  EXPECT_EQ(expected[4], plain);
  cos::FilterParams rows;
  rows.predictor = 2;
  rows.columns = 40;
  const Step tiff = [&](TULStream* s, TULStream* o) { cos::FlateDecode(s, o, rows); };
  for (bool zlibOnly : {false, true}) {
    std::optional<fuzz::ZlibOnly> only;
    if (zlibOnly) only.emplace();
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(std::to_string(i) + (zlibOnly ? " through zlib" : ""));
      TPDFErrorCode code = 0;
      EXPECT_EQ(RunStep(lib, inputs[i], kInflate, &code), expected[i]);
      EXPECT_EQ(code, 0u);
      // Whole rows of 40 bytes only: the partial last row is dropped.
      const Bytes undone = RunStep(lib, inputs[i], tiff, &code);
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(undone.size(), expected[i].size() / 40 * 40);
    }
  }
  lib->decodeLimit = 1000;
  EXPECT_EQ(StepError(lib, inputs[1], kInflate), err::kFlate);
  EXPECT_EQ(StepError(lib, badChecksum, kInflate), err::kFlate);
  DonePDFLibrary(&lib);
}

// A context that leaves memory to the system keeps one inflate state from
// decode to decode: whatever the decode before it did (failed halfway, ran
// past its first room, finished at once), each one gives its own data.
TEST(FlateFilter, DecodesAfterAnyOtherInOneContext) {
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  std::vector<Bytes> samples = Samples();
  const Bytes large = RandomBytes(200000, 9, 4);  // many times its encoding: grows past the room
  samples.push_back(large);
  std::vector<Bytes> encoded;
  for (const Bytes& data : samples) encoded.push_back(Encode(lib, data));
  // Cut short, and damaged after a first flushed half: each stops halfway,
  // the first giving what it decoded, the second raising.
  Bytes cut = encoded.back();
  cut.resize(cut.size() / 2);
  const Bytes head = RunStep(lib, cut, kInflate);
  ASSERT_GT(head.size(), 0u);
  ASSERT_LT(head.size(), large.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), large.begin()));
  Bytes broken = Python(
      "import sys\nimport zlib\n"
      "c = zlib.compressobj(6)\n"
      "sys.stdout.buffer.write(c.compress(bytes(range(256)) * 300) + c.flush(zlib.Z_FULL_FLUSH))\n");
  broken.push_back(0x07);  // a block of the type that does not exist
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < samples.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(RunStep(lib, cut, kInflate), head);
      EXPECT_EQ(StepError(lib, broken, kInflate), err::kFlate);
      EXPECT_EQ(RunStep(lib, encoded[i], kInflate), samples[i]);
    }
  }
  DonePDFLibrary(&lib);
}

using fuzz::ZlibOnly;

Bytes FromHexText(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

Bytes ZlibCompress(const Bytes& data, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(n);
  return out;
}

// Whichever decoder runs, a stream gives the same bytes or the same error:
// libdeflate hands everything it does not finish cleanly to zlib. Damaged
// streams of every kind, the decode limit, predictors, and a sweep of
// single-byte damage and cuts over a stream of dynamic Huffman blocks.
TEST(FlateFilter, LibdeflateAndZlibGiveTheSameOutcome) {
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  ASSERT_TRUE(cos::FlateUsesLibdeflate(lib)) << "libdeflate could not be opened";
  const Bytes plain = RandomBytes(40000, 8, 16);
  const Bytes good = ZlibCompress(plain);
  auto with = [](Bytes b, const std::string& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes badChecksum = good;
  badChecksum.back() ^= 1;
  Bytes badBlock = good;
  badBlock[2] |= 0x06;
  const Bytes python = Python(
      "import sys, zlib\n"
      "d = bytes(range(256)) * 40\n"
      "def put(b): sys.stdout.buffer.write(len(b).to_bytes(4, 'big') + b)\n"
      // A header declaring a 1 KB window over matches that reach further.
      "e = zlib.compress(bytes(range(7, 250)) * 40 + d)\n"
      "put(bytes([0x28, (31 - 0x2800 % 31) % 31]) + e[2:])\n"
      "c = zlib.compressobj(zdict=b'a shared dictionary'); put(c.compress(b'a shared dictionary') + "
      "c.flush())\n"
      "c = zlib.compressobj(6); put(c.compress(d) + c.flush(zlib.Z_SYNC_FLUSH))\n");
  std::vector<Bytes> fromPython;
  for (size_t at = 0; at + 4 <= python.size();) {
    const size_t n =
        (size_t(python[at]) << 24) | (python[at + 1] << 16) | (python[at + 2] << 8) | python[at + 3];
    fromPython.emplace_back(python.begin() + at + 4, python.begin() + at + 4 + n);
    at += 4 + n;
  }
  ASSERT_EQ(fromPython.size(), 3u);
  cos::FilterParams png;
  png.predictor = 12;
  png.columns = 99;
  png.colors = 3;
  cos::FilterParams tiff;
  tiff.predictor = 2;
  tiff.columns = 50;
  tiff.colors = 4;
  struct Case {
    std::string name;
    Bytes data;
    cos::FilterParams params;
    uint32_t limit;
  };
  const uint32_t none = core::kDefaultDecodeLimit;
  std::vector<Case> cases = {
      {"whole", good, {}, none},
      {"trailing bytes", with(good, "\r\nendstream"), {}, none},
      {"bad checksum", badChecksum, {}, none},
      {"bad block type", badBlock, {}, none},
      {"cut after the header", Bytes(good.begin(), good.begin() + 2), {}, none},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), {}, none},
      {"cut in the checksum", Bytes(good.end() - good.size(), good.end() - 2), {}, none},
      {"not zlib", ToBytes("this is not compressed"), {}, none},
      {"one byte", {0x78}, {}, none},
      {"declares a small window", fromPython[0], {}, none},
      {"preset dictionary", fromPython[1], {}, none},
      {"no end of stream", fromPython[2], {}, none},
      {"at the limit", good, {}, 40000},
      {"one past the limit", good, {}, 39999},
      {"far past the limit", ZlibCompress(Bytes(8 << 20, 0), 9), {}, 1 << 20},
      {"PNG rows", good, png, none},
      {"PNG rows past the limit", good, png, 10000},
      {"TIFF rows", good, tiff, none},
      {"empty rows", ZlibCompress({}), png, none},
  };
  const size_t named = cases.size();
  std::mt19937 rng(77);
  for (int i = 0; i < 400; ++i) {
    Bytes damaged = good;
    if (i % 4 == 3) {
      damaged.resize(rng() % good.size());
    } else {
      // Mostly in the first block's code tables, where decoders differ most.
      const size_t at = 2 + rng() % (i % 2 == 0 ? 64 : good.size() - 2);
      damaged[at] = static_cast<uint8_t>(rng());
    }
    cases.push_back({"damaged " + std::to_string(i), damaged, {}, none});
  }
  const uint64_t before = cos::FlateLibdeflateDecodes();
  int decoded = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    lib->decodeLimit = c.limit;
    fuzz::FlateOutcome outcome;
    std::string why;
    EXPECT_TRUE(fuzz::InflateBothWaysAgree(lib, c.data.data(), c.data.size(), c.params, &outcome, &why))
        << why;
    if (outcome.code == 0) ++decoded;
    if (i >= named) continue;
    // The fuzz target's whole check: what decodes also re-encodes both ways.
    Bytes input{0};
    input.insert(input.end(), c.data.begin(), c.data.end());
    EXPECT_TRUE(fuzz::RunFlate(lib, input.data(), input.size(), &why)) << why;
  }
  lib->decodeLimit = none;
  EXPECT_EQ(RunStep(lib, good, kInflate), plain);
  // A fixed-code block using a reserved length symbol: zlib refuses it,
  // libdeflate decodes it (as length 258), and nothing else differs.
  const Bytes reserved = FromHexText(
      "78da730a51d07733543034520849533037523007b15214341c157232f35215f2d3144a522b4a341542b2145c43b89c46558fab"
      "1e"
      "553daa7a54f5a8ea11a91a0083acd778");
  EXPECT_EQ(StepError(lib, reserved, kInflate), 0u);
  {
    ZlibOnly zlibOnly;
    EXPECT_EQ(StepError(lib, reserved, kInflate), err::kFlate);
  }
  EXPECT_GT(decoded, 6);
  // The clean ones went through libdeflate, not all through the fallback.
  EXPECT_GE(cos::FlateLibdeflateDecodes() - before, 6u);
  DonePDFLibrary(&lib);
}

// Each encoder's output inflates back with each decoder.
TEST(FlateFilter, EitherEncoderInflatesWithEitherDecoder) {
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  ASSERT_TRUE(cos::FlateUsesLibdeflate(lib)) << "libdeflate could not be opened";
  for (const Bytes& data : Samples()) {
    SCOPED_TRACE(data.size());
    Bytes fast, slow;
    fast = Encode(lib, data);
    {
      ZlibOnly zlibOnly;
      slow = Encode(lib, data);
      EXPECT_EQ(RunStep(lib, fast, kInflate), data);
      EXPECT_EQ(RunStep(lib, slow, kInflate), data);
    }
    EXPECT_EQ(RunStep(lib, fast, kInflate), data);
    EXPECT_EQ(RunStep(lib, slow, kInflate), data);
    uLongf n = static_cast<uLongf>(data.size());
    Bytes check(data.size() + 1);
    n = static_cast<uLongf>(check.size());
    EXPECT_EQ(uncompress(check.data(), &n, fast.data(), static_cast<uLong>(fast.size())), Z_OK);
    EXPECT_EQ(Bytes(check.begin(), check.begin() + n), data);
  }
  DonePDFLibrary(&lib);
}

TEST(FlateFilter, NeedsAMemorySourceWithData) {
  CountingLib lib;
  core::StreamPtr empty(core::StreamMemNew(lib, 0));  // no buffer at all
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  try {
    cos::FlateDecode(empty.get(), out.get(), cos::FilterParams{});
    ADD_FAILURE() << "no raise";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, err::kCosOtherError);
  }
  TempDir dir;
  WriteFileBytes(dir.File("z"), Encode(lib, ToBytes("abc")));
  core::StreamPtr file(core::StreamFileNew(lib, dir.File("z").c_str(), 0));
  try {
    cos::FlateDecode(file.get(), out.get(), cos::FilterParams{});
    ADD_FAILURE() << "no raise";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, err::kCosOtherError);
  }
  // An empty memory stream still encodes, to a zlib stream of nothing.
  core::StreamPtr encoded(cos::FlateEncode(empty.get()));
  EXPECT_GT(encoded->size, 0u);
  EXPECT_EQ(RunStep(lib, StreamBytes(encoded.get()), kInflate), Bytes{});
  empty.reset();
  out.reset();
  file.reset();
  encoded.reset();
  EXPECT_EQ(lib.Done(), 0);
}

// 64 MiB of zeros compress to about 64 KiB; the decode limit stops the
// inflation at the limit instead of filling memory.
TEST(FlateFilter, BombStopsAtTheDecodeLimit) {
  Bytes bomb;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes zeros(1 << 20, 0);
    Bytes block(1 << 16);
    for (int i = 0; i < 64; ++i) {
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(zeros.size());
      const int flush = i == 63 ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = block.data();
        z.avail_out = static_cast<uInt>(block.size());
        deflate(&z, flush);
        bomb.insert(bomb.end(), block.data(), block.data() + block.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  ASSERT_LT(bomb.size(), 100000u);
  CountingLib lib;
  lib.get()->decodeLimit = 4 << 20;
  EXPECT_EQ(StepError(lib, bomb, kInflate), err::kFlate);
  EXPECT_LT(Stats().liveBytes, 1 << 20);  // nothing of the partial output is left
  cos::FilterParams up;
  up.predictor = 12;
  up.columns = 1024;
  EXPECT_EQ(StepError(lib, bomb, [&](TULStream* s, TULStream* o) { cos::FlateDecode(s, o, up); }),
            err::kFlate);
  // Exactly at the limit is allowed.
  const Bytes small = Encode(lib, Bytes(5000, 1));
  lib.get()->decodeLimit = 5000;
  EXPECT_EQ(RunStep(lib, small, kInflate).size(), 5000u);
  lib.get()->decodeLimit = 4999;
  EXPECT_EQ(StepError(lib, small, kInflate), err::kFlate);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(FlateFilter, AppendsAtTheOutputPosition) {
  CountingLib lib;
  const Bytes e = Encode(lib, ToBytes("tail"));
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, e.data(), static_cast<uint32_t>(e.size())));
  core::StreamPtr out(core::StreamMemNew(lib, 0));
  core::StreamWriteText(out.get(), "head ");
  core::StreamSetPosition(in.get(), 3);  // the whole content is decoded whatever the position
  cos::FlateDecode(in.get(), out.get(), cos::FilterParams{});
  EXPECT_EQ(StreamBytes(out.get()), ToBytes("head tail"));
  in.reset();
  out.reset();
  EXPECT_EQ(lib.Done(), 0);
}

// Memory whose reallocation always moves the block and spoils the old one,
// so a reader left pointing at a moved buffer reads garbage.
void* MovingAlloc(uint32_t size) {
  auto* p = static_cast<uint8_t*>(std::malloc(size + 16));
  std::memcpy(p, &size, sizeof size);
  return p + 16;
}
void MovingFree(void* block) {
  if (block == nullptr) return;
  auto* base = static_cast<uint8_t*>(block) - 16;
  uint32_t size;
  std::memcpy(&size, base, sizeof size);
  std::memset(block, 0xA5, size);
  std::free(base);
}
void* MovingRealloc(void* block, uint32_t size) {
  void* moved = MovingAlloc(size);
  if (block != nullptr) {
    uint32_t old;
    std::memcpy(&old, static_cast<uint8_t*>(block) - 16, sizeof old);
    std::memcpy(moved, block, std::min(old, size));
    MovingFree(block);
  }
  return moved;
}

// Decoding into the stream it reads from: the source buffer moves meanwhile.
TEST(FlateFilter, DecodesIntoItsOwnSource) {
  TPDFLib* lib =
      InitPDFLibraryWithParams(nullptr, nullptr, MovingAlloc, MovingRealloc, MovingFree, nullptr, nullptr);
  ASSERT_NE(lib, nullptr);
  const Bytes data = RandomBytes(100000, 21, 8);
  {
    const Bytes encoded = Encode(lib, data);
    core::StreamPtr same(core::StreamMemNew(lib, 0));
    core::StreamWrite(same.get(), encoded.data(), static_cast<uint32_t>(encoded.size()));
    cos::FlateDecode(same.get(), same.get(), cos::FilterParams{});
    ASSERT_EQ(same->size, encoded.size() + data.size());
    EXPECT_EQ(Bytes(same->buffer + encoded.size(), same->buffer + same->size), data);
  }
  DonePDFLibrary(&lib);
}

void* ReturnNull(TPDFLib*, TPDFErrorCode, void*) { return nullptr; }

TEST(FlateFilter, ExportedCalls) {
  CountingLib lib(ReturnNull);
  const std::string text = "exported round trip";
  TULStream* in = ULStreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size()));
  TULStream* encoded = ULStreamFlateEncode(in);
  ASSERT_NE(encoded, nullptr);
  TULStream* out = ULStreamMemNew(lib, 0);
  ULStreamFlateDecode(encoded, out, 1, 1, 1, 8);
  EXPECT_EQ(PPGetLastError(lib), 0u);
  EXPECT_EQ(StreamBytes(out), ToBytes(text));
  ULStreamFlateDecode(in, out, 1, 1, 1, 8);  // plain text is no zlib stream
  EXPECT_EQ(PPGetLastError(lib), err::kFlate);
  ULStreamFlateDecode(encoded, out, 12, 0, 1, 8);
  EXPECT_EQ(PPGetLastError(lib), err::kFlate);
  ULStreamClose(in);
  ULStreamClose(encoded);
  ULStreamClose(out);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(FlateFilter, SurvivesAllocationFailures) {
  const Bytes data = RandomBytes(40000, 12, 8);
  EXPECT_GT(SweepAllocationFailures([&](TPDFLib* lib) {
              const Bytes e = Encode(lib, data);
              RunStep(lib, e, kInflate);
            }),
            5);
}

}  // namespace
}  // namespace orvo::test
