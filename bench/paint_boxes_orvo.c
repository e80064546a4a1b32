/* Paint box after paint box on one page, each drawing one square, for
   bench/count_paint_boxes.sh to count under callgrind. With "--edit" an
   array elsewhere gains an item between two boxes, so each box compares
   the page's content streams with what it kept of them.
     paint_boxes_orvo BOXES [--edit] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* doc;
  TCosObj* elsewhere;
  TPDFColor red;
  int boxes, edit, i;
  if (argc < 2 || (boxes = atoi(argv[1])) <= 0) {
    fprintf(stderr, "usage: paint_boxes_orvo BOXES [--edit]\n");
    return 2;
  }
  edit = argc > 2 && strcmp(argv[2], "--edit") == 0;
  lib = InitPDFLibrary();
  doc = PDFDocCreate(lib);
  PDFDocAppendPage(doc, 200, 200);
  PDFPageAddContent(doc, 0);
  /* The page's own content, one stream. */
  ULStreamWriteBuffer(
      CosStreamGetValue(CosDictValueByName(PDFPageGetCosObject(doc, 0), ULStringToAtom(lib, "Contents"))),
      "q 0 0 1 rg 0 0 50 50 re f Q", 27);
  elsewhere = CosArrayNew(doc, 1, 0);
  for (i = 0; i < boxes; ++i) {
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 72);
    if (pbx == NULL) return 1;
    PBXSetFillColor(pbx, ULRGBToColor(&red, 1, 0, 0));
    PBXRectangle(pbx, 10, 10, 20, 20);
    PBXFill(pbx);
    PBXClose(pbx, 0);
    if (edit) CosArrayAppend(elsewhere, CosIntNew(doc, 0, i));
  }
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return 0;
}
