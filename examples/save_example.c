/* Makes a two-page document (page boxes, a rotated page, text and a box
   drawn on each), gives it a title and author and embeds a small file,
   saves it; then opens the saved file again and saves a copy.

   usage: save_example OUT_DIR   (writes example.pdf and example-copy.pdf) */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

static TULAtom Key(TPDFLib* lib, const char* name) { return ULStringToAtom(lib, name); }

/* One page of the given size with a crop box inset by 18 points, turned
   by `quarterTurns` quarter turns clockwise, whose content writes `text`
   in Helvetica and draws a box. */
static void AddPage(TPDFLib* lib, TPDFDoc* doc, double width, double height, int quarterTurns,
                    const char* text) {
  const int index = PDFDocAppendPage(doc, width, height);
  const TPDFRect crop = {18, 18, width - 18, height - 18};
  TCosObj* page;
  TCosObj* font = CosDictNew(doc, 1, 3);
  TCosObj* fonts = CosDictNew(doc, 0, 1);
  TCosObj* content;
  char ops[256];

  PDFPageSetBox(doc, (uint32_t)index, PDFPageCropBox, &crop);
  PDFPageSetRotateAngle(doc, (uint32_t)index, quarterTurns);
  page = PDFPageGetCosObject(doc, (uint32_t)index);

  CosDictAppend(font, Key(lib, "Type"), CosNameNew(doc, 0, Key(lib, "Font")));
  CosDictAppend(font, Key(lib, "Subtype"), CosNameNew(doc, 0, Key(lib, "Type1")));
  CosDictAppend(font, Key(lib, "BaseFont"), CosNameNew(doc, 0, Key(lib, "Helvetica")));
  CosDictAppend(fonts, Key(lib, "F1"), font);
  CosDictAppend(CosDictValueByName(page, Key(lib, "Resources")), Key(lib, "Font"), fonts);

  /* The operators go straight into the page's new content stream. */
  PDFPageAddContent(doc, (uint32_t)index);
  content = CosDictValueByName(page, Key(lib, "Contents"));
  snprintf(ops, sizeof ops, "BT /F1 24 Tf 72 %d Td (%s) Tj ET\n72 72 %d 120 re S\n", (int)height - 100, text,
           (int)width - 144);
  ULStreamWriteBuffer(CosStreamGetValue(content), ops, (uint32_t)strlen(ops));
}

static void Make(TPDFLib* lib, const char* path, TPDFDoc* volatile* out) {
  static const char kNotes[] = "Notes that travel inside the PDF.\n";
  TPDFDoc* doc = PDFDocCreate(lib);
  *out = doc;
  AddPage(lib, doc, 612, 792, 0, "First page, Letter");
  AddPage(lib, doc, 842, 595, 1, "Second page, A4 landscape, turned");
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
