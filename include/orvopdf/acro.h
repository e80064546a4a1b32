#ifndef ORVOPDF_ACRO_H
#define ORVOPDF_ACRO_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "orvopdf/cos.h"
#include "orvopdf/pbx.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* ---- Fields of a loaded form, addressed by index ----

   The first of these calls builds a flat list of the terminal fields of the
   catalog's AcroForm Fields tree, in tree order, each with its full dotted
   name and the field type, flags, value and default value it inherits. A
   field whose kids have no partial names (nor kids) of their own is
   terminal: those kids are its widgets. An index not below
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
/* The full name: UTF-16 code units without a byte-order mark when the
   one-byte bool `unicode` points to is set to true, else single bytes;
   the int `length` points to counts characters. NULL for a field without
   any name. */
ORVO_API const void* PDFAcroGetNameByIndex(TPDFDoc* doc, uint32_t index, bool* unicode, int* length);
/* Check boxes and radio buttons: the state name ("Off" when off): a field
   that is its own widget gives its AS (a radio button its V first); a
   field over widget kids gives its V when it is a name, else the first
   kid's AS other than Off. Text and choice fields: the value (else the
   default value) when it is a string; an empty string gives a pointer and
   length 0. NULL when there is none. */
ORVO_API const char* PDFAcroGetValueByIndex(TPDFDoc* doc, uint32_t index, int* length);
ORVO_API TPDFAcroFieldType PDFAcroGetTypeByIndex(TPDFDoc* doc, uint32_t index);
/* The terminal field dictionary in the document. */
ORVO_API TCosObj* PDFAcroGetObjByIndex(TPDFDoc* doc, uint32_t index);
ORVO_API int PDFAcroGetFlagsByIndex(TPDFDoc* doc, uint32_t index);
/* The index of the first field in list order with this full name
   (NUL-terminated, single bytes), else of the first with this mapping
   name (TM); UTF-16 names match only when `unicode` is not 0, each code
   unit as its WinAnsi byte. -1 when none matches. The names are indexed
   with the list, so a lookup costs what the name does: a mapping name
   that a field gains after the list was built is found once the list is
   built again (a rename, or a save that adds the redraw script). */
ORVO_API int PDFAcroGetIndexByName(TPDFDoc* doc, const char* name, int unicode);
/* Gives the field of this single-byte full name (else mapping name) the
   partial name `newName`, and rebuilds the list. 0 when no field matches. */
ORVO_API int PDFAcroChangeNameByName(TPDFDoc* doc, const char* name, const char* newName);
/* Check box: readers show each of its widgets on when the widget's on
   state is the field's V, else off, and widgets of one field may each
   have a state of their own. "Off" turns every widget off. A value that
   names a state of one or more widgets becomes V, and each widget shows
   it where it has it, Off elsewhere. Any other value means on when all
   widgets share one on state (nothing changes when the field is its own
   widget and already on); else it raises 0x40014. Radio button: "Off" or
   the name of a state of one of its widgets. Text and choice fields: the text,
   stored as its bytes stand and read as a PDF text string: PDFDocEncoding
   (Latin-1 but for 0x18-0x1F and 0x80-0xA0), or UTF-16BE after the bytes
   FE FF. UTF-8 is not converted: its bytes C3 BC for u-umlaut show as the
   two characters A-tilde and one quarter. A list box gains the value as
   an option when no option has the same text, in either string form,
   and selects it in I; a combo box that has I selects the value's option
   there, and loses I when the value is no option.
   Each widget of a text or choice field gets a new normal appearance that
   shows the value (a list box: its options, the value's selected), drawn
   from the field's default appearance (DA, read as content: the font is
   the name before the last Tf outside strings, with its size and colour),
   its MK colours and turn (R), its border width, its Q and, for a comb
   field, one character in each of MaxLen cells; or, for a control made in
   this document, from the control's settings. The face is drawn in the
   DA's font from the form's DR where that font can show the value: a
   simple font with known widths (its Widths, or a standard font's own)
   whose codes show glyphs of the standard Latin set (by one of the
   standard Latin encodings, with the glyph names of its Differences laid
   over it) and have a glyph for each character; a control's font where it
   shows the value in WinAnsi. Anything else (a font DR lacks, a composite
   font, a font of unknown or absurd widths, a character the font lacks,
   no DA) is drawn in Helvetica, in the same size and colour, with an
   encoding that shows every PDFDocEncoding character, named in the
   appearance's own resources; a character outside PDFDocEncoding shows
   as "?". A DA size of 0 asks for a size that fits, between 4 and 12.
   Every other field keeps its appearances, and the form never asks
   readers to make appearances (no NeedAppearances, no redraw script),
   which they would do for every field, in their own style. A password
   field is never given a value in the file: it takes only the empty
   text, which clears it. A state that no widget has raises 0x40014; push
   buttons, signatures, untyped fields and a non-empty password raise
   0x40011, and nothing is stored. The next save drops the form's XFA. */
ORVO_API void PDFAcroSetValueByIndex(TPDFDoc* doc, uint32_t index, const char* value);
/* Radio buttons: widgets; choice fields: entries of Opt; others 0. */
ORVO_API int PDFAcroGetOptionCountByIndex(TPDFDoc* doc, uint32_t index);
/* Radio buttons: the on state of widget `option` (NULL when it has none);
   choice fields: the text (export value) of option `option`. */
ORVO_API const char* PDFAcroGetOptionValueByIndex(TPDFDoc* doc, uint32_t index, uint32_t option, int* length);

/* ---- end of fields of a loaded form ---- */

/* ---- Form controls placed on pages ------------------------------------

   A control is recorded when it is appended and becomes a widget
   annotation on its page with generated appearances when the document is
   saved (or at once when an action is attached to it). Every kind but the
   push button is also a field of the form, an entry of its Fields; a push
   button is a widget in the page's Annots only, not an entry of Fields.
   Controls are addressed by the index their constructor returns; an index
   not below the count of controls raises 0x00007. Rectangles are in the
   page's default user space. Setters called after a control was written
   change nothing in the file. */

typedef int32_t TPDFAcroObjectKind;
enum {
  PDFAcroPushButton = 0,
  PDFAcroEditBox = 1,
  PDFAcroCheckBox = 2,
  PDFAcroRadioButton = 3,
  PDFAcroListBox = 4,
  PDFAcroComboBox = 5,
  PDFAcroSignatureBox = 6
};

/* Field flags of PDFAcroObjectSetFlag. */
typedef uint32_t TPDFAcroFlag;
enum {
  PDFAcroFlagRequired = 1,
  PDFAcroFlagReadOnly = 2,
  PDFAcroFlagNoExport = 4,
  PDFAcroFlagMultiline = 8, /* lines end at CR, LF and CR LF and wrap at the box width */
  PDFAcroFlagPassword = 16, /* the edit box is written empty: its caption is never stored */
  PDFAcroFlagEdit = 32,
  PDFAcroFlagMultiSelect = 64,
  PDFAcroFlagDoNotSpellCheck = 128,
  PDFAcroFlagDoNotScroll = 256
};

/* Placement of text in its box; other values place as top-left. */
typedef int32_t TPDFAcroAlign;
enum {
  PDFAcroAlignTopLeft = 0,
  PDFAcroAlignTopCenter = 1,
  PDFAcroAlignTopRight = 2,
  PDFAcroAlignMiddleLeft = 3,
  PDFAcroAlignCenter = 4,
  PDFAcroAlignMiddleRight = 5,
  PDFAcroAlignBottomLeft = 6,
  PDFAcroAlignBottomCenter = 7,
  PDFAcroAlignBottomRight = 8
};

/* Shape of a check box or radio button; other values draw a square. */
typedef int32_t TPDFAcroCheckShape;
enum { PDFAcroCheckSquare = 0, PDFAcroCheckCircle = 1 };

/* Where an action attached with PDFAcroObjectAddAction goes: activation
   (the widget's A), or an entry of its additional actions. */
typedef int32_t TPDFAcroActionTrigger;
enum {
  PDFAcroTriggerActivate = 0,
  PDFAcroTriggerEnter = 1,
  PDFAcroTriggerExit = 2,
  PDFAcroTriggerDown = 3,
  PDFAcroTriggerUp = 4,
  PDFAcroTriggerFocus = 5,
  PDFAcroTriggerBlur = 6,
  PDFAcroTriggerKeystroke = 7,
  PDFAcroTriggerFormat = 8,
  PDFAcroTriggerValidate = 9,
  PDFAcroTriggerCalculate = 10
};

/* A colour whose first component is this value means no colour: a border
   or background that is not drawn and not recorded. */
#define PDFColorNone 3499.0

/* Constructors: each returns the new control's index. The page must exist
   (0x00007), the document must be open (0x20003); rect and name are
   required. A check box's on state is "Yes"; a radio button's on state is
   `name`, and `group` (or null for none) names the field that gathers the
   buttons, of which at most one is created checked. A signature box has
   an empty appearance until it is signed. On failure the error
   is raised and, when the error callback returns, 0xFFFFFFFF is
   returned. */
ORVO_API uint32_t PDFPageAppendPushButton(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name);
ORVO_API uint32_t PDFPageAppendEditBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name);
ORVO_API uint32_t PDFPageAppendCheckBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name,
                                        uint8_t checked);
ORVO_API uint32_t PDFPageAppendRadioButton(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name,
                                           const char* group, uint8_t checked);
ORVO_API uint32_t PDFPageAppendListBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name);
ORVO_API uint32_t PDFPageAppendComboBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name);
ORVO_API uint32_t PDFPageAppendSignatureBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name);

/* Setters; each applies to the kinds named and changes nothing on others. */
/* All but signature boxes; both colours are required. A negative width
   draws no line width of its own. */
ORVO_API void PDFAcroObjectSetBorder(TPDFDoc* doc, uint32_t index, TPDFColor* border, TPDFColor* background,
                                     double width);
/* All but signature boxes: size and colour always, the font when `font` is
   an index of the document's font list. */
ORVO_API void PDFAcroObjectSetFont(TPDFDoc* doc, uint32_t index, uint32_t font, double size,
                                   TPDFColor* color);
/* All but signature boxes: TPDFAcroFlag bits, replacing earlier ones.
   ReadOnly, Required and NoExport reach every kind (a radio button's group
   field takes those of each of its buttons); Multiline, Password,
   DoNotSpellCheck and DoNotScroll reach edit boxes only, Edit and
   DoNotSpellCheck combo boxes only, MultiSelect list boxes only. */
ORVO_API void PDFAcroObjectSetFlag(TPDFDoc* doc, uint32_t index, uint32_t flags);
/* Every kind: the widget's annotation flags (4, Print, at creation). */
ORVO_API void PDFAcroObjectSetAnnotationFlag(TPDFDoc* doc, uint32_t index, uint16_t flags);
/* Push buttons (the caption, drawn in the face and kept in MK as CA, with
   a DA naming its font, for readers that draw the button anew), edit, list
   and combo boxes (the text). The text is NUL-terminated and kept as its
   bytes stand. An edit, list or combo box stores it as the field's value
   (V and DV), a push button as its CA; readers take both as a PDF text
   string, as PDFDocSetInfo in doc.h says: PDFDocEncoding (a terminated
   text cannot hold the zero bytes of UTF-16BE); UTF-8 is not converted.
   The generated appearances show the bytes in the control's font: a
   standard font in WinAnsiEncoding, which agrees with PDFDocEncoding on
   the Latin-1 letters. */
ORVO_API void PDFAcroObjectSetCaption(TPDFDoc* doc, uint32_t index, const char* text);
/* List and combo boxes: one more option (an entry of Opt), NUL-terminated
   and kept as its bytes stand; readers take it as a PDF text string,
   as the caption's text. */
ORVO_API void PDFAcroObjectAppendItem(TPDFDoc* doc, uint32_t index, const char* item);
/* Edit boxes: the longest text (0 for no limit) and the placement. */
ORVO_API void PDFAcroEditBoxSetMaxLen(TPDFDoc* doc, uint32_t index, int32_t length);
ORVO_API void PDFAcroEditBoxSetAlign(TPDFDoc* doc, uint32_t index, TPDFAcroAlign align);
/* Check boxes and radio buttons: the ZapfDingbats character of the mark
   (low byte) and the shape. */
ORVO_API void PDFAcroObjectSetStyle(TPDFDoc* doc, uint32_t index, int32_t mark, TPDFAcroCheckShape shape);
/* Push buttons: the width of the bevel. */
ORVO_API void PDFAcroPushButtonSetMiter(TPDFDoc* doc, uint32_t index, double width);

/* Writes the control now (unless it was written) and attaches the action
   dictionary to its widget under `trigger`, replacing an earlier one. An
   action that is not a dictionary or an unknown trigger adds nothing. */
ORVO_API void PDFAcroObjectAddAction(TPDFDoc* doc, uint32_t index, TCosObj* action,
                                     TPDFAcroActionTrigger trigger);

/* ---- end of form controls --------------------------------------------- */

ORVO_EXTERN_C_END

#endif
