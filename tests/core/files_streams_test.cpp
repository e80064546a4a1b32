// Files (whole-file reads, 16 KB write batching, failing writes) and the
// four stream kinds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/file.h"
#include "core/stream.h"
#include "orvopdf/orvopdf.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace {

using orvo::EngineError;
using orvo::test::CountingLib;
using orvo::test::Stats;

using orvo::test::ReadFileText;
using orvo::test::TempDir;
using orvo::test::WriteFileBytes;

TPDFErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

TEST(Files, WriteBatchingThroughTheBuffer) {
  CountingLib lib;
  const TempDir dir;
  const std::string path = dir.File("batch.bin");
  std::string a(10000, 'a'), b(10000, 'b'), c(20000, 'c'), d(16384, 'd');
  TULFile* f = ULFileOpen(lib, path.c_str(), 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ULFileWrite(f, a.data(), 10000), 10000u);
  EXPECT_EQ(ULFileWrite(f, b.data(), 10000), 10000u);
  EXPECT_EQ(f->flushed, 16384u);
  EXPECT_EQ(f->pending, 3616u);
  EXPECT_EQ(ULFileGetPosition(f), 20000u);
  EXPECT_EQ(ULFileGetSize(f), 16384u);  // pending bytes are not on disk yet
  ULFileClose(f);
  EXPECT_EQ(ReadFileText(path), a + b);

  f = ULFileOpen(lib, path.c_str(), 1);
  ULFileWrite(f, a.data(), 100);
  ULFileWrite(f, c.data(), 20000);  // large: pending first, then direct
  EXPECT_EQ(f->flushed, 20100u);
  EXPECT_EQ(f->pending, 0u);
  ULFileWrite(f, d.data(), 16384);  // exactly one buffer: written at once
  EXPECT_EQ(f->flushed, 20100u + 16384u);
  EXPECT_EQ(f->pending, 0u);
  EXPECT_EQ(ULFileRead(f, a.data(), 10), 0u);  // write mode reads nothing
  EXPECT_EQ(ULFileGetChar(f), -1);
  ULFileClose(f);
  EXPECT_EQ(ReadFileText(path), a.substr(0, 100) + c + d);
  std::remove(path.c_str());
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Files, SeekingWithPendingBytesWritesThemFirst) {
  CountingLib lib;
  const TempDir dir;
  const std::string path = dir.File("seek.bin");
  TULFile* f = ULFileOpen(lib, path.c_str(), 1);
  ULFileWrite(f, "0123456789", 10);
  EXPECT_EQ(ULFileSetPosition(f, 2), 2u);
  ULFileWrite(f, "ab", 2);
  EXPECT_EQ(ULFileGetPosition(f), 4u);
  ULFileClose(f);
  EXPECT_EQ(ReadFileText(path), "01ab456789");
  std::remove(path.c_str());
}

TEST(Files, ReadingHoldsTheWholeFileEvenIfItIsTruncatedLater) {
  CountingLib lib;
  const TempDir dir;
  const std::string path = dir.File("read.bin");
  WriteFileBytes(path, "hello world");
  TULFile* f = ULFileOpen(lib, path.c_str(), 0);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);  // another process shrinks it
  char buf[32] = {};
  EXPECT_EQ(ULFileGetSize(f), 11u);
  EXPECT_EQ(ULFileLookChar(f), 'h');
  EXPECT_EQ(ULFileGetChar(f), 'h');
  EXPECT_EQ(ULFileRead(f, buf, 32), 10u);
  EXPECT_STREQ(buf, "ello world");
  EXPECT_EQ(ULFileGetChar(f), -1);
  EXPECT_EQ(ULFileSetPosition(f, 100), 100u);
  EXPECT_EQ(ULFileRead(f, buf, 4), 0u);
  ULFileClose(f);
  std::remove(path.c_str());
  EXPECT_EQ(lib.Done(), 0);
}

// A large file under a context that leaves allocation to the system is
// read into memory of its own, in whole huge pages: the same bytes at every
// size (the heap below the threshold, a part of one huge page, several and
// a tail), the same safety when the file shrinks, and the memory given
// back at close.
TEST(Files, LargeFileReadWholeUnderSystemAllocation) {
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  const TempDir dir;
  const std::string path = dir.File("large.bin");
  for (const size_t size : {(size_t{256} << 10) - 1, size_t{256} << 10, (size_t{1} << 20) + 5,
                            size_t{2} << 20, (size_t{3} << 20) + 11}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + (i >> 12));
    WriteFileBytes(path, content);
    TULFile* f = ULFileOpen(lib, path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(ULFileGetSize(f), content.size());
    std::string back(content.size() + 16, '\0');
    EXPECT_EQ(ULFileRead(f, back.data(), static_cast<uint32_t>(back.size())), content.size());
    back.resize(content.size());
    EXPECT_TRUE(back == content);
    EXPECT_EQ(ULFileSetPosition(f, static_cast<uint32_t>(size - 1)), size - 1);
    EXPECT_EQ(ULFileGetChar(f), static_cast<uint8_t>(content.back()));
    EXPECT_EQ(ULFileGetChar(f), -1);
    ULFileClose(f);
  }
  DonePDFLibrary(&lib);
}

TEST(Files, OpenFailures) {
  CountingLib lib;
  const TempDir dir;
  const std::string empty = dir.File("empty.bin");
  WriteFileBytes(empty, "");
  struct Case {
    const char* path;
    int mode;
    TPDFErrorCode code;
  } cases[] = {
      {"/nonexistent/dir/x.pdf", 0, 0x00003},
      {empty.c_str(), 0, 0x00005},
      {"/nonexistent/dir/x.pdf", 1, 0x00004},
      {"/tmp", 0, 0x00003},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf([&] { orvo::core::FileOpen(lib, c.path, c.mode); }), c.code) << c.path;
    EXPECT_EQ(CodeOf([&] { orvo::core::StreamFileNew(lib, c.path, c.mode); }), c.code) << c.path;
  }
  const TPDFErrorCode last = PPGetLastError(lib);
  EXPECT_EQ(ULFileOpen(lib, nullptr, 0), nullptr);  // no name: no file, no raise
  EXPECT_EQ(ULStreamFileNew(lib, nullptr, 0), nullptr);
  EXPECT_EQ(PPGetLastError(lib), last);
  std::remove(empty.c_str());
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Files, FailingWritesRaiseInsteadOfReportingSuccess) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  CountingLib lib;
  // Small writes sit in the buffer; the failure shows at close, which still
  // releases everything.
  TULFile* f = orvo::core::FileOpen(lib, "/dev/full", 1);
  orvo::core::FileWrite(f, "abc", 3);
  EXPECT_EQ(CodeOf([&] { orvo::core::FileClose(f); }), 0x0000Au);
  // A large write fails at once.
  f = orvo::core::FileOpen(lib, "/dev/full", 1);
  std::string big(40000, 'x');
  EXPECT_EQ(CodeOf([&] { orvo::core::FileWrite(f, big.data(), 40000); }), 0x0000Au);
  EXPECT_EQ(CodeOf([&] { orvo::core::FileClose(f); }), 0u);
  // Through a stream.
  TULStream* s = orvo::core::StreamFileNew(lib, "/dev/full", 1);
  EXPECT_EQ(CodeOf([&] { orvo::core::StreamWrite(s, big.data(), 20000); }), 0x0000Au);
  orvo::core::StreamCloseQuietly(s);
  EXPECT_EQ(lib.Done(), 0);
}

// --- Streams --------------------------------------------------------------

std::string Content(TULStream* s) {
  return std::string(static_cast<char*>(ULStreamGetBuffer(s)), ULStreamGetSize(s));
}

TEST(Streams, ReadLineTerminators) {
  CountingLib lib;
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd", {"ab", "cd"}},
      {"ab\n\rcd", {"ab", "", "cd"}},
      {"ab\r", {"ab"}},
      {"\n\nx", {"", "", "x"}},
  };
  for (const auto& c : cases) {
    TULStream* s = ULStreamMemReadOnlyNew(lib, c.input.data(), static_cast<uint32_t>(c.input.size()));
    std::vector<std::string> got;
    while (ULStreamGetPosition(s) < ULStreamGetSize(s)) {
      char* line = ULStreamReadLine(s);
      got.push_back(line);
      ULMemFree(lib, line);
    }
    EXPECT_EQ(got, c.lines) << c.input;
    EXPECT_EQ(ULStreamGetPosition(s), c.input.size());
    ULStreamClose(s);
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Streams, MemoryWritesZeroEveryGap) {
  CountingLib lib;
  TULStream* s = ULStreamMemNew(lib, 0);
  ULStreamWriteBuffer(s, "hello", 5);
  ULStreamSetPosition(s, 2);
  ULStreamWriteBuffer(s, "XXXXXX", 6);
  EXPECT_EQ(ULStreamGetSize(s), 8u);
  EXPECT_EQ(ULStreamGetPosition(s), 8u);
  EXPECT_EQ(Content(s), "heXXXXXX");

  // Fill spare capacity with junk, then shrink and write past the end.
  ULStreamSetSize(s, 3);
  ULStreamSetPosition(s, 6);
  ULStreamWriteChar(s, 'z');
  EXPECT_EQ(Content(s), std::string("heX\0\0\0z", 7));
  ULStreamSetPosition(s, 5);
  EXPECT_EQ(ULStreamSetSize(s, 3), 3u);
  EXPECT_EQ(ULStreamGetPosition(s), 3u);
  ULStreamSetSize(s, 6);
  EXPECT_EQ(Content(s), std::string("heX\0\0\0", 6));
  ULStreamClose(s);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Streams, ReadsClampAndCountOnlyWhatWasRead) {
  CountingLib lib;
  TULStream* s = ULStreamMemReadOnlyNew(lib, "abcdef", 6);
  char buf[8] = {};
  ULStreamSetPosition(s, 4);
  EXPECT_EQ(ULStreamReadBuffer(s, buf, 8), 2u);
  EXPECT_EQ(ULStreamReadChar(s), -1);
  ULStreamSetPosition(s, 50);
  EXPECT_EQ(ULStreamReadBuffer(s, buf, 8), 0u);
  EXPECT_EQ(ULStreamLookChar(s), -1);
  EXPECT_EQ(ULStreamSetSize(s, 2), 0u);  // not a writable memory stream
  ULStreamClose(s);
}

TEST(Streams, CopyTakesTheWholeSourceAndLeavesItsPosition) {
  CountingLib lib;
  TULStream* src = ULStreamMemNew(lib, 0);
  ULStreamWriteBuffer(src, "0123456789", 10);
  ULStreamSetPosition(src, 4);
  TULStream* dst = ULStreamMemNew(lib, 0);
  ULStreamWriteBuffer(dst, "ab", 2);
  EXPECT_EQ(ULStreamCopyToStream(src, dst), 10u);
  EXPECT_EQ(Content(dst), "ab0123456789");
  EXPECT_EQ(ULStreamGetPosition(src), 4u);

  // Onto itself: the buffer moves while it is copied.
  EXPECT_EQ(ULStreamCopyToStream(dst, dst), 12u);
  EXPECT_EQ(Content(dst), "ab0123456789ab0123456789");

  // From a file, straight into a memory stream.
  const TempDir dir;
  const std::string path = dir.File("copy.bin");
  WriteFileBytes(path, "file data");
  TULStream* fs = ULStreamFileNew(lib, path.c_str(), 0);
  ULStreamSetPosition(fs, 3);
  ULStreamClear(dst, 0);
  EXPECT_EQ(ULStreamCopyToStream(fs, dst), 9u);
  EXPECT_EQ(Content(dst), "file data");
  EXPECT_EQ(ULStreamGetPosition(fs), 3u);
  EXPECT_EQ(ULStreamGetPosition(dst), 9u);
  ULStreamClose(fs);
  std::remove(path.c_str());
  ULStreamClose(src);
  ULStreamClose(dst);
  EXPECT_EQ(lib.Done(), 0);
}

// A client source that hands out at most `chunk` bytes per read and may claim
// a larger size than it holds.
struct Trickle {
  // A constructor rather than aggregate initialisation: GCC 12 warns falsely
  // about the string in an array of aggregates.
  Trickle(const char* d, uint32_t claimed, uint32_t piece) : data(d), claimedSize(claimed), chunk(piece) {}
  std::string data;
  uint32_t claimedSize;
  uint32_t chunk;
  uint32_t pos = 0;
};
uint32_t TrickleRead(TPDFLib*, void* h, void* dst, uint32_t n) {
  auto* t = static_cast<Trickle*>(h);
  if (t->pos >= t->data.size()) return 0;
  const uint32_t k = std::min({n, t->chunk, static_cast<uint32_t>(t->data.size()) - t->pos});
  std::memcpy(dst, t->data.data() + t->pos, k);
  t->pos += k;
  return k;
}
uint32_t TrickleGetPos(TPDFLib*, void* h) { return static_cast<Trickle*>(h)->pos; }
uint32_t TrickleSetPos(TPDFLib*, void* h, uint32_t p) { return static_cast<Trickle*>(h)->pos = p; }
uint32_t TrickleSize(TPDFLib*, void* h) { return static_cast<Trickle*>(h)->claimedSize; }
int TrickleLook(TPDFLib*, void* h) {
  auto* t = static_cast<Trickle*>(h);
  return t->pos < t->data.size() ? static_cast<uint8_t>(t->data[t->pos]) : -1;
}
int TrickleGet(TPDFLib* lib, void* h) {
  const int c = TrickleLook(lib, h);
  if (c >= 0) ++static_cast<Trickle*>(h)->pos;
  return c;
}

TEST(Streams, CopyFromAClientSourceTakesWhatItDeliversAndNoMore) {
  CountingLib lib;
  struct Case {
    const char* what;
    Trickle source;
    const char* into;  // the memory destination is "ab", positioned at its end
    uint32_t copied;
    std::string result;
  } cases[] = {
      {"pieces", {"0123456789", 10, 3}, "memory", 10, "ab0123456789"},
      {"size claimed too large", {"012345", 10, 100}, "memory", 6, "ab012345"},
      {"pieces, through a temporary", {"0123456789", 10, 3}, "custom", 10, "0123456789"},
  };
  for (auto& c : cases) {
    TULStream* src = ULStreamCustomNew(lib, TrickleRead, nullptr, TrickleGetPos, TrickleSetPos, TrickleSize,
                                       nullptr, nullptr, &c.source);
    std::string sinkData;
    TULStream* dst;
    if (std::string(c.into) == "memory") {
      dst = ULStreamMemNew(lib, 0);
      ULStreamWriteBuffer(dst, "ab", 2);
    } else {
      dst = ULStreamCustomNew(
          lib, nullptr,
          [](TPDFLib*, void* h, const void* p, uint32_t n) {
            static_cast<std::string*>(h)->append(static_cast<const char*>(p), n);
            return n;
          },
          nullptr, nullptr, nullptr, nullptr, nullptr, &sinkData);
    }
    EXPECT_EQ(ULStreamCopyToStream(src, dst), c.copied) << c.what;
    if (std::string(c.into) == "memory") {
      EXPECT_EQ(Content(dst), c.result) << c.what;
      EXPECT_EQ(ULStreamGetPosition(dst), c.result.size()) << c.what;
    } else {
      EXPECT_EQ(sinkData, c.result) << c.what;
    }
    ULStreamClose(dst);
    ULStreamClose(src);
  }
  // Lines are read in pieces too.
  Trickle text{"first line\r\nsecond", 18, 2};
  TULStream* src = ULStreamCustomNew(lib, TrickleRead, nullptr, TrickleGetPos, TrickleSetPos, TrickleSize,
                                     TrickleGet, TrickleLook, &text);
  for (const char* want : {"first line", "second"}) {
    char* line = ULStreamReadLine(src);
    EXPECT_STREQ(line, want);
    ULMemFree(lib, line);
  }
  ULStreamClose(src);
  EXPECT_EQ(lib.Done(), 0);
}

struct Sink {
  std::string data;
  uint32_t limit = 1000;
};
uint32_t SinkWrite(TPDFLib*, void* h, const void* src, uint32_t n) {
  auto* sink = static_cast<Sink*>(h);
  const uint32_t take = std::min(n, sink->limit);
  sink->data.append(static_cast<const char*>(src), take);
  return take;
}
uint32_t SinkSize(TPDFLib*, void* h) { return static_cast<uint32_t>(static_cast<Sink*>(h)->data.size()); }
uint32_t SinkPos(TPDFLib*, void* h) { return SinkSize(nullptr, h); }

// The exported calls report what a stream took (0 for a read-only one, a
// short count from a client) and raise nothing; the engine's own writers
// raise 0x0000A on anything short of all bytes.
TEST(Streams, ShortOrRefusedWritesAreCountedOutsideAndRaisedInside) {
  CountingLib lib;
  Sink sink;
  sink.limit = 3;
  TULStream* custom = orvo::core::StreamCustomNew(lib, nullptr, SinkWrite, SinkPos, nullptr, SinkSize,
                                                  nullptr, nullptr, &sink);
  TULStream* noWriter =
      orvo::core::StreamCustomNew(lib, nullptr, nullptr, SinkPos, nullptr, SinkSize, nullptr, nullptr, &sink);
  TULStream* ro = orvo::core::StreamMemReadOnlyNew(lib, "xyz", 3);
  TULStream* src = orvo::core::StreamMemNew(lib, 0);
  orvo::core::StreamWrite(src, "qrstu", 5);
  TULStream* customSrc = orvo::core::StreamCustomNew(lib, nullptr, SinkWrite, SinkPos, nullptr, SinkSize,
                                                     nullptr, nullptr, &sink);
  struct Case {
    const char* what;
    std::function<uint32_t()> exported;  // the count it returns
    uint32_t count;
    std::function<void()> internal;  // must raise 0x0000A
  } cases[] = {
      {"read-only write", [&] { return ULStreamWriteBuffer(ro, "a", 1); }, 0,
       [&] { orvo::core::StreamWrite(ro, "a", 1); }},
      {"short client write", [&] { return ULStreamWriteBuffer(custom, "defgh", 5); }, 3,
       [&] { orvo::core::StreamWrite(custom, "defg", 4); }},
      {"client without writer", [&] { return ULStreamWriteBuffer(noWriter, "d", 1); }, 0,
       [&] { orvo::core::StreamWrite(noWriter, "d", 1); }},
      {"copy into read-only", [&] { return ULStreamCopyToStream(src, ro); }, 0,
       [&] { orvo::core::StreamCopy(src, ro); }},
      {"copy from a client into read-only", [&] { return ULStreamCopyToStream(customSrc, ro); }, 0,
       [&] { orvo::core::StreamCopy(customSrc, ro); }},
      {"short copy into a client", [&] { return ULStreamCopyToStream(src, custom); }, 3,
       [&] { orvo::core::StreamCopy(src, custom); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lib.get()->lastError = 0;
    EXPECT_EQ(c.exported(), c.count);
    EXPECT_EQ(PPGetLastError(lib), 0u);
    EXPECT_EQ(CodeOf(c.internal), 0x0000Au);
  }
  EXPECT_EQ(std::string("xyz", 3), std::string(static_cast<const char*>(ULStreamGetBuffer(ro)), 3));
  ULStreamWriteChar(ro, 'a');                // refused quietly too
  EXPECT_EQ(PPGetLastError(lib), 0x0000Au);  // from the last internal case only
  EXPECT_EQ(orvo::core::StreamWrite(ro, "", 0), 0u);
  for (TULStream* s : {src, ro, custom, noWriter, customSrc}) orvo::core::StreamClose(s);
  EXPECT_EQ(lib.Done(), 0);
}

// Decoder outputs under a context that leaves memory to the system: a
// large block a closed stream leaves is the next output's, an output far
// smaller than it moves to a block of its own size and leaves the block
// kept, and every output holds its own bytes. A client allocator sees no
// block kept past its stream.
TEST(Streams, DecoderOutputsReuseTheBlockAClosedStreamLeft) {
  using orvo::core::StreamPtr;
  auto fill = [](TULStream* s, size_t n, char seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    orvo::core::StreamWrite(s, bytes.data(), static_cast<uint32_t>(n));
    orvo::core::StreamFitOutput(s);
    return bytes;
  };
  auto content = [](TULStream* s) { return std::string(reinterpret_cast<char*>(s->buffer), s->size); };
  TPDFLib* lib = InitPDFLibrary();
  ASSERT_NE(lib, nullptr);
  StreamPtr first(orvo::core::StreamOutputNew(lib));
  EXPECT_EQ(first->capacity, 0u);  // nothing kept yet
  fill(first.get(), 600000, 'a');
  const uint8_t* block = first->buffer;
  const uint32_t capacity = first->capacity;
  first.reset();
  StreamPtr second(orvo::core::StreamOutputNew(lib));
  EXPECT_EQ(second->buffer, block);
  EXPECT_EQ(second->capacity, capacity);
  EXPECT_EQ(second->size, 0u);
  std::string bytes = fill(second.get(), 400000, 'b');
  EXPECT_EQ(second->buffer, block);
  EXPECT_EQ(content(second.get()), bytes);
  second.reset();
  StreamPtr small(orvo::core::StreamOutputNew(lib));
  bytes = fill(small.get(), 1000, 'c');
  EXPECT_NE(small->buffer, block);
  EXPECT_EQ(small->capacity, 1000u);
  EXPECT_EQ(content(small.get()), bytes);
  StreamPtr next(orvo::core::StreamOutputNew(lib));  // while the small one is still open
  EXPECT_EQ(next->buffer, block);
  bytes += fill(small.get(), 5000, 'd');  // an output is an ordinary stream after
  EXPECT_EQ(content(small.get()), bytes);
  small.reset();
  next.reset();
  DonePDFLibrary(&lib);

  CountingLib counted;
  StreamPtr large(orvo::core::StreamOutputNew(counted));
  fill(large.get(), 600000, 'e');
  EXPECT_EQ(large->capacity, large->size);
  large.reset();
  StreamPtr after(orvo::core::StreamOutputNew(counted));
  EXPECT_EQ(after->capacity, 0u);
  after.reset();
  EXPECT_EQ(counted.Done(), 0);
}

TEST(Streams, AllocationFailureSweep) {
  const TempDir dir;
  const std::string path = dir.File("sweep.bin");
  WriteFileBytes(path, "line one\r\nline two\n");
  orvo::test::SweepAllocationFailures([&](TPDFLib* lib) {
    orvo::core::StreamPtr file(orvo::core::StreamFileNew(lib, path.c_str(), 0));
    orvo::core::StreamPtr mem(orvo::core::StreamMemNew(lib, 4));
    char* line = orvo::core::StreamReadLine(file.get());
    orvo::MemFree(lib, line);
    orvo::core::StreamCopy(file.get(), mem.get());
    orvo::core::StreamCopy(mem.get(), mem.get());
    for (int i = 0; i < 300; ++i) orvo::core::StreamWriteChar(mem.get(), 'x');
  });
  std::remove(path.c_str());
}

}  // namespace
