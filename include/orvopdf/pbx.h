#ifndef ORVOPDF_PBX_H
#define ORVOPDF_PBX_H

#include "orvopdf/cos.h"
#include "orvopdf/platform.h"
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

/* Paths. Coordinates and lengths are in paint-box units (1/resolution
   inch, origin at the top-left corner of the displayed box, y downwards;
   page.h says where that lies on a page);
   angles are in degrees, counter-clockwise as seen on the page. Each call
   writes its operators at once and ends an open text object first. */
ORVO_API void PBXNewPath(TPBX* pbx);
ORVO_API void PBXClosePath(TPBX* pbx);
ORVO_API void PBXMoveTo(TPBX* pbx, double x, double y);
ORVO_API void PBXLineTo(TPBX* pbx, double x, double y);
ORVO_API void PBXCurveTo(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3);
/* A rectangle between two corners given in any order. */
ORVO_API void PBXRectangle(TPBX* pbx, double x1, double y1, double x2, double y2);
ORVO_API void PBXCircle(TPBX* pbx, double x, double y, double r);
/* The ellipse inscribed in the box (x1, y1)-(x2, y2). */
ORVO_API void PBXEllipse(TPBX* pbx, double x1, double y1, double x2, double y2);
/* Arcs of the ellipse inscribed in a box, one unit smaller each way: from
   the direction of (x3, y3) to that of (x4, y4), or between two angles.
   Equal directions draw the whole ellipse; a sweep is at most one turn. */
ORVO_API void PBXArc(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4);
ORVO_API void PBXArc2(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle,
                      double endAngle);
/* The arc with the two radii to the box centre. */
ORVO_API void PBXPie(TPBX* pbx, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4);
ORVO_API void PBXPie2(TPBX* pbx, double x1, double y1, double x2, double y2, double startAngle,
                      double endAngle);
/* A closed rectangle whose corners are quarter ellipses of the given
   width and height. */
ORVO_API void PBXRoundRect(TPBX* pbx, double x1, double y1, double x2, double y2, double cornerWidth,
                           double cornerHeight);

/* Painting and clipping the current path. */
ORVO_API void PBXClip(TPBX* pbx);
ORVO_API void PBXEoClip(TPBX* pbx);
ORVO_API void PBXFill(TPBX* pbx);
ORVO_API void PBXEoFill(TPBX* pbx);
ORVO_API void PBXStroke(TPBX* pbx);
ORVO_API void PBXFillAndStroke(TPBX* pbx);
ORVO_API void PBXEoFillAndStroke(TPBX* pbx);

/* Dashes: `dash` is an array of lengths and a phase, such as "[3 1] 0",
   written as given; one whose lengths are all zero or any negative draws
   solid lines ("[] 0"); text of another form is refused (0x10002). */
ORVO_API void PBXNoDash(TPBX* pbx);
ORVO_API void PBXSetDash(TPBX* pbx, const char* dash);
/* Flatness tolerance, held to 0..100. */
ORVO_API void PBXSetFlatness(TPBX* pbx, int32_t flatness);

/* Colours; components are held to 0..1, other devices write nothing. */
ORVO_API void PBXSetFillColor(TPBX* pbx, TPDFColor* color);
ORVO_API void PBXSetStrokeColor(TPBX* pbx, TPDFColor* color);
ORVO_API void PBXSetColor(TPBX* pbx, TPDFColor* color);

/* Line settings; a negative width is ignored. */
ORVO_API void PBXSetLineWidth(TPBX* pbx, double width);
ORVO_API void PBXSetLineCap(TPBX* pbx, int32_t cap);
ORVO_API void PBXSetLineJoin(TPBX* pbx, int32_t join);
ORVO_API void PBXSetMiterLimit(TPBX* pbx, double limit);

/* Writes `text` and the separator as they are: nothing is checked. */
ORVO_API void PBXAppendLine(TPBX* pbx, const char* text);

/* Registers the indirect dictionary or stream `object` in the resource
   sub-dictionary `dict` under prefix + counter and returns its name; the
   object's existing name there is reused. */
ORVO_API TULAtom PDFDocAddNamedResource(TPDFDoc* doc, TCosObj* dict, const char* prefix, int32_t* counter,
                                        TCosObj* object);
/* Draws image `index` of the document's image list with its top-left
   corner at (x, y), `width` by `height` units, turned by `angle` degrees
   about its lower-left corner. */
ORVO_API void PBXShowImage(TPBX* pbx, uint32_t index, double x, double y, double width, double height,
                           double angle);
/* Makes a pattern stream the fill colour. */
ORVO_API void PBXSetPatternFill(TPBX* pbx, TCosObj* pattern);
/* A new coloured tiling pattern of one cell `boxWidth` by `boxHeight`
   points, repeated every `xStep`, `yStep` points. */
ORVO_API TCosObj* PDFDocCreateTilingPattern(TPDFDoc* doc, uint32_t boxWidth, uint32_t boxHeight,
                                            int32_t xStep, int32_t yStep);
/* A paint box on a pattern or form stream, at 72 units per inch. */
ORVO_API TPBX* PDFPatternCreatePaintBox(TCosObj* stream);

/* Text. Fonts are chosen by their index in the document's font list (see
   font.h); sizes are in points, coordinates in paint-box units, angles in
   degrees counter-clockwise. Single-byte text is WinAnsi, or, with a
   character set chosen (Windows numbering: 204 Cyrillic, 128 Japanese,
   ...), text in that set's code page. UTF-16 text needs a TrueType font. */
ORVO_API void PBXSetActiveFont(TPBX* pbx, uint32_t font, double size, int underline, int strikeout);
ORVO_API void PBXSetActiveFontWithCharset(TPBX* pbx, uint32_t font, double size, uint8_t charset,
                                          int underline, int strikeout);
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
/* The ascent of the active font at its size, in paint-box units: the
   font's ascent in thousandths of the em (the Ascent of its font
   descriptor: 728 for Helvetica, a TrueType font's hhea ascender scaled to
   1000 units) times size / 1000 times resolution / 72; Helvetica at 20
   points in a paint box of resolution 144 gives 29.12. It is the distance
   from the point PBXTextOut is given to the text's baseline. With no
   active font it raises 0x00007. */
ORVO_API double PBXGetTextHeight(TPBX* pbx);
/* A rectangle path in points of user space, turned around (x, y). */
ORVO_API void PBXRectRotated(TPBX* pbx, double x, double y, double width, double height, double angle);
/* Text broken at line ends and wrapped at the box width, from the box's
   top-left corner down, while lines fit the height. Returns the index of
   the first character not written (the length when all was written);
   with a character set, counted in UTF-16 units. */
ORVO_API uint32_t PBXTextOutBox(TPBX* pbx, double x, double y, double width, double height, double lineHeight,
                                const char* text);
ORVO_API uint32_t PBXUnicodeOutBox(TPBX* pbx, double x, double y, double width, double height,
                                   double lineHeight, const uint16_t* text, uint32_t count);

/* Plays an enhanced metafile: its device units become paint-box units,
   scaled by (sx, sy) and moved by (x, y) paint-box units. The metafile is
   deleted by the call, whatever its outcome. */
ORVO_API void PBXPlayMetaFile(TPBX* pbx, HENHMETAFILE emf, double x, double y, double sx, double sy);

ORVO_EXTERN_C_END

#endif
