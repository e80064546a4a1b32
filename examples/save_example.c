/* Makes a two-page document (page boxes, a rotated page, text and a box
   drawn on each), gives it a title and author and embeds a small file,
   saves it; then opens the saved file again and saves a copy.

   usage: save_example OUT_DIR   (writes example.pdf and example-copy.pdf) */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

static TULAtom Key(TPDFLib* lib, const char* name) { return ULStringToAtom(lib, name); }

static TCosObj* Rect(TPDFDoc* doc, double x0, double y0, double x1, double y1) {
  TCosObj* a = CosArrayNew(doc, 0, 4);
  CosArrayAppend(a, CosRealNew(doc, 0, x0));
  CosArrayAppend(a, CosRealNew(doc, 0, y0));
  CosArrayAppend(a, CosRealNew(doc, 0, x1));
  CosArrayAppend(a, CosRealNew(doc, 0, y1));
  return a;
}

/* One page of the given size with a crop box inset by 18 points, turned
   by `rotate` degrees, whose content writes `text` and draws a box. */
static void AddPage(TPDFLib* lib, TPDFDoc* doc, double width, double height, int rotate, const char* text) {
  TCosObj* pages = CosDictValueByName(PDFDocGetRoot(doc), Key(lib, "Pages"));
  TCosObj* page = CosDictNew(doc, 1, 6);
  TCosObj* resources = CosDictNew(doc, 0, 1);
  TCosObj* fonts = CosDictNew(doc, 0, 1);
  TCosObj* font = CosDictNew(doc, 1, 3);
  TCosObj* content = CosStreamNew(doc, 1, 1);
  TCosObj* count = CosDictValueByName(pages, Key(lib, "Count"));
  char ops[256];

  CosDictAppend(page, Key(lib, "Type"), CosNameNew(doc, 0, Key(lib, "Page")));
  CosDictAppend(page, Key(lib, "Parent"), pages);
  CosDictAppend(page, Key(lib, "MediaBox"), Rect(doc, 0, 0, width, height));
  CosDictAppend(page, Key(lib, "CropBox"), Rect(doc, 18, 18, width - 18, height - 18));
  if (rotate != 0) CosDictAppend(page, Key(lib, "Rotate"), CosIntNew(doc, 0, rotate));

  CosDictAppend(font, Key(lib, "Type"), CosNameNew(doc, 0, Key(lib, "Font")));
  CosDictAppend(font, Key(lib, "Subtype"), CosNameNew(doc, 0, Key(lib, "Type1")));
  CosDictAppend(font, Key(lib, "BaseFont"), CosNameNew(doc, 0, Key(lib, "Helvetica")));
  CosDictAppend(fonts, Key(lib, "F1"), font);
  CosDictAppend(resources, Key(lib, "Font"), fonts);
  CosDictAppend(page, Key(lib, "Resources"), resources);

  snprintf(ops, sizeof ops, "BT /F1 24 Tf 72 %d Td (%s) Tj ET\n72 72 %d 120 re S\n", (int)height - 100, text,
           (int)width - 144);
  ULStreamWriteBuffer(CosStreamGetValue(content), ops, (uint32_t)strlen(ops));
  CosDictAppend(page, Key(lib, "Contents"), content);

  CosArrayAppend(CosDictValueByName(pages, Key(lib, "Kids")), page);
  CosIntSetValue(count, CosIntGetValue(count) + 1);
}

static void Make(TPDFLib* lib, const char* path, TPDFDoc* volatile* out) {
  static const char kNotes[] = "Notes that travel inside the PDF.\n";
  TPDFDoc* doc = PDFDocCreate(lib);
  *out = doc;
  AddPage(lib, doc, 612, 792, 0, "First page, Letter");
  AddPage(lib, doc, 842, 595, 90, "Second page, A4 landscape, turned");
  PDFDocSetInfo(doc, PDFInfoTitle, "Example", 7);
  PDFDocSetInfo(doc, PDFInfoAuthor, "orvopdf", 7);
  PDFDocAppendFileFromBuffer(doc, kNotes, sizeof kNotes - 1, "notes.txt", "Notes", 5, 1);
  PDFDocSaveToFile(doc, path);
}

static void Copy(TPDFLib* lib, const char* from, const char* to, TPDFDoc* volatile* out) {
  int length = 0;
  const char* title;
  TPDFDoc* doc = PDFDocLoadFromFile(lib, from);
  *out = doc;
  title = PDFDocGetInfo(doc, PDFInfoTitle, &length);
  printf("reopened %s: title \"%.*s\"\n", from, length, title != NULL ? title : "");
  PDFDocSaveToFile(doc, to);
}

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* volatile doc = NULL;
  volatile int status = 0;
  char made[4096], copy[4096], text[128];

  if (argc != 2) {
    fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  snprintf(made, sizeof made, "%s/example.pdf", argv[1]);
  snprintf(copy, sizeof copy, "%s/example-copy.pdf", argv[1]);
  lib = InitPDFLibrary();
  if (lib == NULL) return 1;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    Make(lib, made, &doc);
    PDFDocClose(doc);
    doc = NULL;
    printf("saved %s\n", made);
    Copy(lib, made, copy, &doc);
    printf("saved %s\n", copy);
    PPPopExceptionBuffer(lib);
  } else {
    QNGetErrorStr(PPGetLastError(lib), text);
    fprintf(stderr, "%s (0x%05X)\n", text, (unsigned)PPGetLastError(lib));
    status = 1;
  }
  if (doc != NULL) PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return status;
}
