/* Compiled as C: every public header, and the exception frames used the
   way a C client uses them. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "orvopdf/orvopdf.h"

int main(void) {
  TPDFLib* lib = InitPDFLibrary();
  char text[128];
  volatile int reached = 0;
  TULStream* volatile stream = NULL;
  CHECK(lib != NULL);

  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    PPCallException(lib, 0x10005);
    reached = 1; /* never: the raise jumps */
    PPPopExceptionBuffer(lib);
  } else {
    CHECK(PPGetLastError(lib) == 0x10005);
  }
  CHECK(reached == 0);
  CHECK(PPPopExceptionBuffer(lib) == 0);
  CHECK(QNGetErrorStr(PPGetLastError(lib), text) == 40);
  CHECK(strcmp(text, "Cos Object Level ( Unterminated String )") == 0);

  /* A read-only stream takes nothing and says so; no raise. */
  stream = ULStreamMemReadOnlyNew(lib, "abc", 3);
  CHECK(ULStreamWriteBuffer(stream, "x", 1) == 0);
  CHECK(PPGetLastError(lib) == 0x10005); /* unchanged */
  ULStreamClose(stream);

  /* An engine error inside a protected block. */
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    stream = ULStreamMemReadOnlyNew(lib, NULL, 3); /* no buffer: raises */
    reached = 1;
    PPPopExceptionBuffer(lib);
  } else {
    CHECK(PPGetLastError(lib) == 0x10002);
  }
  CHECK(reached == 0);

  DonePDFLibrary(&lib);
  CHECK(lib == NULL);
  if (failures == 0) printf("1 passed, 0 failed\n");
  return failures == 0 ? 0 : 1;
}
