#ifndef ORVOPDF_ANNOT_H
#define ORVOPDF_ANNOT_H

#include "orvopdf/cos.h"
#include "orvopdf/pbx.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Annotations are COS dictionaries of the document: the page functions
   append a new one to the page's Annots and return it; the setters work on
   it or on any other annotation dictionary. Flags are passed as one byte:
   only the low byte of the argument counts. */

/* The icon of a text annotation; any value not listed is Note. */
typedef int32_t TPDFTextAnnotIcon;
enum {
  PDFTextAnnotIconComment = 1,
  PDFTextAnnotIconHelp = 2,
  PDFTextAnnotIconInsert = 3,
  PDFTextAnnotIconKey = 4,
  PDFTextAnnotIconNewParagraph = 5,
  PDFTextAnnotIconParagraph = 6,
  PDFTextAnnotIconNote = 7
};

/* How a link is highlighted when clicked; any value not listed is I. */
typedef int32_t TPDFLinkHighlight;
enum {
  PDFLinkHighlightNone = 0,
  PDFLinkHighlightInvert = 1,
  PDFLinkHighlightOutline = 2,
  PDFLinkHighlightPush = 3
};

/* The icon of a rubber stamp; PDFStampIconNone writes no Name, any value
   not listed is Draft. */
typedef int32_t TPDFStampIcon;
enum {
  PDFStampIconApproved = 0,
  PDFStampIconAsIs = 1,
  PDFStampIconConfidential = 2,
  PDFStampIconDepartmental = 3,
  PDFStampIconDraft = 4,
  PDFStampIconExperimental = 5,
  PDFStampIconExpired = 6,
  PDFStampIconFinal = 7,
  PDFStampIconForComment = 8,
  PDFStampIconForPublicRelease = 9,
  PDFStampIconNotApproved = 10,
  PDFStampIconNotForPublicRelease = 11,
  PDFStampIconSold = 12,
  PDFStampIconTopSecret = 13,
  PDFStampIconNone = 14
};

/* The appearance slot; any value not listed is the normal one. */
typedef int32_t TPDFAppearanceKind;
enum { PDFAppearanceNormal = 0, PDFAppearanceRollover = 1, PDFAppearanceDown = 2 };

/* Any value not listed is solid. */
typedef int32_t TPDFBorderStyle;
enum {
  PDFBorderSolid = 0,
  PDFBorderDashed = 1,
  PDFBorderBeveled = 2,
  PDFBorderInset = 3,
  PDFBorderUnderline = 4
};

/* The annotation flag bits (F), written as given. */
typedef uint16_t TPDFAnnotationFlag;
enum {
  PDFAnnotationFlagInvisible = 1,
  PDFAnnotationFlagHidden = 2,
  PDFAnnotationFlagPrint = 4,
  PDFAnnotationFlagNoZoom = 8,
  PDFAnnotationFlagNoRotate = 16,
  PDFAnnotationFlagNoView = 32,
  PDFAnnotationFlagReadOnly = 64,
  PDFAnnotationFlagLocked = 128,
  PDFAnnotationFlagToggleNoView = 256
};

/* The rectangle is x1, y1, x2, y2 in the page's default user space. A
   destination or action given as an indirect object is stored as a
   reference; a direct one becomes the annotation's. The contents (and the
   title of PDFAnnotationSetTitle) are stored as their bytes stand, and
   viewers read them as PDF text strings, as PDFDocSetInfo in doc.h says:
   UTF-16BE after the bytes FE FF, else PDFDocEncoding; UTF-8 is not
   converted. */
ORVO_API TCosObj* PDFPageAppendAnnotationText(TPDFDoc* doc, uint32_t page, TPDFRect* rect,
                                              const void* contents, int length, int open,
                                              TPDFTextAnnotIcon icon);
ORVO_API TCosObj* PDFPageAppendAnnotationLinkWithDest(TPDFDoc* doc, uint32_t page, TPDFRect* rect,
                                                      TCosObj* destination, TPDFLinkHighlight highlight,
                                                      int border);
ORVO_API TCosObj* PDFPageAppendAnnotationLinkWithAction(TPDFDoc* doc, uint32_t page, TPDFRect* rect,
                                                        TCosObj* action, TPDFLinkHighlight highlight,
                                                        int border);
ORVO_API TCosObj* PDFPageAppendAnnotationStamp(TPDFDoc* doc, uint32_t page, TPDFRect* rect,
                                               const void* contents, int length, TPDFStampIcon icon);

/* Setters; each replaces the entry it writes. */
ORVO_API void PDFAnnotationSetFlag(TCosObj* annotation, TPDFAnnotationFlag flags);
/* CA: 0 transparent to 1 opaque. */
ORVO_API void PDFAnnotationSetAlphaBlending(TCosObj* annotation, double opacity);
/* A form XObject the caller has drawn, under N, R or D of AP. */
ORVO_API void PDFAnnotationSetAppearance(TCosObj* annotation, TPDFAppearanceKind kind, TCosObj* form);
ORVO_API void PDFAnnotationSetTitle(TCosObj* annotation, const void* title, int length);
ORVO_API void PDFAnnotationSetName(TCosObj* annotation, const void* name, int length);
/* BS: the width and style; the dash array is used (and becomes the
   annotation's when direct) only with the dashed style. */
ORVO_API void PDFAnnotationSetBorderStyle(TCosObj* annotation, double width, TPDFBorderStyle style,
                                          TCosObj* dash);
/* C: an RGB colour (0x40002 for another device). */
ORVO_API void PDFAnnotationSetColor(TCosObj* annotation, TPDFColor* color);
ORVO_API void PDFAnnotationSetAction(TCosObj* annotation, TCosObj* action);

ORVO_EXTERN_C_END

#endif
