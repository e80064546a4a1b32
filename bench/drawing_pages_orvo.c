/* Whole-process benchmark: 1,000 Letter pages of 1,000 path operations
   each, drawn through paint boxes, then saved as a plain PDF, or not
   written at all with "--no-save"; "--flate" compresses each page's
   content when its paint box closes.
     drawing_pages_orvo OUTPUT.pdf | --no-save [--flate] */
#include <stdio.h>
#include <string.h>

#include "drawing_pages.h"
#include "orvopdf/orvopdf.h"

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* doc;
  TPDFColor c;
  BenchGroup g;
  int page, i, ok = 1, compress;
  if (argc < 2) {
    fprintf(stderr, "usage: drawing_pages_orvo OUTPUT.pdf | --no-save [--flate]\n");
    return 2;
  }
  compress = argc > 2 && strcmp(argv[2], "--flate") == 0;
  lib = InitPDFLibrary();
  doc = PDFDocCreate(lib);
  for (page = 0; page < BENCH_PAGES; ++page) {
    TPBX* pbx;
    PDFDocAppendPage(doc, 612, 792);
    pbx = PDFPageCreatePaintBox(doc, (uint32_t)page, 72);
    for (i = 0; i < BENCH_GROUPS; ++i) {
      BenchGroupAt(page, i, &g);
      PBXSetStrokeColor(pbx, ULRGBToColor(&c, g.r, g.g, g.b));
      PBXMoveTo(pbx, g.x0, g.y0);
      PBXLineTo(pbx, g.x1, g.y1);
      PBXCurveTo(pbx, g.cx1, g.cy1, g.cx2, g.cy2, g.cx3, g.cy3);
      PBXStroke(pbx);
      PBXSetFillColor(pbx, ULRGBToColor(&c, g.b, g.r, g.g));
      PBXRectangle(pbx, g.rx, g.ry, g.rx + g.rw, g.ry + g.rh);
      PBXFill(pbx);
    }
    PBXClose(pbx, compress);
  }
  if (strcmp(argv[1], "--no-save") != 0) {
    /* The plain layout, as libHaru writes it. */
    PDFDocSetLinearized(doc, 0);
    PDFDocSetPacked(doc, 0);
    PDFDocSaveToFile(doc, argv[1]);
  }
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return ok ? 0 : 1;
}
