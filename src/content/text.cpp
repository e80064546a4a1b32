#include "content/text.h"

#include <cmath>
#include <cstring>

#include "content/resource_names.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "document/document.h"
#include "platform/code_pages.h"

namespace orvo::content {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The slant of synthetic italic: 9 degrees.
constexpr double kItalicSlant = 0.15707963267948966;
// Given and natural advances this close (text-space units) share a run.
constexpr double kAdvanceTolerance = 0.1;

const FontOps* Ops(const TPBX* pbx) { return pbx->doc->hooks.fontOps; }

// Buffers raw content bytes and writes them in large pieces.
class RawOut {
 public:
  explicit RawOut(TPBX* pbx) : pbx_(pbx) {}
  RawOut(const RawOut&) = delete;
  RawOut& operator=(const RawOut&) = delete;
  ~RawOut() = default;
  void Put(const void* data, uint32_t n) {
    if (n > sizeof buf_ - used_) {
      Flush();
      if (n > sizeof buf_) {
        core::StreamWrite(pbx_->out, data, n);
        return;
      }
    }
    std::memcpy(buf_ + used_, data, n);
    used_ += n;
  }
  void Put(const char* text) { Put(text, static_cast<uint32_t>(std::strlen(text))); }
  void Byte(uint8_t b) {
    if (used_ == sizeof buf_) Flush();
    buf_[used_++] = b;
  }
  void Escaped(uint8_t b) {
    uint32_t n;
    const char* e = core::StringEscape(b, &n);
    if (e != nullptr)
      Put(e, n);
    else
      Byte(b);
  }
  void Hex4(uint16_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const char h[4] = {kDigits[v >> 12], kDigits[(v >> 8) & 15], kDigits[(v >> 4) & 15], kDigits[v & 15]};
    Put(h, 4);
  }
  void End(const char* op) {
    Put(op);
    Byte(pbx_->separator);
    Flush();
  }
  void Flush() {
    if (used_ != 0) core::StreamWrite(pbx_->out, buf_, used_);
    used_ = 0;
  }

 private:
  TPBX* pbx_;
  uint32_t used_ = 0;
  uint8_t buf_[1024];
};

// Closes a run whose operand was opened by OpenRun.
void CloseRun(RawOut& out, uint8_t mode) { out.End(mode == kCompositeMode ? "> Tj" : ") Tj"); }
void OpenRun(RawOut& out, uint8_t mode) { out.Byte(mode == kCompositeMode ? '<' : '('); }

double Scaled(const TPBX* pbx, double points) {
  return pbx->horizontalScaling != 100 ? points * pbx->horizontalScaling / 100 : points;
}

// One decoration line, -h thick, from (x, y) along text at `angle`, on the
// side of (x, y) where it lies at angle 0. The rectangle writer draws an
// unturned rectangle on one side of its first edge and a turned one on the
// other; on a quarter-turned page every line is turned, and its underline
// would sit a line's thickness lower than on an unturned page.
void DecorationLine(TPBX* pbx, double x, double y, double w, double h, double angle) {
  if (angle != 0) {
    const double t = angle * kPi / 180;
    x += h * std::sin(t);
    y -= h * std::cos(t);
  }
  RectRotated(pbx, x, y, w, h, angle);
}

// The text's own axes in user space, as the text matrix draws its glyphs
// (the slant of synthetic italic aside): one point along the baseline and
// one point towards the top of the glyphs, before the UserUnit.
struct TextAxes {
  double alongX, alongY, upX, upY;
};

// The axes of text that a world transform or a placement turns, shears or
// mirrors, or false when its glyphs stand as the text angle alone stands
// them, merely scaled: the decoration then follows the angle.
bool TransformedAxes(const TPBX* pbx, TextAxes* axes) {
  if (!pbx->worldActive && !pbx->placementActive) return false;
  const float* w = pbx->worldImage;
  if (w[1] == 0 && w[2] == 0 && w[0] >= 0 && w[3] >= 0) return false;
  const double t = pbx->textAngle * kPi / 180, c = std::cos(t), s = std::sin(t);
  // The rows of the text matrix through the world image, as the matrix
  // writer composes them.
  *axes = TextAxes{w[0] * c - w[2] * s, w[0] * s + w[2] * c, w[1] * c - w[3] * s, w[1] * s + w[3] * c};
  return true;
}

// One decoration band of text drawn on `axes`: `length` points along the
// baseline from the origin, between `low` and `high` points across it.
void DecorationBand(TPBX* pbx, const TextAxes& axes, double length, double low, double high) {
  EndText(pbx);
  const double u = pbx->userUnit, x0 = pbx->textX, y0 = pbx->textY;
  auto corner = [&](double along, double across, const char* op) {
    ContentWriter(pbx)
        .Number((x0 + along * axes.alongX + across * axes.upX) / u)
        .Number((y0 + along * axes.alongY + across * axes.upY) / u)
        .Op(op);
  };
  corner(0, low, "m");
  corner(length, low, "l");
  corner(length, high, "l");
  corner(0, high, "l");
  ContentWriter(pbx).Op("h");
}

// The decoration lines of the text just written, whose advance is
// `points` long in the text's own points (before any world transform or
// placement).
void DrawDecoration(TPBX* pbx, double points) {
  if (!pbx->underline && !pbx->strikeout) return;
  const double s = pbx->fontSize;
  // The underline lies 3 points below the baseline, the strikeout a
  // quarter of the size above it; both are a twentieth of the size thick.
  TextAxes axes;
  if (TransformedAxes(pbx, &axes)) {
    if (pbx->underline) DecorationBand(pbx, axes, points, -3, -3 + 0.05 * s);
    if (pbx->strikeout) DecorationBand(pbx, axes, points, s / 4, s / 4 + 0.05 * s);
  } else {
    const double w = points * pbx->lineScaleX / pbx->pointScale;
    const double l = pbx->lineScaleX / pbx->pointScale;
    const double t = pbx->textAngle * kPi / 180;
    const double x0 = pbx->textX, y0 = pbx->textY;
    const double angle = pbx->textAngle;
    if (pbx->underline)
      DecorationLine(pbx, x0 + std::sin(t) * 3 * l, y0 - std::cos(t) * 3 * l, w, -0.05 * s * l, angle);
    if (pbx->strikeout)
      DecorationLine(pbx, x0 - std::sin(t) * (s / 4) * l, y0 + std::cos(t) * (s / 4) * l, w, -0.05 * s * l,
                     angle);
  }
  ContentWriter(pbx).Op(pbx->renderMode == 2 ? "B" : pbx->renderMode == 1 ? "S" : "f");
}

// Single-byte text in the active charset as UTF-16, or false when the
// charset is not active.
bool Convert(TPBX* pbx, const uint8_t* bytes, uint32_t length, ctx::Vector<uint16_t>* units) {
  if (!platform::CharsetActive(pbx->charset)) return false;
  *units = platform::MultiByteToUtf16(cos::LibOf(pbx->doc), platform::CharsetToCodePage(pbx->charset), bytes,
                                      length);
  return true;
}

void RequireTrueType(const TPBX* pbx, const TextFont& f) {
  if (f.kind != kTrueTypeFont) Raise(cos::LibOf(pbx->doc), err::kUnicodeTrueTypeOnly);
}

double AnsiPoints(const TPBX* pbx, const TextFont& f, const uint8_t* bytes, uint32_t n) {
  double units = 0;
  uint32_t spaces = 0;
  for (uint32_t i = 0; i < n; ++i) {
    units += f.widths[bytes[i]];
    spaces += bytes[i] == 32;
  }
  return Scaled(pbx, units * pbx->fontSize / 1000 + pbx->wordSpacing * spaces + pbx->charSpacing * n);
}

double UnicodePoints(const TPBX* pbx, const TextFont& f, const uint16_t* text, uint32_t n) {
  RequireTrueType(pbx, f);
  double units = 0;
  uint32_t spaces = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t u = text[i];
    if (InsideWinAnsi(u)) {
      units += f.widths[core::UnicodeToWinAnsi(u)];
      spaces += u == 32;
    } else {
      units += Ops(pbx)->glyphOfCode(f.handle, u, false).width;
    }
  }
  return Scaled(pbx, units * pbx->fontSize / 1000 + pbx->wordSpacing * spaces + pbx->charSpacing * n);
}

void WriteUnicodeText(TPBX* pbx, const uint16_t* text, uint32_t n);

void WriteAnsiText(TPBX* pbx, const uint8_t* bytes, uint32_t n) {
  pbx->textUsed = 1;
  auto units = ctx::MakeVector<uint16_t>(cos::LibOf(pbx->doc));
  if (Convert(pbx, bytes, n, &units)) {
    if (!units.empty()) WriteUnicodeText(pbx, units.data(), static_cast<uint32_t>(units.size()));
    return;
  }
  const TextFont f = ActiveFont(pbx);
  SelectFontResource(pbx, kSimpleMode);
  MarkBytesUsed(pbx, f, bytes, n);
  WriteLiteral(pbx, bytes, n, "Tj");
  if (pbx->underline || pbx->strikeout) DrawDecoration(pbx, AnsiPoints(pbx, f, bytes, n));
}

void WriteUnicodeText(TPBX* pbx, const uint16_t* text, uint32_t n) {
  if (n == 0) return;
  const TextFont f = ActiveFont(pbx);
  RequireTrueType(pbx, f);
  pbx->textUsed = 1;
  uint8_t mode = InsideWinAnsi(text[0]) ? kSimpleMode : kCompositeMode;
  SelectFontResource(pbx, mode);
  RawOut out(pbx);
  OpenRun(out, mode);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t u = text[i];
    const uint8_t m = InsideWinAnsi(u) ? kSimpleMode : kCompositeMode;
    if (m != mode) {
      CloseRun(out, mode);
      SelectFontResource(pbx, m);
      mode = m;
      OpenRun(out, mode);
    }
    if (m == kSimpleMode) {
      const uint8_t b = core::UnicodeToWinAnsi(u);
      MarkBytesUsed(pbx, f, &b, 1);
      out.Escaped(b);
    } else {
      out.Hex4(MarkGlyphUsed(pbx, f, u, false).glyph);
    }
  }
  CloseRun(out, mode);
  if (pbx->underline || pbx->strikeout) DrawDecoration(pbx, UnicodePoints(pbx, f, text, n));
}

// The top-left of the ascent at (x, y) on the displayed page becomes the
// baseline origin. The offset is taken in paint-box units, which already
// turn with the page through the mapping, so only the caller's angle
// turns it; the text matrix takes the page's turn as well, so that the
// glyphs stand upright on the displayed page.
void Place(TPBX* pbx, double x, double y, double angle) {
  ActiveFont(pbx);  // raises when no font was chosen, whatever the baseline flag
  double a = TextHeight(pbx);
  if (angle != 0) {
    const double t = angle * kPi / 180;
    x += std::sin(t) * a;
    a *= std::cos(t);
  }
  const UserPoint p = MapPoint(pbx, x, y + a);
  SetTextMatrix(pbx, p.x, p.y, PageTurn(pbx) + angle);
}

void SetCharSpacingRaw(TPBX* pbx, double value) {
  if (value == pbx->writtenCharSpacing) return;
  ContentWriter(pbx).Number(value).Op("Tc");
  pbx->writtenCharSpacing = value;
  pbx->spacingSaveDepth = pbx->saveDepth;
}

// One character of advance-driven text.
struct DxChar {
  uint8_t mode;
  uint8_t skip;    // ends its run without being written
  uint8_t byte;    // simple mode
  uint16_t glyph;  // composite mode
  uint16_t key;    // composite mode: the character, or the glyph id the caller gave
  double natural;  // text-space units
  double given;
};

enum class DxKind { kAnsi, kUnicode, kGlyph };

void WriteDx(TPBX* pbx, const DxChar* chars, uint32_t n, DxKind kind) {
  SetWordSpacing(pbx, 0);
  const TextFont f = ActiveFont(pbx);
  double total = 0;
  uint32_t i = 0;
  RawOut out(pbx);
  while (i < n) {
    const uint8_t mode = chars[i].mode;
    SelectFontResource(pbx, mode);
    uint32_t j = i;
    double sum = 0, diff = 0, diffBefore = 0;
    bool written = false;
    // Collects the run; a character whose advance is off ends it.
    ctx::Vector<uint32_t> run = ctx::MakeVector<uint32_t>(cos::LibOf(pbx->doc));
    while (j < n && chars[j].mode == mode) {
      const DxChar& c = chars[j];
      sum += c.given;
      ++j;
      if (c.skip) break;
      run.push_back(j - 1);
      const double d = c.given - c.natural;
      diffBefore = diff;
      diff += d;
      if (std::fabs(d) > kAdvanceTolerance) break;
    }
    const uint32_t count = static_cast<uint32_t>(run.size());
    const double th = pbx->horizontalScaling / 100;
    if (kind == DxKind::kAnsi) {
      if (count > 1) SetCharSpacingRaw(pbx, diff / count / th);
    } else if (count > 1) {
      SetCharSpacingRaw(pbx, diffBefore / (count - 1) / th);
    }
    if (count > 0) {
      OpenRun(out, mode);
      for (uint32_t k : run) {
        // Marked here, once the run's font is selected: the records that
        // hold the marks are made with its dictionary.
        if (mode == kCompositeMode) {
          MarkGlyphUsed(pbx, f, chars[k].key, kind == DxKind::kGlyph);
          out.Hex4(chars[k].glyph);
        } else {
          MarkBytesUsed(pbx, f, &chars[k].byte, 1);
          out.Escaped(chars[k].byte);
        }
      }
      CloseRun(out, mode);
      written = true;
    }
    (void)written;
    total += sum;
    if (j < n) ContentWriter(pbx).Number(sum).Number(0).Op("Td");
    i = j;
  }
  if (pbx->underline || pbx->strikeout) DrawDecoration(pbx, total * pbx->fontSize);
}

double NaturalAdvance(const TPBX* pbx, int32_t width) { return Scaled(pbx, width / 1000.0); }

void UnicodeDx(TPBX* pbx, const uint16_t* text, uint32_t n, const double* given) {
  const TextFont f = ActiveFont(pbx);
  const FontOps* ops = Ops(pbx);
  auto chars = ctx::MakeVector<DxChar>(cos::LibOf(pbx->doc), n);
  for (uint32_t i = 0; i < n; ++i) {
    DxChar& c = chars[i];
    uint16_t u = text[i];
    c.given = given[i];
    if (u < 0x20 && f.kind == kTrueTypeFont) u = 32;
    if (InsideWinAnsi(u)) {
      c.mode = kSimpleMode;
      c.byte = core::UnicodeToWinAnsi(u);
      c.natural = NaturalAdvance(pbx, f.widths[c.byte]);
    } else {
      RequireTrueType(pbx, f);
      c.mode = kCompositeMode;
      const TextGlyph g = ops->glyphOfCode(f.handle, u, false);
      c.glyph = g.glyph;
      c.key = u;
      c.natural = NaturalAdvance(pbx, g.width);
    }
  }
  WriteDx(pbx, chars.data(), n, DxKind::kUnicode);
}

// Advances in paint-box units to text-space units.
ctx::Vector<double> TextSpaceAdvances(TPBX* pbx, const double* advances, uint32_t n) {
  auto out = ctx::MakeVector<double>(cos::LibOf(pbx->doc), n);
  for (uint32_t i = 0; i < n; ++i) out[i] = advances[i] * pbx->pointScale / pbx->fontSize;
  return out;
}

}  // namespace

void MarkBytesUsed(const TPBX* pbx, const TextFont& f, const uint8_t* bytes, uint32_t n) {
  if (f.kind == kTrueTypeFont) Ops(pbx)->markBytes(f.handle, bytes, n);
}

TextGlyph MarkGlyphUsed(const TPBX* pbx, const TextFont& f, uint16_t key, bool byId) {
  return byId ? Ops(pbx)->glyphOfId(f.handle, key, true) : Ops(pbx)->glyphOfCode(f.handle, key, true);
}

bool InsideWinAnsi(uint16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFE)) return true;
  if (u == 0x80 || u == 0xFF) return false;
  return core::UnicodeToWinAnsi(u) != 0;
}

TextFont ActiveFont(const TPBX* pbx) {
  const FontOps* ops = Ops(pbx);
  if (ops == nullptr || pbx->activeFont >= ops->count(pbx->doc))
    Raise(cos::LibOf(pbx->doc), err::kOutOfBound);
  return ops->describe(pbx->doc, pbx->activeFont);
}

void SetActiveFont(TPBX* pbx, uint32_t index, double size, uint8_t charset, bool underline, bool strikeout) {
  const FontOps* ops = Ops(pbx);
  if (ops == nullptr || index >= ops->count(pbx->doc)) Raise(cos::LibOf(pbx->doc), err::kOutOfBound);
  pbx->fontSize = size;
  pbx->underline = underline;
  pbx->strikeout = strikeout;
  pbx->charset = charset;
  if (index != pbx->activeFont) {
    pbx->activeFont = index;
    pbx->syntheticItalic = 0;
    pbx->fontMode = kSimpleMode;
    pbx->fontReselect = 1;
  }
}

void SyncSpacing(TPBX* pbx) {
  const double s = pbx->fontSize;
  if (s == 0) return;
  const double tc = ContentNumber(pbx->charSpacing / s), tw = ContentNumber(pbx->wordSpacing / s);
  if (tc != pbx->writtenCharSpacing) {
    ContentWriter(pbx).Number(tc).Op("Tc");
    pbx->writtenCharSpacing = tc;
    pbx->spacingSaveDepth = pbx->saveDepth;
  }
  if (tw != pbx->writtenWordSpacing) {
    ContentWriter(pbx).Number(tw).Op("Tw");
    pbx->writtenWordSpacing = tw;
    pbx->spacingSaveDepth = pbx->saveDepth;
  }
  if (pbx->horizontalScaling != pbx->writtenScaling) {
    ContentWriter(pbx).Number(pbx->horizontalScaling).Op("Tz");
    pbx->writtenScaling = pbx->horizontalScaling;
    pbx->spacingSaveDepth = pbx->saveDepth;
  }
}

namespace {

void SetSpacing(TPBX* pbx, double TPBX::*field, double spacing) {
  const double value = spacing * pbx->pointScale;
  if (value == pbx->*field) return;
  BeginText(pbx);
  pbx->*field = value;
  SyncSpacing(pbx);
}

}  // namespace

void SetCharacterSpacing(TPBX* pbx, double spacing) { SetSpacing(pbx, &TPBX::charSpacing, spacing); }

void SetWordSpacing(TPBX* pbx, double spacing) { SetSpacing(pbx, &TPBX::wordSpacing, spacing); }

void SetHorizontalScaling(TPBX* pbx, double percent) {
  if (percent == pbx->horizontalScaling) return;
  BeginText(pbx);
  pbx->horizontalScaling = percent;
  SyncSpacing(pbx);
}

void SetTextRenderingMode(TPBX* pbx, int32_t mode) {
  BeginText(pbx);
  ContentWriter(pbx).Integer(mode).Op("Tr");
  pbx->renderMode = mode;
}

namespace {

// The name the last Tf wrote still stands for its font in the resources
// the page or stream holds now: a caller who removed, replaced or emptied
// them (or their Font dictionary) since left it naming nothing.
bool FontStillNamed(TPBX* pbx) {
  TCosObj* resources = BoxResourcesIfAny(pbx);
  if (resources->type != CosTypeDictionary) return false;
  TCosObj* fonts = cos::DictValueByName(resources, CachedAtom(cos::LibOf(pbx->doc), names::Font));
  return fonts->type == CosTypeDictionary && cos::DictValueByName(fonts, pbx->fontName) == pbx->fontDict;
}

}  // namespace

void SelectFontResource(TPBX* pbx, uint8_t mode) {
  if (!pbx->fontReselect && mode == pbx->fontMode && FontStillNamed(pbx)) return;
  TPDFDoc* doc = pbx->doc;
  TPDFLib* lib = cos::LibOf(doc);
  const TextFont f = ActiveFont(pbx);
  TCosObj* dict = Ops(pbx)->dictionary(doc, f.handle, mode);
  const TULAtom fontKey = CachedAtom(lib, names::Font);
  auto fontsOf = [&](TCosObj* resources) { return ResourceSubDictionary(doc, resources, fontKey); };
  if (pbx->secondResources->type == CosTypeDictionary) {
    int32_t counter = 0;
    AddNamedResource(doc, fontsOf(pbx->secondResources), "Fnt", &counter, dict);
  }
  const TULAtom name = AddNamedResource(doc, fontsOf(BoxResources(pbx)), "Fnt", &pbx->fontCounter, dict);
  ContentWriter(pbx).Name(name).Integer(1).Op("Tf");
  pbx->fontName = name;
  pbx->fontDict = dict;
  pbx->fontSaveDepth = pbx->saveDepth;
  pbx->fontReselect = 0;
  pbx->fontMode = mode;
}

void SetTextMatrix(TPBX* pbx, double x, double y, double angle) {
  BeginText(pbx);
  pbx->textAngle = angle;
  const double t = angle * kPi / 180;
  const double s = pbx->fontSize, u = pbx->userUnit;
  double a = std::cos(t) * s / u, b = std::sin(t) * s / u;
  double c = -b, d = a;
  if (pbx->syntheticItalic) {
    const double k = std::tan(kItalicSlant);
    c = k * a - b;
    d = k * b + a;
  }
  if (pbx->worldActive || pbx->placementActive) {
    const float* w = pbx->worldImage;
    const double a2 = w[0] * a + w[2] * c, b2 = w[0] * b + w[2] * d;
    const double c2 = w[1] * a + w[3] * c, d2 = w[1] * b + w[3] * d;
    a = a2, b = b2, c = c2, d = d2;
  }
  ContentWriter(pbx).Number(a).Number(b).Number(c).Number(d).Number(x / u).Number(y / u).Op("Tm");
  pbx->textX = x;
  pbx->textY = y;
  SyncSpacing(pbx);
}

void WriteLiteral(TPBX* pbx, const uint8_t* bytes, uint32_t length, const char* op) {
  RawOut out(pbx);
  out.Byte('(');
  core::ForEachEscapedPiece(bytes, length, [&](const void* p, uint32_t n) { out.Put(p, n); });
  out.Put(") ");
  out.End(op);
}

double AnsiAdvance(const TPBX* pbx, const TextFont& f, uint8_t b) {
  double w = f.widths[b] * pbx->fontSize / 1000 + pbx->charSpacing;
  if (b == 32) w += pbx->wordSpacing;
  return Scaled(pbx, w);
}

double UnicodeAdvance(const TPBX* pbx, const TextFont& f, uint16_t u) {
  if (InsideWinAnsi(u)) return AnsiAdvance(pbx, f, core::UnicodeToWinAnsi(u));
  const double w = Ops(pbx)->glyphOfCode(f.handle, u, false).width * pbx->fontSize / 1000 + pbx->charSpacing;
  return Scaled(pbx, w);
}

void TextOut(TPBX* pbx, double x, double y, double angle, const char* text) {
  if (text == nullptr) return;
  Place(pbx, x, y, angle);
  WriteAnsiText(pbx, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  pbx->textAngle = angle;
}

void UnicodeTextOut(TPBX* pbx, double x, double y, double angle, const uint16_t* text, int32_t count) {
  if (text == nullptr || count <= 0) return;
  RequireTrueType(pbx, ActiveFont(pbx));
  Place(pbx, x, y, angle);
  WriteUnicodeText(pbx, text, static_cast<uint32_t>(count));
  pbx->textAngle = angle;
}

double TextWidth(TPBX* pbx, const char* text) {
  if (text == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const auto n = static_cast<uint32_t>(std::strlen(text));
  const TextFont f = ActiveFont(pbx);
  auto units = ctx::MakeVector<uint16_t>(cos::LibOf(pbx->doc));
  if (Convert(pbx, bytes, n, &units))
    return UnicodePoints(pbx, f, units.data(), static_cast<uint32_t>(units.size())) * pbx->unitScale;
  return AnsiPoints(pbx, f, bytes, n) * pbx->unitScale;
}

double UnicodeWidth(TPBX* pbx, const uint16_t* text, int32_t count) {
  const TextFont f = ActiveFont(pbx);
  RequireTrueType(pbx, f);
  if (text == nullptr || count <= 0) return 0;
  return UnicodePoints(pbx, f, text, static_cast<uint32_t>(count)) * pbx->unitScale;
}

double TextHeight(TPBX* pbx) {
  if (pbx->baseline) return 0;
  return ActiveFont(pbx).ascent * pbx->fontSize / 1000 * pbx->unitScale;
}

void RectRotated(TPBX* pbx, double x, double y, double w, double h, double angle) {
  EndText(pbx);
  const double u = pbx->userUnit;
  if (angle == 0) {
    ContentWriter(pbx).Number(x / u).Number(y / u).Number(w / u).Number(-h / u).Op("re");
    return;
  }
  const double t = angle * kPi / 180, c = std::cos(t), s = std::sin(t);
  ContentWriter(pbx).Number(x / u).Number(y / u).Op("m");
  ContentWriter(pbx).Number((x + w * c) / u).Number((y + w * s) / u).Op("l");
  ContentWriter(pbx).Number((x + w * c - h * s) / u).Number((y + w * s + h * c) / u).Op("l");
  ContentWriter(pbx).Number((x - h * s) / u).Number((y + h * c) / u).Op("l");
  ContentWriter(pbx).Number(x / u).Number(y / u).Op("l");
}

void TextOutDx(TPBX* pbx, double x, double y, double angle, const char* text, const double* advances) {
  if (text == nullptr || *text == 0) return;
  if (advances == nullptr) return TextOut(pbx, x, y, angle, text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const auto n = static_cast<uint32_t>(std::strlen(text));
  auto units = ctx::MakeVector<uint16_t>(cos::LibOf(pbx->doc));
  // A multi-byte code page gives fewer characters than bytes, and the
  // advances are per byte: such text is written with its own widths.
  if (Convert(pbx, bytes, n, &units)) {
    if (units.size() != n) return TextOut(pbx, x, y, angle, text);
    return UnicodeTextOutDx(pbx, x, y, angle, units.data(), static_cast<int32_t>(n), advances);
  }
  const TextFont f = ActiveFont(pbx);
  pbx->textUsed = 1;
  const auto given = TextSpaceAdvances(pbx, advances, n);
  auto chars = ctx::MakeVector<DxChar>(cos::LibOf(pbx->doc), n);
  for (uint32_t i = 0; i < n; ++i) {
    chars[i] = DxChar{kSimpleMode, bytes[i] < 0x20, bytes[i], 0, 0, NaturalAdvance(pbx, f.widths[bytes[i]]),
                      given[i]};
  }
  Place(pbx, x, y, angle);
  WriteDx(pbx, chars.data(), n, DxKind::kAnsi);
  pbx->textAngle = angle;
}

void UnicodeTextOutDx(TPBX* pbx, double x, double y, double angle, const uint16_t* text, int32_t count,
                      const double* advances) {
  if (text == nullptr || count <= 0) return;
  if (advances == nullptr) return UnicodeTextOut(pbx, x, y, angle, text, count);
  pbx->textUsed = 1;
  const auto n = static_cast<uint32_t>(count);
  const auto given = TextSpaceAdvances(pbx, advances, n);
  Place(pbx, x, y, angle);
  UnicodeDx(pbx, text, n, given.data());
  pbx->textAngle = angle;
}

void GlyphTextOutDx(TPBX* pbx, double x, double y, double angle, const uint16_t* glyphs, int32_t count,
                    const double* advances) {
  if (glyphs == nullptr || count <= 0) return;
  const TextFont f = ActiveFont(pbx);
  RequireTrueType(pbx, f);
  pbx->textUsed = 1;
  const auto n = static_cast<uint32_t>(count);
  const FontOps* ops = Ops(pbx);
  // Glyph ids become characters where the font's map reaches them.
  auto units = ctx::MakeVector<uint16_t>(cos::LibOf(pbx->doc), n);
  auto chars = ctx::MakeVector<DxChar>(cos::LibOf(pbx->doc), n);
  for (uint32_t i = 0; i < n; ++i) {
    const TextGlyph g = ops->glyphOfId(f.handle, glyphs[i], false);
    uint16_t code = g.code;
    if (code < 0x20) code = 32;
    DxChar& c = chars[i];
    if (code != 0xFFFF && InsideWinAnsi(code)) {
      c.mode = kSimpleMode;
      c.byte = core::UnicodeToWinAnsi(code);
      c.natural = NaturalAdvance(pbx, f.widths[c.byte]);
    } else {
      c.mode = kCompositeMode;
      c.glyph = g.glyph;
      c.key = glyphs[i];
      c.natural = NaturalAdvance(pbx, g.width);
    }
    units[i] = code;
  }
  Place(pbx, x, y, angle);
  if (advances == nullptr) {
    // Natural advances: one run per mode change.
    for (uint32_t i = 0; i < n; ++i) chars[i].given = chars[i].natural;
  } else {
    const auto given = TextSpaceAdvances(pbx, advances, n);
    for (uint32_t i = 0; i < n; ++i) chars[i].given = given[i];
  }
  WriteDx(pbx, chars.data(), n, DxKind::kGlyph);
  pbx->textAngle = angle;
}

}  // namespace orvo::content
