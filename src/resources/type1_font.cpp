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
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "platform/shared_library.h"

namespace orvo::res {

namespace {

// FreeType's memory hooks draw from the context and never throw. FreeType
// itself is not trusted to survive a failed allocation (some of its error
// paths touch what was never made), so it never sees one: a request the
// context refuses is served from a reserve taken before FreeType runs, the
// failure is noted, and it is raised as "Not Enough Memory" as soon as the
// FreeType call returns. Only when the reserve is spent too does FreeType
// get a null.
constexpr size_t kReserveSize = size_t{256} * 1024;
constexpr size_t kReserveAlign = 16;

struct FtUser {
  TPDFLib* lib;
  bool failed;
  uint8_t* reserve;
  size_t used;

  bool InReserve(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return reserve != nullptr && b >= reserve && b < reserve + kReserveSize;
  }
  void* FromReserve(size_t size) {
    failed = true;
    const size_t rounded = (size + kReserveAlign - 1) & ~(kReserveAlign - 1);
    if (reserve == nullptr || rounded > kReserveSize - used) return nullptr;
    void* p = reserve + used;
    used += rounded;
    return p;
  }
};

void* TryAlloc(TPDFLib* lib, size_t size) noexcept {
  // A block refused here is taken from the reserve: not a failure yet.
  api::KeepLastError keep(lib);
  try {
    return MemAlloc(lib, size);
  } catch (...) {
    return nullptr;
  }
}

void* FtAlloc(FT_Memory memory, long size) noexcept {
  auto* user = static_cast<FtUser*>(memory->user);
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxBlock) return nullptr;
  void* p = TryAlloc(user->lib, static_cast<size_t>(size));
  return p != nullptr ? p : user->FromReserve(static_cast<size_t>(size));
}
void FtFree(FT_Memory memory, void* block) noexcept {
  auto* user = static_cast<FtUser*>(memory->user);
  if (!user->InReserve(block)) MemFree(user->lib, block);
}
void* FtRealloc(FT_Memory memory, long current, long size, void* block) noexcept {
  auto* user = static_cast<FtUser*>(memory->user);
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxBlock || current < 0) return nullptr;
  if (!user->InReserve(block)) {
    api::KeepLastError keep(user->lib);
    try {
      if (void* p = MemRealloc(user->lib, block, static_cast<size_t>(size))) return p;
    } catch (...) {
    }
  }
  // A fresh block (from the context when it has one), the content copied,
  // the old block given back.
  void* p = TryAlloc(user->lib, static_cast<size_t>(size));
  if (p == nullptr) p = user->FromReserve(static_cast<size_t>(size));
  if (p == nullptr) return nullptr;
  std::memcpy(p, block, static_cast<size_t>(std::min(current, size)));
  FtFree(memory, block);
  return p;
}

// clang-format off
#define ORVO_FREETYPE_FUNCTIONS(X) \
  X(FT_Add_Default_Modules) \
  X(FT_Done_Face) \
  X(FT_Done_Library) \
  X(FT_Get_Char_Index) \
  X(FT_Get_Font_Format) \
  X(FT_Get_Module) \
  X(FT_Get_PS_Font_Info) \
  X(FT_Get_Postscript_Name) \
  X(FT_Load_Glyph) \
  X(FT_New_Library) \
  X(FT_Open_Face) \
  X(FT_Set_Charmap)
// clang-format on
ORVO_LIBRARY_API(FreetypeApi, FreeType, ORVO_SONAME_FREETYPE, ORVO_FREETYPE_FUNCTIONS)

// A FreeType library and face that live for one read; released on every
// path. Every FreeType call returns a status that is checked after it.
class FreeTypeFace {
 public:
  explicit FreeTypeFace(TPDFLib* lib) : lib_(lib), user_{lib, false, nullptr, 0} {}

  // Every driver is registered; the format check after opening keeps to
  // plain Type 1 programs.
  void Start() {
    if (LoadFreetypeApi() == nullptr) Raise(lib_, err::kCannotReceiveFontData);
    user_.reserve = static_cast<uint8_t*>(MemAlloc(lib_, kReserveSize));
    if (user_.reserve == nullptr) Raise(lib_, err::kNotEnoughMemory);
    memory_ = AllocRecord<FT_MemoryRec_>(lib_);
    memory_->user = &user_;
    memory_->alloc = FtAlloc;
    memory_->free = FtFree;
    memory_->realloc = FtRealloc;
    if (FreeType().FT_New_Library(memory_, &library_) != 0) library_ = nullptr;
    if (library_ == nullptr) Raise(lib_, err::kNotEnoughMemory);
    FreeType().FT_Add_Default_Modules(library_);
    Check(0, err::kNotEnoughMemory);
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FreeType().FT_Done_Face(face_);
    if (library_ != nullptr) FreeType().FT_Done_Library(library_);
    MemFree(lib_, memory_);
    MemFree(lib_, user_.reserve);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  // Raises 0x00002 when an allocation failed in FreeType since the last
  // check, else `code` when `error` is set.
  void Check(FT_Error error, TPDFErrorCode code) {
    if (user_.failed || error == FT_Err_Out_Of_Memory) Raise(lib_, err::kNotEnoughMemory);
    if (error != 0) Raise(lib_, code);
  }

  void Open(const uint8_t* data, uint32_t size) {
    // Only the Type 1 driver is asked: other drivers never see the data.
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY | FT_OPEN_DRIVER;
    args.memory_base = data;
    args.memory_size = static_cast<FT_Long>(size);
    args.driver = FreeType().FT_Get_Module(library_, "type1");
    if (args.driver == nullptr) Raise(lib_, err::kCannotReceiveFontData);
    const FT_Error e = FreeType().FT_Open_Face(library_, &args, 0, &face_);
    if (e != 0) face_ = nullptr;
    Check(e, err::kCannotReceiveFontData);
  }
  FT_Face face() const { return face_; }

 private:
  TPDFLib* lib_;
  FtUser user_;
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
  ft.Start();
  ft.Open(program.bytes.data(), static_cast<uint32_t>(program.bytes.size()));
  FT_Face face = ft.face();
  // Only plain Type 1: TrueType and OpenType faces, CID-keyed programs and
  // the other formats FreeType reads are refused.
  const char* format = FreeType().FT_Get_Font_Format(face);
  if (FT_IS_SFNT(face) || format == nullptr || std::strcmp(format, "Type 1") != 0)
    Raise(lib, err::kCannotReceiveFontData);
  PS_FontInfoRec info;
  ft.Check(FreeType().FT_Get_PS_Font_Info(face, &info), err::kCannotReceiveFontData);
  facts->fullName = ctx::MakeString(lib, info.full_name != nullptr ? info.full_name : "");
  const char* psName = FreeType().FT_Get_Postscript_Name(face);
  ft.Check(0, 0);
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
  if (builtIn == nullptr) return;
  ft.Check(FreeType().FT_Set_Charmap(face, builtIn), err::kCannotReceiveFontData);
  const long unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  for (FT_ULong code = 0; code < 256; ++code) {
    const FT_UInt glyph = FreeType().FT_Get_Char_Index(face, code);
    if (glyph == 0) continue;
    ft.Check(FreeType().FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), err::kCannotReceiveFontData);
    m.widths[code] = s16(face->glyph->metrics.horiAdvance * 1000 / unitsPerEm);
  }
}

uint32_t AppendType1FromStream(TPDFDoc* doc, TULStream* stream) {
  TPDFLib* lib = doc::LibOf(doc);
  const uint32_t size = core::StreamGetSize(stream);
  auto raw = ctx::MakeVector<uint8_t>(lib, size);
  core::StreamSetPosition(stream, 0);
  if (size == 0 || core::StreamReadFully(stream, raw.data(), size) != size)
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
  // PDF names the font by its PostScript name: the full name may hold blanks.
  const TULAtom baseFont = core::StringToAtom(lib, facts.postScriptName.c_str());

  TCosObj* file = info->fontFile = cos::StreamNew(doc, true, 3);
  core::StreamWrite(cos::StreamGetValue(file), program.bytes.data(),
                    static_cast<uint32_t>(program.bytes.size()));
  cos::StreamFlateEncode(lib, file);
  TCosObj* fileDict = cos::StreamGetAttr(file);
  cos::PutInt(fileDict, names::Length, static_cast<int32_t>(core::StreamGetSize(cos::StreamGetValue(file))));
  cos::PutInt(fileDict, names::Length1, static_cast<int32_t>(program.length1));
  cos::PutInt(fileDict, names::Length2, static_cast<int32_t>(program.length2));
  cos::PutInt(fileDict, names::Length3, static_cast<int32_t>(program.length3));

  const TPDFFontMetrics& m = font->metrics;
  TCosObj* fd = info->descriptor = cos::DictNew(doc, true, 10);
  cos::PutName(fd, names::Type, names::FontDescriptor);
  cos::PutName(fd, names::FontName, baseFont);
  cos::PutInt(fd, names::Flags, m.flags);
  cos::Put(fd, names::FontBBox, cos::IntArray(doc, m.fontBBox, 4));
  cos::PutInt(fd, names::ItalicAngle, m.italicAngle);
  cos::PutInt(fd, names::Ascent, m.ascent);
  cos::PutInt(fd, names::Descent, m.descent);
  cos::PutInt(fd, names::CapHeight, m.capHeight);
  cos::PutInt(fd, names::StemV, m.stemV);
  cos::Put(fd, names::FontFile, file);

  TCosObj* dict = info->fontDict = cos::DictNew(doc, true, 7);
  cos::PutName(dict, names::Type, names::Font);
  cos::PutName(dict, names::Subtype, names::Type1);
  cos::PutName(dict, names::BaseFont, baseFont);
  cos::PutInt(dict, names::FirstChar, 0);
  cos::PutInt(dict, names::LastChar, 255);
  cos::Put(dict, names::FontDescriptor, fd);
  cos::Put(dict, names::Widths, cos::IntArray(doc, m.widths, 256));
  return AdoptFont(doc, font.release());
}

uint32_t AppendType1FromFile(TPDFDoc* doc, const char* path) {
  core::StreamPtr stream(core::StreamFileNew(doc::LibOf(doc), path, 0));
  if (!stream) Raise(doc::LibOf(doc), err::kCannotOpenFile);
  return AppendType1FromStream(doc, stream.get());
}

}  // namespace orvo::res
