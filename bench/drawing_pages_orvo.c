/* Whole-process benchmark: 1,000 Letter pages of 1,000 path operations
   each, drawn through paint boxes, then written as a plain PDF (every
   object and a classic cross-reference table) through the object-level
   calls, or not written at all with "--no-save".
     drawing_pages_orvo OUTPUT.pdf | --no-save */
#include <stdio.h>
#include <string.h>

#include "drawing_pages.h"
#include "orvopdf/orvopdf.h"

static void Put(TULStream* out, const char* text) { ULStreamWriteBuffer(out, text, (uint32_t)strlen(text)); }

static int WritePlain(TPDFLib* lib, TPDFDoc* doc, const char* path) {
  const uint32_t count = PDFDocGetObjectCount(doc) + 1;
  uint32_t* offsets = (uint32_t*)ULMemAlloc(lib, count * sizeof(uint32_t));
  TULStream* out = ULStreamFileNew(lib, path, 1);
  char line[96];
  uint32_t n, xref;
  if (offsets == NULL || out == NULL) return 0;
  Put(out, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  for (n = 1; n < count; ++n) {
    TCosObj* o = CosGetFromDoc(doc, n);
    offsets[n] = 0;
    if (CosGetType(o) == CosTypeNull) continue;
    offsets[n] = ULStreamGetPosition(out);
    snprintf(line, sizeof line, "%u %u obj\n", n, (unsigned)CosGetGeneration(o));
    Put(out, line);
    CosWriteToStream(o, out);
    Put(out, "\nendobj\n");
  }
  xref = ULStreamGetPosition(out);
  snprintf(line, sizeof line, "xref\n0 %u\n0000000000 65535 f\r\n", count);
  Put(out, line);
  for (n = 1; n < count; ++n) {
    if (offsets[n] == 0)
      Put(out, "0000000000 00001 f\r\n");
    else {
      snprintf(line, sizeof line, "%010u 00000 n\r\n", offsets[n]);
      Put(out, line);
    }
  }
  snprintf(line, sizeof line, "trailer\n<</Size %u /Root %u 0 R>>\nstartxref\n%u\n%%%%EOF\n", count,
           CosGetID(PDFDocGetRoot(doc)), xref);
  Put(out, line);
  ULStreamClose(out);
  ULMemFree(lib, offsets);
  return 1;
}

int main(int argc, char** argv) {
  TPDFLib* lib;
  TPDFDoc* doc;
  TPDFColor c;
  BenchGroup g;
  int page, i, ok = 1;
  if (argc < 2) {
    fprintf(stderr, "usage: drawing_pages_orvo OUTPUT.pdf | --no-save\n");
    return 2;
  }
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
    PBXClose(pbx, 0);
  }
  if (strcmp(argv[1], "--no-save") != 0) ok = WritePlain(lib, doc, argv[1]);
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return ok ? 0 : 1;
}
