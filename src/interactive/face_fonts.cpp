#include "interactive/face_fonts.h"

#include <cmath>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "cos/lexer.h"
#include "interactive/control_appearance.h"
#include "interactive/widget_appearance.h"
#include "resources/standard_font_tables.h"

namespace orvo::interactive {

namespace {

using doc::LibOf;

// The standard fonts with Latin glyphs; Symbol and ZapfDingbats follow.
constexpr int32_t kLatinStandardFonts = 12;
// A loaded font spaces its lines as the list boxes made here space a
// font that is not one of the standard ones.
constexpr double kOtherLineFactor = 1.6;
// No glyph is wider, nor a font taller, than this many thousandths of an
// em: a font that says otherwise has metrics no text can be laid out by.
constexpr double kLargestMetric = 10000;
// The operands a default appearance's operators take, at most.
constexpr uint32_t kOperands = 4;

TCosObj* Get(TCosObj* dict, const names::StdName& key) {
  return cos::DictValueByName(dict, CachedAtom(cos::LibOf(dict), key));
}
TCosObj* Get(TCosObj* dict, const char* key) {
  return cos::DictValueByName(dict, core::StringToAtom(cos::LibOf(dict), key));
}

bool IsNumber(const TCosObj* o) { return o->type == CosTypeInteger || o->type == CosTypeReal; }

// An operand of a default appearance's operator: a number, a name, or
// anything else (strings, arrays), which no operator read here takes.
struct Operand {
  enum Kind { kNumber, kName, kOther } kind = kOther;
  double number = 0;
  TULAtom name = 0;
};

// The operands since the last operator, the last few kept.
class Operands {
 public:
  void Push(const Operand& o) {
    if (count_ == kOperands) {
      for (uint32_t i = 1; i < kOperands; ++i) items_[i - 1] = items_[i];
      --count_;
    }
    items_[count_++] = o;
  }
  void Clear() { count_ = 0; }
  // True when the last `n` operands are numbers, given in `out` in order.
  bool Numbers(uint32_t n, double* out) const {
    if (count_ < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const Operand& o = items_[count_ - n + i];
      if (o.kind != Operand::kNumber) return false;
      out[i] = o.number;
    }
    return true;
  }
  // True for a name and a number, the operands of Tf.
  bool FontAndSize(TULAtom* font, double* size) const {
    if (count_ < 2 || items_[count_ - 2].kind != Operand::kName ||
        items_[count_ - 1].kind != Operand::kNumber)
      return false;
    *font = items_[count_ - 2].name;
    *size = items_[count_ - 1].number;
    return true;
  }

 private:
  Operand items_[kOperands];
  uint32_t count_ = 0;
};

void Apply(const cos::CosToken& op, const Operands& operands, DefaultLook* look) {
  double v[4];
  if (op.IsKeyword("Tf")) {
    if (operands.FontAndSize(&look->font, &look->size)) look->hasFont = true;
  } else if (op.IsKeyword("g") && operands.Numbers(1, v)) {
    look->color = TPDFColor{PDFColorDeviceGray, {v[0], 0, 0, 0}};
  } else if (op.IsKeyword("rg") && operands.Numbers(3, v)) {
    look->color = TPDFColor{PDFColorDeviceRGB, {v[0], v[1], v[2], 0}};
  } else if (op.IsKeyword("k") && operands.Numbers(4, v)) {
    look->color = TPDFColor{PDFColorDeviceCMYK, {v[0], v[1], v[2], v[3]}};
  }
}

int32_t EncodingByName(TPDFLib* lib, TULAtom name) {
  static constexpr const char* kNames[] = {"PDFDocEncoding", "WinAnsiEncoding", "MacRomanEncoding",
                                           "StandardEncoding"};
  for (int32_t i = 0; i < 4; ++i)
    if (name == core::StringToAtom(lib, kNames[i])) return i;
  return -1;
}

bool IsSubsetName(const char* name, uint32_t length) {
  if (length < 7 || name[6] != '+') return false;
  for (int i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return true;
}

// The glyph names of an encoding's Differences laid over the codes: each
// number starts a run of codes, named in turn. False when the array is not
// made of numbers and names.
bool LayDifferences(TCosObj* differences, res::LatinCodes* codes) {
  TPDFLib* lib = cos::LibOf(differences);
  int64_t code = -1;
  for (uint32_t i = 0; i < differences->arr.count; ++i) {
    TCosObj* item = cos::ArrayItem(differences, i);
    if (item->type == CosTypeInteger) {
      code = item->intValue;
    } else if (item->type == CosTypeName) {
      if (code < 0) return false;
      const core::AtomNode* node = core::AtomNodeOf(lib, item->atom);
      if (node == nullptr) return false;
      if (code <= 0xFF) codes->SetGlyph(static_cast<uint8_t>(code), node->text, node->length);
      ++code;
    } else {
      return false;
    }
  }
  return true;
}

// The fallback's Encoding: WinAnsi, with each code whose PDFDocEncoding
// glyph WinAnsi has elsewhere or not at all given that glyph, so that the
// codes of a face in it are the PDFDocEncoding bytes of its text.
TCosObj* PdfDocEncodingDict(TPDFDoc* doc) {
  using namespace res::std_tables;
  cos::CosPtr encoding(cos::DictNew(doc, false, 3));
  cos::PutName(encoding.get(), names::Type, "Encoding");
  cos::PutName(encoding.get(), "BaseEncoding", names::WinAnsiEncoding);
  cos::CosPtr differences(cos::ArrayNew(doc, false, 0));
  int32_t next = -1;  // the code the last run of names reaches
  for (int32_t c = 1; c < 256; ++c) {
    const uint8_t glyph = kEncodingMaps[PDF_ENC_PDFDOC][c];
    if (glyph == 0 || glyph == kEncodingMaps[PDF_ENC_WINANSI][c]) continue;
    if (c != next) cos::Append(differences.get(), cos::IntNew(doc, false, c));
    cos::Append(differences.get(),
                cos::NameNew(doc, false, core::StringToAtom(LibOf(doc), kLatinGlyphNames[glyph])));
    next = c + 1;
  }
  cos::Put(encoding.get(), "Differences", differences.release());
  return encoding.release();
}

}  // namespace

DefaultLook ReadDefaultLook(TPDFLib* lib, const TCosObj* da) {
  DefaultLook look;
  if (da->str.bytes == nullptr || da->str.length == 0) return look;
  core::StreamPtr stream(core::StreamMemReadOnlyNew(lib, da->str.bytes, da->str.length));
  cos::lex::Source source(stream.get());
  cos::lex::Lexer lexer(lib, source);
  Operands operands;
  cos::CosToken t;
  // A byte that is no content (a stray parenthesis, a bad hex string) is
  // stepped over, as readers step over it: what the rest says still holds.
  api::KeepLastError keep(lib);
  for (;;) {
    const uint32_t from = source.Pos();
    try {
      lexer.Next(&t);
    } catch (const EngineError& e) {
      if (e.code == err::kNotEnoughMemory || source.Pos() == from) throw;
      operands.Clear();
      continue;
    }
    switch (t.kind) {
      case cos::kTokEnd:
        return look;
      case cos::kTokInteger:
        // A whole number past 32 bits is kept as a real, by its digits.
        operands.Push(Operand{Operand::kNumber, t.real != 0 ? t.real : static_cast<double>(t.integer), 0});
        break;
      case cos::kTokReal:
        operands.Push(Operand{Operand::kNumber, t.real, 0});
        break;
      case cos::kTokName:
        operands.Push(Operand{Operand::kName, 0, core::StringToAtom(lib, t.NameText(), t.textLength)});
        break;
      case cos::kTokKeyword:
        Apply(t, operands, &look);
        operands.Clear();
        break;
      default:
        operands.Push(Operand{});
        break;
    }
  }
}

double FaceFont::Width(uint8_t code) const {
  double width;
  if (widths == nullptr) {
    const int32_t glyph = codes.GlyphOf(code);
    if (glyph < 0) return -1;
    width = res::StandardGlyphWidth(standard, glyph);
  } else {
    const int64_t at = static_cast<int64_t>(code) - firstChar;
    if (at < 0 || at >= cos::ArrayCount(widths)) return -1;
    TCosObj* w = cos::ArrayItem(widths, static_cast<uint32_t>(at));
    if (!IsNumber(w)) return -1;
    width = cos::NumberGetValue(w);
    if (subset && width == 0) return -1;
  }
  return std::isfinite(width) && width >= 0 && width <= kLargestMetric ? width : -1;
}

double FaceFont::LineFactor() const {
  return standard >= 0 ? StandardLineFactor(standard) : kOtherLineFactor;
}

bool ResolveFormFont(TPDFDoc* doc, TCosObj* dr, TULAtom name, FaceFont* f) {
  TPDFLib* lib = LibOf(doc);
  if (dr == nullptr || dr->type != CosTypeDictionary) return false;
  TCosObj* fonts = Get(dr, names::Font);
  if (fonts->type != CosTypeDictionary) return false;
  TCosObj* dict = cos::DictValueByName(fonts, name);
  if (dict->type != CosTypeDictionary) return false;
  f->name = name;
  f->dict = dict;
  TCosObj* subtype = Get(dict, names::Subtype);
  if (subtype->type != CosTypeName ||
      (subtype->atom != CachedAtom(lib, names::Type1) && subtype->atom != CachedAtom(lib, names::TrueType) &&
       subtype->atom != core::StringToAtom(lib, "MMType1")))
    return false;
  TCosObj* descriptor = Get(dict, names::FontDescriptor);
  const bool embedded =
      descriptor->type == CosTypeDictionary && (Get(descriptor, names::FontFile)->type == CosTypeStream ||
                                                Get(descriptor, names::FontFile2)->type == CosTypeStream ||
                                                Get(descriptor, names::FontFile3)->type == CosTypeStream);
  TCosObj* base = Get(dict, names::BaseFont);
  if (base->type == CosTypeName) {
    const core::AtomNode* node = core::AtomNodeOf(lib, base->atom);
    if (node == nullptr) return false;
    f->subset = embedded && IsSubsetName(node->text, node->length);
    for (int32_t id = 0; id <= PDF_STD_ZAPF_DINGBATS && !embedded; ++id)
      if (std::strcmp(node->text, res::StandardFont(lib, id).baseFont) == 0) f->standard = id;
  }
  // Symbol and ZapfDingbats show no Latin text.
  if (f->standard >= kLatinStandardFonts) return false;
  TCosObj* encoding = Get(dict, names::Encoding);
  TCosObj* differences = nullptr;
  if (encoding->type == CosTypeDictionary) {
    differences = Get(encoding, "Differences");
    encoding = Get(encoding, "BaseEncoding");
  }
  int32_t baseEncoding = -1;  // a font program's own encoding is not known
  if (encoding->type == CosTypeName) {
    baseEncoding = EncodingByName(lib, encoding->atom);
    if (baseEncoding < 0) return false;
  } else if (f->standard >= 0) {
    baseEncoding = PDF_ENC_STANDARD;
  }
  f->codes = res::LatinCodes(baseEncoding);
  // Forms of many producers (hyperref's and Acrobat's among them) give
  // their Helvetica PDFDocEncoding this way.
  if (differences != nullptr && differences->type == CosTypeArray && !LayDifferences(differences, &f->codes))
    return false;
  TCosObj* widths = Get(dict, names::Widths);
  TCosObj* first = Get(dict, names::FirstChar);
  if (widths->type == CosTypeArray && first->type == CosTypeInteger) {
    f->widths = widths;
    f->firstChar = first->intValue;
  } else if (f->standard < 0) {
    return false;
  }
  // An ascent that is none, or absurd, is taken from the standard font the
  // font is, else from Helvetica: the face's lines are placed by it.
  TCosObj* ascent = descriptor->type == CosTypeDictionary ? Get(descriptor, names::Ascent) : cos::NullOf(doc);
  const double given = IsNumber(ascent) ? cos::NumberGetValue(ascent) : 0;
  f->ascent = given > 0 && given <= kLargestMetric ? given
              : f->standard >= 0                   ? res::StandardFont(lib, f->standard).ascent
                                                   : res::StandardFont(lib, PDF_STD_HELVETICA).ascent;
  return true;
}

FaceFont FallbackFont(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  FaceFont f;
  f.name = core::StringToAtom(lib, StandardFontShortName(PDF_STD_HELVETICA));
  f.standard = PDF_STD_HELVETICA;
  f.codes = res::LatinCodes(PDF_ENC_PDFDOC);
  f.ascent = res::StandardFont(lib, PDF_STD_HELVETICA).ascent;
  TCosObj* dict = cos::DictNew(doc, true, 4);
  cos::PutName(dict, names::Type, names::Font);
  cos::PutName(dict, names::Subtype, names::Type1);
  cos::PutName(dict, names::BaseFont, res::StandardFont(lib, PDF_STD_HELVETICA).baseFont);
  cos::Put(dict, names::Encoding, PdfDocEncodingDict(doc));
  f.dict = dict;
  return f;
}

bool Encode(FieldText text, const res::LatinEncoder& encoder, uint8_t missing, Codes* out) {
  core::PdfTextUnits units(reinterpret_cast<const uint8_t*>(text.bytes),
                           text.bytes != nullptr ? text.length : 0);
  out->clear();
  uint16_t unit;
  bool high = false;  // the last unit began a surrogate pair
  while (units.Next(&unit)) {
    // A tab shows as the blank it stands for on a line of a field.
    if (unit == '\t') unit = ' ';
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    uint8_t code;
    if (unit == '\r' || unit == '\n') {
      code = static_cast<uint8_t>(unit);
    } else if (!encoder.Encode(unit, &code)) {
      if (missing == 0) return false;
      code = missing;
      // One character past the first 65536 is shown once, not per unit.
      if (high && low) code = 0;
    }
    high = unit >= 0xD800 && unit <= 0xDBFF;
    if (code != 0) out->push_back(static_cast<char>(code));
  }
  return true;
}

bool Showable(const FaceFont& f, const Codes& codes) {
  for (const char c : codes) {
    const auto code = static_cast<uint8_t>(c);
    if (code != '\r' && code != '\n' && f.Width(code) < 0) return false;
  }
  return true;
}

}  // namespace orvo::interactive
