/*
 * Implements the paint box's life cycle and its operator writer. NewPaintBox lists each record in
 * the document's open boxes and installs the SyncPaintBoxes and ForgetPaintBoxes hooks, so a save
 * sets Length on open boxes and freeing an object cuts off boxes writing into it. Drawing goes
 * through ContentWriter, which gathers one operator and flushes it at Op, with points mapped by
 * the matrix SetBaseMatrix sets up. Close ends text, restores the box's own saves, records
 * ProcSet, optionally compresses, sets Length and frees the record; the exported wrappers route
 * calls through OnBox or CallOnVoid.
 */
#include "content/paint_box.h"

#include <cmath>
#include <cstring>

#include "content/content_counts.h"
#include "content/ext_gstate.h"
#include "content/resource_names.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "document/pages.h"

namespace orvo::content {

namespace {

// The largest magnitude content numbers carry: the format's integer range.
constexpr double kMaxContentNumber = 2147483647.0;

TULAtom Key(TPBX* pbx, const names::StdName& name) { return CachedAtom(cos::LibOf(pbx->doc), name); }

// Stores the entries in a b c d e f order, narrowed to the float the matrix fields hold.
void SetMatrix(float* m, double a, double b, double c, double d, double e, double f) {
  m[0] = static_cast<float>(a);
  m[1] = static_cast<float>(b);
  m[2] = static_cast<float>(c);
  m[3] = static_cast<float>(d);
  m[4] = static_cast<float>(e);
  m[5] = static_cast<float>(f);
}

// A linear scan that compares only name items, so a name already present is not added twice.
void AppendNameOnce(TCosObj* array, TULAtom name) {
  for (uint32_t i = 0; i < array->arr.count; ++i) {
    TCosObj* item = cos::ArrayItem(array, i);
    if (item->type == CosTypeName && item->atom == name) return;
  }
  cos::Append(array, cos::NameNew(array->doc, false, name));
}

}  // namespace

// NaN becomes 0 and infinities clamp like any large value: 3e9 is written as 2147483647, -inf as
// -2147483647.
double ContentNumber(double value) {
  if (std::isnan(value)) return 0;
  if (value > kMaxContentNumber) return kMaxContentNumber;
  if (value < -kMaxContentNumber) return -kMaxContentNumber;
  return value;
}

namespace {

// Length is stored as a 32-bit integer, so a larger stream raises rather than wrapping.
void SetLength(TPBX* pbx) {
  TPDFDoc* doc = pbx->doc;
  const uint32_t size = core::StreamGetSize(pbx->target->stm.data);
  if (size > INT32_MAX) Raise(cos::LibOf(doc), err::kOutOfBound);
  cos::PutInt(pbx->target, names::Length, static_cast<int32_t>(size));
}

}  // namespace

void SyncPaintBoxes(TPDFDoc* doc) {
  const TPDFList* open = doc->openPaintBoxes;
  if (open == nullptr) return;
  for (uint32_t i = 0; i < open->count; ++i) {
    auto* pbx = static_cast<TPBX*>(open->items[i]);
    // A cut-off box's target is the null object, so it is skipped.
    if (!pbx->cutOff) SetLength(pbx);
  }
}

void ForgetPaintBoxes(TPDFDoc* doc, const TCosObj* object) {
  ForgetCounts(doc, object);
  const TPDFList* open = doc->openPaintBoxes;
  if (open == nullptr) return;
  for (uint32_t i = 0; i < open->count; ++i) {
    auto* pbx = static_cast<TPBX*>(open->items[i]);
    // Checked before the cut-off test, so even a cut-off box drops a font dictionary pointer that
    // is being freed.
    if (pbx->fontDict == object) {
      pbx->fontDict = nullptr;
      pbx->fontReselect = 1;
    }
    if (pbx->cutOff || !(doc::IsWithin(pbx->target, object) || doc::IsWithin(pbx->page, object) ||
                         doc::IsWithin(pbx->secondResources, object)))
      continue;
    // Every pointer into the freed object is replaced by the null object and out is cleared, so no
    // later write can reach the freed stream's data.
    TCosObj* null = cos::NullOf(doc);
    pbx->cutOff = 1;
    pbx->target = pbx->page = pbx->secondResources = null;
    pbx->out = nullptr;
  }
}

namespace {

// A page box keeps its resources on the page; any other box keeps them on its own stream.
TCosObj* ResourcesHolder(TPBX* pbx) { return cos::IsNullObject(pbx->page) ? pbx->target : pbx->page; }

}  // namespace

TCosObj* BoxResourcesIfAny(TPBX* pbx) {
  RequireAttached(pbx);
  TCosObj* resources = cos::DictValueByName(ResourcesHolder(pbx), Key(pbx, names::Resources));
  // A Resources entry that is missing or not a dictionary counts as none.
  return resources->type == CosTypeDictionary ? resources : cos::NullOf(pbx->doc);
}

TCosObj* BoxResources(TPBX* pbx) {
  TCosObj* resources = BoxResourcesIfAny(pbx);
  if (!cos::IsNullObject(resources)) return resources;
  TPDFDoc* doc = pbx->doc;
  // For a page box, the page's entry in the document's page list makes the dictionary the way page
  // code does; a page not found there falls through to a plain new dictionary.
  if (!cos::IsNullObject(pbx->page))
    if (const TPDFList* pages = doc->pages; pages != nullptr)
      for (uint32_t i = 0; i < pages->count; ++i) {
        auto* entry = static_cast<TPDFPageEntry*>(pages->items[i]);
        if (entry != nullptr && entry->page == pbx->page) return doc::PageResources(entry);
      }
  TCosObj* made = cos::DictNew(doc, false, 4);
  cos::Put(ResourcesHolder(pbx), names::Resources, made);
  return made;
}

void RequireAttached(const TPBX* pbx) {
  if (pbx->cutOff) Raise(cos::LibOf(pbx->doc), err::kInvalidObject);
}

TPBX* NewPaintBox(const PaintBoxTarget& t) {
  TPDFLib* lib = cos::LibOf(t.doc);
  // Checked first so that a bad resolution allocates and lists nothing.
  if (t.resolution <= 0) Raise(lib, err::kOutOfBound);
  TPDFDoc* doc = t.doc;
  if (doc->openPaintBoxes == nullptr) doc->openPaintBoxes = core::ListNew(lib, 1);
  doc->hooks.syncPaintBoxes = &SyncPaintBoxes;
  doc->hooks.forgetPaintBoxes = &ForgetPaintBoxes;
  // The owner frees the record if appending to the list raises; it is released only once the list
  // holds it.
  PaintBoxPtr owner(AllocRecord<TPBX>(lib));
  owner->doc = doc;
  core::ListAppend(doc->openPaintBoxes, owner.get());
  TPBX* p = owner.release();
  p->target = t.stream;
  // A pattern box may be given a stream of its caller's that is not an
  // object of the table: the box hears when it is freed.
  cos::MarkHeld(t.stream);
  p->out = t.stream->stm.data;
  p->page = t.page != nullptr ? t.page->page : cos::NullOf(t.doc);
  p->secondResources = t.secondResources != nullptr ? t.secondResources : cos::NullOf(t.doc);
  p->width = t.width;
  p->height = t.height;
  p->resolution = static_cast<uint32_t>(t.resolution);
  // For 300 units per inch, pointScale is 0.24 and unitScale about 4.1667.
  p->pointScale = 72.0 / t.resolution;
  p->unitScale = t.resolution / 72.0;
  p->rotation = t.rotation;
  p->fontSize = 10;
  p->horizontalScaling = 100;
  p->writtenScaling = 100;
  p->activeFont = kNoFont;
  p->fontReselect = 1;
  // Zero, negative, NaN or infinite UserUnit falls back to 1.
  p->userUnit = t.userUnit > 0 && std::isfinite(t.userUnit) ? t.userUnit : 1.0;
  p->lineScaleX = p->lineScaleY = 1;
  p->separator = t.separator;
  SetMatrix(p->placement, 1, 0, 0, 1, 0, 0);
  SetMatrix(p->worldTransform, 1, 0, 0, 1, 0, 0);
  SetMatrix(p->worldPoint, 1, 0, 0, 1, 0, 0);
  p->worldImage[0] = p->worldImage[3] = 1;
  // Must come last: it reads pointScale, width and height, and overwrites matrix and the line
  // scales set above.
  SetBaseMatrix(p, t.rotation);
  return p;
}

void FreePaintBox(TPBX* pbx) noexcept {
  if (pbx == nullptr) return;
  if (TPDFDoc* doc = pbx->doc; doc != nullptr) {
    TPDFList* open = doc->openPaintBoxes;
    // Counting down with i-- > 0 handles an empty or missing list; memmove keeps the order of the
    // other boxes.
    for (uint32_t i = open != nullptr ? open->count : 0; i-- > 0;) {
      if (open->items[i] != pbx) continue;
      std::memmove(open->items + i, open->items + i + 1, (open->count - i - 1) * sizeof(void*));
      --open->count;
      break;
    }
    MemFree(cos::LibOf(doc), pbx);
  }
}

UserPoint MapPoint(const TPBX* pbx, double x, double y) {
  // The world point matrix applies only while both flags are set. Example: rotation 0, resolution
  // 72, height 792 gives matrix 1 0 0 -1 0 792, so (10, 20) maps to (10, 772).
  const float* m = pbx->worldActive && pbx->worldPointInUse ? pbx->worldPoint : pbx->matrix;
  return UserPoint{double(m[0]) * x + double(m[2]) * y + double(m[4]),
                   double(m[1]) * x + double(m[3]) * y + double(m[5])};
}

void ContentWriter::Put(const char* text, uint32_t length) {
  // When the text does not fit in what is left, the buffer is flushed first so the stream keeps
  // operand order; text longer than the 256-byte buffer is written straight through.
  if (length > sizeof buf_ - used_) {
    core::StreamWrite(pbx_->out, buf_, used_);
    used_ = 0;
    if (length > sizeof buf_) {
      core::StreamWrite(pbx_->out, text, length);
      return;
    }
  }
  std::memcpy(buf_ + used_, text, length);
  used_ += length;
}

void ContentWriter::Blank() {
  // Only operands after the first get a leading blank.
  if (operands_) Put(" ", 1);
  operands_ = true;
}

ContentWriter& ContentWriter::Number(double value) {
  Blank();
  char text[32];
  Put(text, core::FormatReal(ContentNumber(value), text));
  return *this;
}

ContentWriter& ContentWriter::Integer(int64_t value) {
  Blank();
  char text[24];
  // Clamped symmetrically to ±2147483647, matching ContentNumber; 5e9 is written as 2147483647.
  const auto v = static_cast<int32_t>(value > INT32_MAX    ? INT32_MAX
                                      : value < -INT32_MAX ? -INT32_MAX
                                                           : value);
  core::IntToStr(v, text);
  Put(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}

ContentWriter& ContentWriter::Point(double x, double y) {
  const UserPoint p = MapPoint(pbx_, x, y);
  // With UserUnit 2, a point mapping to (100, 50) is written as "50 25".
  return Number(p.x / pbx_->userUnit).Number(p.y / pbx_->userUnit);
}

ContentWriter& ContentWriter::Name(TULAtom atom) {
  const core::AtomNode* node = core::AtomNodeOf(cos::LibOf(pbx_->doc), atom);
  // Raises before Blank, so an unknown atom leaves no partial operand in the buffer.
  if (node == nullptr) Raise(cos::LibOf(pbx_->doc), err::kOutOfBound);
  Blank();
  Put("/", 1);
  Put(node->escaped, node->escapedLength);
  return *this;
}

ContentWriter& ContentWriter::Verbatim(const char* text) {
  Blank();
  Put(text, static_cast<uint32_t>(std::strlen(text)));
  return *this;
}

void ContentWriter::Op(const char* op) {
  if (operands_) Put(" ", 1);
  Put(op, static_cast<uint32_t>(std::strlen(op)));
  const char separator = static_cast<char>(pbx_->separator);
  Put(&separator, 1);
  // The operator, its separator and all operands reach the stream in one write; operands_ is reset
  // so the next operator starts without a blank.
  core::StreamWrite(pbx_->out, buf_, used_);
  used_ = 0;
  operands_ = false;
}

void SetBaseMatrix(TPBX* pbx, int32_t rotation) {
  // The scale is rounded through float before use. Rotation 0 at 300 units per inch (s 0.24) on a
  // 792-point-high box maps (0, 0) to (0, 792) and (300, 300) to (72, 720); rotations other than 1
  // to 3 take the default.
  const double s = static_cast<float>(pbx->pointScale);
  const double w = pbx->width, h = pbx->height;
  switch (rotation) {
    case 1:
      SetMatrix(pbx->baseMatrix, 0, s, s, 0, 0, 0);
      break;
    case 2:
      SetMatrix(pbx->baseMatrix, -s, 0, 0, s, w, 0);
      break;
    case 3:
      SetMatrix(pbx->baseMatrix, 0, -s, -s, 0, w, h);
      break;
    default:
      SetMatrix(pbx->baseMatrix, s, 0, 0, -s, 0, h);
      break;
  }
  std::memcpy(pbx->matrix, pbx->baseMatrix, sizeof pbx->matrix);
  pbx->worldActive = 0;
  pbx->placementActive = 0;
  // Resetting to the base matrix also switches off the world and placement transforms.
  pbx->lineScaleX = pbx->lineScaleY = pbx->pointScale;
}

double GetWidth(const TPBX* pbx) {
  const bool turned = pbx->rotation == 1 || pbx->rotation == 3;
  // Returned in paint-box units, with sides swapped for quarter or three-quarter turns: a 612 by
  // 792 box at 300 with rotation 1 is 3300 wide.
  return (turned ? pbx->height : pbx->width) * pbx->unitScale;
}

double GetHeight(const TPBX* pbx) {
  const bool turned = pbx->rotation == 1 || pbx->rotation == 3;
  return (turned ? pbx->width : pbx->height) * pbx->unitScale;
}

void BeginText(TPBX* pbx) {
  // BT is written only once per text object, but angle and position reset on every call.
  if (!pbx->textOpen) {
    ContentWriter(pbx).Op("BT");
    pbx->textOpen = 1;
  }
  pbx->textAngle = 0;
  pbx->textX = pbx->textY = 0;
}

void EndText(TPBX* pbx) {
  if (!pbx->textOpen) return;
  ContentWriter(pbx).Op("ET");
  pbx->textOpen = 0;
}

void StateStore(TPBX* pbx) {
  // Text objects are closed first because q and Q are written outside them.
  EndText(pbx);
  ContentWriter(pbx).Op("q");
  ++pbx->saveDepth;
}

void StateRestore(TPBX* pbx) {
  EndText(pbx);
  // Restores past the box's own saves are ignored, so it never pops a state it did not push.
  if (pbx->saveDepth == 0) return;
  ContentWriter(pbx).Op("Q");
  --pbx->saveDepth;
  // The font chosen inside the state just left is gone with it.
  if (pbx->saveDepth < pbx->fontSaveDepth) pbx->fontReselect = 1;
  // So is any text state set inside it.
  if (pbx->saveDepth < pbx->spacingSaveDepth)
    pbx->writtenCharSpacing = pbx->writtenWordSpacing = pbx->writtenScaling = std::nan("");
}

void SetGState(TPBX* pbx, uint32_t index) {
  TPDFDoc* doc = pbx->doc;
  TCosObj* state = ExtGState(doc, index);
  const TULAtom key = Key(pbx, names::ExtGState);
  TCosObj* named = ResourceSubDictionary(doc, BoxResources(pbx), key);
  // The state gets a "GS"-prefixed name from the box's counter in the ExtGState subdictionary of
  // the current resources.
  const TULAtom name = AddNamedResource(doc, named, "GS", &pbx->gstateCounter, state);
  ContentWriter(pbx).Name(name).Op("gs");
}

void Close(TPBX* pbx, bool compress) {
  if (pbx->cutOff) return FreePaintBox(pbx);  // nothing is left to finish
  TPDFDoc* doc = pbx->doc;
  TPDFLib* lib = cos::LibOf(doc);
  EndText(pbx);
  // Every state saved here is restored here: a stream left with open "q"
  // would pass its state on to whatever is drawn after it.
  while (pbx->saveDepth > 0) StateRestore(pbx);
  // ProcSet is recorded only when text was drawn and a Resources dictionary exists; Close never
  // creates one, and a non-array ProcSet is replaced.
  if (TCosObj* resources = BoxResourcesIfAny(pbx); pbx->textUsed && resources->type == CosTypeDictionary) {
    const TULAtom key = Key(pbx, names::ProcSet);
    TCosObj* procSet = cos::DictValueByName(resources, key);
    if (procSet->type != CosTypeArray) {
      procSet = cos::ArrayNew(doc, false, 2);
      cos::Put(resources, key, procSet);
    }
    AppendNameOnce(procSet, Key(pbx, names::PDF));
    AppendNameOnce(procSet, Key(pbx, names::Text));
  }
  // Compression comes before SetLength so Length measures the encoded data.
  if (compress) cos::StreamFlateEncode(lib, pbx->target);
  SetLength(pbx);
  // Freed only after every step succeeded; if any step raises, the record remains the caller's.
  FreePaintBox(pbx);
}

}  // namespace orvo::content

using namespace orvo;

extern "C" {

ORVO_API TPDFColor* ULRGBToColor(TPDFColor* color, double r, double g, double b) {
  // A null color yields null; components the device does not use keep their values.
  if (color == nullptr) return nullptr;
  color->device = PDFColorDeviceRGB;
  color->components[0] = r;
  color->components[1] = g;
  color->components[2] = b;
  return color;
}
ORVO_API TPDFColor* ULGrayToColor(TPDFColor* color, double gray) {
  if (color == nullptr) return nullptr;
  color->device = PDFColorDeviceGray;
  color->components[0] = gray;
  return color;
}
ORVO_API TPDFColor* ULCMYKToColor(TPDFColor* color, double c, double m, double y, double k) {
  if (color == nullptr) return nullptr;
  color->device = PDFColorDeviceCMYK;
  color->components[0] = c;
  color->components[1] = m;
  color->components[2] = y;
  color->components[3] = k;
  return color;
}

// A null box measures 0; no cut-off check here, so a cut-off box still reports its size.
ORVO_API double PBXGetWidth(TPBX* pbx) { return pbx != nullptr ? content::GetWidth(pbx) : 0; }
ORVO_API double PBXGetHeight(TPBX* pbx) { return pbx != nullptr ? content::GetHeight(pbx) : 0; }
ORVO_API void PBXClose(TPBX* pbx, int compress) {
  // Only the low byte of compress counts, so 256 means no compression; CallOnVoid rather than
  // OnBox lets a cut-off box still be closed.
  api::CallOnVoid(pbx, [&] { content::Close(pbx, (compress & 0xFF) != 0); });
}
ORVO_API void PBXSetBaseMatrix(TPBX* pbx, int32_t rotation) {
  content::OnBox(pbx, [&] { content::SetBaseMatrix(pbx, rotation); });
}
ORVO_API void PBXBeginText(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::BeginText(pbx); });
}
ORVO_API void PBXEndText(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::EndText(pbx); });
}
ORVO_API void PBXStateStore(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::StateStore(pbx); });
}
ORVO_API void PBXStateRestore(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::StateRestore(pbx); });
}
ORVO_API void PBXSetGState(TPBX* pbx, uint32_t index) {
  content::OnBox(pbx, [&] { content::SetGState(pbx, index); });
}

}  // extern "C"
