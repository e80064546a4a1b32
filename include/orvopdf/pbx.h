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

ORVO_EXTERN_C_END

#endif
