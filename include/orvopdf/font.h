#ifndef ORVOPDF_FONT_H
#define ORVOPDF_FONT_H

#include "orvopdf/cos.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Kinds of font in a document's font list. */
typedef int32_t TPDFFontKind;
#define PDF_FONT_KIND_STANDARD 0
#define PDF_FONT_KIND_TRUETYPE 1
#define PDF_FONT_KIND_TYPE1 2

/* The 14 standard fonts. */
typedef int32_t TPDFStandardFont;
#define PDF_STD_HELVETICA 0
#define PDF_STD_HELVETICA_BOLD 1
#define PDF_STD_HELVETICA_OBLIQUE 2
#define PDF_STD_HELVETICA_BOLD_OBLIQUE 3
#define PDF_STD_TIMES_ROMAN 4
#define PDF_STD_TIMES_BOLD 5
#define PDF_STD_TIMES_ITALIC 6
#define PDF_STD_TIMES_BOLD_ITALIC 7
#define PDF_STD_COURIER 8
#define PDF_STD_COURIER_BOLD 9
#define PDF_STD_COURIER_OBLIQUE 10
#define PDF_STD_COURIER_BOLD_OBLIQUE 11
#define PDF_STD_SYMBOL 12
#define PDF_STD_ZAPF_DINGBATS 13

/* Encodings of the Latin standard fonts; Symbol and ZapfDingbats always use
   their own. */
typedef int32_t TPDFEncoding;
#define PDF_ENC_PDFDOC 0
#define PDF_ENC_WINANSI 1
#define PDF_ENC_MACROMAN 2
#define PDF_ENC_STANDARD 3

/* Each append returns the font's index in the document's font list; a font
   already in the list (same standard font and encoding, same PostScript
   name, same Type 1 full name) gives its existing index. On failure the
   error is raised and, when the error callback returns, 0xFFFFFFFF is
   returned. */
ORVO_API uint32_t PDFFontStandardAppend(TPDFDoc* doc, TPDFStandardFont font, TPDFEncoding encoding);
/* An installed TrueType face by family name; a name without an installed
   TrueType face is substituted (Helvetica, Courier and Times Roman by their
   metric equivalents, others by Arial's). */
ORVO_API uint32_t PDFFontTrueTypeAppend(TPDFDoc* doc, const char* faceName, uint8_t bold, uint8_t italic);
ORVO_API uint32_t PDFFontTrueTypeAppendFromFile(TPDFDoc* doc, const char* path);
/* The stream stays the caller's; the font starts at its current position. */
ORVO_API uint32_t PDFFontTrueTypeAppendFromStream(TPDFDoc* doc, TULStream* stream);
/* Type 1 font programs (text form or segmented binary form). */
ORVO_API uint32_t PDFFontType1AppendFromFile(TPDFDoc* doc, const char* path);
ORVO_API uint32_t PDFFontType1AppendFromStream(TPDFDoc* doc, TULStream* stream);

ORVO_EXTERN_C_END

#endif
