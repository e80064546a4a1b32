#include "resources/type1_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_MODULE_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cstring>

#include "core/atoms.h"
#include "core/std_names.h"
#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/document.h"

namespace orvo::res {

namespace {

// FreeType's memory hooks draw from the context and never throw: a failed
// allocation is a null that FreeType turns into its own error.
void* FtAlloc(FT_Memory memory, long size) noexcept {
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxBlock) return nullptr;
  try {
    return MemAlloc(static_cast<TPDFLib*>(memory->user), static_cast<size_t>(size));
  } catch (...) {
    return nullptr;
  }
}
void FtFree(FT_Memory memory, void* block) noexcept { MemFree(static_cast<TPDFLib*>(memory->user), block); }
void* FtRealloc(FT_Memory memory, long, long size, void* block) noexcept {
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxBlock) return nullptr;
  try {
    return MemRealloc(static_cast<TPDFLib*>(memory->user), block, static_cast<size_t>(size));
  } catch (...) {
    return nullptr;
  }
}

// A FreeType library and face that live for one read; released on every
// path. Every FreeType call returns a status that is checked after it.
class FreeTypeFace {
 public:
  explicit FreeTypeFace(TPDFLib* lib) : lib_(lib) {
    memory_ = AllocRecord<FT_MemoryRec_>(lib);
    memory_->user = lib;
    memory_->alloc = FtAlloc;
    memory_->free = FtFree;
    memory_->realloc = FtRealloc;
    if (FT_New_Library(memory_, &library_) != 0) {
      library_ = nullptr;
      MemFree(lib, memory_);
      Raise(lib, err::kNotEnoughMemory);
    }
    FT_Add_Default_Modules(library_);
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_Library(library_);
    MemFree(lib_, memory_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  void Open(const uint8_t* data, uint32_t size) {
    if (FT_New_Memory_Face(library_, data, static_cast<FT_Long>(size), 0, &face_) != 0) {
      face_ = nullptr;
      Raise(lib_, err::kCannotReceiveFontData);
    }
  }
  FT_Face face() const { return face_; }

 private:
  TPDFLib* lib_;
  FT_Memory memory_ = nullptr;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

const uint8_t* FindText(const uint8_t* begin, const uint8_t* end, const char* text) {
  const size_t n = std::strlen(text);
  const uint8_t* at = std::search(begin, end, text, text + n);
  return at == end ? nullptr : at;
}

const uint8_t* FindLastText(const uint8_t* begin, const uint8_t* end, const char* text) {
  const size_t n = std::strlen(text);
  const uint8_t* at = std::find_end(begin, end, text, text + n);
  return at == end ? nullptr : at;
}

// The clear text runs through "eexec", blanks after it and one end of
// line; the encrypted part starts right there (its first byte may itself be
// a line end, so no more are taken).
uint32_t ClearTextLength(const uint8_t* data, uint32_t size) {
  const uint8_t* at = FindText(data, data + size, "eexec");
  if (at == nullptr) return 0;
  const uint8_t* p = at + 5;
  const uint8_t* end = data + size;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  return static_cast<uint32_t>(p - data);
}

// The trailer: 512 zeros (in lines) and "cleartomark" with what follows.
uint32_t TrailerLength(const uint8_t* data, uint32_t size, uint32_t clear) {
  const uint8_t* mark = FindLastText(data + clear, data + size, "cleartomark");
  if (mark == nullptr) return 0;
  const uint8_t* start = mark;
  uint32_t zeros = 0;
  for (const uint8_t* p = mark; p > data + clear && zeros < 512;) {
    const uint8_t c = *(p - 1);
    if (c == '0') {
      ++zeros;
      start = --p;
    } else if (IsSpace(c)) {
      --p;
    } else {
      break;
    }
  }
  return static_cast<uint32_t>(data + size - start);
}

void Put(TCosObj* dict, TULAtom key, TCosObj* value) {
  cos::CosPtr owned(value);
  cos::DictAppend(dict, key, value);
  owned.release();
}

TCosObj* Int(TPDFDoc* doc, int32_t v) { return cos::IntNew(doc, false, v); }

}  // namespace

Type1Program ReadType1Program(TPDFLib* lib, const uint8_t* data, uint32_t size) {
  Type1Program p{ctx::MakeVector<uint8_t>(lib), 0, 0, 0};
  if (size >= 6 && data[0] == 0x80 && (data[1] == 1 || data[1] == 2)) {
    uint64_t at = 0;
    uint32_t lengths[3] = {0, 0, 0};
    int part = 0;
    while (at + 2 <= size && data[at] == 0x80 && data[at + 1] != 3) {
      const uint8_t type = data[at + 1];
      if (type != 1 && type != 2) Raise(lib, err::kCannotReceiveFontData);
      if (at + 6 > size) Raise(lib, err::kCannotReceiveFontData);
      const uint32_t len = data[at + 2] | (data[at + 3] << 8) | (data[at + 4] << 16) |
                           (static_cast<uint32_t>(data[at + 5]) << 24);
      at += 6;
      if (len > size - at) Raise(lib, err::kCannotReceiveFontData);
      // ASCII, then binary, then ASCII again: the three parts.
      if (type == 2 && part == 0) part = 1;
      if (type == 1 && part == 1) part = 2;
      lengths[part] += len;
      p.bytes.insert(p.bytes.end(), data + at, data + at + len);
      at += len;
    }
    p.length1 = lengths[0];
    p.length2 = lengths[1];
    p.length3 = lengths[2];
    return p;
  }
  p.bytes.assign(data, data + size);
  p.length1 = ClearTextLength(data, size);
  p.length3 = TrailerLength(data, size, p.length1);
  p.length2 = size - p.length1 - p.length3;
  return p;
}

void ReadType1Facts(TPDFLib* lib, const Type1Program& program, Type1Facts* facts) {
  FreeTypeFace ft(lib);
  ft.Open(program.bytes.data(), static_cast<uint32_t>(program.bytes.size()));
  FT_Face face = ft.face();
  // Only plain Type 1: TrueType and OpenType faces, CID-keyed programs and
  // the other formats FreeType reads are refused.
  const char* format = FT_Get_Font_Format(face);
  if (FT_IS_SFNT(face) || format == nullptr || std::strcmp(format, "Type 1") != 0)
    Raise(lib, err::kCannotReceiveFontData);
  PS_FontInfoRec info;
  if (FT_Get_PS_Font_Info(face, &info) != 0) Raise(lib, err::kCannotReceiveFontData);
  facts->fullName = ctx::MakeString(lib, info.full_name != nullptr ? info.full_name : "");
  const char* psName = FT_Get_Postscript_Name(face);
  facts->postScriptName = ctx::MakeString(lib, psName != nullptr ? psName : "");
  if (facts->postScriptName.empty()) Raise(lib, err::kCannotReceiveFontData);

  TPDFFontMetrics& m = facts->metrics;
  m = TPDFFontMetrics{};
  auto s16 = [](long v) { return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX)); };
  m.flags = 32;
  m.ascent = s16(face->ascender);
  m.descent = s16(face->descender);
  m.underlinePosition = s16(face->underline_position);
  m.underlineThickness = s16(face->underline_thickness);
  m.fontBBox[0] = s16(face->bbox.xMin);
  m.fontBBox[1] = s16(face->bbox.yMin);
  m.fontBBox[2] = s16(face->bbox.xMax);
  m.fontBBox[3] = s16(face->bbox.yMax);
  m.stemV = 50;
  m.capHeight = static_cast<int32_t>(face->bbox.yMax - face->bbox.yMin);
  m.italicAngle = s16(info.italic_angle);

  // The built-in encoding: FreeType offers it as the Adobe charmap beside
  // the Unicode one it synthesises from glyph names.
  FT_CharMap builtIn = nullptr;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    const FT_Encoding e = face->charmaps[i]->encoding;
    if (e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_EXPERT ||
        e == FT_ENCODING_ADOBE_LATIN_1) {
      builtIn = face->charmaps[i];
      break;
    }
  }
  if (builtIn == nullptr || FT_Set_Charmap(face, builtIn) != 0) return;
  const long unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  for (FT_ULong code = 0; code < 256; ++code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (glyph == 0) continue;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) Raise(lib, err::kCannotReceiveFontData);
    m.widths[code] = s16(face->glyph->metrics.horiAdvance * 1000 / unitsPerEm);
  }
}

uint32_t AppendType1FromStream(TPDFDoc* doc, TULStream* stream) {
  TPDFLib* lib = doc::LibOf(doc);
  const uint32_t size = core::StreamGetSize(stream);
  auto raw = ctx::MakeVector<uint8_t>(lib, size);
  core::StreamSetPosition(stream, 0);
  if (size == 0 || core::StreamRead(stream, raw.data(), size) != size)
    Raise(lib, err::kCannotReceiveFontData);
  Type1Program program = ReadType1Program(lib, raw.data(), size);
  raw = ctx::MakeVector<uint8_t>(lib);
  Type1Facts facts{ctx::MakeString(lib), ctx::MakeString(lib), {}};
  ReadType1Facts(lib, program, &facts);

  const TULAtom identity =
      core::StringToAtom(lib, facts.fullName.empty() ? facts.postScriptName.c_str() : facts.fullName.c_str());
  for (uint32_t i = 0; i < FontCount(doc); ++i) {
    const TPDFFont* f = FontAt(doc, i);
    if (f->kind == PDF_FONT_KIND_TYPE1 && f->type1->name == identity) return i;
  }

  Owned<TPDFFont> font(lib, NewFontRecord(lib, PDF_FONT_KIND_TYPE1), FreeFont);
  font->metrics = facts.metrics;
  TPDFType1Info* info = font->type1 = AllocRecord<TPDFType1Info>(lib);
  info->name = identity;
  auto key = [&](const names::StdName& n) { return CachedAtom(lib, n); };
  auto name = [&](TULAtom a) { return cos::NameNew(doc, false, a); };
  // PDF names the font by its PostScript name: the full name may hold blanks.
  const TULAtom baseFont = core::StringToAtom(lib, facts.postScriptName.c_str());

  TCosObj* file = info->fontFile = cos::StreamNew(doc, true, 3);
  core::StreamWrite(cos::StreamGetValue(file), program.bytes.data(),
                    static_cast<uint32_t>(program.bytes.size()));
  cos::StreamFlateEncode(lib, file);
  Put(cos::StreamGetAttr(file), key(names::Length),
      Int(doc, static_cast<int32_t>(core::StreamGetSize(cos::StreamGetValue(file)))));
  Put(cos::StreamGetAttr(file), key(names::Length1), Int(doc, static_cast<int32_t>(program.length1)));
  Put(cos::StreamGetAttr(file), key(names::Length2), Int(doc, static_cast<int32_t>(program.length2)));
  Put(cos::StreamGetAttr(file), key(names::Length3), Int(doc, static_cast<int32_t>(program.length3)));

  const TPDFFontMetrics& m = font->metrics;
  TCosObj* fd = info->descriptor = cos::DictNew(doc, true, 10);
  Put(fd, key(names::Type), name(key(names::FontDescriptor)));
  Put(fd, key(names::FontName), name(baseFont));
  Put(fd, key(names::Flags), Int(doc, m.flags));
  {
    cos::CosPtr bbox(cos::ArrayNew(doc, false, 4));
    for (int16_t v : m.fontBBox) {
      cos::CosPtr item(Int(doc, v));
      cos::ArrayAppend(bbox.get(), item.get());
      item.release();
    }
    Put(fd, key(names::FontBBox), bbox.release());
  }
  Put(fd, key(names::ItalicAngle), Int(doc, m.italicAngle));
  Put(fd, key(names::Ascent), Int(doc, m.ascent));
  Put(fd, key(names::Descent), Int(doc, m.descent));
  Put(fd, key(names::CapHeight), Int(doc, m.capHeight));
  Put(fd, key(names::StemV), Int(doc, m.stemV));
  cos::DictAppend(fd, key(names::FontFile), file);

  TCosObj* dict = info->fontDict = cos::DictNew(doc, true, 7);
  Put(dict, key(names::Type), name(key(names::Font)));
  Put(dict, key(names::Subtype), name(key(names::Type1)));
  Put(dict, key(names::BaseFont), name(baseFont));
  Put(dict, key(names::FirstChar), Int(doc, 0));
  Put(dict, key(names::LastChar), Int(doc, 255));
  cos::DictAppend(dict, key(names::FontDescriptor), fd);
  {
    cos::CosPtr widths(cos::ArrayNew(doc, false, 256));
    for (int16_t w : m.widths) {
      cos::CosPtr item(Int(doc, w));
      cos::ArrayAppend(widths.get(), item.get());
      item.release();
    }
    Put(dict, key(names::Widths), widths.release());
  }
  return AdoptFont(doc, font.release());
}

uint32_t AppendType1FromFile(TPDFDoc* doc, const char* path) {
  core::StreamPtr stream(core::StreamFileNew(doc::LibOf(doc), path, 0));
  if (!stream) Raise(doc::LibOf(doc), err::kCannotOpenFile);
  return AppendType1FromStream(doc, stream.get());
}

}  // namespace orvo::res
