/* Compiled as C: every public header, and the exception frames used the
   way a C client uses them. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

static int failures = 0;
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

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

  /* An engine error inside a protected block. */
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    stream = ULStreamMemReadOnlyNew(lib, "abc", 3);
    ULStreamWriteBuffer(stream, "x", 1); /* read-only: raises */
    reached = 1;
    PPPopExceptionBuffer(lib);
  } else {
    CHECK(PPGetLastError(lib) == 0x0000A);
  }
  CHECK(reached == 0);
  ULStreamClose(stream);

  {
    /* A new document is not encrypted: the password call accepts anything
       as the owner's, and every permission is granted. */
    TPDFDoc* doc = PDFDocCreate(lib);
    CHECK(doc != NULL);
    CHECK(PDFDocIsCrypted(doc) == 0);
    CHECK(PDFDocCheckPassword(doc, NULL) == 2);
    CHECK(PDFDocGetPermission(doc) == 0xFFFFFFFFu);
    CHECK(PDFDocGetCryptoAlgorithm(doc) == PDFEncryptionNone);
    PDFDocSetSecurity(doc, PDFPermissionPrint | PDFPermissionCopy, PDFCryptoAES_256, "user", "owner");
    PDFDocSetEncryptMetaData(doc, 0);
    PDFDocRemoveSecurity(doc);
    PDFDocClose(doc);
  }
  DonePDFLibrary(&lib);
  CHECK(lib == NULL);
  if (failures == 0) printf("1 passed, 0 failed\n");
  return failures == 0 ? 0 : 1;
}
