/* The same pages as image_pages_orvo through libHaru's image calls: its
   JPEG loader copies the file's data as it stands, its PNG loader decodes
   and stores the pixels with Flate.
     image_pages_haru JPEG PNG PAGES OUTPUT.pdf */
#include <hpdf.h>
#include <stdio.h>
#include <stdlib.h>

static void OnError(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
  (void)data;
  fprintf(stderr, "libHaru error %04X (%u)\n", (unsigned)error, (unsigned)detail);
}

int main(int argc, char** argv) {
  HPDF_Doc pdf;
  int page, pages;
  if (argc < 5) {
    fprintf(stderr, "usage: image_pages_haru JPEG PNG PAGES OUTPUT.pdf\n");
    return 2;
  }
  pages = atoi(argv[3]);
  pdf = HPDF_New(OnError, NULL);
  if (pdf == NULL) return 1;
  HPDF_SetCompressionMode(pdf, HPDF_COMP_IMAGE);
  for (page = 0; page < pages; ++page) {
    HPDF_Page p = HPDF_AddPage(pdf);
    HPDF_Image jpeg = HPDF_LoadJpegImageFromFile(pdf, argv[1]);
    HPDF_Image png = HPDF_LoadPngImageFromFile(pdf, argv[2]);
    if (jpeg == NULL || png == NULL) {
      HPDF_Free(pdf);
      return 1;
    }
    HPDF_Page_SetWidth(p, 612);
    HPDF_Page_SetHeight(p, 792);
    /* libHaru's y runs upwards from the bottom of the page. */
    HPDF_Page_DrawImage(p, jpeg, 36, 792 - 36 - 340, 540, 340);
    HPDF_Page_DrawImage(p, png, 36, 792 - 416 - 340, 540, 340);
  }
  if (HPDF_SaveToFile(pdf, argv[4]) != HPDF_OK) {
    HPDF_Free(pdf);
    return 1;
  }
  HPDF_Free(pdf);
  return 0;
}
