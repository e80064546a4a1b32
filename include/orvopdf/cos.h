#ifndef ORVOPDF_COS_H
#define ORVOPDF_COS_H

#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* A document; see doc.h. */
typedef struct TPDFDoc TPDFDoc;

/* A COS object: opaque. Every object belongs to one document. */
typedef struct TCosObj TCosObj;

/* One bit per type. */
typedef uint32_t TCosType;
enum {
  CosTypeReference = 1,
  CosTypeNull = 2,
  CosTypeInteger = 4,
  CosTypeReal = 8,
  CosTypeBoolean = 16,
  CosTypeName = 32,
  CosTypeString = 64,
  CosTypeDictionary = 128,
  CosTypeArray = 256,
  CosTypeStream = 512,
  CosTypeKeyword = 1024
};

/* Constructors. An indirect object (indirect != 0) is registered in the
   document's object table at once; a direct one belongs to the caller until
   it is inserted into a container. */
ORVO_API TCosObj* CosNullNew(TPDFDoc* doc);
ORVO_API TCosObj* CosIntNew(TPDFDoc* doc, int indirect, int32_t value);
ORVO_API TCosObj* CosRealNew(TPDFDoc* doc, int indirect, double value);
ORVO_API TCosObj* CosBoolNew(TPDFDoc* doc, int indirect, int value);
ORVO_API TCosObj* CosNameNew(TPDFDoc* doc, int indirect, TULAtom atom);
ORVO_API TCosObj* CosStringNew(TPDFDoc* doc, int indirect, const void* bytes, uint32_t length);
ORVO_API TCosObj* CosArrayNew(TPDFDoc* doc, int indirect, uint32_t capacity);
ORVO_API TCosObj* CosDictNew(TPDFDoc* doc, int indirect, uint32_t capacity);
ORVO_API TCosObj* CosStreamNew(TPDFDoc* doc, int indirect, uint32_t capacity);

/* Accessors. */
ORVO_API TCosType CosGetType(TCosObj* object);
ORVO_API int CosIsIndirect(TCosObj* object);
ORVO_API uint32_t CosGetID(TCosObj* object);
ORVO_API uint16_t CosGetGeneration(TCosObj* object);
ORVO_API int32_t CosIntGetValue(TCosObj* object);
ORVO_API void CosIntSetValue(TCosObj* object, int32_t value);
ORVO_API double CosRealGetValue(TCosObj* object);
ORVO_API void CosRealSetValue(TCosObj* object, double value);
ORVO_API double CosNumberGetValue(TCosObj* object);
ORVO_API int CosBoolGetValue(TCosObj* object);
ORVO_API void CosBoolSetValue(TCosObj* object, int value);
ORVO_API TULAtom CosNameGetValue(TCosObj* object);
ORVO_API void CosNameSetValue(TCosObj* object, TULAtom atom);
/* The string's own bytes (not a copy). */
ORVO_API const void* CosStringGetValue(TCosObj* object, uint32_t* length);
ORVO_API void CosStringSetValue(TCosObj* object, const void* bytes, uint32_t length);
ORVO_API TCosObj* CosStreamGetAttr(TCosObj* stream);
ORVO_API TULStream* CosStreamGetValue(TCosObj* stream);

/* Arrays. Out-of-range reads give the document's null object. */
ORVO_API uint32_t CosArrayCount(TCosObj* array);
ORVO_API uint32_t CosArrayAppend(TCosObj* array, TCosObj* object);
ORVO_API uint32_t CosArrayInsert(TCosObj* array, TCosObj* object, uint32_t index);
ORVO_API TCosObj* CosArrayItem(TCosObj* array, uint32_t index);
ORVO_API void CosArrayRemove(TCosObj* array, uint32_t index);
ORVO_API void CosArrayClear(TCosObj* array);

/* Dictionaries (a stream stands for its dictionary). */
ORVO_API uint32_t CosDictCount(TCosObj* dict);
ORVO_API void CosDictAppend(TCosObj* dict, TULAtom key, TCosObj* object);
ORVO_API void CosDictRemoveKey(TCosObj* dict, TULAtom key);
ORVO_API TCosObj* CosDictValueByName(TCosObj* dict, TULAtom key);
ORVO_API void CosDictGetPair(TCosObj* dict, uint32_t index, TULAtom* key, TCosObj** value);
ORVO_API void CosDictClear(TCosObj* dict);

/* Whole objects. CosFree frees a free-standing direct object and all it
   owns; the null object, registered indirect objects (the object table's)
   and objects placed in a container (the container's) are left alone.
   CosCopy makes a direct deep copy in `doc`, which may belong to another
   document or context. The references inside the copy keep their numbers:
   they name whatever `doc` holds under those numbers, which in another
   document is not the objects they named in the source. Carrying objects
   between documents is the page copy's (PDFCreateDocumentConnection and its
   companions in doc.h), which gives the objects it brings numbers of the
   destination's and points every reference at them. */
ORVO_API void CosFree(TCosObj* object);
ORVO_API TCosObj* CosCopy(TPDFDoc* doc, TCosObj* object);

/* What a caller may keep across a save. A save that removes unused objects
   (the default) and every linearized save give the objects new numbers,
   dense from 1, with generation 0; a plain or packed save that keeps unused
   objects leaves the numbers as they are.
   - A handle (TCosObj*) of an indirect object stays the same object until
     the object is deleted or the document closed, also when nothing in the
     document reaches it; its number (CosGetID) may change, so keep
     handles, not numbers: a number taken before a save may name another
     object after it, or none.
   - A direct object stays the same object for as long as its container
     holds it (a linearized save takes the attributes that pages inherit
     out of the page tree's nodes, freeing them there), or, free-standing,
     until it is placed, registered or freed.
   - Every reference in the document, in objects nothing reaches and in the
     free-standing containers (and copied references) that CosArrayNew,
     CosDictNew, CosStreamNew, CosCopy and PDFDestinationFromExplit hand out
     direct, keeps naming the same object through the renumbering; an
     object that only such a free-standing object names is kept for it.
   - A reference to a deleted object reads as null from the deletion on,
     and after every later save and object made, and is written as null.
   Direct objects of every kind that a call handed out (CosIntNew, ...,
   CosStringNew with indirect 0, CosCopy, PDFDestinationFromString,
   PDFDestinationFromExplit) and that were never placed, registered or
   freed are freed when their document closes. */

/* Serialiser: the object's PDF text, and its exact length. Keywords keep
   their text. */
ORVO_API void CosWriteToStream(TCosObj* object, TULStream* stream);
ORVO_API uint32_t CosGetSerializedLength(TCosObj* object);

/* Stream filters. */
ORVO_API TULStream* CosStreamDecode(TPDFLib* lib, TCosObj* stream);
ORVO_API void ULStreamDecodeFilter(TCosObj* filter, TCosObj* parameters, TULStream* source,
                                   TULStream* output);
ORVO_API void CosStreamFlateEncode(TPDFLib* lib, TCosObj* stream);

ORVO_EXTERN_C_END

#endif
