#ifndef ORVOPDF_DOC_H
#define ORVOPDF_DOC_H

#include "orvopdf/cos.h"
#include "orvopdf/platform.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* Documents. Flags are passed as one byte: only the low byte of the
   argument counts. */
ORVO_API TPDFDoc* PDFDocCreate(TPDFLib* lib);
ORVO_API void PDFDocClose(TPDFDoc* doc);
/* The version is the minor version number: 4 means PDF 1.4. A new document
   has 3, a loaded one the digit of its header. PDFDocSetVersion raises it
   to `version` and never lowers it (PDFDocSetVersion(doc, 2) on 3 leaves
   3); it returns the number before the call. Saving may raise it further
   (packing to 5, encryption to what the cipher needs) and writes it as the
   header's digit, at most 7: above 7 the header says 1.7, and above 8 the
   catalog also gets an ADBE extension level. */
ORVO_API int PDFDocGetVersion(TPDFDoc* doc);
ORVO_API int PDFDocSetVersion(TPDFDoc* doc, int version);
ORVO_API void PDFDocSetPacked(TPDFDoc* doc, int packed);
ORVO_API void PDFDocSetRemoveUnUsed(TPDFDoc* doc, int remove);
ORVO_API void PDFDocSetLinearized(TPDFDoc* doc, int linearized);
ORVO_API void PDFDocSetAutoLaunch(TPDFDoc* doc, int autoLaunch);
ORVO_API void PDFDocSetEMFColorImagesAsJpeg(TPDFDoc* doc, int asJpeg);
ORVO_API void PDFDocSetEMFBWImagesAsJBIG2(TPDFDoc* doc, int asJbig2);
/* The quality, 0 to 100, at which images placed with DCT compression are
   encoded (65 until set); above 100 raises 0x0000D. */
ORVO_API void PDFDocSetJpegImageQuality(TPDFDoc* doc, uint32_t quality);
/* The document owns the returned context; `dc` stays the caller's. */
ORVO_API HDC PDFDocSetUsedDC(TPDFDoc* doc, HDC dc);
ORVO_API TCosObj* PDFDocGetRoot(TPDFDoc* doc);

/* Saving. Every save writes the whole document; a save drops unreachable
   objects and renumbers the rest (unless PDFDocSetRemoveUnUsed(doc, 0)), so
   object numbers held across a save may change. The stream of
   PDFDocSaveToStream must be empty and at position 0. The buffer of
   PDFDocSaveToBuffer comes from the context's allocator and is the
   caller's, to free with ULMemFree. PDFDocSaveToFile writes a temporary file
   beside the target and renames it into place, so a failed save leaves an
   existing file unchanged. A document whose catalog or page tree root is
   not a dictionary, or whose root lacks its Kids array or its Count, is
   refused with 0x20005 before anything is written, and so is a page tree
   in which a Pages node is reached twice (Kids that lead back to an
   ancestor, or a node listed under two parents). Each Pages node is
   written with the Count of the pages below it (a tree the page calls
   refuse for another reason is written as it stands). A catalog's AcroForm
   without a Fields array is given an empty one. */
ORVO_API void PDFDocSaveToStream(TPDFDoc* doc, TULStream* stream);
ORVO_API void* PDFDocSaveToBuffer(TPDFDoc* doc, uint32_t* size);
ORVO_API void PDFDocSaveToFile(TPDFDoc* doc, const char* path);

/* Document information: the keys of PDFDocGetInfo and PDFDocSetInfo. */
typedef enum TPDFInfoKey {
  PDFInfoCreator = 0,
  PDFInfoAuthor = 1,
  PDFInfoCreationDate = 2,
  PDFInfoProducer = 3,
  PDFInfoTitle = 4,
  PDFInfoSubject = 5,
  PDFInfoKeywords = 6,
  PDFInfoModDate = 7
} TPDFInfoKey;

/* The bytes of an Info string (not terminated; owned by the document and
   valid until the value changes or the document closes) and their length;
   NULL and 0 when the key has no string value. */
ORVO_API const char* PDFDocGetInfo(TPDFDoc* doc, int32_t key, int* length);
/* Stores the bytes as they stand. Readers take an Info value as a PDF text
   string: UTF-16BE when its first two bytes are FE FF, else single bytes
   in PDFDocEncoding (Latin-1 but for 0x18-0x1F and 0x80-0xA0). UTF-8 is
   not converted: its bytes C3 BC for u-umlaut show as the two characters
   A-tilde and one quarter, where the byte FC, or FE FF 00 FC, shows the
   u-umlaut. */
ORVO_API void PDFDocSetInfo(TPDFDoc* doc, int32_t key, const void* bytes, uint32_t length);

/* Embedded files: the whole content of a stream (its position is kept), a
   buffer (read in place) or a file, listed in the EmbeddedFiles name tree
   under the description (or the file name when there is none). A key
   already in the tree gets a " (2)", " (3)", ... suffix, so every file stays
   visible. PDFDocAppendFileFromStream returns the key's position in the
   Names array that received it. The file name (NUL-terminated) and the
   description are stored as their bytes stand, the name as the file
   specification's F, the description as its Desc and as the key; viewers
   read all three as text strings, as PDFDocSetInfo says: PDFDocEncoding,
   or UTF-16BE after FE FF (the description only: a name cannot hold the
   zero bytes of UTF-16); UTF-8 is not converted. */
ORVO_API int PDFDocAppendFileFromStream(TPDFDoc* doc, TULStream* source, const char* fileName,
                                        const void* description, uint32_t descriptionLength, int compress);
ORVO_API void PDFDocAppendFileFromBuffer(TPDFDoc* doc, const void* buffer, uint32_t size,
                                         const char* fileName, const void* description,
                                         uint32_t descriptionLength, int compress);
ORVO_API void PDFDocAppendFileFromDisk(TPDFDoc* doc, const char* path, const char* fileName,
                                       const void* description, uint32_t descriptionLength, int compress);

/* Inserts a key (or replaces its value) in the name tree under rootNode. */
ORVO_API void PDFNameTreeInsert(TPDFDoc* doc, TCosObj* rootNode, TCosObj* value, const void* key,
                                uint32_t keyLength);
/* The next save adds a document-level script that redraws every form
   field when the file is opened. */
ORVO_API void PDFDocSetAppendRedrawAcroForm(TPDFDoc* doc);

/* The object table. A page's content stream or Contents array that is
   deleted or purged leaves the page's Contents: the page draws nothing of
   it, and no saved page names it. */
ORVO_API TCosObj* CosGetFromDoc(TPDFDoc* doc, uint32_t number);
ORVO_API void CosAddToDoc(TPDFDoc* doc, TCosObj* object);
ORVO_API void CosDeleteFromDoc(TPDFDoc* doc, uint32_t number);
ORVO_API void CosPurgeFromDoc(TPDFDoc* doc, uint32_t number);

/* Opening existing files. The document reads its objects from the source
   on demand: a caller's stream must stay open, and a caller's buffer must
   stay unchanged, until PDFDocClose. */
ORVO_API TPDFDoc* PDFDocLoadFromStream(TPDFLib* lib, TULStream* stream);
ORVO_API TPDFDoc* PDFDocLoadFromFile(TPDFLib* lib, const char* path);
ORVO_API TPDFDoc* PDFDocLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size);
/* The highest object number the document's table covers; numbers 1 to it
   may be passed to CosGetFromDoc (free ones give the null object). */
ORVO_API uint32_t PDFDocGetObjectCount(TPDFDoc* doc);

/* Page copy. A connection collects pages of a source document; one call
   copies every object the selected pages reach into the destination (each
   shared object once), rewrites the copies' references to the
   destination's numbers and appends the copied pages under the
   destination's page tree root, in selection order. A page selected twice
   is copied twice; what lies below it is shared. References to pages that
   were not selected, and to the source's page tree and catalog, become
   null. Top-level form fields copied with the pages are listed in the
   destination's AcroForm. The source may be the destination. The source
   changes too: its pages take their inherited attributes into their own
   dictionaries, and what its next save would complete (used fonts, pending
   form controls) is completed first. */
typedef struct TPDFDocumentConnection TPDFDocumentConnection;
/* NULL when either document is NULL. The connection is the caller's, to
   free with PDFFreeDocumentConnection; it uses the source's context. */
ORVO_API TPDFDocumentConnection* PDFCreateDocumentConnection(TPDFDoc* source, TPDFDoc* destination);
/* Adds a page index of the source to the selection; indices are checked
   by the copy, which skips those not below the source's page count. */
ORVO_API void PDFSelectPageFromSourceDocument(TPDFDocumentConnection* connection, int pageIndex);
/* Copies the selected pages and clears the selection. On failure the
   destination is left as it was and the selection stays. */
ORVO_API void PDFCopyPagesToDestinationDocument(TPDFDocumentConnection* connection);
ORVO_API void PDFFreeDocumentConnection(TPDFDocumentConnection* connection);

ORVO_EXTERN_C_END

#endif
