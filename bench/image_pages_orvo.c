/* Whole-process benchmark: PAGES pages, each loading a JPEG and a PNG file
   and placing both (the JPEG stored with DCT, so decoded and encoded
   again; the PNG stored with Flate), saved as a plain PDF. With --flate
   the JPEG is stored with Flate too.
     image_pages_orvo JPEG PNG PAGES OUTPUT.pdf [--flate] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* doc;
  int page, pages, ok = 1;
  TPDFImageCompression photo = PDFImageCompressionDCT;
  if (argc < 5) {
    fprintf(stderr, "usage: image_pages_orvo JPEG PNG PAGES OUTPUT.pdf [--flate]\n");
    return 2;
  }
  pages = atoi(argv[3]);
  if (argc > 5 && strcmp(argv[5], "--flate") == 0) photo = PDFImageCompressionFlate;
  lib = InitPDFLibrary();
  doc = PDFDocCreate(lib);
  for (page = 0; page < pages && ok; ++page) {
    TPBX* pbx;
    uint32_t jpeg, png;
    PDFDocAppendPage(doc, 612, 792);
    jpeg = PDFImageAppendToDocFromFile(doc, argv[1], 0, photo);
    png = PDFImageAppendToDocFromFile(doc, argv[2], 0, PDFImageCompressionFlate);
    ok = jpeg != 0xFFFFFFFFu && png != 0xFFFFFFFFu;
    pbx = PDFPageCreatePaintBox(doc, (uint32_t)page, 72);
    PBXShowImage(pbx, jpeg, 36, 36, 540, 340, 0);
    PBXShowImage(pbx, png, 36, 416, 540, 340, 0);
    PBXClose(pbx, 0);
  }
  /* The plain layout, as libHaru writes it. */
  PDFDocSetLinearized(doc, 0);
  PDFDocSetPacked(doc, 0);
  PDFDocSaveToFile(doc, argv[4]);
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return ok ? 0 : 1;
}
