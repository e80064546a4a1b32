/* Load + visit every object + decode every filtered stream, through the C
   interface; prints the counts the qpdf and MuPDF programs print too.
     usage: orvo_walk FILE.pdf */
#include <stdio.h>

#include "orvopdf/orvopdf.h"

static void* Quiet(TPDFLib* lib, TPDFErrorCode code, void* data) {
  (void)lib, (void)code, (void)data;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  TPDFLib* lib = InitPDFLibraryWithParams(NULL, NULL, NULL, NULL, NULL, Quiet, NULL);
  TPDFDoc* doc = PDFDocLoadFromFile(lib, argv[1]);
  if (doc == NULL) {
    fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  unsigned objects = 0, streams = 0;
  unsigned long long decoded = 0;
  const uint32_t count = PDFDocGetObjectCount(doc);
  for (uint32_t n = 1; n <= count; ++n) {
    TCosObj* o = CosGetFromDoc(doc, n);
    if (o == NULL || CosGetType(o) == CosTypeNull) continue;
    ++objects;
    if (CosGetType(o) != CosTypeStream) continue;
    ++streams;
    TULStream* s = CosStreamDecode(lib, o);
    if (s == NULL)
      s = CosStreamGetValue(o), decoded += ULStreamGetSize(s);
    else {
      decoded += ULStreamGetSize(s);
      ULStreamClose(s);
    }
  }
  printf("%u objects, %u streams, %llu decoded bytes\n", objects, streams, decoded);
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return 0;
}
