/*
 * Keeps the form controls a caller adds to pages before they are written out. Each append builds a
 * TPDFAcroObject with default styling and its own copies of the caller's strings, and lists it in
 * doc->pendingControls; its index there is the handle every setter takes. Appending also installs
 * the document hooks that free, realise and forget pending controls, so the document drives their
 * later life. Each setter changes only the control kinds it applies to and returns quietly for the
 * others. The exported functions run every call through api::CallOn or CallOnVoid.
 */
#include "interactive/form_controls.h"

#include <cstring>

#include "core/list.h"
#include "document/pages.h"
#include "interactive/control_realise.h"
#include "resources/font.h"

namespace orvo::interactive {

namespace {

// TPDFAcroFlag bit to field-flag bit.
struct FlagPair {
  // The caller's PDFAcroFlag bit; `field` is the field-flag bit it turns into.
  uint32_t option;
  uint32_t field;
};
// ConvertFlags ORs in the field bit of each row whose option bit is set, so a caller bit without a
// row is dropped.
constexpr FlagPair kFlagTable[] = {
    {PDFAcroFlagRequired, field_flags::kRequired},
    {PDFAcroFlagReadOnly, field_flags::kReadOnly},
    {PDFAcroFlagNoExport, field_flags::kNoExport},
    {PDFAcroFlagMultiline, field_flags::kMultiline},
    {PDFAcroFlagPassword, field_flags::kPassword},
    {PDFAcroFlagEdit, field_flags::kEdit},
    {PDFAcroFlagMultiSelect, field_flags::kMultiSelect},
    {PDFAcroFlagDoNotSpellCheck, field_flags::kDoNotSpellCheck},
    {PDFAcroFlagDoNotScroll, field_flags::kDoNotScroll},
};

// The annotation Print bit, so a new control prints by default; PDFAcroObjectSetAnnotationFlag
// replaces the whole value.
constexpr uint16_t kPrintFlag = 4;
constexpr double kDefaultFontSize = 8.0;
// The start mark of check boxes and radio buttons; PDFAcroObjectSetStyle replaces it.
constexpr int32_t kDefaultMark = 0x36;  // ZapfDingbats check mark

// Kinds that carry a caption or text, and those that take font, border and
// flag settings.
bool HasCaption(int32_t kind) {
  return kind == PDFAcroPushButton || kind == PDFAcroEditBox || kind == PDFAcroListBox ||
         kind == PDFAcroComboBox;
}
// A range test over TPDFAcroObjectKind values, so it holds only while the styled kinds are
// numbered consecutively from push button to combo box.
bool IsStyled(int32_t kind) { return kind >= PDFAcroPushButton && kind <= PDFAcroComboBox; }
bool HasItems(int32_t kind) { return kind == PDFAcroListBox || kind == PDFAcroComboBox; }

// Copies the terminating NUL too; CheckedAdd guards n + 1 against overflow, and a failed
// allocation raises, so the result is never null. The caller frees it with MemFree.
char* CopyText(TPDFLib* lib, const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(MemAlloc(lib, CheckedAdd(lib, n, 1)));
  if (copy == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memcpy(copy, text, n + 1);
  return copy;
}

// In DeviceGray, 0 is black and 1 is white; the other components stay zero.
TPDFColor Gray(double level) {
  TPDFColor c{};
  c.device = PDFColorDeviceGray;
  c.components[0] = level;
  return c;
}

// The list stores void pointers, so this hook casts each one back before freeing the control and
// its strings.
void ReleaseControl(TPDFDoc* doc, void* item) {
  FreeControl(doc::LibOf(doc), static_cast<TPDFAcroObject*>(item));
}

// What the pending controls do when an object of the table is freed
// (document_hooks.h). A realised control whose widget goes keeps no
// pointer to it: what needs the widget then meets the null object and is
// refused (0x10002). A control whose page goes keeps its index among the
// controls but is never realised: a save leaves it out, and adding an
// action to it raises 0x00007.
void ForgetControls(TPDFDoc* doc, const TCosObj* object) {
  const TPDFList* controls = doc->pendingControls;
  if (controls == nullptr) return;
  for (uint32_t i = 0; i < controls->count; ++i) {
    auto* c = static_cast<TPDFAcroObject*>(controls->items[i]);
    // A null slot is skipped.
    if (c == nullptr) continue;
    if (doc::IsWithin(c->widget, object)) c->widget = doc::NullOf(doc);
    // Compared by identity: only the freed page dictionary itself matches.
    if (c->pageDict == object) c->pageDict = doc::NullOf(doc);
  }
}

// A record of `kind` with its start values, owning copies of the caller's
// strings; not yet listed.
TPDFAcroObject* NewControl(TPDFDoc* doc, TPDFAcroObjectKind kind, uint32_t page, const TPDFRect* rect,
                           const char* name, const char* group, bool checked) {
  TPDFLib* lib = doc::LibOf(doc);
  // If CopyText or PageEntry raises, Owned hands the half-built record to FreeControl.
  Owned<TPDFAcroObject> c(lib, AllocRecord<TPDFAcroObject>(lib), FreeControl);
  c->kind = kind;
  c->doc = doc;
  c->widget = doc::NullOf(doc);
  c->page = page;
  c->pageDict = doc::PageEntry(doc, page)->page;
  c->annotationFlags = kPrintFlag;
  c->rect = *rect;
  c->name = CopyText(lib, name);
  // Signature boxes get no font, colours or border.
  if (kind != PDFAcroSignatureBox) {
    c->standardFont = 1;
    c->font = PDF_STD_HELVETICA;
    c->fontSize = kDefaultFontSize;
    c->textColor = Gray(0);
    c->borderColor = Gray(0);
    c->backgroundColor = Gray(1);
    c->borderWidth = 1.0;
  }
  if (kind == PDFAcroPushButton) c->bevelWidth = 1.0;
  if (kind == PDFAcroCheckBox || kind == PDFAcroRadioButton) {
    c->mark = kDefaultMark;
    c->checked = checked ? 1 : 0;
  }
  // The group is kept only for radio buttons; other kinds ignore it.
  if (kind == PDFAcroRadioButton && group != nullptr) c->group = CopyText(lib, group);
  return c.release();
}

uint32_t Append(TPDFDoc* doc, TPDFAcroObjectKind kind, uint32_t page, const TPDFRect* rect, const char* name,
                const char* group, bool checked) {
  TPDFLib* lib = doc::LibOf(doc);
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  // Its result is discarded: the page is looked up before the rect and name checks and before
  // anything is allocated.
  doc::PageEntry(doc, page);
  if (rect == nullptr || name == nullptr) Raise(lib, err::kInvalidObject);
  Owned<TPDFAcroObject> c(lib, NewControl(doc, kind, page, rect, name, group, checked), FreeControl);
  // The list is created on the first append, with room for one item.
  if (doc->pendingControls == nullptr) doc->pendingControls = core::ListNew(lib, 1);
  // The hooks are set on every append; setting them again changes nothing.
  doc->hooks.releaseControl = ReleaseControl;
  doc->hooks.realizeControls = RealiseAll;
  doc->hooks.forgetControls = ForgetControls;
  doc->hooks.pendingFieldNames = PendingFieldNames;
  // The record is released from `c` only after ListAppend returns, so a raising append still frees
  // it.
  const uint32_t index = core::ListAppend(doc->pendingControls, c.get());
  return (void)c.release(), index;
}

}  // namespace

uint32_t ConvertFlags(uint32_t flags) {
  uint32_t field = 0;
  for (const FlagPair& p : kFlagTable)
    if (flags & p.option) field |= p.field;
  return field;
}

uint32_t ControlCount(TPDFDoc* doc) {
  return doc->pendingControls != nullptr ? doc->pendingControls->count : 0;
}

TPDFAcroObject* ControlAt(TPDFDoc* doc, uint32_t index) {
  // With no list yet the count is 0, so every index raises kOutOfBound.
  if (index >= ControlCount(doc)) Raise(doc::LibOf(doc), err::kOutOfBound);
  return static_cast<TPDFAcroObject*>(doc->pendingControls->items[index]);
}

uint32_t AppendControl(TPDFDoc* doc, TPDFAcroObjectKind kind, uint32_t page, const TPDFRect* rect,
                       const char* name, bool checked) {
  return Append(doc, kind, page, rect, name, nullptr, checked);
}

uint32_t AppendRadioButton(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, const char* name,
                           const char* group, bool checked) {
  const uint32_t index = Append(doc, PDFAcroRadioButton, page, rect, name, group, checked);
  TPDFAcroObject* added = ControlAt(doc, index);
  // Only a checked button that belongs to a group can conflict with others.
  if (!added->checked || added->group == nullptr) return index;
  // One button of a group is on: the newest one, unless a button of the
  // group that was already written is on (its widget cannot change).
  bool writtenOn = false;
  // Example: group "g" has A (realised, on) and B (pending, on); adding C checked turns B off,
  // then C off as well, because A was written on.
  for (uint32_t i = 0; i < index; ++i) {
    TPDFAcroObject* c = ControlAt(doc, i);
    if (c->kind != PDFAcroRadioButton || !c->checked || c->group == nullptr ||
        std::strcmp(c->group, added->group) != 0)
      continue;
    if (c->realised)
      writtenOn = true;
    else
      c->checked = 0;
  }
  if (writtenOn) added->checked = 0;
  return index;
}

void SetBorder(TPDFAcroObject* c, const TPDFColor* border, const TPDFColor* background, double width) {
  if (!IsStyled(c->kind)) return;
  // A styled control needs both colours; a null one raises kInvalidObject. Other kinds return
  // before this check, even with null colours.
  if (border == nullptr || background == nullptr) Raise(doc::LibOf(c->doc), err::kInvalidObject);
  c->borderColor = *border;
  c->backgroundColor = *background;
  c->borderWidth = width;
}

void SetFont(TPDFAcroObject* c, uint32_t font, double size, const TPDFColor* color) {
  if (!IsStyled(c->kind)) return;
  if (color == nullptr) Raise(doc::LibOf(c->doc), err::kInvalidObject);
  // Size and colour are stored before the font index is checked, so an index past the font count
  // keeps the old font but still takes the new size and colour.
  c->fontSize = size;
  c->textColor = *color;
  if (font >= res::FontCount(c->doc)) return;
  const TPDFFont* f = res::FontAt(c->doc, font);
  // A standard font is stored by its standard id; any other font by its index in the document's
  // font list.
  if (f->kind == PDF_FONT_KIND_STANDARD) {
    c->standardFont = 1;
    c->font = f->standardId;
  } else {
    c->standardFont = 0;
    c->font = static_cast<int32_t>(font);
  }
}

void SetFlag(TPDFAcroObject* c, uint32_t flags) {
  // Replaces every field flag at once; bits with no row in kFlagTable are lost.
  if (IsStyled(c->kind)) c->fieldFlags = ConvertFlags(flags);
}

void SetCaption(TPDFAcroObject* c, const char* text) {
  if (!HasCaption(c->kind)) return;
  TPDFLib* lib = doc::LibOf(c->doc);
  if (text == nullptr) Raise(lib, err::kInvalidObject);
  // The copy is made before the old caption is freed, so a failed copy leaves the old caption in
  // place.
  char* copy = CopyText(lib, text);
  MemFree(lib, c->caption);
  c->caption = copy;
}

void AppendItem(TPDFAcroObject* c, const char* item) {
  if (!HasItems(c->kind)) return;
  TPDFLib* lib = doc::LibOf(c->doc);
  if (item == nullptr) Raise(lib, err::kInvalidObject);
  // One more item would wrap itemCount to zero.
  if (c->itemCount == UINT32_MAX) Raise(lib, err::kOutOfBound);
  // Holds the copy so that it is freed if the realloc below raises.
  CtxPtr<char> copy = MakeCtxPtr(lib, CopyText(lib, item));
  // The array grows by one entry at a time, as many items as were added.
  const size_t bytes = CheckedMul(lib, size_t{c->itemCount} + 1, sizeof(char*));
  void* grown = MemRealloc(lib, c->items, bytes);
  // c->items is reassigned only once the realloc has succeeded.
  if (grown == nullptr) Raise(lib, err::kNotEnoughMemory);
  c->items = static_cast<char**>(grown);
  c->items[c->itemCount++] = copy.release();
}

// Accepts null. Each string is freed before the record that points to it.
void FreeControl(TPDFLib* lib, TPDFAcroObject* c) noexcept {
  if (c == nullptr) return;
  MemFree(lib, c->name);
  MemFree(lib, c->caption);
  for (uint32_t i = 0; i < c->itemCount; ++i) MemFree(lib, c->items[i]);
  MemFree(lib, c->items);
  MemFree(lib, c->group);
  MemFree(lib, c);
}

}  // namespace orvo::interactive

using namespace orvo;
using namespace orvo::interactive;

namespace {

// The fallback result handed to api::CallOn in place of an index.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// Appends a control of `kind` at the boundary.
uint32_t AppendAtBoundary(TPDFDoc* doc, TPDFAcroObjectKind kind, uint32_t page, const TPDFRect* rect,
                          const char* name, bool checked) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoIndex,
                                        [&] { return AppendControl(doc, kind, page, rect, name, checked); });
}

// Runs `body` on control `index` of `doc` at the boundary.
template <class F>
void OnControl(TPDFDoc* doc, uint32_t index, F&& body) {
  api::CallOnVoid(doc, [&] { body(ControlAt(doc, index)); });
}

}  // namespace

extern "C" {

ORVO_API uint32_t PDFPageAppendPushButton(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name) {
  return AppendAtBoundary(doc, PDFAcroPushButton, page, rect, name, false);
}
ORVO_API uint32_t PDFPageAppendEditBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name) {
  return AppendAtBoundary(doc, PDFAcroEditBox, page, rect, name, false);
}
ORVO_API uint32_t PDFPageAppendCheckBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name,
                                        uint8_t checked) {
  return AppendAtBoundary(doc, PDFAcroCheckBox, page, rect, name, checked != 0);
}
ORVO_API uint32_t PDFPageAppendRadioButton(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name,
                                           const char* group, uint8_t checked) {
  // Radio buttons bypass AppendAtBoundary because they take a group and resolve group conflicts.
  return api::CallOn<TPDFDoc, uint32_t>(
      doc, kNoIndex, [&] { return AppendRadioButton(doc, page, rect, name, group, checked != 0); });
}
ORVO_API uint32_t PDFPageAppendListBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name) {
  return AppendAtBoundary(doc, PDFAcroListBox, page, rect, name, false);
}
ORVO_API uint32_t PDFPageAppendComboBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name) {
  return AppendAtBoundary(doc, PDFAcroComboBox, page, rect, name, false);
}
ORVO_API uint32_t PDFPageAppendSignatureBox(TPDFDoc* doc, uint32_t page, TPDFRect* rect, const char* name) {
  return AppendAtBoundary(doc, PDFAcroSignatureBox, page, rect, name, false);
}

ORVO_API void PDFAcroObjectSetBorder(TPDFDoc* doc, uint32_t index, TPDFColor* border, TPDFColor* background,
                                     double width) {
  OnControl(doc, index, [&](TPDFAcroObject* c) { SetBorder(c, border, background, width); });
}
ORVO_API void PDFAcroObjectSetFont(TPDFDoc* doc, uint32_t index, uint32_t font, double size,
                                   TPDFColor* color) {
  OnControl(doc, index, [&](TPDFAcroObject* c) { SetFont(c, font, size, color); });
}
ORVO_API void PDFAcroObjectSetFlag(TPDFDoc* doc, uint32_t index, uint32_t flags) {
  OnControl(doc, index, [&](TPDFAcroObject* c) { SetFlag(c, flags); });
}
ORVO_API void PDFAcroObjectSetAnnotationFlag(TPDFDoc* doc, uint32_t index, uint16_t flags) {
  // No kind check: this applies to every kind, signature boxes included.
  OnControl(doc, index, [&](TPDFAcroObject* c) { c->annotationFlags = flags; });
}
ORVO_API void PDFAcroObjectSetCaption(TPDFDoc* doc, uint32_t index, const char* text) {
  OnControl(doc, index, [&](TPDFAcroObject* c) { SetCaption(c, text); });
}
ORVO_API void PDFAcroObjectAppendItem(TPDFDoc* doc, uint32_t index, const char* item) {
  OnControl(doc, index, [&](TPDFAcroObject* c) { AppendItem(c, item); });
}
ORVO_API void PDFAcroEditBoxSetMaxLen(TPDFDoc* doc, uint32_t index, int32_t length) {
  OnControl(doc, index, [&](TPDFAcroObject* c) {
    // Only edit boxes take the value; it is stored without checks.
    if (c->kind == PDFAcroEditBox) c->maxLength = length;
  });
}
ORVO_API void PDFAcroEditBoxSetAlign(TPDFDoc* doc, uint32_t index, TPDFAcroAlign align) {
  OnControl(doc, index, [&](TPDFAcroObject* c) {
    if (c->kind == PDFAcroEditBox) c->align = align;
  });
}
ORVO_API void PDFAcroObjectSetStyle(TPDFDoc* doc, uint32_t index, int32_t mark, TPDFAcroCheckShape shape) {
  OnControl(doc, index, [&](TPDFAcroObject* c) {
    // Only check boxes and radio buttons have a mark and shape.
    if (c->kind != PDFAcroCheckBox && c->kind != PDFAcroRadioButton) return;
    c->mark = mark;
    c->shape = shape;
  });
}
ORVO_API void PDFAcroPushButtonSetMiter(TPDFDoc* doc, uint32_t index, double width) {
  OnControl(doc, index, [&](TPDFAcroObject* c) {
    if (c->kind == PDFAcroPushButton) c->bevelWidth = width;
  });
}

}  // extern "C"
