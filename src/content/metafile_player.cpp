#include "content/metafile_player.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "content/paths.h"
#include "content/state_ops.h"
#include "content/text.h"
#include "core/api.h"
#include "core/memory.h"
#include "document/document.h"

namespace orvo::content {

namespace {

constexpr Xform kIdentity{1, 0, 0, 1, 0, 0};

// Product of two affine matrices in the PDF sense: `a` applied first.
void Multiply(const double* a, const double* b, double* out) {
  const double r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                       a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                       a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::memcpy(out, r, sizeof r);
}

void Load(const float* m, double* out) {
  for (int i = 0; i < 6; ++i) out[i] = m[i];
}

void Store(const double* m, float* out) {
  for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(m[i]);
}

void FromXform(const Xform& w, double* out) {
  out[0] = w.m11, out[1] = w.m12, out[2] = w.m21, out[3] = w.m22, out[4] = w.dx, out[5] = w.dy;
}

bool SameXform(const Xform& a, const float* b) {
  return a.m11 == b[0] && a.m12 == b[1] && a.m21 == b[2] && a.m22 == b[3] && a.dx == b[4] && a.dy == b[5];
}

Xform Compose(const Xform& first, const Xform& then) {
  double a[6], b[6], r[6];
  FromXform(first, a);
  FromXform(then, b);
  Multiply(a, b, r);
  return Xform{float(r[0]), float(r[1]), float(r[2]), float(r[3]), float(r[4]), float(r[5])};
}

// A logical coordinate through one axis of the mapping. The product is
// taken in 64 bits and the result held to 32 bits, so that no coordinate a
// file gives overflows.
int32_t MapAxis(int32_t v, int32_t origin, int32_t viewportExt, int32_t windowExt, int32_t viewportOrigin) {
  if (windowExt == 0) return v;
  const int64_t r = (int64_t(v) - origin) * viewportExt / windowExt + viewportOrigin;
  return static_cast<int32_t>(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
}

uint32_t ResolvePalette(uint32_t c) {
  if (c >= 0x01000000 && c <= 0x01000013) return platform::DefaultPaletteEntry(c & 0xFF);
  return c;
}

TPDFColor ColorOf(uint32_t c) {
  TPDFColor color{};
  color.device = PDFColorDeviceRGB;
  color.components[0] = (c & 0xFF) / 255.0;
  color.components[1] = (c >> 8 & 0xFF) / 255.0;
  color.components[2] = (c >> 16 & 0xFF) / 255.0;
  return color;
}

// The fill colour, written when it is not the one in force (or always,
// when `force` is set).
void SetFill(TEMFPlayer& p, uint32_t c, bool force) {
  if (!force && c == p.lastFill) return;
  FillColorRef(p.pbx, c);
  p.lastFill = c;
}

}  // namespace

void FillColorRef(TPBX* pbx, uint32_t c) {
  const TPDFColor color = ColorOf(c);
  SetFillColor(pbx, &color);
}

void StrokeColorRef(TPBX* pbx, uint32_t c) {
  const TPDFColor color = ColorOf(c);
  SetStrokeColor(pbx, &color);
}

int32_t MapX(const TEMFPlayer& p, int32_t x) { return MapAxis(x, p.wox, p.vex, p.wex, p.vox); }
int32_t MapY(const TEMFPlayer& p, int32_t y) { return MapAxis(y, p.woy, p.vey, p.wey, p.voy); }
double MapXd(const TEMFPlayer& p, double x) { return (x - p.wox) * p.vex / p.wex + p.vox; }
double MapYd(const TEMFPlayer& p, double y) { return (y - p.woy) * p.vey / p.wey + p.voy; }
int32_t LengthX(const TEMFPlayer& p, int32_t w) { return MapAxis(w, 0, p.vex, p.wex, 0); }
int32_t LengthY(const TEMFPlayer& p, int32_t h) { return MapAxis(h, 0, p.vey, p.wey, 0); }

namespace {

// The line-width scales under a world transform: the lengths that one
// paint-box unit along x and along y takes in points, through the current
// matrix the transform `upper` (world, or world and placement) would give
// on an unturned page. A pen's width is in world units and turns with the
// drawing, so a turn of the world leaves it as it is, and so does a
// quarter turn of the page. Without a turn or a shear they are the
// matrix's diagonal as it stands.
void SetWorldLineScales(TPBX* pbx, const double* upper) {
  const double s = static_cast<float>(pbx->pointScale);  // as the base matrix holds it
  const double unturned[6] = {s, 0, 0, -s, 0, 0};
  double m[6];
  Multiply(upper, unturned, m);
  float f[6];
  Store(m, f);
  pbx->lineScaleX = std::hypot(double(f[0]), double(f[1]));
  pbx->lineScaleY = std::hypot(double(f[2]), double(f[3]));
}

}  // namespace

void SetWorldTransform(TPBX* pbx, const Xform& w) {
  pbx->worldPointInUse = 0;
  if (SameXform(w, pbx->worldTransform)) return;
  double W[6], P[6], B[6], m[6];
  FromXform(w, W);
  Store(W, pbx->worldTransform);
  Load(pbx->placement, P);
  Load(pbx->baseMatrix, B);
  const bool identity = SameXform(kIdentity, pbx->worldTransform);
  if (identity) {
    pbx->worldActive = 0;
    if (pbx->placementActive) {
      Multiply(P, B, m);
      Store(m, pbx->matrix);
      pbx->worldImage[0] = pbx->placement[0], pbx->worldImage[1] = pbx->placement[1];
      pbx->worldImage[2] = pbx->placement[2], pbx->worldImage[3] = pbx->placement[3];
      pbx->worldImageOffset[0] = pbx->placement[4], pbx->worldImageOffset[1] = pbx->placement[5];
      pbx->lineScaleX = pbx->placement[0] * pbx->pointScale;
      pbx->lineScaleY = pbx->placement[3] * pbx->pointScale;
    } else {
      std::memcpy(pbx->matrix, pbx->baseMatrix, sizeof pbx->matrix);
      pbx->lineScaleX = pbx->lineScaleY = pbx->pointScale;
    }
    return;
  }
  pbx->worldActive = 1;
  double image[6], wp[6];
  if (pbx->placementActive) {
    Multiply(W, P, wp);
    Multiply(wp, B, m);
    const double pl[6] = {P[0], P[1], P[2], P[3], 0, 0}, wl[6] = {W[0], W[1], W[2], W[3], 0, 0};
    Multiply(pl, wl, image);
    image[4] = W[0] * P[4] + W[2] * P[5] + W[4];
    image[5] = W[1] * P[4] + W[3] * P[5] + W[5];
    double pb[6];
    Multiply(P, B, pb);
    Store(pb, pbx->worldPoint);
  } else {
    Multiply(W, B, m);
    std::memcpy(image, W, sizeof image);
    std::memcpy(pbx->worldPoint, pbx->baseMatrix, sizeof pbx->worldPoint);
  }
  Store(m, pbx->matrix);
  for (int i = 0; i < 4; ++i) pbx->worldImage[i] = static_cast<float>(image[i]);
  pbx->worldImageOffset[0] = static_cast<float>(image[4]);
  pbx->worldImageOffset[1] = static_cast<float>(image[5]);
  SetWorldLineScales(pbx, pbx->placementActive ? wp : W);
}

void SetMapMode(TEMFPlayer& p, int32_t mode) {
  if (mode < 1 || mode > 8) return;
  HDC ref = p.pbx->doc->referenceDC;
  const int32_t hs = platform::GetDeviceCaps(ref, platform::kHorzSize);
  const int32_t vs = platform::GetDeviceCaps(ref, platform::kVertSize);
  const int32_t hr = platform::GetDeviceCaps(ref, platform::kHorzRes);
  const int32_t vr = platform::GetDeviceCaps(ref, platform::kVertRes);
  p.wox = p.woy = p.vox = p.voy = 0;
  int32_t wx = 1, wy = 1, vx = 1, vy = 1;
  switch (mode) {
    case 2:
      wx = hs * 10, wy = vs * 10;
      break;
    case 3:
      wx = hs * 100, wy = vs * 100;
      break;
    case 4:
      wx = hs * 1000 / 254, wy = vs * 1000 / 254;
      break;
    case 5:
      wx = hs * 10000 / 254, wy = vs * 10000 / 254;
      break;
    case 6:
      wx = hs * 14400 / 254, wy = vs * 14400 / 254;
      break;
    default:
      break;
  }
  if (mode >= 2 && mode <= 6) vx = hr, vy = -vr;
  p.wex = wx, p.wey = wy, p.vex = vx, p.vey = vy;
}

void ApplyPenColor(TEMFPlayer& p) {
  if (p.penColor != kUnknown) StrokeColorRef(p.pbx, ResolvePalette(p.penColor));
}

void ApplyBrushColor(TEMFPlayer& p, bool force) {
  // No brush selected yet: the paint box's fill colour stands.
  if (p.brushColor == kUnknown) return;
  SetFill(p, ResolvePalette(p.brushColor), force);
}

// A change of font writes the text colour again.
void ApplyTextColor(TEMFPlayer& p) { SetFill(p, p.textColor, p.fontChanged != 0); }

void ApplyBkColor(TEMFPlayer& p) { SetFill(p, p.bkColor, false); }

void ApplyPenStyle(TEMFPlayer& p) {
  // The dash of each pen style: solid (0), dash, dot, dash-dot,
  // dash-dot-dot; inside-frame (6) draws solid.
  static constexpr const char* kDashes[] = {nullptr, "[4 4] 0", "[1 1] 0", "[4 1 1 1] 0", "[4 1 1 1 1 1] 0"};
  if (p.pathOpen) return;
  if (p.penStyle == 0 || p.penStyle == 6)
    NoDash(p.pbx);
  else if (p.penStyle < std::size(kDashes))
    SetDash(p.pbx, kDashes[p.penStyle]);
}

namespace {

// A line width of `units` paint-box units; a negative one (the mapping
// turned the width over) is not written.
void WriteWidth(TPBX* pbx, int32_t units) {
  if (units < 0) return;
  ContentWriter(pbx).Number(units * pbx->lineScaleX / pbx->userUnit).Op("w");
}

}  // namespace

void ApplyPenWidth(TEMFPlayer& p) { WriteWidth(p.pbx, p.penWidth == 0 ? 1 : LengthX(p, p.penWidth)); }

// Through the mapping's 64-bit arithmetic: the extents are any non-zero
// values a file gives, and their quotient need not fit 32 bits.
void ApplyUnitWidth(TEMFPlayer& p) { WriteWidth(p.pbx, LengthX(p, 1)); }

void EndTextFill(TEMFPlayer& p) {
  if (!p.textFill) return;
  p.textFill = 0;
  ApplyBrushColor(p, false);
}

void WorldRecord(TEMFPlayer& p, uint32_t type, const Xform* record, int32_t value) {
  Xform w = p.world;
  switch (type) {
    case 35:  // SETWORLDTRANSFORM
      w = *record;
      break;
    case 36:  // MODIFYWORLDTRANSFORM
      if (value == 1)
        w = kIdentity;
      else if (value == 2)
        w = Compose(*record, p.world);
      else if (value == 3)
        w = Compose(p.world, *record);
      else if (value == 4)
        w = *record;
      break;
    case 33:  // SAVEDC
      GrowForAppend(cos::LibOf(p.pbx->doc), p.worldStack, p.worldCount, p.worldCapacity);
      p.worldStack[p.worldCount++] = p.world;
      break;
    case 34: {  // RESTOREDC
      const int64_t count = p.worldCount;
      const int64_t target = value < 0 ? count + value : int64_t(value) - 1;
      if (value != 0 && target >= 0 && target < count) {
        w = p.worldStack[target];
        p.worldCount = static_cast<uint32_t>(target);
      } else {
        p.worldCount = 0;
      }
      break;
    }
    default:
      break;
  }
  p.world = w;
  ApplyWorld(p);
}

void ApplyWorld(TEMFPlayer& p) {
  const Xform& w = p.world;
  if (w.m11 == 1 && w.m12 == 0 && w.m21 == 0 && w.m22 == 1 && w.dx == 0 && w.dy == 0)
    return SetWorldTransform(p.pbx, kIdentity);
  // GDI applies the world transform before the window-to-viewport mapping,
  // the paint box after it: the transform is carried over to paint-box
  // units (mapping inverse, transform, mapping).
  const double ax = double(p.vex) / p.wex, ay = double(p.vey) / p.wey;
  const double M[6] = {ax, 0, 0, ay, p.vox - p.wox * ax, p.voy - p.woy * ay};
  const double inverse[6] = {1 / ax, 0, 0, 1 / ay, -M[4] / ax, -M[5] / ay};
  double W[6], t[6], r[6];
  FromXform(p.world, W);
  Multiply(inverse, W, t);
  Multiply(t, M, r);
  SetWorldTransform(p.pbx,
                    Xform{float(r[0]), float(r[1]), float(r[2]), float(r[3]), float(r[4]), float(r[5])});
}

namespace {

struct PlayContext {
  TEMFPlayer* player;
};

bool Visit(void* user, const platform::EmfRecord& r) {
  Dispatch(*static_cast<PlayContext*>(user)->player, r);
  return r.type != platform::kEmrEof;
}

// Frees everything a playback holds, on every outcome. The pattern
// streams stay in the document.
struct PlayerCleanup {
  TPDFLib* lib;
  TEMFPlayer* p;
  HENHMETAFILE emf;
  ~PlayerCleanup() {
    if (p != nullptr) {
      MemFree(lib, p->worldStack);
      for (uint32_t i = 0; i < p->patternCount; ++i) MemFree(lib, p->patterns[i].dib);
      MemFree(lib, p->patterns);
      for (uint32_t i = 0; i < p->handleCount && p->handles != nullptr; ++i)
        platform::DeleteObject(p->handles[i]);
      MemFree(lib, p->handles);
      platform::CloseEnhMetaFileDC(p->dc);
      MemFree(lib, p);
    }
    platform::DeleteEnhMetaFile(emf);
  }
};

uint32_t Play(TPBX* pbx, PlayerCleanup& owner) {
  TPDFDoc* doc = pbx->doc;
  TPDFLib* lib = cos::LibOf(doc);
  owner.p = AllocRecord<TEMFPlayer>(lib);
  TEMFPlayer& p = *owner.p;
  p.pbx = pbx;
  p.evenOdd = p.opaqueBackground = 1;
  p.bkColor = 0xFFFFFF;
  p.counterClockwise = 1;
  p.penStyle = p.penColor = p.brushColor = kUnknown;
  p.penWidth = -1;
  p.lastFill = kUnknown;
  p.fontChanged = 1;
  p.world = kIdentity;
  p.wex = p.wey = p.vex = p.vey = 1;
  SetLineJoin(pbx, 1);
  SetLineCap(pbx, 1);
  p.dc = platform::CreateEnhMetaFileDC(lib, doc->referenceDC);
  p.font = platform::StateOf(p.dc).font;
  const platform::EmfHeader header = platform::GetEnhMetaFileHeader(owner.emf);
  p.handles = static_cast<platform::HGDIOBJ*>(
      MemAlloc(lib, sizeof(platform::HGDIOBJ) * (header.handles > 0 ? header.handles : 1)));
  std::memset(p.handles, 0, sizeof(platform::HGDIOBJ) * (header.handles > 0 ? header.handles : 1));
  p.handleCount = header.handles;
  // The mirror keeps no world transform of its own: the player does.
  p.dcWorld = 0;
  platform::StateOf(p.dc).graphicsMode = 2;
  PlayContext context{&p};
  platform::EnumEnhMetaFile(owner.emf, &Visit, &context);
  return p.records;
}

}  // namespace

uint32_t PlayMetafile(TPBX* pbx, HENHMETAFILE emf, double x, double y, double sx, double sy) {
  PlayerCleanup owner{cos::LibOf(pbx->doc), nullptr, emf};
  if (emf == nullptr) Raise(cos::LibOf(pbx->doc), err::kInvalidImageFormat);
  const double placement[6] = {float(sx), 0, 0, float(sy), float(x), float(y)};
  Store(placement, pbx->placement);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  Store(identity, pbx->worldTransform);
  pbx->worldImage[0] = float(sx), pbx->worldImage[1] = 0, pbx->worldImage[2] = 0,
  pbx->worldImage[3] = float(sy);
  pbx->worldImageOffset[0] = float(x), pbx->worldImageOffset[1] = float(y);
  pbx->worldPointInUse = pbx->worldActive = 0;
  if (x != 0 || y != 0 || sx != 1 || sy != 1) {
    double B[6], m[6];
    Load(pbx->baseMatrix, B);
    Multiply(placement, B, m);
    Store(m, pbx->matrix);
    pbx->placementActive = 1;
  } else {
    std::memcpy(pbx->matrix, pbx->baseMatrix, sizeof pbx->matrix);
    pbx->placementActive = 0;
  }
  pbx->lineScaleX = pbx->pointScale * sx;
  pbx->lineScaleY = pbx->pointScale * sy;
  // The paint box leaves the playback as it came, whatever happened.
  struct Reset {
    TPBX* pbx;
    ~Reset() {
      pbx->worldPointInUse = pbx->worldActive = pbx->placementActive = 0;
      pbx->lineScaleX = pbx->lineScaleY = pbx->pointScale;
      std::memcpy(pbx->matrix, pbx->baseMatrix, sizeof pbx->matrix);
    }
  } reset{pbx};
  return Play(pbx, owner);
}

}  // namespace orvo::content

extern "C" {

ORVO_API void PBXPlayMetaFile(TPBX* pbx, HENHMETAFILE emf, double x, double y, double sx, double sy) {
  using namespace orvo;
  if (pbx == nullptr) return platform::DeleteEnhMetaFile(emf);
  content::OnBox(pbx, [&] { content::PlayMetafile(pbx, emf, x, y, sx, sy); });
}

}  // extern "C"
