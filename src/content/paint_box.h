// The paint box: the writer of one content stream (a page's content, a
// form or appearance stream, a tiling pattern). Every drawing call appends
// its operator to the stream at once.
//
// Two pieces here are what every drawing operation builds on:
// - MapPoint: paint-box coordinates (1/resolution inch, origin at the
//   top-left corner of the displayed box, y downwards) to PDF user space;
// - ContentWriter: one operator with its operands in the engine's operator
//   text ("10 20 m" and the separator byte).
#pragma once

#include <cstdint>
#include <memory>

#include "cos/cos_object.h"
#include "orvopdf/pbx.h"

struct TPDFPageEntry;

struct TPBX {
  TPDFDoc* doc;
  TULStream* out;   // the target's data; operators go at its position
  TCosObj* target;  // the stream whose Length is set at close
  // The page a page box draws on, else the null object. Used fonts,
  // images, patterns and states are named in the Resources this page (for
  // other boxes the target) holds when they are used (BoxResources), so
  // that the box follows a caller who removes or replaces them.
  TCosObj* page;
  TCosObj* secondResources;  // fonts are named here too, or the null object
  double width, height;      // points, of the unrotated box
  uint32_t resolution;       // paint-box units per inch
  double pointScale;         // 72 / resolution
  double unitScale;          // resolution / 72
  int32_t rotation;          // quarter turns clockwise of the displayed box, 0..3
  uint8_t textUsed;
  double fontSize;
  double horizontalScaling;
  int32_t renderMode;
  double charSpacing, wordSpacing;  // points
  // Tc, Tw (text-space units) and Tz as the stream last set them; NaN
  // after a restore, when the state in force is not known.
  double writtenCharSpacing, writtenWordSpacing, writtenScaling;
  int32_t spacingSaveDepth;  // the save depth of the last of those writes
  uint8_t textOpen;
  double textAngle;
  int32_t saveDepth;
  uint32_t activeFont;
  int32_t fontSaveDepth;
  uint8_t fontReselect;
  uint8_t underline, strikeout;
  uint8_t baseline;
  uint8_t fontMode;
  double textX, textY;
  double userUnit;
  int32_t fontCounter, imagePatternCounter, gstateCounter;
  TULAtom fontName;
  uint8_t syntheticItalic;
  float baseMatrix[6];
  float placement[6];
  float worldTransform[6];
  float matrix[6];  // what drawing applies
  float worldImage[4];
  float worldImageOffset[2];
  float worldPoint[6];
  uint8_t worldPointInUse, worldActive, placementActive;
  double lineScaleX, lineScaleY;
  uint8_t separator;
  uint8_t charset;
  // The font dictionary the last font selection named, so that the box
  // selects again when it is deleted.
  const TCosObj* fontDict;
  // Set when the stream, the page, or the second resources dictionary the
  // box writes to was freed (ForgetPaintBoxes).
  uint8_t cutOff;
};

template <>
struct orvo::api::Handle<TPBX> {
  static TPDFLib* Lib(TPBX* p) { return orvo::cos::LibOf(p->doc); }
};

namespace orvo::content {

constexpr uint32_t kNoFont = 0xFFFFFFFFu;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kBlank = 32;

// What a creator gives a new paint box; everything else takes its
// initial value.
struct PaintBoxTarget {
  TPDFDoc* doc;
  TCosObj* stream;           // the content, form or pattern stream
  TPDFPageEntry* page;       // the page of a page box, else null
  TCosObj* secondResources;  // null for the document's null object
  double width, height;      // points, unrotated
  int32_t resolution;        // above 0
  int32_t rotation;          // quarter turns, 0..3
  double userUnit;           // above 0
  uint8_t separator;
};

// Allocates and fills a paint box writing at the current position of the
// stream's data, and sets its base matrix. The box is listed among the
// document's open paint boxes until it is closed or freed. Raises 0x00007 for a
// resolution that is not above 0.
TPBX* NewPaintBox(const PaintBoxTarget& target);
// Sets the Length of every open paint box's stream to the size it holds
// now; the boxes stay open. A save runs it (through the document's hook)
// so that a box not yet closed still leaves a whole stream.
void SyncPaintBoxes(TPDFDoc* doc);
// What the open paint boxes do when an object they use is freed: an
// object of the table, or a direct stream the box marked as held
// (document_hooks.h). A box whose stream or page goes, or whose second
// resources dictionary goes with what holds it, is cut off: it keeps no
// pointer into them, every exported call on it but PBXClose, PBXGetWidth
// and PBXGetHeight raises 0x10002, PBXClose frees the record without
// writing, and a save leaves it out. A box whose last chosen font
// dictionary goes names the font again (made anew by the font's layer)
// before its next text. Resources the page or stream drops are no loss
// to the box: it keeps no pointer to them (BoxResources). A page that goes
// takes along what page paint boxes kept of its content (content_counts.h).
void ForgetPaintBoxes(TPDFDoc* doc, const TCosObj* object);
// The Resources dictionary of the box's page (for other boxes, of its
// stream) as it stands now; when there is none, one is made there (for a
// page as its page paint boxes make it, doc::PageResources). What the box
// drew before and named elsewhere stays as it was.
TCosObj* BoxResources(TPBX* pbx);
// The same dictionary when there is one, else the null object; makes
// nothing.
TCosObj* BoxResourcesIfAny(TPBX* pbx);
// Raises 0x10002 for a box that is cut off.
void RequireAttached(const TPBX* pbx);
// The boundary of the exported calls that draw or measure with a box: as
// api::CallOn, and a box that is cut off raises 0x10002.
template <class R, class F>
R OnBox(TPBX* pbx, R fallback, F&& body) {
  return api::CallOn<TPBX, R>(pbx, fallback, [&] {
    RequireAttached(pbx);
    return body();
  });
}
template <class F>
void OnBox(TPBX* pbx, F&& body) {
  OnBox<int>(pbx, 0, [&] {
    body();
    return 0;
  });
}
// Frees the record only, for error paths; the stream stays as written.
void FreePaintBox(TPBX* pbx) noexcept;
struct PaintBoxFree {
  void operator()(TPBX* p) const noexcept { FreePaintBox(p); }
};
using PaintBoxPtr = std::unique_ptr<TPBX, PaintBoxFree>;

struct UserPoint {
  double x, y;
};
// A paint-box point in user space (before the UserUnit division): through
// the current matrix, or the world point matrix while a metafile record
// with a world transform draws.
UserPoint MapPoint(const TPBX* pbx, double x, double y);

// Collects one operator and writes it whole: operands separated by one
// blank, the operator after one blank (none when there are no operands),
// then the paint box's separator byte. An operator that fits the buffer
// reaches the stream in one write, at Op.
class ContentWriter {
 public:
  explicit ContentWriter(TPBX* pbx) : pbx_(pbx) { RequireAttached(pbx); }
  ContentWriter(const ContentWriter&) = delete;
  ContentWriter& operator=(const ContentWriter&) = delete;

  // A number in the engine's real form. Content numbers are always
  // finite: NaN is written as 0 and magnitudes are capped at 2^31 - 1.
  ContentWriter& Number(double value);
  ContentWriter& Integer(int64_t value);
  // A mapped point: its two user-space coordinates divided by the UserUnit.
  ContentWriter& Point(double x, double y);
  ContentWriter& Name(TULAtom atom);
  // Operand text written as it is (a dash array, a caller's line).
  ContentWriter& Verbatim(const char* text);
  void Op(const char* op);

 private:
  void Put(const char* text, uint32_t length);
  void Blank();

  TPBX* pbx_;
  bool operands_ = false;
  uint32_t used_ = 0;
  char buf_[256];
};

// A number as content writes it (see ContentWriter::Number).
double ContentNumber(double value);

void SetBaseMatrix(TPBX* pbx, int32_t rotation);
double GetWidth(const TPBX* pbx);
double GetHeight(const TPBX* pbx);
void BeginText(TPBX* pbx);
void EndText(TPBX* pbx);
void StateStore(TPBX* pbx);
void StateRestore(TPBX* pbx);
void SetGState(TPBX* pbx, uint32_t index);
// Ends the text object, restores every state saved through the paint box,
// records /PDF and /Text when text was written,
// compresses when asked, sets Length and frees the record. On failure the
// record stays the caller's. A box that is cut off is only freed.
void Close(TPBX* pbx, bool compress);

}  // namespace orvo::content
