/* Lists every field of a form, reads each value and fills every text field
   with its index, then saves (plain layout): the engine's side of
   bench/compare_fields.sh.
   usage: field_fill_orvo IN.pdf OUT.pdf */
#include <stdio.h>

#include "orvopdf/orvopdf.h"

static void* Fail(TPDFLib* lib, TPDFErrorCode code, void* user) {
  (void)lib;
  (void)user;
  fprintf(stderr, "error 0x%05x\n", (unsigned)code);
  return NULL;
}

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* doc;
  int count, i, length, filled = 0;
  char value[32];
  if (argc < 3) return 2;
  lib = InitPDFLibraryWithParams(NULL, NULL, NULL, NULL, NULL, Fail, NULL);
  doc = PDFDocLoadFromFile(lib, argv[1]);
  if (doc == NULL) return 1;
  PDFDocSetLinearized(doc, 0);
  count = PDFAcroGetCount(doc);
  for (i = 0; i < count; ++i) {
    PDFAcroGetValueByIndex(doc, (uint32_t)i, &length);
    if (PDFAcroGetTypeByIndex(doc, (uint32_t)i) != PDFAcroFieldText) continue;
    snprintf(value, sizeof value, "filled %d", i);
    PDFAcroSetValueByIndex(doc, (uint32_t)i, value);
    ++filled;
  }
  PDFDocSaveToFile(doc, argv[2]);
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  printf("%d fields, %d filled\n", count, filled);
  return PPGetLastError(lib) == 0 ? 0 : 1;
}
