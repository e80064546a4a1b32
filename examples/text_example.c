/* Writes one page of text in three kinds of font: a standard font, a
   TrueType font embedded as a subset (Latin and Cyrillic text), and a
   Type 1 font, with a paragraph wrapped in a text box.

   usage: text_example OUT.pdf TRUETYPE_FONT TYPE1_FONT */
#include <stdio.h>
#include <string.h>

#include "orvopdf/orvopdf.h"

static void* ReportError(TPDFLib* lib, TPDFErrorCode code, void* user) {
  char text[128];
  (void)lib;
  (void)user;
  QNGetErrorStr(code, text);
  fprintf(stderr, "error 0x%05X: %s\n", (unsigned)code, text);
  return NULL;
}

/* UTF-8 to UTF-16 for the Basic Multilingual Plane, enough for the
   sample text. */
static int32_t Utf16(const char* s, uint16_t* out, int32_t room) {
  int32_t n = 0;
  const unsigned char* p = (const unsigned char*)s;
  while (*p && n < room) {
    uint32_t c = *p++;
    if (c >= 0xE0 && p[0] && p[1]) {
      c = ((c & 0x0F) << 12) | ((uint32_t)(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (c >= 0xC0 && p[0]) {
      c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
      p += 1;
    }
    out[n++] = (uint16_t)c;
  }
  return n;
}

int main(int argc, char** argv) {
  static const char paragraph[] =
      "A text box breaks its text at line ends and wraps it at the width of the box, "
      "moving on to the next line until the height is used up. It returns how much of "
      "the text it wrote, so that the rest can flow into another box.\n"
      "Second paragraph: the quick brown fox jumps over the lazy dog.";
  TPDFLib* lib;
  TPDFDoc* doc;
  TPBX* pbx;
  uint32_t helvetica, truetype, type1, written;
  uint16_t units[256];
  int32_t n;

  if (argc != 4) {
    fprintf(stderr, "usage: %s OUT.pdf TRUETYPE_FONT TYPE1_FONT\n", argv[0]);
    return 2;
  }
  /* The default allocator; errors are reported and the calls return. */
  lib = InitPDFLibraryWithParams(NULL, NULL, NULL, NULL, NULL, ReportError, NULL);
  if (lib == NULL) return 1;
  doc = PDFDocCreate(lib);
  PDFDocAppendPage(doc, 595, 842);
  helvetica = PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  truetype = PDFFontTrueTypeAppendFromFile(doc, argv[2]);
  type1 = PDFFontType1AppendFromFile(doc, argv[3]);
  if (PPGetLastError(lib) != 0) {
    PDFDocClose(doc);
    DonePDFLibrary(&lib);
    return 1;
  }

  /* 72 units per inch: paint-box units are points, from the top left. */
  pbx = PDFPageCreatePaintBox(doc, 0, 72);
  PBXSetActiveFont(pbx, helvetica, 20, 0, 0);
  PBXTextOut(pbx, 50, 50, 0, "Standard font: Helvetica \x80 \x93quoted\x94");

  PBXSetActiveFont(pbx, truetype, 16, 0, 0);
  n = Utf16("TrueType subset: Latin text, and Кириллица — «привет»", units, 256);
  PBXUnicodeTextOut(pbx, 50, 90, 0, units, n);
  PBXSetActiveFont(pbx, truetype, 12, 1, 0);
  PBXTextOut(pbx, 50, 120, 0, "Underlined single-byte text in the same font");

  PBXSetActiveFont(pbx, type1, 18, 0, 0);
  PBXTextOut(pbx, 50, 150, 0, "Type 1 font embedded whole");

  PBXSetActiveFont(pbx, helvetica, 12, 0, 0);
  written = PBXTextOutBox(pbx, 50, 200, 250, 120, 15, paragraph);
  PBXSetActiveFont(pbx, truetype, 12, 0, 0);
  n = Utf16("Текст в рамке переносится по словам: ширина рамки задаёт длину строки.", units, 256);
  PBXUnicodeOutBox(pbx, 320, 200, 220, 120, 15, units, (uint32_t)n);
  PBXClose(pbx, 1);

  PDFDocSaveToFile(doc, argv[1]);
  printf("text box wrote %u of %u characters\n", (unsigned)written, (unsigned)strlen(paragraph));
  n = PPGetLastError(lib) == 0;
  PDFDocClose(doc);
  DonePDFLibrary(&lib);
  return n ? 0 : 1;
}
