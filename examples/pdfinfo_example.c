/* Opens the PDF file named on the command line and prints its version,
   its page count (the page tree's Count) and the number of objects it
   holds. Every object is read, so a file with a broken object fails here
   rather than later.

   usage: pdfinfo_example FILE.pdf */
#include <setjmp.h>
#include <stdio.h>

#include "orvopdf/orvopdf.h"

/* Raises land in main's frame; the document is handed out first so that
   main can close it either way. */
static void Inspect(TPDFLib* lib, const char* path, TPDFDoc* volatile* out) {
  TPDFDoc* doc = PDFDocLoadFromFile(lib, path);
  TCosObj* pages;
  TCosObj* count;
  uint32_t number, highest, objects = 0;

  *out = doc;
  highest = PDFDocGetObjectCount(doc);
  for (number = 1; number <= highest; ++number)
    if (CosGetType(CosGetFromDoc(doc, number)) != CosTypeNull) ++objects;
  pages = CosDictValueByName(PDFDocGetRoot(doc), ULStringToAtom(lib, "Pages"));
  count = CosGetType(pages) == CosTypeDictionary ? CosDictValueByName(pages, ULStringToAtom(lib, "Count"))
                                                 : pages;
  printf("version: 1.%d\n", PDFDocGetVersion(doc));
  if (CosGetType(count) == CosTypeInteger)
    printf("pages: %d\n", (int)CosIntGetValue(count));
  else
    printf("pages: unknown\n");
  printf("objects: %u\n", (unsigned)objects);
}

int main(int argc, char** argv) {
  TPDFLib* lib;
  /* volatile: read again after a long jump. */
  TPDFDoc* volatile doc = NULL;
  volatile int status = 0;
  char text[128];

  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.pdf\n", argv[0]);
    return 2;
  }
  lib = InitPDFLibrary();
  if (lib == NULL) return 1;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    Inspect(lib, argv[1], &doc);
    PPPopExceptionBuffer(lib);
  } else {
    QNGetErrorStr(PPGetLastError(lib), text);
    fprintf(stderr, "%s: %s (0x%05X)\n", argv[1], text, (unsigned)PPGetLastError(lib));
    status = 1;
  }
  if (doc != NULL) PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return status;
}
