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

  /* Attaching a signature from bytes that are no PFX raises inside a
     protected block and leaves the document usable. */
  {
    TPDFDoc* doc = PDFDocCreate(lib);
    reached = 0;
    CHECK(doc != NULL);
    if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
      PDFDocAppendSignatureFromBuffer(doc, "abc", 3, "Sig", NULL, 1, "pw");
      reached = 1;
      PPPopExceptionBuffer(lib);
    } else {
      CHECK((PPGetLastError(lib) >> 16) == 5);
    }
    CHECK(reached == 0);
    PDFDocClose(doc);
  }

  /* Pages and a paint box through the flat interface; an index out of
     range jumps to the frame with "Out Of Bound". */
  {
    TPDFDoc* volatile doc = PDFDocCreate(lib);
    TPBX* pbx;
    TPDFRect box;
    CHECK(doc != NULL);
    CHECK(PDFDocAppendPage2(doc, 1, 1) == 0);
    CHECK(PDFDocGetPageCount(doc) == 1);
    box = PDFPageGetBox(doc, 0, PDFPageMediaBox);
    CHECK(box.xr == 842 && box.yr == 595);
    CHECK(PDFExtGraphicStateNew(doc) == 0);
    pbx = PDFPageCreatePaintBox(doc, 0, 72);
    CHECK(pbx != NULL && PBXGetWidth(pbx) == 842);
    PBXSetGState(pbx, 0);
    PBXClose(pbx, 1);
    CHECK(PDFPageGetContentCount(doc, 0) == 1);
    if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
      PDFPageGetRotateAngle(doc, 1);
      reached = 1;
      PPPopExceptionBuffer(lib);
    } else {
      CHECK(PPGetLastError(lib) == 0x00007);
    }
    CHECK(reached == 0);
    PDFDocClose(doc);
  }

  DonePDFLibrary(&lib);
  CHECK(lib == NULL);
  if (failures == 0) printf("1 passed, 0 failed\n");
  return failures == 0 ? 0 : 1;
}
