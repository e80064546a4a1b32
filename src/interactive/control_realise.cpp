#include "interactive/control_realise.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/atoms.h"
#include "cos/cos_build.h"
#include "document/acro_form.h"
#include "document/pages.h"
#include "interactive/control_appearance.h"
#include "interactive/radio_groups.h"
#include "orvopdf/font.h"

namespace orvo::interactive {

namespace {

using names::StdName;

// Field flags each kind keeps of the caller's, and those it always has.
// Every field may be read-only, required or left out of a submission;
// the other flags belong to some kinds only.
constexpr uint32_t kCommonKeep = field_flags::kReadOnly | field_flags::kRequired | field_flags::kNoExport;
constexpr uint32_t kEditKeep = 0xD03000 | kCommonKeep;
constexpr uint32_t kComboKeep = 0x4C0000 | kCommonKeep;
constexpr uint32_t kListKeep = 0x280000 | kCommonKeep;
// A loaded font in a text or choice field needs a reader of this version.
constexpr int32_t kLoadedFontMinorVersion = 5;
constexpr char kAdditionalActions[] = "AA";

// Additional-action keys by trigger, from trigger 1.
constexpr const StdName* kTriggerKeys[] = {&names::E,  &names::X, &names::D, &names::U, &names::Fo,
                                           &names::Bl, &names::K, &names::F, &names::V, &names::C};

// What a widget is written with, one step a key or a group of keys.
enum Step : uint8_t {
  kEnd,
  kFieldType,    // FT
  kFieldFlags,   // Ff
  kName,         // T
  kPage,         // P
  kParent,       // Parent, for a button of a group
  kHighlight,    // H
  kRect,         // Rect
  kEditValue,    // V and DV, V empty for none and for a password
  kComboValue,   // V and DV, V empty for none
  kListValue,    // V and DV when there is a text
  kAnnotFlags,   // F
  kQuadding,     // Q
  kMaxLength,    // MaxLen when there is one
  kMarks,        // MK
  kOptions,      // Opt
  kSelection,    // I when there is a text
  kCheckStates,  // V, DV and AS of a check box
  kRadioState,   // AS of a radio button
  kFaces,        // AP
  kDefaultLook,  // DA
  kTopIndex,     // TI when the list shows a selection
  kGroupValue,   // V and DV of the group's field
};
constexpr uint32_t kMaxSteps = 16;

struct Realising;

// How one kind of control is written: its keys in the order the widget
// holds them, and the pieces that differ between kinds.
struct KindKeys {
  const StdName* fieldType;
  uint32_t keepFlags = 0;        // Ff: the caller's flags kept
  uint32_t addedFlags = 0;       // Ff: flags always set
  bool field = false;            // listed in the form's Fields (or a group's Kids)
  bool loadedFontNeeds = false;  // a loaded font raises the file's version
  bool aligned = false;          // Q follows the control's alignment; else 0
  bool captionInMarks = false;   // MK holds the caption (CA)
  bool formResources = false;    // names its font in the form's DR, though no field
  void (*prepare)(Realising& r, GroupIndex& groups) = nullptr;  // before the widget is made
  void (*faces)(Realising& r) = nullptr;
  Step steps[kMaxSteps] = {};
};

// What one control's writing has made and learnt so far.
struct Realising {
  TPDFDoc* doc;
  TPDFAcroObject* c;
  const KindKeys* kind;
  TCosObj* dr = nullptr;      // the form's resources, for fields
  TCosObj* fields = nullptr;  // the form's Fields, for fields
  TCosObj* page = nullptr;
  TCosObj* widget = nullptr;
  TCosObj* parent = nullptr;  // a radio button's group field
  TULAtom onState = 0;        // a radio button's on state
  uint32_t selection = kNoSelection;
  bool extraOption = false;  // the text is offered as one more option
  int32_t top = -1;          // the first line a list box shows, or -1
  double bevelWidth = 0;     // a push button's bevel once written
};

uint32_t ComponentCount(const TPDFColor& c) {
  return c.device == PDFColorDeviceRGB ? 3 : c.device == PDFColorDeviceCMYK ? 4 : 1;
}

void PutColour(TCosObj* mk, const StdName& key, const TPDFColor& c) {
  if (IsNone(c)) return;
  cos::Put(mk, key, cos::RealArray(mk->doc, c.components, ComponentCount(c)));
}

// A push button's caption goes in MK too, and its font in DA: a reader that
// draws the button anew (as one does for every field of a form that asks
// for appearances) takes them from there, since a button has no value.
void PutMarks(TCosObj* widget, const TPDFAcroObject* c, bool caption) {
  TCosObj* mk = cos::DictNew(widget->doc, false, 0);
  cos::Put(widget, names::MK, mk);
  PutColour(mk, names::BC, c->borderColor);
  PutColour(mk, names::BG, c->backgroundColor);
  if (caption && c->caption != nullptr) cos::Put(mk, names::CA, cos::TextString(widget->doc, c->caption));
}

// V and DV of a text or choice field: its text, or an empty V without one.
void PutTextValue(TCosObj* widget, const TPDFAcroObject* c, bool emptyWhenNone) {
  TPDFDoc* doc = widget->doc;
  if (c->caption != nullptr) {
    cos::Put(widget, names::V, cos::TextString(doc, c->caption));
    cos::Put(widget, names::DV, cos::TextString(doc, c->caption));
  } else if (emptyWhenNone) {
    cos::Put(widget, names::V, cos::TextString(doc, ""));
  }
}

void PutOptions(TCosObj* widget, const TPDFAcroObject* c, bool withText) {
  TPDFDoc* doc = widget->doc;
  cos::CosPtr opt(cos::ArrayNew(doc, false, c->itemCount));
  for (uint32_t i = 0; i < c->itemCount; ++i) cos::Append(opt.get(), cos::TextString(doc, c->items[i]));
  if (withText) cos::Append(opt.get(), cos::TextString(doc, c->caption));
  cos::Put(widget, names::Opt, opt.release());
}

// The group's field is the one readers ask whether a button is read-only,
// required or exported: it takes the flags each of its buttons was given.
void PutGroupValue(const Realising& r) {
  TCosObj* parent = r.parent;
  if (parent == nullptr) return;
  TCosObj* ff = cos::DictValueByName(parent, cos::KeyAtom(r.doc, names::Ff));
  const uint32_t given = r.c->fieldFlags & kCommonKeep;
  if (ff->type == CosTypeInteger && (static_cast<uint32_t>(ff->intValue) & given) != given)
    cos::PutInt(parent, names::Ff, static_cast<int32_t>(static_cast<uint32_t>(ff->intValue) | given));
  if (r.c->checked) {
    cos::PutName(parent, names::V, r.onState);
    cos::PutName(parent, names::DV, r.onState);
  } else if (cos::DictValueByName(parent, cos::KeyAtom(r.doc, names::V))->type != CosTypeName) {
    cos::PutName(parent, names::V, names::Off);
  }
}

void PutStep(Realising& r, Step step) {
  TCosObj* w = r.widget;
  TPDFDoc* doc = r.doc;
  const TPDFAcroObject* c = r.c;
  switch (step) {
    case kEnd:
      return;
    case kFieldType:
      return cos::PutName(w, names::FT, *r.kind->fieldType);
    case kFieldFlags:
      return cos::PutInt(w, names::Ff,
                         static_cast<int32_t>((c->fieldFlags & r.kind->keepFlags) | r.kind->addedFlags));
    case kName:
      return cos::Put(w, names::T, cos::TextString(doc, c->name));
    case kPage:
      return cos::Put(w, names::P, r.page);
    case kParent:
      if (r.parent != nullptr) cos::Put(w, names::Parent, r.parent);
      return;
    case kHighlight:
      return cos::PutName(w, names::H, names::P);
    case kRect:
      return cos::Put(w, names::Rect, cos::RectArray(doc, c->rect));
    case kEditValue:
      // A password is never stored: anyone could read it from the file. The
      // field starts empty whatever its caption.
      if (c->fieldFlags & field_flags::kPassword) return cos::Put(w, names::V, cos::TextString(doc, ""));
      return PutTextValue(w, c, true);
    case kComboValue:
      return PutTextValue(w, c, true);
    case kListValue:
      return PutTextValue(w, c, false);
    case kAnnotFlags:
      return cos::PutInt(w, names::F, c->annotationFlags);
    case kQuadding:
      return cos::PutInt(w, names::Q, r.kind->aligned ? static_cast<uint8_t>(c->align) % 3 : 0);
    case kMaxLength:
      if (c->maxLength != 0) cos::PutInt(w, names::MaxLen, c->maxLength);
      return;
    case kMarks:
      return PutMarks(w, c, r.kind->captionInMarks);
    case kOptions:
      return PutOptions(w, c, r.extraOption);
    case kSelection:
      if (c->caption != nullptr) {
        const uint32_t chosen = std::min<uint32_t>(r.selection, INT32_MAX);
        cos::Put(w, names::I, cos::IntArray(doc, &chosen, 1));
      }
      return;
    case kCheckStates: {
      const StdName& state = c->checked ? names::Yes : names::Off;
      cos::PutName(w, names::V, state);
      cos::PutName(w, names::DV, state);
      return cos::PutName(w, names::AS, state);
    }
    case kRadioState:
      return cos::PutName(w, names::AS, c->checked ? r.onState : cos::KeyAtom(doc, names::Off));
    case kFaces:
      return r.kind->faces(r);
    case kDefaultLook:
      return WriteDefaultAppearance(w, r.dr, c);
    case kTopIndex:
      if (r.top != -1) cos::PutInt(w, names::TI, r.top);
      return;
    case kGroupValue:
      return PutGroupValue(r);
  }
}

// Draws one appearance: `paint` runs on a paint box opened on a new form
// of the widget, whose fonts are named in the form's DR too for a field.
template <class Paint>
void Appearance(const Realising& r, AppearanceKind kind, const char* state, Paint&& paint) {
  DrawAppearance(r.widget, kind, state, r.c->rect, r.dr, paint);
}

void EditFaces(Realising& r) {
  Appearance(r, kNormalAppearance, nullptr, [&](TPBX* box) { DrawEditBox(box, r.c); });
}

void ComboFaces(Realising& r) {
  const TPDFAcroObject face = ComboFaceOf(*r.c);
  Appearance(r, kNormalAppearance, nullptr, [&](TPBX* box) { DrawEditBox(box, &face); });
}

void ListFaces(Realising& r) {
  const TPDFAcroObject* c = r.c;
  Appearance(r, kNormalAppearance, nullptr,
             [&](TPBX* box) { r.top = DrawListBox(box, c, c->items, c->itemCount, r.selection); });
}

void CheckFaces(Realising& r, const char* onState) {
  const TPDFAcroObject* c = r.c;
  Appearance(r, kNormalAppearance, names::Off.text, [&](TPBX* box) { DrawCheckBox(box, c, false); });
  Appearance(r, kNormalAppearance, onState, [&](TPBX* box) { DrawCheckBox(box, c, true); });
}
void CheckBoxFaces(Realising& r) { CheckFaces(r, names::Yes.text); }
void RadioFaces(Realising& r) { CheckFaces(r, r.c->name); }

// Half-way to white, and half-way to black, of the background; none for a
// background of another device or none itself.
void BevelColours(const TPDFColor& c, TPDFColor* light, TPDFColor* dark) {
  *light = *dark = c;
  if ((c.device != PDFColorDeviceGray && c.device != PDFColorDeviceRGB && c.device != PDFColorDeviceCMYK) ||
      IsNone(c)) {
    *light = *dark = TPDFColor{PDFColorDeviceGray, {PDFColorNone, 0, 0, 0}};
    return;
  }
  for (uint32_t i = 0; i < ComponentCount(c); ++i) {
    light->components[i] = (c.components[i] + 1) / 2;
    dark->components[i] = c.components[i] / 2;
  }
}

void Caption(TPBX* box, const TPDFAcroObject* c, double x1, double y1, double x2, double y2) {
  TPDFAcroTextBox request{c->caption, c->standardFont,    c->font, c->fontSize, c->textColor, x1, y1, x2,
                          y2,         PDFAcroAlignCenter, 0};
  DrawTextInBox(box, &request, true);
}

void PushFaces(Realising& r) {
  const TPDFAcroObject* c = r.c;
  TPDFColor light, dark;
  BevelColours(c->backgroundColor, &light, &dark);
  Appearance(r, kNormalAppearance, nullptr, [&](TPBX* box) {
    const double d = c->bevelWidth;
    DrawPushButton(box, c, &light, &dark);
    Caption(box, c, d, d, content::GetWidth(box) - d, content::GetHeight(box) - d);
  });
  // Pressed: the bevels swap and thin to two thirds, the caption one unit higher.
  TPDFAcroObject down = *c;
  down.bevelWidth = c->bevelWidth * 2 / 3;
  Appearance(r, kDownAppearance, nullptr, [&](TPBX* box) {
    const double d = down.bevelWidth;
    DrawPushButton(box, &down, &dark, &light);
    Caption(box, &down, d, d - 1, content::GetWidth(box) - d, content::GetHeight(box) - d - 1);
  });
  r.bevelWidth = down.bevelWidth;
}

// An unsigned signature field shows nothing until it is signed, but it has
// a face: readers warn of a widget without one, and signing replaces it.
void SignatureFaces(Realising& r) {
  Appearance(r, kNormalAppearance, nullptr, [](TPBX*) {});
}

// The selection is the last item equal to the text; a text no item
// equals is offered as one more option, past the items drawn.
void PrepareList(Realising& r, GroupIndex&) {
  const TPDFAcroObject* c = r.c;
  if (c->caption == nullptr) return;
  bool textIsItem = false;
  for (uint32_t i = 0; i < c->itemCount; ++i) {
    if (std::strcmp(c->items[i], c->caption) != 0) continue;
    r.selection = i;
    textIsItem = true;
  }
  if (!textIsItem) r.selection = c->itemCount;
  r.extraOption = !textIsItem;
}

void PrepareRadio(Realising& r, GroupIndex& groups) {
  const TPDFAcroObject* c = r.c;
  if (c->group != nullptr) r.parent = GroupParent(r.doc, r.fields, c->group, groups);
  r.onState = core::StringToAtom(doc::LibOf(r.doc), c->name);
}

// By kind, from PDFAcroPushButton to PDFAcroSignatureBox.
constexpr KindKeys kKinds[] = {
    {.fieldType = &names::Btn,
     .keepFlags = kCommonKeep,
     .addedFlags = field_flags::kPushButton,
     .captionInMarks = true,
     .formResources = true,
     .faces = PushFaces,
     .steps = {kFieldType, kName, kPage, kHighlight, kRect, kAnnotFlags, kQuadding, kFieldFlags, kMarks,
               kFaces, kDefaultLook}},
    {.fieldType = &names::Tx,
     .keepFlags = kEditKeep,
     .field = true,
     .loadedFontNeeds = true,
     .aligned = true,
     .faces = EditFaces,
     .steps = {kFieldType, kName, kPage, kRect, kEditValue, kAnnotFlags, kFieldFlags, kQuadding, kMaxLength,
               kMarks, kFaces, kDefaultLook}},
    {.fieldType = &names::Btn,
     .keepFlags = kCommonKeep,
     .field = true,
     .faces = CheckBoxFaces,
     .steps = {kFieldType, kFieldFlags, kName, kPage, kRect, kAnnotFlags, kMarks, kCheckStates, kFaces}},
    {.fieldType = &names::Btn,
     .keepFlags = kCommonKeep,
     .addedFlags = kRadioFieldFlags,
     .field = true,
     .prepare = PrepareRadio,
     .faces = RadioFaces,
     .steps = {kFieldType, kFieldFlags, kPage, kParent, kRect, kAnnotFlags, kMarks, kRadioState, kFaces,
               kGroupValue}},
    {.fieldType = &names::Ch,
     .keepFlags = kListKeep,
     .field = true,
     .loadedFontNeeds = true,
     .prepare = PrepareList,
     .faces = ListFaces,
     .steps = {kFieldType, kName, kPage, kRect, kListValue, kAnnotFlags, kFieldFlags, kQuadding, kMarks,
               kOptions, kSelection, kFaces, kDefaultLook, kTopIndex}},
    {.fieldType = &names::Ch,
     .keepFlags = kComboKeep,
     .addedFlags = field_flags::kCombo,
     .field = true,
     .loadedFontNeeds = true,
     .faces = ComboFaces,
     .steps = {kFieldType, kName, kPage, kRect, kComboValue, kAnnotFlags, kFieldFlags, kQuadding, kMarks,
               kOptions, kFaces, kDefaultLook}},
    {.fieldType = &names::Sig,
     .field = true,
     .faces = SignatureFaces,
     .steps = {kFieldType, kFieldFlags, kName, kPage, kRect, kAnnotFlags, kFaces}},
};

const KindKeys& KindOf(int32_t kind) {
  return kind >= 0 && kind < static_cast<int32_t>(std::size(kKinds)) ? kKinds[kind]
                                                                     : kKinds[PDFAcroSignatureBox];
}

// The control's links to its widget, made last so that a control whose
// realisation fails leaves nothing referring to a half-made widget: each
// append is undone unless the whole set was made.
class Links {
 public:
  ~Links() {
    for (uint32_t i = count_; i-- > 0;) {
      TCosObj* a = arrays_[i];
      cos::ArrayRemove(a, a->arr.count - 1);
    }
  }
  Links() = default;
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  void Append(TCosObj* array, TCosObj* widget) {
    cos::ArrayAppend(array, widget);
    arrays_[count_++] = array;
  }
  void Keep() { count_ = 0; }

 private:
  TCosObj* arrays_[2] = {};
  uint32_t count_ = 0;
};

void Write(TPDFDoc* doc, TPDFAcroObject* c, GroupIndex& groups) {
  Realising r{doc, c, &KindOf(c->kind)};
  const KindKeys& kind = *r.kind;
  if (kind.loadedFontNeeds && !c->standardFont && doc->minorVersion < kLoadedFontMinorVersion)
    doc->minorVersion = kLoadedFontMinorVersion;
  if (kind.field) {
    const doc::AcroFormParts form = doc::EnsureAcroForm(doc, doc::kFormResources | doc::kFormFields);
    r.dr = form.resources;
    r.fields = form.fields;
  } else if (kind.formResources) {
    r.dr = doc::EnsureAcroForm(doc, doc::kFormResources).resources;
  }
  if (cos::IsNullObject(c->pageDict)) Raise(doc::LibOf(doc), err::kOutOfBound);  // its page was deleted
  r.page = c->pageDict;
  r.bevelWidth = c->bevelWidth;
  if (kind.prepare != nullptr) kind.prepare(r, groups);
  r.widget = cos::DictNew(doc, true, 12);
  cos::PutName(r.widget, names::Type, names::Annot);
  cos::PutName(r.widget, names::Subtype, names::Widget);
  for (const Step step : kind.steps) PutStep(r, step);
  Links links;
  links.Append(cos::EnsureArray(r.page, names::Annots, 1), r.widget);
  if (kind.field)
    links.Append(
        r.parent != nullptr ? cos::DictValueByName(r.parent, cos::KeyAtom(doc, names::Kids)) : r.fields,
        r.widget);
  links.Keep();
  c->widget = r.widget;
  c->realised = 1;
  c->bevelWidth = r.bevelWidth;
}

}  // namespace

void Realise(TPDFDoc* doc, uint32_t index, GroupIndex& groups) {
  TPDFAcroObject* c = ControlAt(doc, index);
  if (!c->realised) Write(doc, c, groups);
}

void Realise(TPDFDoc* doc, uint32_t index) {
  GroupIndex groups(doc::LibOf(doc));
  Realise(doc, index, groups);
}

void RealiseAll(TPDFDoc* doc) {
  GroupIndex groups(doc::LibOf(doc));
  for (uint32_t i = 0; i < ControlCount(doc); ++i)
    if (!cos::IsNullObject(ControlAt(doc, i)->pageDict)) Realise(doc, i, groups);
}

void PendingFieldNames(TPDFDoc* doc, doc::NameSink take, void* user) {
  for (uint32_t i = 0; i < ControlCount(doc); ++i) {
    const TPDFAcroObject* c = ControlAt(doc, i);
    if (c->realised || cos::IsNullObject(c->pageDict) || !KindOf(c->kind).field) continue;
    if (c->kind == PDFAcroRadioButton) {
      if (c->group != nullptr) take(user, c->group);
    } else if (c->name != nullptr) {
      take(user, c->name);
    }
  }
}

void AddAction(TPDFDoc* doc, uint32_t index, TCosObj* action, int32_t trigger) {
  TPDFAcroObject* c = ControlAt(doc, index);
  Realise(doc, index);
  TCosObj* widget = c->widget;
  TCosObj* aa = cos::EnsureDict(widget, kAdditionalActions, 1);
  if (action == nullptr || action->type != CosTypeDictionary) return;
  // The action is the caller's: it is stored as given and never freed here.
  if (trigger == PDFAcroTriggerActivate) {
    cos::DictAppend(widget, cos::KeyAtom(doc, names::A), action);
  } else if (trigger >= PDFAcroTriggerEnter && trigger <= PDFAcroTriggerCalculate) {
    cos::DictAppend(aa, cos::KeyAtom(doc, *kTriggerKeys[trigger - 1]), action);
  }
}

}  // namespace orvo::interactive

using namespace orvo;

extern "C" {

ORVO_API void PDFAcroObjectAddAction(TPDFDoc* doc, uint32_t index, TCosObj* action,
                                     TPDFAcroActionTrigger trigger) {
  api::CallOnVoid(doc, [&] { interactive::AddAction(doc, index, action, trigger); });
}

}  // extern "C"
