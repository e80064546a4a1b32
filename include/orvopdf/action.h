#ifndef ORVOPDF_ACTION_H
#define ORVOPDF_ACTION_H

#include "orvopdf/cos.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Destinations and actions are COS objects of the document, handed out as
   such. An object given to a constructor is stored as a reference when it
   is indirect; a direct one becomes the new object's (on success). Flags
   are passed as one byte: only the low byte of the argument counts. */

/* The view of an explicit destination; parameters a to d as listed. Any
   value not listed is FitB. */
typedef int32_t TPDFDestinationKind;
enum {
  PDFDestinationXYZ = 0,   /* a left, b top, c zoom */
  PDFDestinationFit = 1,   /* none */
  PDFDestinationFitH = 2,  /* a top */
  PDFDestinationFitV = 3,  /* a left */
  PDFDestinationFitR = 4,  /* a left, b bottom, c right, d top */
  PDFDestinationFitB = 5,  /* none */
  PDFDestinationFitBH = 6, /* a top */
  PDFDestinationFitBV = 7  /* a left */
};

/* A parameter of -1.0 is written as null (the viewer keeps its current
   value), except for FitR, which writes all four as they are. */
typedef struct TPDFExplicitDest {
  TPDFDestinationKind kind;
  uint32_t page;
  double a, b, c, d;
} TPDFExplicitDest;

/* Any value not listed writes no N. */
typedef int32_t TPDFNamedAction;
enum {
  PDFNamedActionNextPage = 0,
  PDFNamedActionPrevPage = 1,
  PDFNamedActionFirstPage = 2,
  PDFNamedActionLastPage = 3
};

/* The thread and bead a thread action goes to. */
enum { PDFThreadTargetDictionary = 0, PDFThreadTargetIndex = 1, PDFThreadTargetTitle = 2 };
enum { PDFBeadTargetDictionary = 0, PDFBeadTargetIndex = 1 };
typedef struct TPDFThreadActionTarget {
  int32_t threadKind;
  union {
    TCosObj* dictionary;
    int32_t index;
    const void* title;
  } thread;
  int32_t titleLength;
  int32_t beadKind;
  union {
    TCosObj* dictionary;
    int32_t index;
  } bead;
} TPDFThreadActionTarget;

/* An explicit destination array [page /Kind parameters...]: the page
   dictionary, or with `remote` the page index as an integer (a page of
   another document). Indirect when `indirect` is set. */
ORVO_API TCosObj* PDFDestinationFromExplit(TPDFDoc* doc, TPDFExplicitDest* dest, int remote, int indirect);
/* Stores the destination under `name` in the catalog's Dests name tree. */
ORVO_API void PDFDestinationNamedNew(TPDFDoc* doc, const void* name, int length, TPDFExplicitDest* dest);
/* A string naming a destination. */
ORVO_API TCosObj* PDFDestinationFromString(TPDFDoc* doc, const void* bytes, int length, int indirect);

/* Action dictionaries, each a new indirect object. */
ORVO_API TCosObj* PDFActionNewGoToDestination(TPDFDoc* doc, TCosObj* destination);
ORVO_API TCosObj* PDFActionNewGoToRemote(TPDFDoc* doc, const void* file, int length, TCosObj* destination,
                                         int newWindow);
/* The file is required; the directory, operation and parameters are
   written when given. The action only describes the launch to a viewer:
   the library itself never starts anything. */
ORVO_API TCosObj* PDFActionNewLaunch(TPDFDoc* doc, const char* file, const char* directory,
                                     const char* operation, const char* parameters, int newWindow);
/* With a file (non-null bytes) the thread and bead must be given by index
   or title (0x4000a otherwise). */
ORVO_API TCosObj* PDFActionNewThread(TPDFDoc* doc, const void* file, int length,
                                     TPDFThreadActionTarget* target);
ORVO_API TCosObj* PDFActionNewURI(TPDFDoc* doc, const void* uri, int length, int isMap);
ORVO_API TCosObj* PDFActionNewHide(TPDFDoc* doc, int hide);
ORVO_API TCosObj* PDFActionNewNamed(TPDFDoc* doc, TPDFNamedAction action);
ORVO_API TCosObj* PDFActionNewSubmitForm(TPDFDoc* doc, const void* url, int length, int flags);
ORVO_API TCosObj* PDFActionNewResetForm(TPDFDoc* doc, int exclude);
ORVO_API TCosObj* PDFActionNewImportData(TPDFDoc* doc, const void* file, int length);
ORVO_API TCosObj* PDFActionNewJavaScript(TPDFDoc* doc, const void* script, int length);
ORVO_API TCosObj* PDFActionNewJavaScriptStream(TPDFDoc* doc, TCosObj* stream);

/* Chains `next` after the actions already in the action's Next. */
ORVO_API void PDFActionSetNext(TCosObj* action, TCosObj* next);

/* Targets of Hide (T), SubmitForm and ResetForm (Fields) actions: an
   annotation or field dictionary, or a field name. 0x40009 when the action
   is of another type. */
ORVO_API void PDFActionHideAddAnnotation(TCosObj* action, TCosObj* annotation);
ORVO_API void PDFActionHideAddAnnotationName(TCosObj* action, const void* name, int length);
ORVO_API void PDFActionSubmitFormAddAnnotation(TCosObj* action, TCosObj* annotation);
ORVO_API void PDFActionSubmitFormAddAnnotationName(TCosObj* action, const void* name, int length);
ORVO_API void PDFActionResetFormAddAnnotation(TCosObj* action, TCosObj* annotation);
ORVO_API void PDFActionResetFormAddAnnotationName(TCosObj* action, const void* name, int length);

ORVO_EXTERN_C_END

#endif
