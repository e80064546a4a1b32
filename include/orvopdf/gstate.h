#ifndef ORVOPDF_GSTATE_H
#define ORVOPDF_GSTATE_H

#include "orvopdf/cos.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Graphics-state parameter dictionaries of a document, addressed by index
   from 0. Each setter sets one key; an index not below the count raises
   0x00007. */
ORVO_API uint32_t PDFExtGraphicStateNew(TPDFDoc* doc);
ORVO_API void PDFExtGraphicStateSetCTM(TPDFDoc* doc, uint32_t index, double a, double b, double c, double d,
                                       double e, double f);
ORVO_API void PDFExtGraphicStateSetLineWidth(TPDFDoc* doc, uint32_t index, double width);
ORVO_API void PDFExtGraphicStateSetLineCap(TPDFDoc* doc, uint32_t index, int32_t cap);
ORVO_API void PDFExtGraphicStateSetLineJoin(TPDFDoc* doc, uint32_t index, int32_t join);
ORVO_API void PDFExtGraphicStateSetMitterLimit(TPDFDoc* doc, uint32_t index, double limit);
/* The dictionary takes the caller's object: it must belong to the document
   and have no parent. */
ORVO_API void PDFExtGraphicStateSetDashPattern(TPDFDoc* doc, uint32_t index, TCosObj* dash);
ORVO_API void PDFExtGraphicStateSetAlphaIsShape(TPDFDoc* doc, uint32_t index, int32_t value);
ORVO_API void PDFExtGraphicStateSetAlphaStroke(TPDFDoc* doc, uint32_t index, double alpha);
ORVO_API void PDFExtGraphicStateSetAlphaFill(TPDFDoc* doc, uint32_t index, double alpha);
ORVO_API void PDFExtGraphicStateSetTextKnockout(TPDFDoc* doc, uint32_t index, int32_t value);
ORVO_API void PDFExtGraphicStateSetOverprintStroke(TPDFDoc* doc, uint32_t index, int32_t value);
ORVO_API void PDFExtGraphicStateSetOverprintFill(TPDFDoc* doc, uint32_t index, int32_t value);
ORVO_API void PDFExtGraphicStateSetOverprintMode(TPDFDoc* doc, uint32_t index, int32_t mode);
ORVO_API void PDFExtGraphicStateSetFlatness(TPDFDoc* doc, uint32_t index, double flatness);

/* Rendering intents: 0 AbsoluteColorimetric, 1 RelativeColorimetric,
   2 Saturation, 3 Perceptual. */
ORVO_API void PDFExtGraphicStateSetRenderingIntent(TPDFDoc* doc, uint32_t index, int32_t intent);
/* Blend modes: 0 Normal, 1 Multiply, 2 Screen, 3 Overlay, 4 Darken,
   5 Lighten, 6 ColorDodge, 7 ColorBurn, 8 HardLight, 9 SoftLight,
   10 Difference, 11 Exclusion. */
ORVO_API void PDFExtGraphicStateSetBlendMode(TPDFDoc* doc, uint32_t index, int32_t mode);
ORVO_API void PDFExtGraphicStateSetSmoothness(TPDFDoc* doc, uint32_t index, double smoothness);
ORVO_API void PDFExtGraphicStateSetStrokeAdjustment(TPDFDoc* doc, uint32_t index, int32_t value);

ORVO_EXTERN_C_END

#endif
