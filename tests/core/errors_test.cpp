// Error texts and the delivery of raised codes to callers: frames, the
// error callback, and process exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/api.h"
#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "orvopdf/orvopdf.h"
#include "support/counting_alloc.h"

namespace {

using orvo::test::CountingLib;
using orvo::test::Stats;

// Fills a 128-byte buffer with the code's text and checks that the returned length matches what
// was written. The next test measures the longest text at 72 characters, so 128 bytes leaves room.
std::string Text(TPDFErrorCode code) {
  char buf[128];
  const uint32_t n = QNGetErrorStr(code, buf);
  EXPECT_EQ(n, std::strlen(buf));
  return buf;
}

// The bits from 16 up pick the level word, and the low bits pick the message: 0x1xxxx is Cos
// Object, 0x2xxxx is File, 0x3xxxx is Page, 0x4xxxx is Document and 0x5xxxx is Signature.
TEST(ErrorText, MessagesAndLengths) {
  struct Case {
    TPDFErrorCode code;
    const char* text;
  } cases[] = {
      {0x10005, "Cos Object Level ( Unterminated String )"},
      {0x00002, "General Level ( Not Enough Memory )"},
      {0x00000, "General Level ( No Error )"},
      {0x00016, "General Level ( I/O Error )"},
      {0x10027, "Cos Object Level ( Direct Object Was Found )"},
      {0x20007, "File Level ( Corrupted File )"},
      {0x30004, "Page Level ( Cannot Create EMF File )"},
      {0x40010, "Document Level ( Not valid mask image  )"},
      {0x40016, "Document Level ( Digital signature was appended to document )"},
      {0x50007, "Signature Level ( Bad Password )"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.code), c.text) << std::hex << c.code;
  // With a null buffer only the length comes back. "Cos Object Level" (16) + " ( " (3) +
  // "Unterminated String" (19) + " )" (2) makes 40.
  EXPECT_EQ(QNGetErrorStr(0x10005, nullptr), 40u);
  EXPECT_EQ(QNGetErrorStr(0x00002, nullptr), 35u);
}

// Builds each code as (level << 16) | i for six levels and 40 messages, and measures each with a
// null buffer. Codes outside the known range still read "<level> ( <message> )", with "Unknown"
// filled in.
TEST(ErrorText, LongestTextFitsAndUnknownCodesKeepTheShape) {
  uint32_t longest = 0;
  for (uint32_t level = 0; level < 6; ++level)
    for (uint32_t i = 0; i < 40; ++i) longest = std::max(longest, QNGetErrorStr((level << 16) | i, nullptr));
  EXPECT_EQ(longest, 72u);
  EXPECT_EQ(Text(0x00017), "General Level ( Unknown Error )");
  EXPECT_EQ(Text(0x70001), "Unknown Level ( Unknown Error )");
}

// --- Delivery table -------------------------------------------------------

struct CallbackLog {
  int calls = 0;
  TPDFErrorCode code = 0;
};

// Counts each delivery in the CallbackLog passed as user data. It returns the marker 0x5A, which
// the direct raise is expected to hand back to its caller.
void* CountingCallback(TPDFLib*, TPDFErrorCode code, void* userData) {
  auto* log = static_cast<CallbackLog*>(userData);
  ++log->calls;
  log->code = code;
  return reinterpret_cast<void*>(0x5A);
}

// A custom stream whose read callback raises through the exported API.
uint32_t RaisingRead(TPDFLib* lib, void*, void*, uint32_t) {
  // Raises 0x1000B from inside a client callback. The 7 would only be returned if the raise came
  // back instead of jumping out.
  PPCallException(lib, 0x1000B);
  return 7;  // reached only when a callback swallowed the raise
}
// Size callback that reports an empty stream.
uint32_t ZeroSize(TPDFLib*, void*) { return 0; }

enum class Source { kEngine, kClientCallback, kDirect };

// The stream a raise left open when it jumped out of RaiseFrom.
TULStream* g_open = nullptr;
// Closes the stream and clears the pointer, so a second call does nothing.
void CloseLeftOver() {
  if (g_open != nullptr) ULStreamClose(g_open);
  g_open = nullptr;
}

// Performs one raise of the chosen kind; returns what the exported call gave.
uintptr_t RaiseFrom(TPDFLib* lib, Source source) {
  switch (source) {
    // A read-only memory stream of length 3 over a null buffer is reported as 0x10002, as
    // ExpectedCode lists.
    case Source::kEngine: {
      // A read-only stream over no buffer is an engine error.
      return reinterpret_cast<uintptr_t>(ULStreamMemReadOnlyNew(lib, nullptr, 3));
    }
    case Source::kClientCallback: {
      // The stream is stored in g_open before reading, because the read may jump past the
      // CloseLeftOver below and leave the stream for the caller to close.
      TULStream* s = g_open =
          ULStreamCustomNew(lib, RaisingRead, nullptr, nullptr, nullptr, ZeroSize, nullptr, nullptr, nullptr);
      char buf[4];
      const uint32_t n = ULStreamReadBuffer(s, buf, 4);
      CloseLeftOver();
      return n;
    }
    case Source::kDirect:
      // Returns PPCallException's own result, which carries the callback's return value when no
      // frame takes the raise.
      return reinterpret_cast<uintptr_t>(PPCallException(lib, 0x10004));
  }
  return 0;
}

TPDFErrorCode ExpectedCode(Source s) {
  switch (s) {
    case Source::kEngine:
      return 0x10002;
    case Source::kClientCallback:
      return 0x1000B;
    default:
      return 0x10004;
  }
}

// Runs each delivery test once for each of the three sources.
class Delivery : public ::testing::TestWithParam<Source> {};

TEST_P(Delivery, FramePushedJumpsWithTheCode) {
  CallbackLog log;
  CountingLib lib(CountingCallback, &log);
  volatile bool returned = false;
  // setjmp returns 0 when the frame is pushed and non-zero when a raise lands. `returned` is
  // volatile so its value survives the jump. The pop runs only on the normal path, yet depth is
  // expected to be 0, so the raise itself used up the frame.
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    RaiseFrom(lib, GetParam());
    returned = true;
    PPPopExceptionBuffer(lib);
  }
  EXPECT_FALSE(returned);
  // Needed because the jump skipped the close inside RaiseFrom.
  CloseLeftOver();
  EXPECT_EQ(PPGetLastError(lib), ExpectedCode(GetParam()));
  EXPECT_EQ(lib.get()->frameDepth, 0u);
  EXPECT_EQ(lib.get()->apiNesting, 0u);
  EXPECT_EQ(log.calls, 0);  // the frame took it
}

TEST_P(Delivery, CallbackOnlyIsCalledOnceAndTheCallReturnsAFailureValue) {
  CallbackLog log;
  CountingLib lib(CountingCallback, &log);
  // With no frame, the raise goes to the callback and the exported call returns. The engine path
  // gives a null stream and the read path gives 0 rather than the callback's 7.
  const uintptr_t result = RaiseFrom(lib, GetParam());
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.code, ExpectedCode(GetParam()));
  EXPECT_EQ(PPGetLastError(lib), ExpectedCode(GetParam()));
  EXPECT_EQ(lib.get()->frameDepth, 0u);
  EXPECT_EQ(lib.get()->apiNesting, 0u);
  if (GetParam() == Source::kDirect)
    EXPECT_EQ(result, 0x5Au);  // PPCallException passes the callback's result back
  else
    EXPECT_EQ(result, 0u);
  // The context stays usable and frees everything.
  EXPECT_EQ(lib.Done(), 0);
}

// How a child process that ran `body` ended, and what it wrote to
// standard error.
struct ChildEnd {
  // Stays -1 when pipe fails or the child was killed instead of exiting.
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string said;
};

// The child sends its stderr into the pipe, runs body, then calls _Exit(0), which skips stdio
// flushing and exit handlers. A body that returns normally therefore shows as status 0.
ChildEnd RunInChild(const std::function<void()>& body) {
  std::fflush(stdout);  // else the child's exit writes the parent's buffer again
  std::fflush(stderr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    body();
    std::_Exit(0);
  }
  // The parent closes its write end, so read reports end-of-file once the child's copy closes.
  close(pipeEnds[1]);
  ChildEnd end;
  char buf[256];
  // A return of 0 is end-of-file; a failure caused by EINTR is retried, and any other failure
  // stops the loop.
  for (ssize_t n; (n = read(pipeEnds[0], buf, sizeof buf)) != 0;) {
    if (n > 0)
      end.said.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(pipeEnds[0]);
  int wstatus = 0;
  // Retries the wait when a signal interrupts it.
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) end.status = WEXITSTATUS(wstatus);
  return end;
}

std::string ExitLine(TPDFErrorCode code) {
  char hex[16];
  // Pads to five uppercase hex digits: 0x1000B gives "1000B" and 0x3 gives "00003".
  std::snprintf(hex, sizeof hex, "%05X", code);
  return "orvopdf: " + Text(code) + " [0x" + hex + "]\n";
}

// The process ends with status 1, and says why in one line first.
TEST_P(Delivery, NeitherEndsTheProcessWithStatusOneAndOneLineSaysWhy) {
  const Source source = GetParam();
  // With no frame and no callback, the library must end the child with status 1 before the lambda
  // returns. Otherwise _Exit(0) reports 0.
  const ChildEnd end = RunInChild([source] {
    TPDFLib* lib = InitPDFLibrary();
    RaiseFrom(lib, source);
  });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.said, ExitLine(ExpectedCode(source)));
}

// Loading a missing file fails with 0x00003 ("Cannot Open File").
TEST(Exit, LoadingAMissingFileWithoutFrameOrCallbackNamesTheError) {
  const ChildEnd end = RunInChild([] {
    TPDFLib* lib = InitPDFLibrary();
    PDFDocLoadFromFile(lib, "/nonexistent/missing.pdf");
  });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.said, "orvopdf: General Level ( Cannot Open File ) [0x00003]\n");
}

INSTANTIATE_TEST_SUITE_P(Sources, Delivery,
                         ::testing::Values(Source::kEngine, Source::kClientCallback, Source::kDirect));

TEST(Boundary, NoExceptionOfAnyKindCrossesIntoTheCaller) {
  CallbackLog log;
  CountingLib lib(CountingCallback, &log);
  // The body throws a plain int. Call converts it to code 0x00001, reports it to the callback,
  // returns the fallback -1 and restores the nesting count.
  const int result = orvo::api::Call<int>(lib, -1, []() -> int { throw 42; });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.code, 0x00001u);
  EXPECT_EQ(PPGetLastError(lib), 0x00001u);
  EXPECT_EQ(lib.get()->apiNesting, 0u);
}

TEST(Frames, NestedFramesUnwindOneAtATime) {
  CountingLib lib;
  // Volatile so that the assignments made before each longjmp are seen after it.
  volatile int stage = 0;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
      PPCallException(lib, 0x10002);
    } else {
      stage = 1;
      // Depth 1 shows the inner frame was removed when its raise landed, so the next raise goes to
      // the outer frame.
      EXPECT_EQ(lib.get()->frameDepth, 1u);
      PPCallException(lib, 0x10003);  // lands in the outer frame
    }
  } else {
    EXPECT_EQ(stage, 1);
    stage = 2;
  }
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(PPGetLastError(lib), 0x10003u);
  EXPECT_EQ(lib.get()->frameDepth, 0u);
}

TEST(Frames, PopAtDepthZeroChangesNothing) {
  CountingLib lib;
  // Popping with no frame returns 0 and leaves the last error as it was. A null context also gives
  // 0.
  EXPECT_EQ(PPPopExceptionBuffer(lib), 0u);
  EXPECT_EQ(PPGetLastError(lib), 0u);
  EXPECT_EQ(PPGetLastError(nullptr), 0u);
}

TEST(Frames, ClientCallbackRaisingInsideAFrameOfItsOwnStaysWithTheClient) {
  // A client that protects its own calls inside a callback catches there;
  // the engine's trampoline frame is untouched.
  CountingLib lib;
  struct Ctx {
    bool caught = false;
  } ctx;
  // This lambda has no captures, so it converts to the plain function pointer that
  // ULStreamCustomNew takes. The context arrives through the handle passed as the last argument.
  auto read = [](TPDFLib* l, void* h, void*, uint32_t) -> uint32_t {
    if (setjmp(*PPPushExceptionBuffer(l)) == 0) {
      PPCallException(l, 0x10008);
    } else {
      static_cast<Ctx*>(h)->caught = true;
    }
    return 0;
  };
  TULStream* s = ULStreamCustomNew(lib, read, nullptr, nullptr, nullptr, ZeroSize, nullptr, nullptr, &ctx);
  char buf[2];
  // This outer frame only catches a raise that escapes the client's frame. Reaching the else
  // branch records a failure.
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    EXPECT_EQ(ULStreamReadBuffer(s, buf, 2), 0u);
    PPPopExceptionBuffer(lib);
  } else {
    ADD_FAILURE() << "the client's own frame should have caught";
  }
  EXPECT_TRUE(ctx.caught);
  EXPECT_EQ(lib.get()->frameDepth, 0u);
  ULStreamClose(s);
}

}  // namespace
