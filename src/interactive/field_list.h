// The document's flat list of form fields: the terminal nodes of the
// catalog's AcroForm Fields tree, each with its full name, the type and
// flags it inherits and copies of the value and default value it inherits
// (its own, else the nearest ancestor's). Built
// on first use, rebuilt after a rename and by a save that adds the redraw
// script, built again at its next use after a page copy added fields to
// the form, freed with the document.
#pragma once

#include <cstdint>

#include "core/atoms.h"
#include "cos/cos_object.h"
#include "document/document.h"
#include "orvopdf/acro.h"

struct TPDFAcroObject;

// One entry of the list. The entry owns its name buffer and both copies.
struct TPDFAcroField {
  char* name;           // single-byte full name, not terminated; null when wide
  uint16_t* wideName;   // UTF-16 code units without a mark; null when single-byte
  uint32_t nameLength;  // characters of whichever name is set
  uint8_t unicode;
  int32_t flags;      // Ff of the nearest node that has an integer one, else 0
  TULAtom fieldType;  // FT of the nearest node that has a name one, else -1
  TCosObj* value;     // direct copy of the V it inherits (null object when none)
  TCosObj* defaultValue;
  TCosObj* field;  // the terminal field dictionary
  int32_t type;    // TPDFAcroFieldType
  // The control made here whose widget the field is, else null; its face
  // is drawn from the control's own record.
  const TPDFAcroObject* control;
};

namespace orvo::interactive {

// Field flags the list reads.
constexpr int32_t kFlagPassword = 0x2000;
constexpr int32_t kFlagRadio = 0x8000;
constexpr int32_t kFlagPushButton = 0x10000;
constexpr int32_t kFlagCombo = 0x20000;

constexpr TULAtom kNoFieldType = static_cast<TULAtom>(-1);

// A text string in UTF-16BE: its first two bytes are the mark FE FF.
inline bool IsUtf16(const TCosObj* s) {
  return s->str.length >= 2 && s->str.bytes[0] == 0xFE && s->str.bytes[1] == 0xFF;
}

// The widgets of a terminal field: the dictionaries of its Kids when it
// has them (its widgets are then kids without a name of their own), else
// the field itself, which is its own widget.
template <typename Each>
void ForEachWidget(TCosObj* field, Each each) {
  TCosObj* kids = cos::DictValueByName(field, CachedAtom(cos::LibOf(field), names::Kids));
  if (kids->type != CosTypeArray) {
    each(field);
    return;
  }
  for (uint32_t i = 0; i < kids->arr.count; ++i) {
    TCosObj* kid = cos::ArrayItem(kids, i);
    if (kid->type == CosTypeDictionary) each(kid);
  }
}

// Builds the list afresh (the document must be open: 0x20003 otherwise).
void FieldListBuild(TPDFDoc* doc);
// Frees the list when it was built; the loaded byte stays as it is.
void FieldListFree(TPDFDoc* doc) noexcept;
// Builds the list when it is not loaded yet and returns it.
TPDFList* FieldList(TPDFDoc* doc);
// The entry at `index` after building the list; 0x00007 past the end.
TPDFAcroField* FieldAt(TPDFDoc* doc, uint32_t index);

// Index of the field with this full name, else this mapping name; -1.
int32_t FieldIndexByName(TPDFDoc* doc, const char* name, bool unicode);
// Gives the field of this single-byte full (or mapping) name a new partial
// name and rebuilds the list; false when no field has the name.
bool FieldChangeName(TPDFDoc* doc, const char* name, const char* newName);

// Bytes owned by the list, the entry or the atom table; null when none.
struct FieldText {
  const char* bytes;
  uint32_t length;
};
FieldText FieldValueText(TPDFDoc* doc, uint32_t index);
void FieldSetValue(TPDFDoc* doc, uint32_t index, const char* value);
int32_t FieldOptionCount(TPDFDoc* doc, uint32_t index);
FieldText FieldOptionValue(TPDFDoc* doc, uint32_t index, uint32_t option);

}  // namespace orvo::interactive
