#ifndef ORVOPDF_ACRO_H
#define ORVOPDF_ACRO_H

#include "orvopdf/cos.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* ---- Fields of a loaded form, addressed by index ----

   The first of these calls builds a flat list of the terminal fields of the
   catalog's AcroForm Fields tree, in tree order, each with its full dotted
   name and the field type and flags it inherits. An index not below
   PDFAcroGetCount raises 0x00007 "Out Of Bound". The list is kept until a
   rename, a save that adds the form's redraw script (both rebuild it), or
   the document's close; pointers the getters return stay valid that long
   (value texts until the field's value is set). Names and texts are not
   terminated: their lengths come with them. */
typedef enum TPDFAcroFieldType {
  PDFAcroFieldUnknown = 0,
  PDFAcroFieldPushButton = 1,
  PDFAcroFieldCheckBox = 2,
  PDFAcroFieldRadioButton = 3,
  PDFAcroFieldText = 4,
  PDFAcroFieldComboBox = 5,
  PDFAcroFieldListBox = 6,
  PDFAcroFieldSignature = 7
} TPDFAcroFieldType;

ORVO_API int PDFAcroGetCount(TPDFDoc* doc);
/* The full name: UTF-16 code units without a byte-order mark when
   *unicode is set to 1, else single bytes; *length counts characters. NULL
   for a field without any name. */
ORVO_API const void* PDFAcroGetNameByIndex(TPDFDoc* doc, uint32_t index, int* unicode, int* length);
/* Check boxes and radio buttons: the state name ("Off" when off); text and
   choice fields: the value (else the default value) when it is a string.
   NULL when there is none. */
ORVO_API const char* PDFAcroGetValueByIndex(TPDFDoc* doc, uint32_t index, int* length);
ORVO_API TPDFAcroFieldType PDFAcroGetTypeByIndex(TPDFDoc* doc, uint32_t index);
/* The terminal field dictionary in the document. */
ORVO_API TCosObj* PDFAcroGetObjByIndex(TPDFDoc* doc, uint32_t index);
ORVO_API int PDFAcroGetFlagsByIndex(TPDFDoc* doc, uint32_t index);
/* The index of the field with this full name (NUL-terminated, single
   bytes), else of the field with this mapping name (TM); UTF-16 names match
   only when `unicode` is not 0. -1 when none matches. */
ORVO_API int PDFAcroGetIndexByName(TPDFDoc* doc, const char* name, int unicode);
/* Gives the field of this single-byte full name (else mapping name) the
   partial name `newName`, and rebuilds the list. 0 when no field matches. */
ORVO_API int PDFAcroChangeNameByName(TPDFDoc* doc, const char* name, const char* newName);
/* Check box: "Off", or anything else for on. Radio button: "Off" or the
   name of a state of one of its widgets. Text and choice fields: the text
   (the appearance is dropped so that viewers draw the new value; a list box
   gains the value as an option when it has none equal). A state that no
   widget has raises 0x40014; push buttons, signatures and untyped fields
   raise 0x40011. The next save drops the form's XFA. */
ORVO_API void PDFAcroSetValueByIndex(TPDFDoc* doc, uint32_t index, const char* value);
/* Radio buttons: widgets; choice fields: entries of Opt; others 0. */
ORVO_API int PDFAcroGetOptionCountByIndex(TPDFDoc* doc, uint32_t index);
/* Radio buttons: the on state of widget `option` (NULL when it has none);
   choice fields: the text (export value) of option `option`. */
ORVO_API const char* PDFAcroGetOptionValueByIndex(TPDFDoc* doc, uint32_t index, uint32_t option, int* length);

/* ---- end of fields of a loaded form ---- */

ORVO_EXTERN_C_END

#endif
