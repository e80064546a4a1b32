/*
 * Builds text, link and stamp annotation dictionaries, appends them to a page's Annots array, and
 * sets keys on annotation dictionaries. Each Append function goes through AppendAnnotation, which
 * writes Type and Subtype, lets a lambda add the keys of its kind, writes Rect and appends the
 * dictionary to the page. The setters write one key each, or in the border-style case one BS
 * dictionary. The extern "C" entry points wrap every call in OnDoc or api::CallOnVoid, and the two
 * link entries refuse a null destination or action before the link is built.
 */
#include "interactive/annotations.h"

#include <iterator>

#include "core/api.h"
#include "document/pages.h"
#include "interactive/link_objects.h"

namespace orvo::interactive {

namespace {

// Icons 1 to 6 index the table at icon - 1; 0, negatives and values past 6 give Note. Example:
// icon 2 gives kIcons[1], Help.
const names::StdName& TextIconName(TPDFTextAnnotIcon icon) {
  static constexpr const names::StdName* kIcons[] = {
      &names::Comment, &names::Help, &names::Insert, &names::Key, &names::NewParagraph, &names::Paragraph};
  return icon >= 1 && icon <= static_cast<int32_t>(std::size(kIcons)) ? *kIcons[icon - 1] : names::Note;
}

// Any value other than None, Outline and Push, including one outside the enum, gives I.
const names::StdName& HighlightName(TPDFLinkHighlight highlight) {
  switch (highlight) {
    case PDFLinkHighlightNone:
      return names::N;
    case PDFLinkHighlightOutline:
      return names::O;
    case PDFLinkHighlightPush:
      return names::P;
    default:
      return names::I;
  }
}

// The stamp's Name, or null for the icon that writes none.
const names::StdName* StampIconName(TPDFStampIcon icon) {
  // Indices 0 to 13 pick from this table, so icon 0 gives Approved and icon 4 gives Draft.
  static constexpr const names::StdName* kIcons[] = {&names::Approved,     &names::AsIs,
                                                     &names::Confidential, &names::Departmental,
                                                     &names::Draft,        &names::Experimental,
                                                     &names::Expired,      &names::Final,
                                                     &names::ForComment,   &names::ForPublicRelease,
                                                     &names::NotApproved,  &names::NotForPublicRelease,
                                                     &names::Sold,         &names::TopSecret};
  // Checked before the range test, so PDFStampIconNone gives null even if its value lies in 0 to
  // 13; other values outside the table fall back to Draft.
  if (icon == PDFStampIconNone) return nullptr;
  return icon >= 0 && icon < static_cast<int32_t>(std::size(kIcons)) ? kIcons[icon] : &names::Draft;
}

const names::StdName& BorderStyleName(TPDFBorderStyle style) {
  switch (style) {
    case PDFBorderDashed:
      return names::D;
    case PDFBorderBeveled:
      return names::B;
    case PDFBorderInset:
      return names::I;
    case PDFBorderUnderline:
      return names::U;
    default:
      return names::S;
  }
}

// Makes the annotation's dictionary (after the page index is checked),
// lets `fill` write the keys between Subtype and Rect, and appends it to
// the page's Annots.
template <class F>
TCosObj* AppendAnnotation(TPDFDoc* doc, uint32_t pageIndex, const TPDFRect* rect,
                          const names::StdName& subtype, F&& fill) {
  TPDFLib* lib = doc::LibOf(doc);
  TPDFPageEntry* entry = doc::PageEntry(doc, pageIndex);
  if (rect == nullptr) Raise(lib, err::kInvalidRectangle);
  TCosObj* page = entry->page;
  TCosObj* annotation = cos::DictNew(doc, true, 5);
  cos::PutName(annotation, names::Type, names::Annot);
  cos::PutName(annotation, names::Subtype, subtype);
  fill(annotation);
  cos::Put(annotation, names::Rect, cos::RectArray(doc, *rect));
  // A missing Annots key, or any value that is not an array, is replaced by a new one-slot array
  // put on the page.
  TCosObj* annots = cos::DictValueByName(page, Key(page, names::Annots));
  if (annots->type != CosTypeArray) {
    annots = cos::ArrayNew(doc, false, 1);
    cos::Put(page, names::Annots, annots);
  }
  // The dictionary is appended only once all its keys are written, and it is returned so the
  // setters below can add more keys.
  cos::ArrayAppend(annots, annotation);
  return annotation;
}

}  // namespace

TCosObj* AppendTextAnnotation(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, const void* contents,
                              int length, bool open, TPDFTextAnnotIcon icon) {
  return AppendAnnotation(doc, page, rect, names::Text, [&](TCosObj* a) {
    // Contents holds the caller's bytes as a string of `length` bytes, and Open holds the caller's
    // flag.
    cos::Put(a, names::Contents, StringOf(doc, contents, length));
    cos::PutBool(a, names::Open, open);
    cos::PutName(a, names::Name, TextIconName(icon));
  });
}

TCosObj* AppendLinkAnnotation(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, TCosObj* destination,
                              TCosObj* action, TPDFLinkHighlight highlight, bool border) {
  return AppendAnnotation(doc, page, rect, names::Link, [&](TCosObj* a) {
    // With border off, an empty Border array is written; with it on, no Border key is written and
    // the standard default border applies.
    if (!border) cos::Put(a, names::Border, cos::ArrayNew(doc, false, 0));
    // The action takes precedence: when it is given, Dest is not written, so the dictionary never
    // holds both A and Dest.
    if (action != nullptr)
      PutCallers(a, names::A, action);
    else
      PutCallers(a, names::Dest, destination);
    cos::PutName(a, names::H, HighlightName(highlight));
  });
}

TCosObj* AppendStampAnnotation(TPDFDoc* doc, uint32_t page, const TPDFRect* rect, const void* contents,
                               int length, TPDFStampIcon icon) {
  return AppendAnnotation(doc, page, rect, names::Stamp, [&](TCosObj* a) {
    cos::Put(a, names::Contents, StringOf(doc, contents, length));
    // The Name key is left out when the icon maps to no name.
    if (const names::StdName* name = StampIconName(icon)) cos::PutName(a, names::Name, *name);
  });
}

// The value passes through uint16_t, so only its low 16 bits reach F.
void SetAnnotationFlags(TCosObj* annotation, uint16_t flags) { cos::PutInt(annotation, names::F, flags); }

void SetAnnotationOpacity(TCosObj* annotation, double opacity) {
  // The opacity is written as given, with no clamping to the 0 to 1 range.
  cos::PutReal(annotation, names::CA, opacity);
}

void SetAnnotationAppearance(TCosObj* annotation, TPDFAppearanceKind kind, TCosObj* form) {
  // A null form raises before the annotation is touched.
  if (form == nullptr) Raise(cos::LibOf(annotation), err::kInvalidObject);
  TCosObj* ap = cos::DictValueByName(annotation, Key(annotation, names::AP));
  // An existing AP dictionary is reused, so the slots the other kinds set remain; any other value
  // is replaced.
  if (ap->type != CosTypeDictionary) {
    ap = cos::DictNew(annotation->doc, false, 1);
    cos::Put(annotation, names::AP, ap);
  }
  // Rollover goes to R and Down goes to D; every other kind goes to N. Setting the same kind twice
  // replaces that slot.
  const names::StdName& slot = kind == PDFAppearanceRollover ? names::R
                               : kind == PDFAppearanceDown   ? names::D
                                                             : names::N;
  PutCallers(ap, slot, form);
}

void SetAnnotationTitle(TCosObj* annotation, const void* bytes, int length) {
  cos::Put(annotation, names::T, StringOf(annotation->doc, bytes, length));
}

void SetAnnotationName(TCosObj* annotation, const void* bytes, int length) {
  cos::Put(annotation, names::NM, StringOf(annotation->doc, bytes, length));
}

void SetAnnotationBorderStyle(TCosObj* annotation, double width, TPDFBorderStyle style, TCosObj* dash) {
  TPDFDoc* doc = annotation->doc;
  TPDFLib* lib = cos::LibOf(annotation);
  const bool dashed = style == PDFBorderDashed;
  // A dashed style needs a dash array; without one the call raises before anything on the
  // annotation changes.
  if (dashed && dash == nullptr) Raise(lib, err::kInvalidObject);
  cos::DictOf(annotation);
  // A dash already placed (in the BS this call replaces, say) is refused
  // before the old BS goes and frees it.
  if (dashed) cos::CheckInsert(annotation, dash);
  const TULAtom d = CachedAtom(lib, names::D), s = CachedAtom(lib, names::S);
  // The caller's dash goes in last but one, once the dictionary is the
  // annotation's and holds room for every key: no step after it can fail
  // and free it with the dictionary behind the caller's back.
  cos::CosPtr styleName(cos::NameNew(doc, false, CachedAtom(lib, BorderStyleName(style))));
  TCosObj* bs = cos::DictNew(doc, false, 4);
  {
    // The BS dictionary stays owned here until Put gives it to the annotation, so a failure in the
    // two PutName and PutReal calls frees it.
    cos::CosPtr owned(bs);
    cos::PutName(bs, names::Type, names::Border);
    cos::PutReal(bs, names::W, width);
    cos::Put(annotation, names::BS, owned.release());
  }
  // The dash goes in under D before S, and only once BS belongs to the annotation.
  if (dashed) cos::DictAppend(bs, d, dash);
  cos::DictAppend(bs, s, styleName.get());
  // Ownership is given up only after DictAppend has succeeded, so the name now lives in BS.
  styleName.release();
}

void SetAnnotationColor(TCosObj* annotation, const TPDFColor* color) {
  TPDFLib* lib = cos::LibOf(annotation);
  // A non-dictionary annotation or a null colour raises before the colour device is checked.
  if (annotation->type != CosTypeDictionary || color == nullptr) Raise(lib, err::kInvalidObject);
  if (color->device != PDFColorDeviceRGB) Raise(lib, err::kCannotUseColorDevice);
  TPDFDoc* doc = annotation->doc;
  // C gets three reals, the colour's first three components.
  cos::Put(annotation, names::C, cos::RealArray(doc, color->components, 3));
}

// A is written whatever A held before.
void SetAnnotationAction(TCosObj* annotation, TCosObj* action) { PutCallers(annotation, names::A, action); }

}  // namespace orvo::interactive

using namespace orvo;
using interactive::Low;
using interactive::OnDoc;

extern "C" {

ORVO_API TCosObj* PDFPageAppendAnnotationText(TPDFDoc* d, uint32_t page, TPDFRect* rect, const void* contents,
                                              int length, int open, TPDFTextAnnotIcon icon) {
  // The int flag reaches AppendTextAnnotation through Low.
  return OnDoc(
      d, [&] { return interactive::AppendTextAnnotation(d, page, rect, contents, length, Low(open), icon); });
}
ORVO_API TCosObj* PDFPageAppendAnnotationLinkWithDest(TPDFDoc* d, uint32_t page, TPDFRect* rect,
                                                      TCosObj* destination, TPDFLinkHighlight highlight,
                                                      int border) {
  return OnDoc(d, [&] {
    // A null destination is refused here, so AppendLinkAnnotation is never left with both
    // destination and action null.
    if (destination == nullptr) Raise(cos::LibOf(d), err::kInvalidObject);
    return interactive::AppendLinkAnnotation(d, page, rect, destination, nullptr, highlight, Low(border));
  });
}
ORVO_API TCosObj* PDFPageAppendAnnotationLinkWithAction(TPDFDoc* d, uint32_t page, TPDFRect* rect,
                                                        TCosObj* action, TPDFLinkHighlight highlight,
                                                        int border) {
  return OnDoc(d, [&] {
    // A null action is refused here; the destination passed on is null, so only A is written.
    if (action == nullptr) Raise(cos::LibOf(d), err::kInvalidObject);
    return interactive::AppendLinkAnnotation(d, page, rect, nullptr, action, highlight, Low(border));
  });
}
ORVO_API TCosObj* PDFPageAppendAnnotationStamp(TPDFDoc* d, uint32_t page, TPDFRect* rect,
                                               const void* contents, int length, TPDFStampIcon icon) {
  return OnDoc(d, [&] { return interactive::AppendStampAnnotation(d, page, rect, contents, length, icon); });
}

ORVO_API void PDFAnnotationSetFlag(TCosObj* a, TPDFAnnotationFlag flags) {
  // The flag value is narrowed to the setter's uint16_t.
  api::CallOnVoid(a, [&] { interactive::SetAnnotationFlags(a, flags); });
}
ORVO_API void PDFAnnotationSetAlphaBlending(TCosObj* a, double opacity) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationOpacity(a, opacity); });
}
ORVO_API void PDFAnnotationSetAppearance(TCosObj* a, TPDFAppearanceKind kind, TCosObj* form) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationAppearance(a, kind, form); });
}
ORVO_API void PDFAnnotationSetTitle(TCosObj* a, const void* title, int length) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationTitle(a, title, length); });
}
ORVO_API void PDFAnnotationSetName(TCosObj* a, const void* name, int length) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationName(a, name, length); });
}
ORVO_API void PDFAnnotationSetBorderStyle(TCosObj* a, double width, TPDFBorderStyle style, TCosObj* dash) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationBorderStyle(a, width, style, dash); });
}
ORVO_API void PDFAnnotationSetColor(TCosObj* a, TPDFColor* color) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationColor(a, color); });
}
ORVO_API void PDFAnnotationSetAction(TCosObj* a, TCosObj* action) {
  api::CallOnVoid(a, [&] { interactive::SetAnnotationAction(a, action); });
}

}  // extern "C"
