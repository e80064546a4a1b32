/* Draws a page of shapes, clipped drawing and a tiling pattern, and writes
   it as a PDF file: drawing_example [output.pdf]

   Coordinates are in paint-box units: with resolution 100 one unit is
   1/100 inch, the origin is the top-left corner of the page and y grows
   downwards. The US Letter page is 850 x 1100 units. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

/* A 20 x 20 point cell: a blue square and an orange disc. */
static TCosObj* MakePattern(TPDFDoc* doc) {
  TCosObj* pattern = PDFDocCreateTilingPattern(doc, 20, 20, 20, 20);
  TPBX* cell = PDFPatternCreatePaintBox(pattern);
  TPDFColor c;
  PBXSetFillColor(cell, ULRGBToColor(&c, 0.85, 0.9, 1));
  PBXRectangle(cell, 0, 0, 20, 20);
  PBXFill(cell);
  PBXSetFillColor(cell, ULRGBToColor(&c, 0.15, 0.35, 0.8));
  PBXRectangle(cell, 2, 2, 10, 10);
  PBXFill(cell);
  PBXSetFillColor(cell, ULRGBToColor(&c, 1, 0.55, 0.1));
  PBXCircle(cell, 15, 15, 4);
  PBXFill(cell);
  PBXClose(cell, 1);
  return pattern;
}

static void DrawPage(TPBX* pbx, TCosObj* pattern) {
  TPDFColor c;
  int i;

  /* Row 1: a filled rectangle, a rounded rectangle, an ellipse. */
  PBXSetFillColor(pbx, ULRGBToColor(&c, 0.85, 0.1, 0.1));
  PBXRectangle(pbx, 50, 50, 250, 200);
  PBXFill(pbx);
  PBXSetLineWidth(pbx, 6);
  PBXSetStrokeColor(pbx, ULRGBToColor(&c, 0.1, 0.5, 0.2));
  PBXSetFillColor(pbx, ULRGBToColor(&c, 0.7, 0.95, 0.7));
  PBXRoundRect(pbx, 320, 50, 520, 200, 60, 60);
  PBXFillAndStroke(pbx);
  PBXSetFillColor(pbx, ULCMYKToColor(&c, 0, 0.2, 1, 0));
  PBXEllipse(pbx, 590, 50, 800, 200);
  PBXFill(pbx);

  /* Row 2: a stroked arc, a pie, a chord (an arc closed by its chord). */
  PBXSetLineWidth(pbx, 10);
  PBXSetLineCap(pbx, 1);
  PBXSetStrokeColor(pbx, ULRGBToColor(&c, 0.5, 0.1, 0.6));
  PBXArc2(pbx, 50, 260, 250, 460, 0, 225);
  PBXStroke(pbx);
  PBXSetFillColor(pbx, ULRGBToColor(&c, 0.1, 0.4, 0.9));
  PBXPie2(pbx, 320, 260, 520, 460, 30, 300);
  PBXFill(pbx);
  PBXSetFillColor(pbx, ULGrayToColor(&c, 0.35));
  PBXArc2(pbx, 590, 260, 800, 460, 200, 340);
  PBXClosePath(pbx);
  PBXFill(pbx);

  /* Row 3: lines with dashes, widths, joins and a Bezier curve. */
  PBXSetStrokeColor(pbx, ULGrayToColor(&c, 0));
  for (i = 0; i < 4; ++i) {
    static const char* const dashes[] = {"[] 0", "[12 6] 0", "[2 6] 0", "[18 6 4 6] 0"};
    PBXSetLineWidth(pbx, 2 + 2 * i);
    PBXSetDash(pbx, dashes[i]);
    PBXMoveTo(pbx, 50, 520 + 30 * i);
    PBXLineTo(pbx, 350, 520 + 30 * i);
    PBXStroke(pbx);
  }
  PBXNoDash(pbx);
  PBXSetLineWidth(pbx, 12);
  PBXSetLineJoin(pbx, 0);
  PBXSetLineCap(pbx, 0);
  PBXMoveTo(pbx, 400, 620);
  PBXLineTo(pbx, 460, 520);
  PBXLineTo(pbx, 520, 620);
  PBXStroke(pbx);
  PBXSetLineWidth(pbx, 4);
  PBXSetStrokeColor(pbx, ULRGBToColor(&c, 0.9, 0.3, 0));
  PBXMoveTo(pbx, 570, 620);
  PBXCurveTo(pbx, 620, 480, 740, 700, 800, 520);
  PBXStroke(pbx);

  /* Row 4: stripes seen through a circular clip, and a rectangle filled
     with the tiling pattern. */
  PBXStateStore(pbx);
  PBXCircle(pbx, 190, 860, 140);
  PBXClip(pbx);
  PBXNewPath(pbx);
  for (i = 0; i < 15; ++i) {
    PBXSetFillColor(pbx, i % 2 ? ULRGBToColor(&c, 0.95, 0.8, 0.1) : ULRGBToColor(&c, 0.1, 0.1, 0.3));
    PBXRectangle(pbx, 50 + 20 * i, 700, 70 + 20 * i, 1020);
    PBXFill(pbx);
  }
  PBXStateRestore(pbx);
  PBXSetPatternFill(pbx, pattern);
  PBXSetLineWidth(pbx, 2);
  PBXSetStrokeColor(pbx, ULGrayToColor(&c, 0));
  PBXRectangle(pbx, 400, 720, 800, 1000);
  PBXFillAndStroke(pbx);
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "drawing_example.pdf";
  TPDFLib* lib = InitPDFLibrary();
  TPDFDoc* doc = NULL;
  char text[128];
  int ok = 0;
  if (lib == NULL) return 1;
  if (setjmp(*PPPushExceptionBuffer(lib)) == 0) {
    TPBX* pbx;
    doc = PDFDocCreate(lib);
    PDFDocAppendPage(doc, 612, 792);
    pbx = PDFPageCreatePaintBox(doc, 0, 100);
    DrawPage(pbx, MakePattern(doc));
    PBXClose(pbx, 1);
    PDFDocSaveToFile(doc, path);
    ok = 1;
    PPPopExceptionBuffer(lib);
  } else {
    QNGetErrorStr(PPGetLastError(lib), text);
    fprintf(stderr, "drawing failed: %s\n", text);
  }
  if (doc != NULL) PDFDocClose(doc);
  DonePDFLibrary(&lib);
  if (ok) printf("wrote %s\n", path);
  return ok ? 0 : 1;
}
