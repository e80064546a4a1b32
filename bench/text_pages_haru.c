/* The same pages with libHaru, the yardstick of bench/compare_text.sh.
   usage: text_pages_haru OUT.pdf PAGES [TRUETYPE_FONT] */
#include <hpdf.h>
#include <stdlib.h>

#include "text_pages.h"

/* Registered through HPDF_New as libHaru's error handler: it prints the error and detail codes and
   ends the process with status 1, so none of the HPDF calls in main check a return value. */
static void OnError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  (void)user;
  fprintf(stderr, "libHaru error %04X %u\n", (unsigned)error, (unsigned)detail);
  exit(1);
}

int main(int argc, char** argv) {
  HPDF_Doc pdf;
  HPDF_Font font;
  unsigned pages, i;
  char text[8192];
  if (argc < 3) return 2;
  /* atoi gives 0 for text that is not a number, which makes a document with no pages. */
  pages = (unsigned)atoi(argv[2]);
  pdf = HPDF_New(OnError, NULL);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  if (argc > 3)
    font = HPDF_GetFont(pdf, HPDF_LoadTTFontFromFile(pdf, argv[3], HPDF_TRUE), "WinAnsiEncoding");
  else
    font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  for (i = 0; i < pages; ++i) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_UINT len = 0;
    /* 595 x 842 points, the A4 page size. */
    HPDF_Page_SetWidth(page, 595);
    HPDF_Page_SetHeight(page, 842);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, 10);
    HPDF_Page_SetTextLeading(page, 12);
    BenchPageText(i, text, sizeof text);
    /* libHaru measures from the bottom left: left 50, top 792, right 545, bottom 50 leaves a
       50-point margin on every side of the 595 x 842 page; len receives how much text fitted, and
       text past the bottom is not drawn. */
    HPDF_Page_TextRect(page, 50, 792, 545, 50, text, HPDF_TALIGN_LEFT, &len);
    HPDF_Page_EndText(page);
  }
  HPDF_SaveToFile(pdf, argv[1]);
  HPDF_Free(pdf);
  return 0;
}
