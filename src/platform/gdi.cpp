/*
 * Keeps the drawing state of a metafile device context and answers the measurement questions a
 * metafile player asks. Pens, brushes and fonts are small records whose values SelectObject copies
 * into the context's DcState, so deleting an object never changes a context; SaveDC and RestoreDC
 * keep a bounded stack of whole states. Text metrics come from the installed TrueType face that
 * matches a font: MetricsOf reads it and caches the result in a ring of slots in the library's
 * installed-font data, and GetTextMetrics and GetTextExtent scale those font units by the em
 * height.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/file.h"
#include "platform/installed_fonts.h"
#include "platform/sfnt.h"

namespace orvo::platform {

namespace {

// The reference display: 1920 x 1080 pixels at 96 dots per inch.
constexpr int32_t kHorzPixels = 1920, kVertPixels = 1080;
// The physical size that matches 96 dpi: 1920 / 96 = 20 in = 508 mm, and 1080 / 96 = 11.25 in,
// about 286 mm.
constexpr int32_t kHorzSizeMm = 508, kVertSizeMm = 286;

// Read only through DefaultPaletteEntry, which gives 0 for indexes past the 20th entry.
constexpr uint32_t kDefaultPalette[20] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
    0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

constexpr uint32_t kNullBrushStyle = 1;
// Saved states kept at most: a file of nothing but saves cannot make the
// stack grow beyond this.
constexpr uint32_t kMaxSaveDepth = 65536;
constexpr uint32_t kNullPenStyle = 5;

// Both buffers are zeroed and then copied one byte short, so each stays terminated however long
// the face name is.
void SetFace(GdiFont& f, const char* face) {
  std::memset(f.log.faceName, 0, sizeof f.log.faceName);
  std::strncpy(f.log.faceName, face, kFaceSize - 1);
  std::memset(f.faceUtf8, 0, sizeof f.faceUtf8);
  std::strncpy(f.faceUtf8, face, sizeof f.faceUtf8 - 1);
}

// The font a new metafile context starts with, and the base of every stock font.
GdiFont SystemFont() {
  GdiFont f{};
  f.log.height = 16;
  f.log.weight = 700;
  f.log.charSet = 1;
  SetFace(f, "System");
  return f;
}

// Indexes 10 and 11 become a regular Courier and 12 a regular 12-unit MS Sans Serif; any other
// index, 13 among them, keeps the system font.
GdiFont StockFont(uint32_t index) {
  GdiFont f = SystemFont();
  switch (index) {
    case 10:  // OEM_FIXED_FONT
    case 11:  // ANSI_FIXED_FONT
      f.log.weight = 400;
      SetFace(f, "Courier");
      break;
    case 12:  // ANSI_VAR_FONT
      f.log.weight = 400;
      f.log.height = 12;
      SetFace(f, "MS Sans Serif");
      break;
    default:
      break;
  }
  return f;
}

// Metrics of one installed face, in font units.
struct FaceKey {
  char face[sizeof(GdiFont::faceUtf8)];
  uint8_t bold, italic;
};

}  // namespace

// One cache slot: the key it was measured for, with unitsPerEm still 0 until the slot is filled.
struct FaceMetrics {
  FaceKey key;
  int32_t unitsPerEm;
  int32_t ascent, descent;  // the Windows metrics of OS/2, or hhea's
  int32_t averageWidth;
  // Filled for codes 0..255 through the face's Unicode map, so a byte of text indexes it directly.
  uint16_t advances[256];  // by Latin-1 code
};

namespace {

// Proportions of a common sans-serif face for when nothing is installed.
void PlainMetrics(FaceMetrics& m) {
  // The fallback cell is 1854 + 434 = 2288 units over a 2048-unit em.
  m.unitsPerEm = 2048;
  m.ascent = 1854;
  m.descent = 434;
  m.averageWidth = 904;
  for (uint16_t& a : m.advances) a = 1139;
}

// The predicate SfntPickFormat4 uses to choose a subtable: it accepts only platform 3, encoding 1.
int32_t UnicodeOnly(uint16_t platform, uint16_t encoding) { return platform == 3 && encoding == 1 ? 1 : 0; }

bool ReadFace(const SfntMemory& f, uint32_t faceIndex, FaceMetrics& m) {
  uint32_t dir = 0, version = 0;
  bool collection = false;
  if (!SfntFaceDirectory(f, faceIndex, &dir, &version, &collection)) return false;
  SfntTableRecord head{}, hhea{}, hmtx{}, cmap{}, os2{};
  // head and hhea must be long enough for the fields read below; hmtx and cmap need only exist.
  if (!SfntFindTable(f, dir, Tag("head"), &head) || head.length < kHeadLength ||
      !SfntFindTable(f, dir, Tag("hhea"), &hhea) || hhea.length < kHheaLength ||
      !SfntFindTable(f, dir, Tag("hmtx"), &hmtx) || !SfntFindTable(f, dir, Tag("cmap"), &cmap))
    return false;
  const uint8_t* data = f.Data();
  m.unitsPerEm = ReadU16(data + head.offset + kHeadUnitsPerEm);
  // A tiny em is refused, and MetricsOf then uses the plain metrics for the face.
  if (m.unitsPerEm < 16) return false;
  m.ascent = ReadS16(data + hhea.offset + kHheaAscender);
  // hhea stores the descender as a negative value; descent is kept positive here.
  m.descent = -ReadS16(data + hhea.offset + kHheaDescender);
  const uint32_t metrics = ReadU16(data + hhea.offset + kHheaNumberOfHMetrics);
  // Each long horizontal metric takes 4 bytes, so hmtx must hold numberOfHMetrics * 4 bytes.
  if (metrics == 0 || uint64_t(metrics) * 4 > hmtx.length) return false;
  m.averageWidth = 0;
  // When OS/2 is long enough, its average width and its Windows ascent and descent replace the
  // values taken from hhea.
  if (SfntFindTable(f, dir, Tag("OS/2"), &os2) && os2.length >= kOs2WinLength) {
    m.averageWidth = ReadS16(data + os2.offset + kOs2AvgCharWidth);
    m.ascent = ReadU16(data + os2.offset + kOs2WinAscent);
    m.descent = ReadU16(data + os2.offset + kOs2WinDescent);
  }
  // The Unicode subtable (3, 1) in format 4; without one every character
  // has the advance of glyph 0.
  SfntFormat4 map{};
  SfntCmapChoice sub{};
  const bool mapped = SfntPickFormat4(data + cmap.offset, cmap.length, UnicodeOnly, &sub) &&
                      map.Open(data + cmap.offset, cmap.length, sub.offset);
  for (uint32_t c = 0; c < 256; ++c)
    m.advances[c] = SfntAdvance(data + hmtx.offset, metrics, mapped ? map.Glyph(c) : 0);
  // With no usable average, the advance of 'x' is used, or else half the em.
  if (m.averageWidth <= 0) m.averageWidth = m.advances['x'] > 0 ? m.advances['x'] : m.unitsPerEm / 2;
  // A degenerate cell becomes 0.9 and 0.2 em, for example 900 and 200 units for an em of 1000.
  if (m.ascent + m.descent <= 0) {
    m.ascent = m.unitsPerEm * 9 / 10;
    m.descent = m.unitsPerEm / 5;
  }
  return true;
}

bool SameKey(const FaceKey& a, const FaceKey& b) {
  return a.bold == b.bold && a.italic == b.italic && std::strcmp(a.face, b.face) == 0;
}

// Measuring a face means finding it and reading its file, so the context
// keeps the last few faces measured; what they hold depends on nothing but
// the key and the installed fonts, which a context sees as fixed.
const FaceMetrics& MetricsOf(HDC dc, const GdiFont& font) {
  TPDFLib* lib = dc->lib;
  FaceKey key{};
  std::memcpy(key.face, font.faceUtf8, sizeof key.face);
  key.face[sizeof key.face - 1] = 0;
  // Weights from 600 up count as bold, so 600 and 700 share a slot while 500 does not.
  key.bold = font.log.weight >= 600;
  key.italic = font.log.italic != 0;
  InstalledFonts& fonts = InstalledFontsOf(lib);
  // A slot allocated for a measurement that failed is still all zero.
  for (FaceMetrics* m : fonts.measured)
    if (m != nullptr && m->unitsPerEm != 0 && SameKey(m->key, key)) return *m;
  // On a miss, the slot at measuredNext is reused round-robin, so a returned reference holds its
  // face only until kMeasuredFaces more measurements have been made.
  FaceMetrics*& slot = fonts.measured[fonts.measuredNext];
  if (slot == nullptr) slot = AllocRecord<FaceMetrics>(lib);
  FaceMetrics m{};
  FaceLocation where{ctx::MakeString(lib), 0};
  bool read = false;
  // An exact family match is tried before the looser face match.
  if (FindTrueTypeFamily(lib, key.face, key.bold, key.italic, &where) ||
      MatchTrueTypeFace(lib, key.face, key.bold, key.italic, &where)) {
    core::FilePtr file(core::FileOpen(lib, where.path.c_str(), 0));
    read = ReadFace(SfntMemory(file->view, file->size), where.index, m);
  }
  // A face that is not found or not read gets the plain metrics, which are cached under its key
  // just as a real face's would be.
  if (!read) PlainMetrics(m);
  m.key = key;
  // The slot changes only once the face is measured: a failure above leaves
  // no entry that claims a face.
  *slot = m;
  fonts.measuredNext = (fonts.measuredNext + 1) % InstalledFonts::kMeasuredFaces;
  return *slot;
}

// The character height (em) of a font in device units.
double EmHeight(const FaceMetrics& m, const LogFont& f, int32_t dpiY) {
  // A negative height is the em itself. A positive height is the cell, scaled by unitsPerEm over
  // ascent + descent: 20 with the plain metrics gives 20 * 2048 / 2288, about 17.9. Zero means 12
  // points, which is 16 pixels at 96 dpi.
  if (f.height < 0) return -double(f.height);
  if (f.height > 0) return double(f.height) * m.unitsPerEm / (m.ascent + m.descent);
  return 12.0 * dpiY / 72;
}

HGDIOBJ NewObject(TPDFLib* lib, GdiObjectType type) {
  HGDIOBJ o = AllocRecord<TPlatformGdiObject>(lib);
  o->lib = lib;
  o->type = type;
  return o;
}

}  // namespace

int32_t GetDeviceCaps(HDC dc, DeviceCap cap) {
  switch (cap) {
    case kHorzSize:
      return kHorzSizeMm;
    case kVertSize:
      return kVertSizeMm;
    case kHorzRes:
      return kHorzPixels;
    case kVertRes:
      return kVertPixels;
    case kLogPixelsX:
      return DpiX(dc);
    case kLogPixelsY:
      return DpiY(dc);
  }
  // Any capability not listed answers 0; the DPI entries take the context's resolution, which is
  // 96 for a null context.
  return 0;
}

HGDIOBJ CreatePen(TPDFLib* lib, uint32_t style, int32_t width, uint32_t color) {
  HGDIOBJ o = NewObject(lib, kObjPen);
  o->pen = LogPen{style, width, color};
  return o;
}

HGDIOBJ CreateBrush(TPDFLib* lib, uint32_t style, uint32_t color, uintptr_t hatch) {
  HGDIOBJ o = NewObject(lib, kObjBrush);
  o->brush = LogBrush{style, color, hatch};
  return o;
}

HGDIOBJ CreateFont(TPDFLib* lib, const GdiFont& font) {
  HGDIOBJ o = NewObject(lib, kObjFont);
  o->font = font;
  // The caller's buffers may be unterminated, so each copy is forced to end in a NUL.
  o->font.log.faceName[kFaceSize - 1] = 0;
  o->font.faceUtf8[sizeof o->font.faceUtf8 - 1] = 0;
  return o;
}

GdiFont FontFromWide(const LogFont& fields, const uint16_t* face, uint32_t units) {
  GdiFont f{};
  f.log = fields;
  std::memset(f.log.faceName, 0, sizeof f.log.faceName);
  uint32_t a = 0, u = 0;
  // Stops at the unit count, at kFaceSize - 1 units or at a NUL; a surrogate pair uses up two
  // units.
  for (uint32_t i = 0; i < units && i < kFaceSize - 1 && face[i] != 0; ++i) {
    uint32_t c = face[i];
    // A surrogate pair is one character.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && face[i + 1] >= 0xDC00 && face[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (face[i + 1] - 0xDC00);
      ++i;
    }
    // The ANSI name keeps ASCII and puts '?' for everything else: U+00E9 becomes '?' there and C3
    // A9 in UTF-8.
    f.log.faceName[a++] = c < 0x80 ? static_cast<char>(c) : '?';
    char* o = f.faceUtf8 + u;
    if (c < 0x80) {
      o[0] = static_cast<char>(c);
      u += 1;
    } else if (c < 0x800) {
      o[0] = static_cast<char>(0xC0 | c >> 6);
      o[1] = static_cast<char>(0x80 | (c & 0x3F));
      u += 2;
    } else if (c < 0x10000) {
      o[0] = static_cast<char>(0xE0 | c >> 12);
      o[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      o[2] = static_cast<char>(0x80 | (c & 0x3F));
      u += 3;
    } else {
      // Four bytes do not fit beside the other characters' room; such a
      // face keeps its ANSI form only.
      f.log.faceName[a - 1] = '?';
      o[0] = '?';
      u += 1;
    }
  }
  return f;
}

void DeleteObject(HGDIOBJ object) noexcept {
  if (object != nullptr) MemFree(object->lib, object);
}

HDC CreateEnhMetaFileDC(TPDFLib* lib, HDC reference) {
  // `dc` holds the context until it is fully set up, and release then hands it to the caller.
  auto dc = MakeCtxPtr(lib, AllocRecord<TPlatformDC>(lib));
  dc->lib = lib;
  dc->kind = kDCMetafile;
  // The resolution comes from the reference context, or 96 dpi when that is null.
  dc->dpiX = DpiX(reference);
  dc->dpiY = DpiY(reference);
  dc->gdi = AllocRecord<GdiDC>(lib);
  DcState& s = dc->gdi->state;
  // The starting state is pen {0, 1, 0}, a white brush and the system font.
  s.pen = LogPen{0, 1, 0};
  s.brush = LogBrush{0, 0xFFFFFF, 0};
  s.font = SystemFont();
  s.mapMode = 1;
  s.bkMode = 2;
  s.arcDirection = 1;
  s.polyFillMode = 1;
  s.stretchMode = 1;
  s.graphicsMode = 1;
  s.bkColor = 0xFFFFFF;
  // Extents start at 1 and the setters refuse 0, so they never become 0.
  s.windowExt[0] = s.windowExt[1] = s.viewportExt[0] = s.viewportExt[1] = 1;
  return dc.release();
}

void CloseEnhMetaFileDC(HDC dc) noexcept {
  // Contexts of other kinds are left alive, as ReleaseDC and DeleteDC leave contexts they are not
  // for.
  if (dc == nullptr || dc->kind != kDCMetafile) return;
  TPDFLib* lib = dc->lib;
  if (dc->gdi != nullptr) {
    MemFree(lib, dc->gdi->saved);
    MemFree(lib, dc->gdi);
  }
  MemFree(lib, dc);
}

// Only metafile contexts carry gdi state, so every function that reaches the state needs such a
// context.
DcState& StateOf(HDC dc) { return dc->gdi->state; }

bool SelectStockObject(HDC dc, uint32_t index) {
  DcState& s = StateOf(dc);
  static constexpr uint32_t kBrushColors[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
  // Indexes 0..4 are solid brushes from white to black, 5 is the null brush, 6 and 7 are white and
  // black pens, 8 is the null pen, 10..13 are stock fonts, and 16 and 17 stand for 10 and 12. Any
  // other index changes nothing and returns false.
  if (index < 5) {
    s.brush = LogBrush{0, kBrushColors[index], 0};
  } else if (index == 5) {
    s.brush = LogBrush{kNullBrushStyle, 0, 0};
  } else if (index == 6 || index == 7) {
    s.pen = LogPen{0, 1, index == 6 ? 0xFFFFFFu : 0u};
  } else if (index == 8) {
    s.pen = LogPen{kNullPenStyle, 1, 0};
  } else if (index >= 10 && index <= 13) {
    s.font = StockFont(index);
  } else if (index == 16 || index == 17) {  // SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT
    s.font = StockFont(index == 16 ? 10 : 12);
  } else {
    return false;
  }
  return true;
}

void SelectObject(HDC dc, HGDIOBJ object) {
  // The object's values are copied into the state, so deleting the object later leaves the context
  // as it is; objects of other types are ignored.
  if (object == nullptr) return;
  DcState& s = StateOf(dc);
  switch (object->type) {
    case kObjPen:
      s.pen = object->pen;
      break;
    case kObjBrush:
      s.brush = object->brush;
      break;
    case kObjFont:
      s.font = object->font;
      break;
    default:
      break;
  }
}

int32_t SaveDC(HDC dc) {
  GdiDC* g = dc->gdi;
  // At the cap the save is refused with 0; otherwise the result is the new depth, 1 for the first
  // save.
  if (g->savedCount >= kMaxSaveDepth) return 0;
  GrowForAppend(dc->lib, g->saved, g->savedCount, g->savedCapacity);
  g->saved[g->savedCount++] = g->state;
  return static_cast<int32_t>(g->savedCount);
}

bool RestoreDC(HDC dc, int32_t index) {
  GdiDC* g = dc->gdi;
  const int64_t count = g->savedCount;
  // A positive index counts from the oldest save (1) and a negative one back from the newest.
  // Example: with three saves, index -1 gives target 2, so the state becomes saved[2] and the
  // depth 2. Index 1 empties the stack, and index 0 or one beyond the depth fails.
  const int64_t target = index < 0 ? count + index : int64_t(index) - 1;
  if (target < 0 || target >= count) return false;
  g->state = g->saved[target];
  // The restored entry is removed too, along with every save above it.
  g->savedCount = static_cast<uint32_t>(target);
  return true;
}

bool SetWindowExt(HDC dc, int32_t x, int32_t y) {
  if (x == 0 || y == 0) return false;
  StateOf(dc).windowExt[0] = x;
  StateOf(dc).windowExt[1] = y;
  return true;
}

bool SetViewportExt(HDC dc, int32_t x, int32_t y) {
  if (x == 0 || y == 0) return false;
  StateOf(dc).viewportExt[0] = x;
  StateOf(dc).viewportExt[1] = y;
  return true;
}

uint32_t DefaultPaletteEntry(uint32_t index) { return index < 20 ? kDefaultPalette[index] : 0; }

TextMetrics GetTextMetrics(HDC dc, const GdiFont& font) {
  const FaceMetrics& m = MetricsOf(dc, font);
  const double em = EmHeight(m, font.log, DpiY(dc));
  TextMetrics t{};
  // A record may ask for any 32-bit height: each metric stops at the
  // range's ends rather than wrapping.
  t.ascent = SaturateToInt32(std::round(em * m.ascent / m.unitsPerEm));
  t.descent = SaturateToInt32(std::round(em * m.descent / m.unitsPerEm));
  // Example with the plain metrics and height -16: ascent round(16 * 1854 / 2048) = 14, descent 3,
  // height 17, internal leading 1, and average width round(16 * 904 / 2048) = 7.
  t.height = SaturateToInt32(double(t.ascent) + t.descent);
  // Internal leading is the part of the cell beyond the em, never below 0.
  t.internalLeading = std::max<int32_t>(0, SaturateToInt32(double(t.height) - std::round(em)));
  // A requested width is taken as the average width, with its sign dropped.
  t.aveCharWidth = font.log.width != 0 ? SaturateToInt32(std::fabs(double(font.log.width)))
                                       : SaturateToInt32(std::round(em * m.averageWidth / m.unitsPerEm));
  return t;
}

TextSize GetTextExtent(HDC dc, const GdiFont& font, const char* text, int32_t count) {
  const FaceMetrics& m = MetricsOf(dc, font);
  const double em = EmHeight(m, font.log, DpiY(dc));
  double units = 0;
  // Stops at count or at a NUL, and each byte indexes the Latin-1 advances.
  for (int32_t i = 0; i < count && text[i] != 0; ++i) units += m.advances[static_cast<uint8_t>(text[i])];
  double width = units * em / m.unitsPerEm;
  // A width asked for stretches every advance by its ratio to the face's own
  // average width.
  if (font.log.width != 0) width *= std::fabs(double(font.log.width)) / (em * m.averageWidth / m.unitsPerEm);
  // Example with the plain metrics and em 16: "ab" sums to 2278 units, and 2278 * 16 / 2048 is
  // about 17.8, which rounds to 18.
  return TextSize{SaturateToInt32(std::round(width)), GetTextMetrics(dc, font).height};
}

bool FamilyHasItalic(HDC dc, const char* family) {
  GdiDC* g = dc->gdi;
  // A one-entry cache per context: only the last family asked about is remembered.
  if (g->italicKnown && std::strcmp(g->italicFamily, family) == 0) return g->italicFound;
  const bool found = HasItalicFace(dc->lib, family);
  std::memset(g->italicFamily, 0, sizeof g->italicFamily);
  // A family name longer than the buffer is cut, so a later query with the full name misses the
  // cache and asks again.
  std::strncpy(g->italicFamily, family, sizeof g->italicFamily - 1);
  g->italicKnown = 1;
  g->italicFound = found;
  return found;
}

}  // namespace orvo::platform
