/*
 * Keeps a per-document list of extended graphics-state dictionaries that callers address by index,
 * and exports C setters for their keys. ExtGStateNew creates the list the first time it is needed,
 * installs ForgetGraphicStates as the document's hook and appends a new /Type /ExtGState
 * dictionary; the returned index is that dictionary's position in the list. Every setter goes
 * through ExtGState, which raises for an index past the list or for a slot whose dictionary was
 * freed. The exported setters run inside api::CallOn or CallOnVoid, build their value only after
 * the index is checked, and pass it to ExtGStateSet, which takes it over.
 */
#include "content/ext_gstate.h"

#include <iterator>

#include "core/atoms.h"
#include "core/list.h"
#include "cos/cos_build.h"
#include "document/document.h"
#include "orvopdf/gstate.h"

namespace orvo::content {

namespace {

// Indexed by the caller's rendering-intent code: 0 stores /AbsoluteColorimetric, 1
// /RelativeColorimetric, 2 /Saturation and 3 /Perceptual.
constexpr const names::StdName* kRenderingIntents[] = {
    &names::AbsoluteColorimetric, &names::RelativeColorimetric, &names::Saturation, &names::Perceptual};

// Indexed by the caller's blend-mode code in this order, so code 0 stores /Normal, code 2 /Screen
// and code 11 /Exclusion.
constexpr const names::StdName* kBlendModes[] = {&names::Normal,     &names::Multiply,   &names::Screen,
                                                 &names::Overlay,    &names::Darken,     &names::Lighten,
                                                 &names::ColorDodge, &names::ColorBurn,  &names::HardLight,
                                                 &names::SoftLight,  &names::Difference, &names::Exclusion};

// Stroke adjustment's key is not among the cached standard names.
constexpr char kStrokeAdjustment[] = "SA";

}  // namespace

// Puts the null object in the slot instead of removing it, so that the states after it keep their
// indexes. Every slot that holds the freed object is replaced, not only the first one. When no
// state has been created yet there is no list, and the call does nothing.
void ForgetGraphicStates(TPDFDoc* doc, const TCosObj* object) {
  TPDFRecordList* states = doc->graphicStates;
  if (states == nullptr) return;
  for (uint32_t i = 0; i < states->count; ++i) {
    auto* state = static_cast<TCosObj**>(core::RecordListAt(states, i));
    if (*state == object) *state = cos::NullOf(doc);
  }
}

// The first call on a document returns 0, the next one returns 1, and so on. The hook is installed
// again on every call, but always with the same function.
uint32_t ExtGStateNew(TPDFDoc* doc) {
  TPDFLib* lib = cos::LibOf(doc);
  if (doc->graphicStates == nullptr) doc->graphicStates = core::RecordListNew(lib, sizeof(TCosObj*), 1);
  doc->hooks.forgetGraphicStates = &ForgetGraphicStates;
  TCosObj* state = cos::DictNew(doc, true, 1);
  cos::PutName(state, names::Type, names::ExtGState);
  return core::RecordListAppend(doc->graphicStates, &state);
}

TCosObj* ExtGState(TPDFDoc* doc, uint32_t index) {
  TPDFRecordList* states = doc->graphicStates;
  // The index must be below count: with three states, indexes 0 to 2 are valid and index 3 raises
  // the out-of-bound error.
  if (states == nullptr || index >= states->count) Raise(cos::LibOf(doc), err::kOutOfBound);
  TCosObj* state = *static_cast<TCosObj**>(core::RecordListAt(states, index));
  // A slot that ForgetGraphicStates has nulled raises here, so callers never write into the null
  // object.
  if (cos::IsNullObject(state)) Raise(cos::LibOf(doc), err::kInvalidObject);
  return state;
}

void ExtGStateSet(TPDFDoc* doc, uint32_t index, TULAtom key, TCosObj* value) {
  // Owned while the index is checked; the store owns it from there on.
  cos::CosPtr owner(cos::Owning(value));
  TCosObj* state = ExtGState(doc, index);
  owner.release();
  cos::Put(state, key, value);
}

}  // namespace orvo::content

using namespace orvo;

namespace {

// Shared by the typed setters: `make` is called only after both checks have passed, and it runs
// inside the same CallOnVoid as those checks.
template <class Make>
void SetKey(TPDFDoc* doc, uint32_t index, const names::StdName& key, Make&& make) {
  api::CallOnVoid(doc, [&] {
    // The index is checked and the key interned before the value is made,
    // so that nothing raises while the new value has no owner.
    content::ExtGState(doc, index);
    // ExtGStateSet repeats this lookup. The call above only puts the failing check before the
    // value exists.
    const TULAtom atom = CachedAtom(cos::LibOf(doc), key);
    content::ExtGStateSet(doc, index, atom, make());
  });
}

void SetReal(TPDFDoc* doc, uint32_t index, const names::StdName& key, double v) {
  SetKey(doc, index, key, [&] { return cos::RealNew(doc, false, v); });
}
void SetInt(TPDFDoc* doc, uint32_t index, const names::StdName& key, int32_t v) {
  SetKey(doc, index, key, [&] { return cos::IntNew(doc, false, v); });
}
void SetBool(TPDFDoc* doc, uint32_t index, const names::StdName& key, int32_t v) {
  // Any non-zero int stores true, so 2 and -1 both give true.
  SetKey(doc, index, key, [&] { return cos::BoolNew(doc, false, v != 0); });
}

// A name chosen by a code; a code outside the table raises 0x00007.
template <size_t N>
void SetNamed(TPDFDoc* doc, uint32_t index, const names::StdName& key,
              const names::StdName* const (&table)[N], int32_t code) {
  SetKey(doc, index, key, [&] {
    // Codes from 0 to N-1 are accepted. For the blend-mode table N is 12, so 12 and -1 raise.
    if (code < 0 || static_cast<size_t>(code) >= N) Raise(cos::LibOf(doc), err::kOutOfBound);
    return cos::NameNew(doc, false, CachedAtom(cos::LibOf(doc), *table[code]));
  });
}

}  // namespace

extern "C" {

ORVO_API uint32_t PDFExtGraphicStateNew(TPDFDoc* doc) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, 0, [&] { return content::ExtGStateNew(doc); });
}
ORVO_API void PDFExtGraphicStateSetCTM(TPDFDoc* doc, uint32_t index, double a, double b, double c, double d,
                                       double e, double f) {
  // Stored as a six-element real array in the order a, b, c, d, e, f.
  SetKey(doc, index, names::CTM, [&] { return cos::RealArray(doc, {a, b, c, d, e, f}); });
}
ORVO_API void PDFExtGraphicStateSetLineWidth(TPDFDoc* doc, uint32_t index, double width) {
  SetReal(doc, index, names::LW, width);
}
ORVO_API void PDFExtGraphicStateSetLineCap(TPDFDoc* doc, uint32_t index, int32_t cap) {
  SetInt(doc, index, names::LC, cap);
}
ORVO_API void PDFExtGraphicStateSetLineJoin(TPDFDoc* doc, uint32_t index, int32_t join) {
  SetInt(doc, index, names::LJ, join);
}
ORVO_API void PDFExtGraphicStateSetMitterLimit(TPDFDoc* doc, uint32_t index, double limit) {
  SetReal(doc, index, names::ML, limit);
}
ORVO_API void PDFExtGraphicStateSetDashPattern(TPDFDoc* doc, uint32_t index, TCosObj* dash) {
  // The caller's object is stored as it is; the insertion rules refuse one
  // of another document or one that already has a parent, and then it
  // stays the caller's.
  api::CallOnVoid(doc, [&] {
    cos::DictAppend(content::ExtGState(doc, index), CachedAtom(cos::LibOf(doc), names::D), dash);
  });
}
ORVO_API void PDFExtGraphicStateSetAlphaIsShape(TPDFDoc* doc, uint32_t index, int32_t value) {
  SetBool(doc, index, names::AIS, value);
}
ORVO_API void PDFExtGraphicStateSetAlphaStroke(TPDFDoc* doc, uint32_t index, double alpha) {
  SetReal(doc, index, names::CA, alpha);
}
ORVO_API void PDFExtGraphicStateSetAlphaFill(TPDFDoc* doc, uint32_t index, double alpha) {
  SetReal(doc, index, names::ca, alpha);
}
ORVO_API void PDFExtGraphicStateSetTextKnockout(TPDFDoc* doc, uint32_t index, int32_t value) {
  SetBool(doc, index, names::TK, value);
}
ORVO_API void PDFExtGraphicStateSetOverprintStroke(TPDFDoc* doc, uint32_t index, int32_t value) {
  SetBool(doc, index, names::OP, value);
}
ORVO_API void PDFExtGraphicStateSetOverprintFill(TPDFDoc* doc, uint32_t index, int32_t value) {
  SetBool(doc, index, names::op, value);
}
ORVO_API void PDFExtGraphicStateSetOverprintMode(TPDFDoc* doc, uint32_t index, int32_t mode) {
  SetInt(doc, index, names::OPM, mode);
}
ORVO_API void PDFExtGraphicStateSetFlatness(TPDFDoc* doc, uint32_t index, double flatness) {
  SetReal(doc, index, names::FL, flatness);
}
ORVO_API void PDFExtGraphicStateSetRenderingIntent(TPDFDoc* doc, uint32_t index, int32_t intent) {
  SetNamed(doc, index, names::RI, content::kRenderingIntents, intent);
}
ORVO_API void PDFExtGraphicStateSetBlendMode(TPDFDoc* doc, uint32_t index, int32_t mode) {
  SetNamed(doc, index, names::BM, content::kBlendModes, mode);
}
ORVO_API void PDFExtGraphicStateSetSmoothness(TPDFDoc* doc, uint32_t index, double smoothness) {
  SetReal(doc, index, names::SM, smoothness);
}
ORVO_API void PDFExtGraphicStateSetStrokeAdjustment(TPDFDoc* doc, uint32_t index, int32_t value) {
  api::CallOnVoid(doc, [&] {
    TPDFLib* lib = cos::LibOf(doc);
    // Uses the same order as SetKey: the index is checked and the atom made before the boolean is
    // created.
    content::ExtGState(doc, index);
    const TULAtom atom = core::StringToAtom(lib, content::kStrokeAdjustment);
    content::ExtGStateSet(doc, index, atom, cos::BoolNew(doc, false, value != 0));
  });
}

}  // extern "C"
