#ifndef ORVOPDF_THREAD_H
#define ORVOPDF_THREAD_H

#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Article threads and their beads are COS dictionaries of the document. A
   thread is listed in the catalog's Threads array and points at its first
   bead (F); the beads form a ring through N (next) and V (previous), each
   naming its page (P), its thread (T) and a rectangle (R); every page lists
   its beads in its B array. Lookups that find nothing return the
   document's null object. */

/* The count of the catalog's Threads array (0 when there is none). */
ORVO_API int PDFDocGetThreadCount(TPDFDoc* doc);
/* Item `index` of Threads when it is an indirect dictionary, else the null
   object (also for an index not below the count). */
ORVO_API TCosObj* PDFDocGetThread(TPDFDoc* doc, uint32_t index);
/* A new, empty thread appended to Threads. */
ORVO_API TCosObj* PDFThreadNew(TPDFDoc* doc);
/* Deletes the thread and its beads from the document and takes the beads
   off their pages' B arrays. The thread's item in Threads stays and reads
   as the null object from then on. */
ORVO_API void PDFThreadDelete(TCosObj* thread);
/* F when it is an indirect dictionary, else the null object. */
ORVO_API TCosObj* PDFThreadGetFirstBead(TCosObj* thread);
/* The string under `key` (a TPDFInfoKey) in the thread's information
   dictionary I (owned by the document) and its length; NULL and 0 when
   there is none. Another key reads nothing and stores nothing. */
ORVO_API const char* PDFThreadGetInfo(TCosObj* thread, int32_t key, int* length);
ORVO_API void PDFThreadSetInfo(TCosObj* thread, int32_t key, const void* bytes, int length);
/* A new bead on page `page` (0x00007 when out of range), linked in as the
   thread's last bead. */
ORVO_API TCosObj* PDFThreadAppendBead(TCosObj* thread, uint32_t page, TPDFRect* rect);

/* N and V; 0x10002 when they are not indirect dictionaries. */
ORVO_API TCosObj* PDFBeadGetNext(TCosObj* bead);
ORVO_API TCosObj* PDFBeadGetPrev(TCosObj* bead);
/* R: 0x40007 unless it is an array of four numbers. */
ORVO_API void PDFBeadGetRect(TCosObj* bead, TPDFRect* rect);
ORVO_API void PDFBeadSetRect(TCosObj* bead, TPDFRect* rect);
/* The index of the bead's page in the page list, -1 when it is not there. */
ORVO_API int PDFBeadGetPage(TCosObj* bead);
/* The bead's T, or that of the nearest bead before it that has one;
   0x40005 when no bead of the ring names a thread. */
ORVO_API TCosObj* PDFBeadGetThread(TCosObj* bead);

ORVO_EXTERN_C_END

#endif
