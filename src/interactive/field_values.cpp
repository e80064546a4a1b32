// Values of the listed fields: read as text, set (check-box and radio
// states, text and choice values), and the options of radio groups and
// choice fields.
#include <cstdint>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "interactive/field_faces.h"
#include "interactive/field_list.h"

namespace orvo::interactive {

namespace {

using doc::LibOf;

using Text = FieldText;

constexpr char kOff[] = "Off";
constexpr Text kOffText{kOff, 3};
constexpr Text kNoText{nullptr, 0};

TCosObj* Get(TCosObj* dict, const names::StdName& key) {
  return cos::DictValueByName(dict, CachedAtom(cos::LibOf(dict), key));
}

Text AtomText(TPDFLib* lib, TULAtom atom) {
  const core::AtomNode* node = core::AtomNodeOf(lib, atom);
  if (node == nullptr) return kNoText;
  return Text{node->text, node->length};
}

// A string's bytes; an empty string is text of length 0, not none.
Text StringText(const TCosObj* s) {
  static constexpr char kEmpty[] = "";
  if (s->str.length == 0 || s->str.bytes == nullptr) return Text{kEmpty, 0};
  return Text{reinterpret_cast<const char*>(s->str.bytes), s->str.length};
}

bool IsNameOtherThanOff(TPDFLib* lib, const TCosObj* o) {
  return o->type == CosTypeName && o->atom != CachedAtom(lib, names::Off);
}

// The appearance states of a widget: its AP N dictionary, else null.
TCosObj* NormalAppearances(TCosObj* widget) {
  TCosObj* ap = Get(widget, names::AP);
  if (ap->type != CosTypeDictionary) return nullptr;
  TCosObj* n = Get(ap, names::N);
  return n->type == CosTypeDictionary ? n : nullptr;
}

// The first state of the widget's normal appearances other than Off;
// false when there is none.
bool FirstOnState(TPDFLib* lib, TCosObj* widget, TULAtom* state) {
  TCosObj* n = NormalAppearances(widget);
  if (n == nullptr) return false;
  const TULAtom off = CachedAtom(lib, names::Off);
  for (uint32_t i = 0; i < n->dict.count; ++i) {
    if (n->dict.pairs[i].key == off) continue;
    *state = n->dict.pairs[i].key;
    return true;
  }
  return false;
}

bool HasAppearanceState(TCosObj* widget, TULAtom state) {
  TCosObj* n = NormalAppearances(widget);
  return n != nullptr && !cos::IsNullObject(cos::DictValueByNameRaw(n, state));
}

// A widget can show `state` when it shows it now or has an appearance of it.
bool HasState(TCosObj* widget, TULAtom state) {
  TCosObj* as = Get(widget, names::AS);
  return (as->type == CosTypeName && as->atom == state) || HasAppearanceState(widget, state);
}

void Remove(TCosObj* dict, const names::StdName& key) {
  cos::DictRemoveKey(dict, cos::KeyAtom(dict->doc, key));
}

// Replaces the entry's value copy, freeing the old one.
void SetCopy(TPDFAcroField* entry, TCosObj* value) {
  cos::Free(entry->value);
  entry->value = value;
}

// The state the first widget kid that is on shows; "Off" when none is.
Text FirstStateShown(TPDFLib* lib, TCosObj* field) {
  Text shown = kOffText;
  bool found = false;
  ForEachWidget(field, [&](TCosObj* w) {
    TCosObj* as = Get(w, names::AS);
    if (found || !IsNameOtherThanOff(lib, as)) return;
    shown = AtomText(lib, as->atom);
    found = true;
  });
  return shown;
}

Text ValueText(TPDFDoc* doc, TPDFAcroField* entry) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* field = entry->field;
  switch (entry->type) {
    case PDFAcroFieldCheckBox: {
      // A field that is its own widget shows its AS. One over widget kids
      // has none of its own: readers show each kid on whose state is the
      // field's V, so V is its value.
      if (Get(field, names::Kids)->type != CosTypeArray) {
        TCosObj* as = Get(field, names::AS);
        return as->type == CosTypeName ? AtomText(lib, as->atom) : kOffText;
      }
      if (entry->value->type == CosTypeName) return AtomText(lib, entry->value->atom);
      return FirstStateShown(lib, field);
    }
    case PDFAcroFieldRadioButton: {
      if (entry->value->type == CosTypeName) return AtomText(lib, entry->value->atom);
      if (Get(field, names::Kids)->type == CosTypeArray) return FirstStateShown(lib, field);
      TCosObj* as = Get(field, names::AS);
      return as->type == CosTypeName ? AtomText(lib, as->atom) : kOffText;
    }
    case PDFAcroFieldText:
    case PDFAcroFieldComboBox:
    case PDFAcroFieldListBox: {
      TCosObj* v = cos::IsNullObject(entry->value) ? entry->defaultValue : entry->value;
      if (v->type != CosTypeString) return kNoText;
      return StringText(v);
    }
    default:
      return kNoText;
  }
}

// The on state that every widget with one shares; false when none has
// one or two differ.
bool SharedOnState(TPDFLib* lib, TCosObj* field, TULAtom* state) {
  bool found = false, shared = true;
  ForEachWidget(field, [&](TCosObj* w) {
    TULAtom own;
    if (!FirstOnState(lib, w, &own)) return;
    if (found && own != *state) shared = false;
    *state = own;
    found = true;
  });
  return found && shared;
}

// Readers show each widget of a check box on when its on state is the
// field's V, else off (boxes of one name made as widgets of one field may
// each have a state of their own). A value naming the state of some of
// the widgets turns those on and the others off; any other value but
// "Off" means the one on state all widgets share.
void SetCheckBox(TPDFDoc* doc, TPDFAcroField* entry, const char* value) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* field = entry->field;
  const TULAtom off = CachedAtom(lib, names::Off);
  TULAtom state = off;
  if (std::strcmp(value, kOff) != 0) {
    bool named = false;
    // Only a name some object already uses can be a widget's state.
    if (core::ExistsAtom(lib, value)) {
      state = core::StringToAtom(lib, value);
      ForEachWidget(field, [&](TCosObj* w) { named = named || HasState(w, state); });
    }
    if (!named) {
      // A field that is its own widget and shows a state keeps it.
      if (IsNameOtherThanOff(lib, Get(field, names::AS))) return;
      if (!SharedOnState(lib, field, &state)) Raise(lib, err::kAcroCannotChangeValue);
    }
  }
  cos::CosPtr copy(cos::NameNew(doc, false, state));
  cos::PutName(field, names::V, state);
  ForEachWidget(field, [&](TCosObj* w) { cos::PutName(w, names::AS, HasState(w, state) ? state : off); });
  SetCopy(entry, copy.release());
  doc->dropXfa = 1;
}

void SetRadioOff(TPDFDoc* doc, TPDFAcroField* entry) {
  const TULAtom off = cos::KeyAtom(doc, names::Off);
  TCosObj* field = entry->field;
  cos::CosPtr copy(cos::NameNew(doc, false, off));
  cos::PutName(field, names::V, off);
  doc->dropXfa = 1;
  SetCopy(entry, copy.release());
  TCosObj* kids = Get(field, names::Kids);
  if (kids->type != CosTypeArray) {
    cos::PutName(field, names::AS, off);
    return;
  }
  for (uint32_t i = 0; i < kids->arr.count; ++i) {
    TCosObj* kid = cos::ArrayItem(kids, i);
    if (kid->type != CosTypeDictionary) continue;
    cos::PutName(kid, names::AS, off);
    Remove(kid, names::V);
  }
}

void SetRadioOn(TPDFDoc* doc, TPDFAcroField* entry, const char* value) {
  TPDFLib* lib = LibOf(doc);
  const size_t length = std::strlen(value);
  if (length > kMaxBlock) Raise(lib, err::kAcroCannotChangeValue);
  const TULAtom state = core::StringToAtom(lib, value, static_cast<uint32_t>(length));
  const TULAtom off = CachedAtom(lib, names::Off);
  TCosObj* field = entry->field;
  TCosObj* kids = Get(field, names::Kids);
  // Find the state before changing anything, so that a state no widget
  // has leaves the field as it was.
  cos::CosPtr copy(cos::NameNew(doc, false, state));
  if (kids->type == CosTypeArray) {
    TCosObj* chosen = nullptr;
    for (uint32_t i = 0; i < kids->arr.count && chosen == nullptr; ++i) {
      TCosObj* kid = cos::ArrayItem(kids, i);
      if (kid->type != CosTypeDictionary) continue;
      if (HasState(kid, state)) chosen = kid;
    }
    if (chosen == nullptr) Raise(lib, err::kAcroCannotChangeValue);
    for (uint32_t i = 0; i < kids->arr.count; ++i) {
      TCosObj* kid = cos::ArrayItem(kids, i);
      if (kid->type != CosTypeDictionary) continue;
      cos::PutName(kid, names::AS, kid == chosen ? state : off);
      Remove(kid, names::V);
    }
    cos::PutName(field, names::V, state);
  } else {
    TCosObj* as = Get(field, names::AS);
    if (as->type == CosTypeName && as->atom == state) {
      cos::PutName(field, names::V, state);
    } else if (HasAppearanceState(field, state)) {
      cos::PutName(field, names::V, state);
      cos::PutName(field, names::AS, state);
    } else {
      Raise(lib, err::kAcroCannotChangeValue);
    }
  }
  SetCopy(entry, copy.release());
  doc->dropXfa = 1;
}

// The text of a choice option: a string, or an array whose first element
// is one. False for anything else.
bool OptionText(TCosObj* option, Text* text) {
  if (option->type == CosTypeArray && option->arr.count > 0) option = cos::ArrayItem(option, 0);
  if (option->type != CosTypeString) return false;
  *text = StringText(option);
  return true;
}

// The display text of an [export display] pair; false for a plain option.
bool DisplayText(TCosObj* option, Text* text) {
  if (option->type != CosTypeArray || option->arr.count < 2) return false;
  TCosObj* display = cos::ArrayItem(option, 1);
  if (display->type != CosTypeString) return false;
  *text = StringText(display);
  return true;
}

bool SameText(Text a, Text b) {
  return core::SamePdfText(reinterpret_cast<const uint8_t*>(a.bytes), a.length,
                           reinterpret_cast<const uint8_t*>(b.bytes), b.length);
}

// The option of a choice field that a given value names, compared as text
// whatever form either is stored in: an export value (a plain option's own
// text) first, since V holds export values, else a pair's display text.
// Its index, with its export value's bytes in `stored`; the option count
// when none matches (and always without an Opt array).
uint32_t NamedOption(TCosObj* opt, Text value, Text* stored) {
  if (opt->type != CosTypeArray) return 0;
  const uint32_t count = opt->arr.count;
  Text text{};
  for (uint32_t i = 0; i < count; ++i) {
    if (OptionText(cos::ArrayItem(opt, i), &text) && SameText(text, value)) {
      *stored = text;
      return i;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* option = cos::ArrayItem(opt, i);
    if (DisplayText(option, &text) && SameText(text, value) && OptionText(option, &text)) {
      *stored = text;
      return i;
    }
  }
  return count;
}

// A list box shows its value as the selected option `index`, adding the
// value to the options when none names it (`index` is then their count).
void SelectListOption(TPDFDoc* doc, TCosObj* field, Text value, uint32_t index) {
  TCosObj* opt = Get(field, names::Opt);
  if (opt->type != CosTypeArray) {
    cos::CosPtr a(cos::ArrayNew(doc, false, 1));
    cos::Append(a.get(), cos::StringNew(doc, false, value.bytes, value.length));
    cos::Put(field, names::Opt, a.release());
    // An index would point past the single option the field now has.
    Remove(field, names::I);
    return;
  }
  const uint32_t count = opt->arr.count;
  if (index == count && count > static_cast<uint32_t>(INT32_MAX)) Raise(LibOf(doc), err::kOutOfBound);
  cos::CosPtr selection(cos::IntArray(doc, &index, 1));
  if (index == count) {
    cos::CosPtr top(cos::IntNew(doc, false, static_cast<int32_t>(index)));
    cos::Append(opt, cos::StringNew(doc, false, value.bytes, value.length));
    cos::Put(field, names::TI, top.release());
  }
  cos::Put(field, names::I, selection.release());
}

// A combo box that keeps its choice in I as well selects the value's
// option there, or none when the value is no option: readers that draw
// the field anew from I would show the old choice.
void SelectComboOption(TPDFDoc* doc, TCosObj* field, uint32_t index) {
  if (cos::IsNullObject(Get(field, names::I))) return;
  TCosObj* opt = Get(field, names::Opt);
  if (opt->type != CosTypeArray || index >= opt->arr.count) {
    Remove(field, names::I);
    return;
  }
  cos::Put(field, names::I, cos::IntArray(doc, &index, 1));
}

void SetText(TPDFDoc* doc, TPDFAcroField* entry, const char* value) {
  const size_t size = std::strlen(value);
  if (size > kMaxBlock) Raise(LibOf(doc), err::kNotEnoughMemory);
  const Text given{value, static_cast<uint32_t>(size)};
  TCosObj* field = entry->field;
  // A choice that names an option is stored as that option's own bytes:
  // readers find the choice by comparing V with the options byte for byte,
  // so the same text in the other form would select nothing.
  Text stored = given;
  uint32_t option = 0;
  if (entry->type != PDFAcroFieldText) option = NamedOption(Get(field, names::Opt), given, &stored);
  // Copied before anything changes: the option's bytes belong to the field.
  cos::CosPtr copy(cos::StringNew(doc, false, stored.bytes, stored.length));
  cos::CosPtr v(cos::StringNew(doc, false, stored.bytes, stored.length));
  cos::Put(field, names::V, v.release());
  SetCopy(entry, copy.release());
  doc->dropXfa = 1;
  if (entry->type == PDFAcroFieldListBox) SelectListOption(doc, field, given, option);
  if (entry->type == PDFAcroFieldComboBox) SelectComboOption(doc, field, option);
  // The field shows its new value in a face of its own, and every other
  // field keeps the face it has: the form never asks readers to draw its
  // fields anew, which they would do for every field, in their own style.
  DrawValueFaces(doc, entry);
}

}  // namespace

void FieldSetValue(TPDFDoc* doc, uint32_t index, const char* value) {
  TPDFAcroField* entry = FieldAt(doc, index);
  TPDFLib* lib = LibOf(doc);
  switch (entry->type) {
    case PDFAcroFieldCheckBox:
    case PDFAcroFieldRadioButton:
    case PDFAcroFieldText:
    case PDFAcroFieldComboBox:
    case PDFAcroFieldListBox:
      break;
    default:
      Raise(lib, err::kAcroOperation);
  }
  if (value == nullptr) Raise(lib, err::kInvalidObject);
  // A password must never be stored in the file, where anyone could read
  // it: the field takes only the empty text, which clears it (and wipes a
  // value another writer left in the clear). Any other value is refused
  // rather than dropped, so that the caller learns it was not stored.
  if (entry->type == PDFAcroFieldText && (entry->flags & kFlagPassword) && *value != 0)
    Raise(lib, err::kAcroOperation);
  switch (entry->type) {
    case PDFAcroFieldCheckBox:
      SetCheckBox(doc, entry, value);
      break;
    case PDFAcroFieldRadioButton:
      if (std::strcmp(value, kOff) == 0)
        SetRadioOff(doc, entry);
      else
        SetRadioOn(doc, entry, value);
      break;
    default:
      SetText(doc, entry, value);
      break;
  }
}

int32_t FieldOptionCount(TPDFDoc* doc, uint32_t index) {
  TPDFAcroField* entry = FieldAt(doc, index);
  switch (entry->type) {
    case PDFAcroFieldRadioButton: {
      TCosObj* kids = Get(entry->field, names::Kids);
      return kids->type == CosTypeArray ? static_cast<int32_t>(kids->arr.count) : 1;
    }
    case PDFAcroFieldComboBox:
    case PDFAcroFieldListBox: {
      TCosObj* opt = Get(entry->field, names::Opt);
      return opt->type == CosTypeArray ? static_cast<int32_t>(opt->arr.count) : 0;
    }
    default:
      return 0;
  }
}

FieldText FieldOptionValue(TPDFDoc* doc, uint32_t index, uint32_t option) {
  TPDFLib* lib = LibOf(doc);
  TPDFAcroField* entry = FieldAt(doc, index);
  switch (entry->type) {
    case PDFAcroFieldRadioButton: {
      TCosObj* widget = entry->field;
      TCosObj* kids = Get(entry->field, names::Kids);
      if (kids->type == CosTypeArray) {
        if (option >= kids->arr.count) return kNoText;
        widget = cos::ArrayItem(kids, option);
      } else if (option != 0) {
        return kNoText;
      }
      if (widget->type != CosTypeDictionary) return kNoText;
      TCosObj* as = Get(widget, names::AS);
      if (IsNameOtherThanOff(lib, as)) return AtomText(lib, as->atom);
      TULAtom state;
      return FirstOnState(lib, widget, &state) ? AtomText(lib, state) : kNoText;
    }
    case PDFAcroFieldComboBox:
    case PDFAcroFieldListBox: {
      TCosObj* opt = Get(entry->field, names::Opt);
      if (opt->type != CosTypeArray || option >= opt->arr.count) Raise(lib, err::kOutOfBound);
      TCosObj* item = cos::ArrayItem(opt, option);
      if (item->type == CosTypeArray && item->arr.count > 1) item = cos::ArrayItem(item, 0);
      if (item->type != CosTypeString) Raise(lib, err::kInvalidObject);
      return StringText(item);
    }
    default:
      return kNoText;
  }
}

FieldText FieldValueText(TPDFDoc* doc, uint32_t index) { return ValueText(doc, FieldAt(doc, index)); }

namespace {

const char* Answer(Text text, int* length) {
  if (text.bytes != nullptr && length != nullptr) *length = static_cast<int>(text.length);
  return text.bytes;
}

}  // namespace

}  // namespace orvo::interactive

using namespace orvo;
using namespace orvo::interactive;

extern "C" {

ORVO_API const char* PDFAcroGetValueByIndex(TPDFDoc* doc, uint32_t index, int* length) {
  return api::CallOn<TPDFDoc, const char*>(doc, nullptr,
                                           [&] { return Answer(FieldValueText(doc, index), length); });
}

ORVO_API void PDFAcroSetValueByIndex(TPDFDoc* doc, uint32_t index, const char* value) {
  api::CallOnVoid(doc, [&] { FieldSetValue(doc, index, value); });
}

ORVO_API int PDFAcroGetOptionCountByIndex(TPDFDoc* doc, uint32_t index) {
  return api::CallOn<TPDFDoc, int>(doc, 0, [&] { return static_cast<int>(FieldOptionCount(doc, index)); });
}

ORVO_API const char* PDFAcroGetOptionValueByIndex(TPDFDoc* doc, uint32_t index, uint32_t option,
                                                  int* length) {
  return api::CallOn<TPDFDoc, const char*>(
      doc, nullptr, [&] { return Answer(FieldOptionValue(doc, index, option), length); });
}

}  // extern "C"
