#ifndef ORVOPDF_PBX_H
#define ORVOPDF_PBX_H

#include "orvopdf/cos.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* A paint box: the writer of one content stream. Opaque. */
typedef struct TPBX TPBX;

typedef int32_t TPDFColorDevice;
enum { PDFColorDeviceGray = 1, PDFColorDeviceRGB = 3, PDFColorDeviceCMYK = 4 };

/* A colour: the device and up to four components, nominally 0 to 1. */
typedef struct TPDFColor {
  TPDFColorDevice device;
  double components[4];
} TPDFColor;

/* Fill the caller's record and return it; components the device does not
   use are left as they were. */
ORVO_API TPDFColor* ULRGBToColor(TPDFColor* color, double r, double g, double b);
ORVO_API TPDFColor* ULGrayToColor(TPDFColor* color, double gray);
ORVO_API TPDFColor* ULCMYKToColor(TPDFColor* color, double c, double m, double y, double k);

/* The drawable size in paint-box units, as the page is displayed. */
ORVO_API double PBXGetWidth(TPBX* pbx);
ORVO_API double PBXGetHeight(TPBX* pbx);

/* Finishes the stream (optionally Flate-compressed), sets its Length and
   frees the paint box. */
ORVO_API void PBXClose(TPBX* pbx, int compress);
ORVO_API void PBXSetBaseMatrix(TPBX* pbx, int32_t rotation);

ORVO_API void PBXBeginText(TPBX* pbx);
ORVO_API void PBXEndText(TPBX* pbx);
ORVO_API void PBXStateStore(TPBX* pbx);
ORVO_API void PBXStateRestore(TPBX* pbx);

/* Selects graphics state `index` of the document's list (see gstate.h). */
ORVO_API void PBXSetGState(TPBX* pbx, uint32_t index);

/* Text. Fonts are chosen by their index in the document's font list (see
   font.h); sizes are in points, coordinates in paint-box units, angles in
   degrees counter-clockwise. Single-byte text is WinAnsi, or, with a
   character set chosen (Windows numbering: 204 Cyrillic, 128 Japanese,
   ...), text in that set's code page. UTF-16 text needs a TrueType font. */
ORVO_API void PBXSetActiveFont(TPBX* pbx, uint32_t font, double size, int underline, int strikeout);
ORVO_API void PBXSetActiveFontWithCharset(TPBX* pbx, uint32_t font, double size, uint8_t charset, int underline,
                                          int strikeout);
/* Spacing in paint-box units; scaling in percent. */
ORVO_API void PBXSetCharacterSpacing(TPBX* pbx, double spacing);
ORVO_API void PBXSetWordSpacing(TPBX* pbx, double spacing);
ORVO_API void PBXSetHorizontalScaling(TPBX* pbx, double percent);
ORVO_API void PBXSetTextRenderingMode(TPBX* pbx, int32_t mode);
/* (x, y) is the top of the text's ascent. */
ORVO_API void PBXTextOut(TPBX* pbx, double x, double y, double angle, const char* text);
ORVO_API void PBXUnicodeTextOut(TPBX* pbx, double x, double y, double angle, const uint16_t* text,
                                int32_t count);
ORVO_API double PBXGetTextWidth(TPBX* pbx, const char* text);
ORVO_API double PBXGetUnicodeWidth(TPBX* pbx, const uint16_t* text, int32_t count);
ORVO_API double PBXGetTextHeight(TPBX* pbx);
/* A rectangle path in points of user space, turned around (x, y). */
ORVO_API void PBXRectRotated(TPBX* pbx, double x, double y, double width, double height, double angle);
/* Text broken at line ends and wrapped at the box width, from the box's
   top-left corner down, while lines fit the height. Returns the index of
   the first character not written (the length when all was written);
   with a character set, counted in UTF-16 units. */
ORVO_API uint32_t PBXTextOutBox(TPBX* pbx, double x, double y, double width, double height, double lineHeight,
                                const char* text);
ORVO_API uint32_t PBXUnicodeOutBox(TPBX* pbx, double x, double y, double width, double height, double lineHeight,
                                   const uint16_t* text, uint32_t count);

ORVO_EXTERN_C_END

#endif
