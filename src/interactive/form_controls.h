// Form controls placed on pages: the record of each control until (and
// after) it is written, its constructors and setters, and the document's
// list of them. Nothing here writes a PDF object; control_realise.h turns a
// record into a field and widget.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "orvopdf/acro.h"

// One control. Strings are copies the record owns. Only the fields of the
// record's kind are used: check boxes and radio buttons have no caption,
// items or bevel; a signature box uses its rectangle and annotation flags.
struct TPDFAcroObject {
  TPDFAcroObjectKind kind;
  TPDFDoc* doc;
  uint8_t realised;
  TCosObj* widget;  // the document's null object until realised
  uint32_t page;
  uint16_t annotationFlags;
  char* name;            // field name; a radio button's on-state name
  uint32_t fieldFlags;   // PDF field-flag bits
  char* caption;         // push-button caption, or the text of a text or choice field
  uint8_t standardFont;  // 1: font is a standard-font identifier; 0: a font-list index
  int32_t font;
  double fontSize;
  TPDFColor textColor;
  TPDFRect rect;
  TPDFColor borderColor;
  TPDFColor backgroundColor;
  double borderWidth;  // negative: no line width of its own
  double bevelWidth;   // push buttons
  int32_t maxLength;   // edit boxes; 0 for none
  int32_t align;       // edit boxes, TPDFAcroAlign
  char** items;        // list and combo boxes
  uint32_t itemCount;
  int32_t shape;  // check boxes and radio buttons, TPDFAcroCheckShape
  int32_t mark;   // ZapfDingbats code of the on-state mark (low byte)
  uint8_t checked;
  char* group;  // radio buttons: the group's field name, or null
  // The dictionary of the page the control was placed on, which it keeps
  // whatever pages leave the list before it; the null object once that
  // page is deleted.
  TCosObj* pageDict;
};

namespace orvo::interactive {

// Field-flag bits as the file carries them.
namespace field_flags {
constexpr uint32_t kReadOnly = 1;
constexpr uint32_t kRequired = 2;
constexpr uint32_t kNoExport = 4;
constexpr uint32_t kMultiline = 0x1000;
constexpr uint32_t kPassword = 0x2000;
constexpr uint32_t kNoToggleToOff = 0x4000;
constexpr uint32_t kRadio = 0x8000;
constexpr uint32_t kPushButton = 0x10000;
constexpr uint32_t kCombo = 0x20000;
constexpr uint32_t kEdit = 0x40000;
constexpr uint32_t kMultiSelect = 0x200000;
constexpr uint32_t kDoNotSpellCheck = 0x400000;
constexpr uint32_t kDoNotScroll = 0x800000;
}  // namespace field_flags

// The PDF field flags of TPDFAcroFlag bits; other bits are dropped.
uint32_t ConvertFlags(uint32_t flags);

// Appends a control of `kind` (any but a radio button) and returns its index.
uint32_t AppendControl(TPDFDoc* doc, TPDFAcroObjectKind kind, uint32_t page, const TPDFRect* rect,
                       const char* name, bool checked);
uint32_t AppendRadioButton(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, const char* name,
                           const char* group, bool checked);

// Control `index`; raises 0x00007 when there is none.
TPDFAcroObject* ControlAt(TPDFDoc* doc, uint32_t index);
uint32_t ControlCount(TPDFDoc* doc);

void SetBorder(TPDFAcroObject* c, const TPDFColor* border, const TPDFColor* background, double width);
void SetFont(TPDFAcroObject* c, uint32_t font, double size, const TPDFColor* color);
void SetFlag(TPDFAcroObject* c, uint32_t flags);
void SetCaption(TPDFAcroObject* c, const char* text);
void AppendItem(TPDFAcroObject* c, const char* item);

// Frees a record and the strings it owns; null-safe, never raises.
void FreeControl(TPDFLib* lib, TPDFAcroObject* c) noexcept;

}  // namespace orvo::interactive
