/* PAGES pages of wrapped text in one font, saved: the engine's side of
   bench/compare_text.sh.
   usage: text_pages_orvo OUT.pdf PAGES [TRUETYPE_FONT] */
#include <stdlib.h>

#include "orvopdf/orvopdf.h"
#include "text_pages.h"

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* doc;
  uint32_t font;
  unsigned pages, i;
  char text[8192];
  if (argc < 3) return 2;
  pages = (unsigned)atoi(argv[2]);
  lib = InitPDFLibrary();
  doc = PDFDocCreate(lib);
  font = argc > 3 ? PDFFontTrueTypeAppendFromFile(doc, argv[3])
                  : PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  for (i = 0; i < pages; ++i) {
    TPBX* pbx;
    PDFDocAppendPage(doc, 595, 842);
    pbx = PDFPageCreatePaintBox(doc, i, 72);
    PBXSetActiveFont(pbx, font, 10, 0, 0);
    BenchPageText(i, text, sizeof text);
    PBXTextOutBox(pbx, 50, 50, 495, 742, 12, text);
    PBXClose(pbx, 1);
  }
  PDFDocSaveToFile(doc, argv[1]);
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return 0;
}
