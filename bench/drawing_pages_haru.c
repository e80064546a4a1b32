/* The same 1,000 pages as drawing_pages_orvo, drawn with libHaru and saved
   uncompressed, or with every stream Flate-compressed with "--flate":
     drawing_pages_haru OUTPUT.pdf [--flate] */
#include <hpdf.h>
#include <stdio.h>
#include <string.h>

#include "drawing_pages.h"

static void OnError(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
  (void)data;
  fprintf(stderr, "libHaru error %04X (%u)\n", (unsigned)error, (unsigned)detail);
}

int main(int argc, char** argv) {
  HPDF_Doc pdf;
  BenchGroup g;
  int page, i;
  const double h = 792;
  if (argc < 2) {
    fprintf(stderr, "usage: drawing_pages_haru OUTPUT.pdf [--flate]\n");
    return 2;
  }
  pdf = HPDF_New(OnError, NULL);
  if (pdf == NULL) return 1;
  HPDF_SetCompressionMode(pdf, argc > 2 && strcmp(argv[2], "--flate") == 0 ? HPDF_COMP_ALL : HPDF_COMP_NONE);
  for (page = 0; page < BENCH_PAGES; ++page) {
    HPDF_Page p = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(p, 612);
    HPDF_Page_SetHeight(p, 792);
    for (i = 0; i < BENCH_GROUPS; ++i) {
      BenchGroupAt(page, i, &g);
      /* libHaru's y runs upwards from the bottom of the page. */
      HPDF_Page_SetRGBStroke(p, g.r, g.g, g.b);
      HPDF_Page_MoveTo(p, g.x0, h - g.y0);
      HPDF_Page_LineTo(p, g.x1, h - g.y1);
      HPDF_Page_CurveTo(p, g.cx1, h - g.cy1, g.cx2, h - g.cy2, g.cx3, h - g.cy3);
      HPDF_Page_Stroke(p);
      HPDF_Page_SetRGBFill(p, g.b, g.r, g.g);
      HPDF_Page_Rectangle(p, g.rx, h - g.ry - g.rh, g.rw, g.rh);
      HPDF_Page_Fill(p);
    }
  }
  if (HPDF_SaveToFile(pdf, argv[1]) != HPDF_OK) {
    HPDF_Free(pdf);
    return 1;
  }
  HPDF_Free(pdf);
  return 0;
}
