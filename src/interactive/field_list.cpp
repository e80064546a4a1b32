#include "interactive/field_list.h"

#include <cstring>
#include <functional>
#include <unordered_map>

#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "interactive/field_names.h"
#include "interactive/field_tree.h"
#include "interactive/form_controls.h"

namespace orvo::interactive {

namespace {

using doc::LibOf;

// Limits that keep a hostile tree from costing more than the file is
// worth. Forms name fields in a few dozen characters; a node whose full
// name would be longer than this is left out of the list with everything
// below it. The whole list's names are bounded as well, since every
// terminal field carries its full name and a long chain of shared partial
// names would otherwise make the list quadratic in the file.
constexpr uint32_t kMaxNameUnits = 32768;
constexpr uint64_t kMaxListNameUnits = 64u << 20;

// What a node passes to its kids. The value and default value are the
// nearest node's own objects in the document (null for none), copied only
// into the entries of terminal fields.
struct Inherited {
  TULAtom type = kNoFieldType;
  int32_t flags = 0;
  TCosObj* value = nullptr;
  TCosObj* defaultValue = nullptr;
  uint32_t nameLength = 0;  // units of the shared name buffer that are this node's name
  bool hasName = false;
  bool unicode = false;
};

void ReleaseEntry(TPDFLib* lib, TPDFAcroField* entry) {
  cos::Free(entry->value);
  cos::Free(entry->defaultValue);
  MemFree(lib, entry->name);
  MemFree(lib, entry->wideName);
  MemFree(lib, entry);
}

void ReleaseField(TPDFDoc* doc, void* item) { ReleaseEntry(LibOf(doc), static_cast<TPDFAcroField*>(item)); }

void RebuildFieldList(TPDFDoc* doc) {
  FieldListFree(doc);
  FieldListBuild(doc);
}

int32_t EntryType(TPDFLib* lib, TULAtom fieldType, int32_t flags) {
  if (fieldType == kNoFieldType) return PDFAcroFieldUnknown;
  if (fieldType == CachedAtom(lib, names::Btn)) {
    if (flags & kFlagPushButton) return PDFAcroFieldPushButton;
    return (flags & kFlagRadio) ? PDFAcroFieldRadioButton : PDFAcroFieldCheckBox;
  }
  if (fieldType == CachedAtom(lib, names::Tx)) return PDFAcroFieldText;
  if (fieldType == CachedAtom(lib, names::Ch))
    return (flags & kFlagCombo) ? PDFAcroFieldComboBox : PDFAcroFieldListBox;
  if (fieldType == CachedAtom(lib, names::Sig)) return PDFAcroFieldSignature;
  return PDFAcroFieldUnknown;
}

// A radio group is one field whatever widgets it has below it.
bool IsRadioGroup(TPDFLib* lib, TCosObj* node) {
  TCosObj* ft = cos::DictValueByName(node, CachedAtom(lib, names::FT));
  TCosObj* ff = cos::DictValueByName(node, CachedAtom(lib, names::Ff));
  return ft->type == CosTypeName && ft->atom == CachedAtom(lib, names::Btn) && ff->type == CosTypeInteger &&
         (ff->intValue & (kFlagRadio | kFlagPushButton)) == kFlagRadio;
}

// A kid without a partial name and without kids of its own is a widget of
// its parent, not a field: its parent is then the terminal field, whose
// name, value and widgets' appearances belong together. A field with a
// single widget is often written this way instead of as one dictionary.
bool IsWidgetOnly(TPDFLib* lib, TCosObj* kid) {
  return kid->type == CosTypeDictionary &&
         cos::DictValueByName(kid, CachedAtom(lib, names::T))->type != CosTypeString &&
         cos::DictValueByName(kid, CachedAtom(lib, names::Kids))->type != CosTypeArray;
}

// Kids that are all widgets (at least one) make their parent terminal;
// kids mixing fields and widgets keep it a node, as they always were.
bool HasOnlyWidgetKids(TPDFLib* lib, TCosObj* kids) {
  bool widget = false;
  for (uint32_t i = 0; i < cos::ArrayCount(kids); ++i) {
    TCosObj* kid = cos::ArrayItem(kids, i);
    if (kid->type != CosTypeDictionary) continue;
    if (!IsWidgetOnly(lib, kid)) return false;
    widget = true;
  }
  return widget;
}

// The entry's copy of V or DV. Only strings and names are ever read from
// it; a container stands in as an empty array, which reads the same (set,
// but neither string nor name) and costs nothing, where a full copy would
// let one large value shared by many fields cost its size once per field.
TCosObj* ValueCopy(TPDFDoc* doc, TCosObj* value) {
  switch (value->type) {
    case CosTypeArray:
    case CosTypeDictionary:
    case CosTypeStream:
      return cos::ArrayNew(doc, false, 0);
    default:
      return cos::Copy(doc, value);
  }
}

class Walk {
 public:
  explicit Walk(TPDFDoc* doc)
      : doc_(doc),
        lib_(LibOf(doc)),
        name_(ctx::MakeVector<uint16_t>(lib_)),
        tree_(lib_),
        widgetKids_(16, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
                    ctx::Allocator<std::pair<const TCosObj* const, bool>>(lib_)),
        controls_(16, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
                  ctx::Allocator<std::pair<const TCosObj* const, const TPDFAcroObject*>>(lib_)) {
    for (uint32_t i = 0; i < ControlCount(doc); ++i) {
      const TPDFAcroObject* c = ControlAt(doc, i);
      if (c->realised && !cos::IsNullObject(c->widget)) controls_.emplace(c->widget, c);
    }
  }

  void Run(TCosObj* fields) {
    tree_.Run(fields, Inherited{}, [&](TCosObj* kid, const Inherited& state) {
      name_.resize(state.nameLength);
      Visit(kid, state);
      return false;
    });
  }

 private:
  void Visit(TCosObj* node, Inherited state) {
    if (node->type != CosTypeDictionary) return;
    // Every node is visited once: a Kids array that leads back to an
    // ancestor, or to a node already listed, adds nothing.
    if (!tree_.FirstVisit(node)) return;
    TCosObj* ft = cos::DictValueByName(node, CachedAtom(lib_, names::FT));
    if (ft->type == CosTypeName) state.type = ft->atom;
    TCosObj* ff = cos::DictValueByName(node, CachedAtom(lib_, names::Ff));
    if (ff->type == CosTypeInteger) state.flags = ff->intValue;
    // V and DV are inheritable like FT and Ff: a kid without its own shows
    // its parent's.
    TCosObj* v = cos::DictValueByName(node, CachedAtom(lib_, names::V));
    if (v->type != CosTypeNull) state.value = v;
    TCosObj* dv = cos::DictValueByName(node, CachedAtom(lib_, names::DV));
    if (dv->type != CosTypeNull) state.defaultValue = dv;
    TCosObj* t = cos::DictValueByName(node, CachedAtom(lib_, names::T));
    if (t->type == CosTypeString && !AppendPartialName(t, state)) return;
    TCosObj* kids = cos::DictValueByName(node, CachedAtom(lib_, names::Kids));
    if (kids->type != CosTypeArray || IsRadioGroup(lib_, node) || OnlyWidgetKids(kids)) {
      AddEntry(node, state);
      return;
    }
    tree_.Push(kids, state);
  }

  // HasOnlyWidgetKids, looked at once for an array of the object table
  // that many nodes share.
  bool OnlyWidgetKids(TCosObj* kids) {
    if (!kids->indirect) return HasOnlyWidgetKids(lib_, kids);
    const auto [at, first] = widgetKids_.try_emplace(kids, false);
    if (first) at->second = HasOnlyWidgetKids(lib_, kids);
    return at->second;
  }

  // Extends the shared name buffer with "." and `t` in the form the name
  // already has (or starts it in the form of `t`); false when the name
  // would be too long to list.
  bool AppendPartialName(TCosObj* t, Inherited& state) {
    const bool wideT = IsUtf16(t);
    const uint8_t* bytes = t->str.bytes + (wideT ? 2 : 0);
    // An odd byte after the last whole code unit is not part of the name.
    const uint32_t units = wideT ? (t->str.length - 2) / 2 : t->str.length;
    const uint64_t length = static_cast<uint64_t>(state.nameLength) + (state.hasName ? 1 : 0) + units;
    if (length > kMaxNameUnits) return false;
    if (!state.hasName) state.unicode = wideT;
    if (state.hasName) name_.push_back('.');
    for (uint32_t i = 0; i < units; ++i) {
      uint16_t unit;
      if (wideT) {
        unit = static_cast<uint16_t>(bytes[size_t{2} * i] << 8 | bytes[size_t{2} * i + 1]);
        if (!state.unicode) unit = core::UnicodeToWinAnsi(unit);
      } else {
        unit = state.unicode ? core::WinAnsiToUnicode(bytes[i]) : bytes[i];
      }
      name_.push_back(unit);
    }
    state.hasName = true;
    state.nameLength = static_cast<uint32_t>(length);
    return true;
  }

  void AddEntry(TCosObj* node, const Inherited& state) {
    if (listNameUnits_ + state.nameLength > kMaxListNameUnits) return;
    Owned<TPDFAcroField> entry(lib_, AllocRecord<TPDFAcroField>(lib_), ReleaseEntry);
    TCosObj* none = cos::NullOf(doc_);
    entry->value = ValueCopy(doc_, state.value != nullptr ? state.value : none);
    entry->defaultValue = ValueCopy(doc_, state.defaultValue != nullptr ? state.defaultValue : none);
    const uint32_t length = state.nameLength;
    // An empty name still gets a buffer: null is kept for a field without
    // any name.
    const uint32_t units = length == 0 ? 1 : length;
    if (state.hasName && state.unicode) {
      entry->unicode = 1;
      entry->wideName = static_cast<uint16_t*>(MemAlloc(lib_, CheckedMul(lib_, units, sizeof(uint16_t))));
      if (entry->wideName == nullptr) Raise(lib_, err::kNotEnoughMemory);
      if (length != 0) std::memcpy(entry->wideName, name_.data(), length * sizeof(uint16_t));
    } else if (state.hasName) {
      entry->name = static_cast<char*>(MemAlloc(lib_, units));
      if (entry->name == nullptr) Raise(lib_, err::kNotEnoughMemory);
      for (uint32_t i = 0; i < length; ++i) entry->name[i] = static_cast<char>(name_[i]);
    }
    entry->nameLength = length;
    entry->flags = state.flags;
    entry->fieldType = state.type;
    entry->field = node;
    // A field written directly in its parent's array is freed with it, or
    // when the array drops it: the list then hears of it (ForgetField).
    cos::MarkHeld(node);
    entry->type = EntryType(lib_, state.type, state.flags);
    const auto control = controls_.find(node);
    entry->control = control != controls_.end() ? control->second : nullptr;
    core::ListAppend(doc_->fields, entry.get());
    entry.release();
    listNameUnits_ += length;
  }

  TPDFDoc* doc_;
  TPDFLib* lib_;
  ctx::Vector<uint16_t> name_;  // the name of the node being visited, in units of its form
  FieldTreeWalk<Inherited> tree_;
  std::unordered_map<const TCosObj*, bool, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                     ctx::Allocator<std::pair<const TCosObj* const, bool>>>
      widgetKids_;
  std::unordered_map<const TCosObj*, const TPDFAcroObject*, std::hash<const TCosObj*>,
                     std::equal_to<const TCosObj*>,
                     ctx::Allocator<std::pair<const TCosObj* const, const TPDFAcroObject*>>>
      controls_;
  uint64_t listNameUnits_ = 0;
};

}  // namespace

void FieldListFree(TPDFDoc* doc) noexcept {
  TPDFList* list = doc->fields;
  if (list == nullptr) return;
  FieldNamesFree(doc);
  for (uint32_t i = 0; i < list->count; ++i) ReleaseField(doc, list->items[i]);
  core::ListFree(list);
  doc->fields = nullptr;
}

namespace {

// An entry whose field dictionary is freed (deleted through the object
// table, inside an object that is, or, for one held directly in a Fields
// or Kids array, dropped by its container) would name freed memory: the
// list is dropped and built again from the form at its next use.
void ForgetField(TPDFDoc* doc, const TCosObj* object) {
  const TPDFList* list = doc->fields;
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto* entry = static_cast<const TPDFAcroField*>(list->items[i]);
    if (entry != nullptr && doc::IsWithin(entry->field, object)) {
      FieldListFree(doc);
      doc->fieldListLoaded = 0;
      return;
    }
  }
}

}  // namespace

void FieldListBuild(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  FieldListFree(doc);
  doc->hooks.releaseField = ReleaseField;
  doc->hooks.rebuildFieldList = RebuildFieldList;
  doc->hooks.forgetFields = ForgetField;
  doc->fields = core::ListNew(lib, 0);
  doc->fieldListLoaded = 1;
  try {
    TCosObj* form = cos::DictValueByName(doc->root, CachedAtom(lib, names::AcroForm));
    if (form->type != CosTypeDictionary) return;
    TCosObj* fields = cos::DictValueByName(form, CachedAtom(lib, names::Fields));
    if (fields->type != CosTypeArray) return;
    Walk(doc).Run(fields);
    FieldNamesBuild(doc);
  } catch (const EngineError&) {
    // A list cut short would pass for the whole form: drop it, so that the
    // next call builds it again.
    FieldListFree(doc);
    doc->fieldListLoaded = 0;
    throw;
  }
}

TPDFList* FieldList(TPDFDoc* doc) {
  if (!doc->fieldListLoaded || doc->fields == nullptr) FieldListBuild(doc);
  return doc->fields;
}

TPDFAcroField* FieldAt(TPDFDoc* doc, uint32_t index) {
  TPDFList* list = FieldList(doc);
  if (index >= list->count) Raise(LibOf(doc), err::kOutOfBound);
  return static_cast<TPDFAcroField*>(list->items[index]);
}

int32_t FieldIndexByName(TPDFDoc* doc, const char* name, bool unicode) {
  FieldList(doc);
  if (name == nullptr) return -1;
  return FieldNamesFind(doc, name, unicode);
}

bool FieldChangeName(TPDFDoc* doc, const char* name, const char* newName) {
  TPDFLib* lib = LibOf(doc);
  TPDFList* list = FieldList(doc);
  if (name == nullptr || newName == nullptr) Raise(lib, err::kInvalidObject);
  // The first single-byte full name, else single-byte mapping name, that
  // is `name`: a lookup that allows no wide names.
  const int32_t at = FieldNamesFind(doc, name, false);
  TPDFAcroField* found = at < 0 ? nullptr : static_cast<TPDFAcroField*>(list->items[at]);
  if (found == nullptr) return false;
  const size_t newLength = std::strlen(newName);
  if (newLength > kMaxBlock) Raise(lib, err::kNotEnoughMemory);
  cos::Put(found->field, names::T, cos::StringNew(doc, false, newName, static_cast<uint32_t>(newLength)));
  RebuildFieldList(doc);
  return true;
}

}  // namespace orvo::interactive

using namespace orvo;
using namespace orvo::interactive;

extern "C" {

ORVO_API int PDFAcroGetCount(TPDFDoc* doc) {
  return api::CallOn<TPDFDoc, int>(doc, 0, [&] { return static_cast<int>(FieldList(doc)->count); });
}

ORVO_API const void* PDFAcroGetNameByIndex(TPDFDoc* doc, uint32_t index, bool* unicode, int* length) {
  return api::CallOn<TPDFDoc, const void*>(doc, nullptr, [&]() -> const void* {
    TPDFAcroField* entry = FieldAt(doc, index);
    if (unicode != nullptr) *unicode = entry->unicode != 0;
    if (length != nullptr) *length = static_cast<int>(entry->nameLength);
    if (entry->unicode) return entry->wideName;
    return entry->name;
  });
}

ORVO_API TPDFAcroFieldType PDFAcroGetTypeByIndex(TPDFDoc* doc, uint32_t index) {
  return api::CallOn<TPDFDoc, TPDFAcroFieldType>(
      doc, PDFAcroFieldUnknown, [&] { return static_cast<TPDFAcroFieldType>(FieldAt(doc, index)->type); });
}

ORVO_API TCosObj* PDFAcroGetObjByIndex(TPDFDoc* doc, uint32_t index) {
  return api::CallOn<TPDFDoc, TCosObj*>(doc, nullptr, [&] { return FieldAt(doc, index)->field; });
}

ORVO_API int PDFAcroGetFlagsByIndex(TPDFDoc* doc, uint32_t index) {
  return api::CallOn<TPDFDoc, int>(doc, 0, [&] { return static_cast<int>(FieldAt(doc, index)->flags); });
}

ORVO_API int PDFAcroGetIndexByName(TPDFDoc* doc, const char* name, int unicode) {
  return api::CallOn<TPDFDoc, int>(doc, -1, [&] { return FieldIndexByName(doc, name, unicode != 0); });
}

ORVO_API int PDFAcroChangeNameByName(TPDFDoc* doc, const char* name, const char* newName) {
  return api::CallOn<TPDFDoc, int>(doc, 0, [&] { return FieldChangeName(doc, name, newName) ? 1 : 0; });
}

}  // extern "C"
