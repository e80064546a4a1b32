/* Creates a context, raises an error inside a protected block, and prints
   the error's text. */
#include <setjmp.h>
#include <stdio.h>

#include "orvopdf/orvopdf.h"

int main(void) {
  TPDFLib* lib = InitPDFLibrary();
  char text[128];
  if (lib == NULL) return 1;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    /* Opening a file that is not there raises "Cannot Open File". */
    TULStream* s = ULStreamFileNew(lib, "/nonexistent/orvopdf-example.pdf", 0);
    ULStreamClose(s);
    PPPopExceptionBuffer(lib);
    printf("no error\n");
  } else {
    QNGetErrorStr(PPGetLastError(lib), text);
    printf("caught: %s\n", text);
  }
  DonePDFLibrary(&lib);
  return 0;
}
