// Text, link and stamp annotations appended to pages, and the setters for
// any annotation dictionary.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "orvopdf/annot.h"

namespace orvo::interactive {

// Returns the new annotation, already appended to the page's Annots; a null rect raises.
TCosObj* AppendTextAnnotation(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, const void* contents,
                              int length, bool open, TPDFTextAnnotIcon icon);
// Exactly one of `destination` and `action` is given.
TCosObj* AppendLinkAnnotation(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, TCosObj* destination,
                              TCosObj* action, TPDFLinkHighlight highlight, bool border);
// PDFStampIconNone writes no Name; icons outside the table are written as Draft.
TCosObj* AppendStampAnnotation(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, const void* contents,
                               int length, TPDFStampIcon icon);

void SetAnnotationFlags(TCosObj* annotation, uint16_t flags);
void SetAnnotationOpacity(TCosObj* annotation, double opacity);
// A null form raises; kind picks the R, D or N slot of AP.
void SetAnnotationAppearance(TCosObj* annotation, TPDFAppearanceKind kind, TCosObj* form);
void SetAnnotationTitle(TCosObj* annotation, const void* bytes, int length);
void SetAnnotationName(TCosObj* annotation, const void* bytes, int length);
// A dashed style needs a non-null dash, which the new BS dictionary then holds under D.
void SetAnnotationBorderStyle(TCosObj* annotation, double width, TPDFBorderStyle style, TCosObj* dash);
// Only DeviceRGB colours are accepted; any other device raises.
void SetAnnotationColor(TCosObj* annotation, const TPDFColor* color);
void SetAnnotationAction(TCosObj* annotation, TCosObj* action);

}  // namespace orvo::interactive
