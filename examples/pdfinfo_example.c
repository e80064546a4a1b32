/* Opens the PDF file named on the command line and prints its version,
   its page count (the page tree's Count) and the number of objects it
   holds. Every object is read, so a file with a broken object fails here
   rather than later.

   usage: pdfinfo_example FILE.pdf */
#include <setjmp.h>
#include <stdio.h>

#include "orvopdf/orvopdf.h"

static void PrintError(TPDFLib* lib, const char* path) {
  char text[128];
  QNGetErrorStr(PPGetLastError(lib), text);
  fprintf(stderr, "%s: %s (0x%05X)\n", path, text, (unsigned)PPGetLastError(lib));
}

int main(int argc, char** argv) {
  TPDFLib* lib;
  /* volatile: read again after a long jump. */
  TPDFDoc* volatile doc = NULL;
  TCosObj* pages;
  TCosObj* count;
  uint32_t number, highest, objects = 0;
  int status = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.pdf\n", argv[0]);
    return 2;
  }
  lib = InitPDFLibrary();
  if (lib == NULL) return 1;
  /* One frame around the whole job: any raise lands here. */
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    doc = PDFDocLoadFromFile(lib, argv[1]);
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
    PDFDocClose(doc);
    PPPopExceptionBuffer(lib);
  } else {
    PrintError(lib, argv[1]);
    if (doc != NULL) PDFDocClose(doc);
    status = 1;
  }
  DonePDFLibrary(&lib);
  return status;
}
