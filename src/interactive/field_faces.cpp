#include "interactive/field_faces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/paths.h"
#include "content/resource_names.h"
#include "content/state_ops.h"
#include "content/text.h"
#include "content/text_font.h"
#include "core/atoms.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "cos/lexer.h"
#include "interactive/control_appearance.h"
#include "interactive/widget_appearance.h"
#include "resources/standard_fonts.h"

namespace orvo::interactive {

namespace {

using doc::LibOf;

constexpr uint32_t kMultilineFlag = 0x1000;
constexpr uint32_t kPasswordFlag = 0x2000;
constexpr uint32_t kCombFlag = 0x1000000;
// The standard fonts with Latin glyphs; Symbol and ZapfDingbats follow.
constexpr int32_t kLatinStandardFonts = 12;
// Font widths and heights are in thousandths of the font size.
constexpr double kEm = 1000;
// The default appearance's size 0 asks for a size that fits; at most this.
constexpr double kLargestAutoSize = 12;
// A loaded font spaces its lines as the list boxes made here space a
// font that is not one of the standard ones.
constexpr double kOtherLineFactor = 1.6;
// A field's ancestors are followed this far for what it inherits.
constexpr uint32_t kMaxAncestors = 64;
constexpr double kDefaultBorderWidth = 1;

TCosObj* Get(TCosObj* dict, const names::StdName& key) {
  return cos::DictValueByName(dict, CachedAtom(cos::LibOf(dict), key));
}
TCosObj* Get(TCosObj* dict, const char* key) {
  return cos::DictValueByName(dict, core::StringToAtom(cos::LibOf(dict), key));
}

bool IsNumber(const TCosObj* o) { return o->type == CosTypeInteger || o->type == CosTypeReal; }

// Single-byte codes of a font, NUL-terminated where the painters want
// C text (no character has code 0).
using Codes = ctx::String;

// The text of a PDF text string in the codes of `encoder`, line breaks
// kept; false when a character has no code.
bool Encode(FieldText text, const res::LatinEncoder& encoder, Codes* out) {
  core::PdfTextUnits units(reinterpret_cast<const uint8_t*>(text.bytes),
                           text.bytes != nullptr ? text.length : 0);
  out->clear();
  uint16_t unit;
  while (units.Next(&unit)) {
    uint8_t code;
    if (unit == '\r' || unit == '\n')
      code = static_cast<uint8_t>(unit);
    else if (!encoder.Encode(unit, &code))
      return false;
    out->push_back(static_cast<char>(code));
  }
  return true;
}

FieldText StringText(const TCosObj* s) {
  return FieldText{reinterpret_cast<const char*>(s->str.bytes), s->str.length};
}

// What a choice option shows: the display text of an [export display]
// pair, else the option's own text; false for an option of another form.
bool ShownOption(TCosObj* option, FieldText* text) {
  if (option->type == CosTypeArray && option->arr.count > 0) {
    TCosObj* shown = cos::ArrayItem(option, option->arr.count > 1 ? 1 : 0);
    if (shown->type != CosTypeString) return false;
    *text = StringText(shown);
    return true;
  }
  if (option->type != CosTypeString) return false;
  *text = StringText(option);
  return true;
}

// The options of a choice field in a font's codes, in order; false when
// one cannot be shown.
bool EncodeOptions(TCosObj* opt, const res::LatinEncoder& encoder, ctx::Vector<Codes>* out) {
  if (opt->type != CosTypeArray) return true;
  for (uint32_t i = 0; i < opt->arr.count; ++i) {
    FieldText text{};
    out->push_back(ctx::MakeString(cos::LibOf(opt)));
    if (!ShownOption(cos::ArrayItem(opt, i), &text) || !Encode(text, encoder, &out->back())) return false;
  }
  return true;
}

// The option a list's I selects first; none without one.
uint32_t Selection(TCosObj* field) {
  TCosObj* i = Get(field, names::I);
  if (i->type == CosTypeArray && i->arr.count > 0) i = cos::ArrayItem(i, 0);
  return i->type == CosTypeInteger && i->intValue >= 0 ? static_cast<uint32_t>(i->intValue) : kNoSelection;
}

// What the face shows: a choice's selected option as it is shown (its
// display text), else the value itself.
FieldText ShownValue(const TPDFAcroField* entry) {
  const FieldText none{"", 0};
  TCosObj* v = entry->value;
  const FieldText value = v->type == CosTypeString ? StringText(v) : none;
  if (entry->type == PDFAcroFieldText) return value;
  TCosObj* opt = Get(entry->field, names::Opt);
  if (opt->type != CosTypeArray) return value;
  for (uint32_t i = 0; i < opt->arr.count; ++i) {
    TCosObj* option = cos::ArrayItem(opt, i);
    FieldText own{}, shown{};
    TCosObj* exported =
        option->type == CosTypeArray && option->arr.count > 0 ? cos::ArrayItem(option, 0) : option;
    if (exported->type != CosTypeString || !ShownOption(option, &shown)) continue;
    own = StringText(exported);
    if (core::SamePdfText(reinterpret_cast<const uint8_t*>(own.bytes), own.length,
                          reinterpret_cast<const uint8_t*>(value.bytes), value.length))
      return shown;
  }
  return value;
}

// ---- controls made here: their own record, as they were first drawn ----

bool DrawControlFace(TPDFDoc* doc, const TPDFAcroField* entry, TCosObj* dr) {
  const TPDFAcroObject* c = entry->control;
  const bool list = c->kind == PDFAcroListBox;
  if (c->kind != PDFAcroEditBox && c->kind != PDFAcroComboBox && !list) return false;
  // The painters show single bytes: a standard font's in the encoding it is
  // added in, a TrueType font's in its simple (WinAnsi) form. A Type 1
  // program's own encoding is not known here.
  if (!c->standardFont) {
    const auto* ops = doc->hooks.fontOps;
    if (ops == nullptr || c->font < 0 || static_cast<uint32_t>(c->font) >= ops->count(doc) ||
        ops->describe(doc, static_cast<uint32_t>(c->font)).kind != content::kTrueTypeFont)
      return false;
  }
  const res::LatinEncoder encoder(PDF_ENC_WINANSI);
  TPDFLib* lib = LibOf(doc);
  TPDFAcroObject face = *c;
  Codes caption = ctx::MakeString(lib);
  ctx::Vector<Codes> options{ctx::Allocator<Codes>(lib)};
  auto items = ctx::MakeVector<char*>(lib);
  if (list) {
    if (!EncodeOptions(Get(entry->field, names::Opt), encoder, &options)) return false;
    for (Codes& option : options) items.push_back(option.data());
  } else {
    if (!Encode(ShownValue(entry), encoder, &caption)) return false;
    face.caption = caption.data();
    if (c->kind == PDFAcroComboBox) face = ComboFaceOf(face);
  }
  TCosObj* widget = entry->field;
  cos::DictRemoveKey(widget, CachedAtom(lib, names::AP));
  DrawAppearance(widget, kNormalAppearance, nullptr, c->rect, dr, [&](TPBX* box) {
    if (list)
      DrawListBox(box, &face, items.data(), static_cast<uint32_t>(items.size()), Selection(entry->field));
    else
      DrawEditBox(box, &face);
  });
  return true;
}

// ---- fields of a loaded form: their default appearance and MK ----

// Font, size and colour of a default appearance; the last of each wins.
struct DefaultLook {
  TULAtom font = 0;
  bool hasFont = false;
  double size = 0;
  TPDFColor color{PDFColorDeviceGray, {0, 0, 0, 0}};
};

// A number of content syntax at `p`; false when the token is none.
bool ParseNumber(const uint8_t* p, uint32_t n, double* value) {
  uint32_t i = 0;
  double sign = 1, v = 0, scale = 0;
  if (i < n && (p[i] == '-' || p[i] == '+')) sign = p[i++] == '-' ? -1 : 1;
  bool digits = false;
  for (; i < n; ++i) {
    if (p[i] == '.' && scale == 0) {
      scale = 1;
    } else if (p[i] >= '0' && p[i] <= '9') {
      digits = true;
      if (scale != 0) scale /= 10;
      v = scale != 0 ? v + (p[i] - '0') * scale : v * 10 + (p[i] - '0');
    } else {
      return false;
    }
  }
  *value = sign * v;
  return digits && std::isfinite(*value);
}

DefaultLook ParseLook(TPDFLib* lib, const TCosObj* da) {
  DefaultLook look;
  const uint8_t* p = da->str.bytes;
  const uint32_t n = da->str.bytes != nullptr ? da->str.length : 0;
  double numbers[4] = {};
  uint32_t count = 0;  // numbers since the last operator (the last four kept)
  TULAtom name = 0;
  bool named = false;
  ctx::String token = ctx::MakeString(lib);
  for (uint32_t i = 0; i < n;) {
    const uint8_t c = p[i];
    if (!cos::lex::IsRegular(c) && c != '/') {
      ++i;
      continue;
    }
    const bool isName = c == '/';
    uint32_t end = isName ? i + 1 : i;
    while (end < n && cos::lex::IsRegular(p[end])) ++end;
    token.clear();
    for (uint32_t k = isName ? i + 1 : i; k < end; ++k) {
      const int hi = k + 2 < end ? cos::lex::HexValue(p[k + 1]) : -1,
                lo = k + 2 < end ? cos::lex::HexValue(p[k + 2]) : -1;
      if (isName && p[k] == '#' && hi >= 0 && lo >= 0) {
        token.push_back(static_cast<char>(hi << 4 | lo));
        k += 2;
      } else {
        token.push_back(static_cast<char>(p[k]));
      }
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(token.data());
    const auto length = static_cast<uint32_t>(token.size());
    double value = 0;
    if (isName) {
      name = core::StringToAtom(lib, token.c_str(), length);
      named = true;
    } else if (ParseNumber(bytes, length, &value)) {
      if (count == 4) {
        std::copy(numbers + 1, numbers + 4, numbers);
        --count;
      }
      numbers[count++] = value;
    } else {
      const double* last = numbers + count;
      if (token == "Tf" && named && count >= 1) {
        look.font = name;
        look.hasFont = true;
        look.size = last[-1];
      } else if (token == "g" && count >= 1) {
        look.color = TPDFColor{PDFColorDeviceGray, {last[-1], 0, 0, 0}};
      } else if (token == "rg" && count >= 3) {
        look.color = TPDFColor{PDFColorDeviceRGB, {last[-3], last[-2], last[-1], 0}};
      } else if (token == "k" && count >= 4) {
        look.color = TPDFColor{PDFColorDeviceCMYK, {last[-4], last[-3], last[-2], last[-1]}};
      }
      count = 0;
      named = false;
    }
    i = end;
  }
  return look;
}

// What a widget has of its own, else its field and the field's
// ancestors, else the form: the null object when none has it.
TCosObj* Inherited(TCosObj* widget, TCosObj* field, TCosObj* form, const names::StdName& key) {
  TCosObj* v = Get(widget, key);
  if (v->type != CosTypeNull) return v;
  TCosObj* node = field;
  for (uint32_t depth = 0; node->type == CosTypeDictionary && depth < kMaxAncestors; ++depth) {
    v = Get(node, key);
    if (v->type != CosTypeNull) return v;
    node = Get(node, names::Parent);
  }
  return Get(form, key);
}

// A simple font of the form's resources that text can be shown in.
struct FormFont {
  TULAtom name;
  TCosObj* dict;
  res::LatinCodes codes{-1};  // the glyph each code shows, where known
  int32_t standard = -1;      // the standard font it is by name, else -1
  TCosObj* widths = nullptr;
  int32_t firstChar = 0;
  bool subset = false;  // an embedded subset has glyphs for the codes it was made with only
  double ascent = 0;    // 1/1000 em

  // The advance of a code in 1/1000 em; negative when the font has no glyph for it.
  double Width(uint8_t code) const {
    if (widths == nullptr) {
      const int32_t glyph = codes.GlyphOf(code);
      return glyph < 0 ? -1 : res::StandardGlyphWidth(standard, glyph);
    }
    const int64_t at = static_cast<int64_t>(code) - firstChar;
    if (at < 0 || at >= cos::ArrayCount(widths)) return -1;
    TCosObj* w = cos::ArrayItem(widths, static_cast<uint32_t>(at));
    if (!IsNumber(w)) return -1;
    const double width = cos::NumberGetValue(w);
    return subset && width == 0 ? -1 : width;
  }
  double LineFactor() const { return standard >= 0 ? StandardLineFactor(standard) : kOtherLineFactor; }
};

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

bool ResolveFont(TPDFDoc* doc, TCosObj* dr, TULAtom name, FormFont* f) {
  TPDFLib* lib = LibOf(doc);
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
  TCosObj* ascent = descriptor->type == CosTypeDictionary ? Get(descriptor, names::Ascent) : cos::NullOf(doc);
  f->ascent = IsNumber(ascent) && cos::NumberGetValue(ascent) > 0 ? cos::NumberGetValue(ascent)
              : f->standard >= 0                                  ? res::StandardFont(lib, f->standard).ascent
                                                                  : res::StandardFont(lib, 0).ascent;
  return true;
}

bool Showable(const FormFont& f, const Codes& codes) {
  for (const char c : codes) {
    const auto code = static_cast<uint8_t>(c);
    if (code != '\r' && code != '\n' && f.Width(code) < 0) return false;
  }
  return true;
}

TPDFColor MarkColor(TCosObj* mk, const names::StdName& key) {
  TPDFColor c{PDFColorDeviceGray, {PDFColorNone, 0, 0, 0}};
  TCosObj* a = mk->type == CosTypeDictionary ? Get(mk, key) : mk;
  if (a->type != CosTypeArray) return c;
  const uint32_t n = a->arr.count;
  if (n != 1 && n != 3 && n != 4) return c;
  TPDFColor made{n == 1 ? PDFColorDeviceGray : n == 3 ? PDFColorDeviceRGB : PDFColorDeviceCMYK, {0, 0, 0, 0}};
  for (uint32_t i = 0; i < n; ++i) {
    TCosObj* v = cos::ArrayItem(a, i);
    if (!IsNumber(v)) return c;
    made.components[i] = cos::NumberGetValue(v);
  }
  return made;
}

// One widget of a loaded field as its face is drawn.
struct WidgetFace {
  TCosObj* widget;
  TPDFRect rect;
  TPDFColor border, background;
  double borderWidth;
  int32_t quadding;  // 0 left, 1 centred, 2 right
};

bool PlanWidget(TCosObj* widget, TCosObj* field, TCosObj* form, WidgetFace* face) {
  TCosObj* rect = Get(widget, names::Rect);
  if (rect->type != CosTypeArray || rect->arr.count != 4) return false;
  double v[4];
  for (uint32_t i = 0; i < 4; ++i) {
    TCosObj* n = cos::ArrayItem(rect, i);
    if (!IsNumber(n)) return false;
    v[i] = cos::NumberGetValue(n);
  }
  face->widget = widget;
  face->rect =
      TPDFRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
  TCosObj* mk = Get(widget, names::MK);
  if (mk->type == CosTypeDictionary) {
    TCosObj* turn = Get(mk, names::R);
    if (IsNumber(turn) && std::fmod(cos::NumberGetValue(turn), 360) != 0) return false;
  }
  face->border = MarkColor(mk, names::BC);
  face->background = MarkColor(mk, names::BG);
  face->borderWidth = kDefaultBorderWidth;
  TCosObj* bs = Get(widget, names::BS);
  TCosObj* border = Get(widget, names::Border);
  TCosObj* w = bs->type == CosTypeDictionary                            ? Get(bs, names::W)
               : border->type == CosTypeArray && border->arr.count >= 3 ? cos::ArrayItem(border, 2)
                                                                        : cos::NullOf(widget->doc);
  if (IsNumber(w) && cos::NumberGetValue(w) >= 0) face->borderWidth = cos::NumberGetValue(w);
  TCosObj* q = Inherited(widget, field, form, names::Q);
  face->quadding = q->type == CosTypeInteger && q->intValue >= 0 && q->intValue <= 2 ? q->intValue : 0;
  return true;
}

// The face's font is named in the appearance's own resources, the form's
// font itself (by reference) under the name the default appearance uses.
void NameFont(TPBX* box, const FormFont& f) {
  TPDFDoc* doc = box->doc;
  TCosObj* fonts =
      content::ResourceSubDictionary(doc, content::BoxResources(box), CachedAtom(LibOf(doc), names::Font));
  cos::Put(fonts, f.name, f.dict->indirect ? f.dict : cos::Copy(doc, f.dict));
}

double CodesWidth(const FormFont& f, const char* codes, uint32_t n, double size) {
  double w = 0;
  // A line break kept in a single line shows nothing.
  for (uint32_t i = 0; i < n; ++i) w += std::max(0.0, f.Width(static_cast<uint8_t>(codes[i]))) * size / kEm;
  return w;
}

// Shows codes with the top of the font's ascent at the box point (x, y).
void ShowAt(TPBX* box, const FormFont& f, double size, double x, double y, const char* codes, uint32_t n) {
  content::ContentWriter(box)
      .Number(1)
      .Number(0)
      .Number(0)
      .Number(1)
      .Point(x, y + f.ascent * size / kEm)
      .Op("Tm");
  content::WriteLiteral(box, reinterpret_cast<const uint8_t*>(codes), n, "Tj");
}

void SelectFont(TPBX* box, const FormFont& f, double size) {
  content::ContentWriter(box).Name(f.name).Number(size).Op("Tf");
}

// The size a default appearance's size 0 asks for: the largest (up to a
// limit) at which one line fits the box's height, and for a single line
// its width as well.
double AutoSize(const FormFont& f, const Codes& codes, bool multiline, double width, double height) {
  double size = std::min(kLargestAutoSize, height * kEm / (f.ascent * f.LineFactor()));
  if (!multiline) {
    const double tw = CodesWidth(f, codes.data(), static_cast<uint32_t>(codes.size()), size);
    if (tw > width && tw > 0) size *= width / tw;
  }
  return size > 0 ? size : kLargestAutoSize;
}

void DrawFormText(TPBX* box, const FormFont& f, const DefaultLook& look, const WidgetFace& face,
                  const Codes& codes, uint32_t flags) {
  TextFrame(box, face.border, face.background, face.borderWidth);
  OpenTextArea(box);
  const double w = content::GetWidth(box), h = content::GetHeight(box);
  const double x1 = kTextInset, y1 = kTextInset, x2 = w - kTextInset, y2 = h - kTextInset;
  const bool multiline = (flags & kMultilineFlag) != 0;
  const double size = look.size > 0 ? look.size : AutoSize(f, codes, multiline, x2 - x1, y2 - y1);
  NameFont(box, f);
  content::SetFillColor(box, &look.color);
  SelectFont(box, f, size);
  auto lines = ctx::MakeVector<LineSpan>(LibOf(box->doc));
  // A password field keeps no value, and its face shows none.
  if (!(flags & kPasswordFlag)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(codes.data());
    const auto n = static_cast<uint32_t>(codes.size());
    if (multiline)
      BreakLines(
          bytes, n, x2 - x1, [&](uint8_t b) { return f.Width(b) * size / kEm; }, &lines);
    else
      lines.push_back(LineSpan{0, n});
  }
  const double ascent = f.ascent * size / kEm, pitch = f.LineFactor() * ascent;
  for (size_t k = 0; k < lines.size(); ++k) {
    const char* line = codes.data() + lines[k].start;
    uint32_t n = lines[k].length;
    // A single line shows no line break of the value.
    if (!multiline)
      while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
    const double y = multiline ? y1 + static_cast<double>(k) * pitch : (y1 + y2 - ascent) / 2;
    if (k > 0 && y > y2) break;
    const double tw = CodesWidth(f, line, n, size);
    const double x = face.quadding == 1 ? (x1 + x2 - tw) / 2 : face.quadding == 2 ? x2 - tw : x1;
    ShowAt(box, f, size, x, y, line, n);
  }
  CloseTextArea(box);
}

// The list-box face as the list painter draws it, in a form's font: the
// options that fit, from the page of lines the selection is on, the
// selection highlighted.
void DrawFormList(TPBX* box, const FormFont& f, const DefaultLook& look, const WidgetFace& face,
                  const ctx::Vector<Codes>& options, uint32_t selection) {
  TextFrame(box, face.border, face.background, face.borderWidth);
  const double w = content::GetWidth(box), h = content::GetHeight(box);
  const double size = look.size > 0 ? look.size : kLargestAutoSize;
  const double a = f.ascent * size / kEm, factor = f.LineFactor();
  const double pitch = factor * a, gap = (factor - 1) * a;
  const double fitting = pitch > 0 ? h / pitch : 0;
  const auto count = static_cast<uint32_t>(options.size());
  const uint32_t lines = fitting >= 1 ? static_cast<uint32_t>(std::min(std::floor(fitting), 1e9)) : 0;
  const bool selected = selection < count && lines > 0;
  const uint32_t first = selected ? selection - selection % lines : 0;
  const uint32_t shown = std::min(lines, count - std::min(first, count));
  content::AppendLine(box, "/Tx BMC");
  content::StateStore(box);
  NameFont(box, f);
  const TPDFColor& ink = look.color;
  TPDFColor inverse = ink;
  for (double& v : inverse.components) v = 1 - v;
  if (selected) {
    const double y = (selection - first) * pitch;
    content::SetFillColor(box, &ink);
    content::Rectangle(box, 0, y, w, y + pitch + gap / 2);
    content::PathOp(box, "f");
  }
  content::BeginText(box);
  SelectFont(box, f, size);
  for (uint32_t i = first; i < first + shown; ++i) {
    content::SetFillColor(box, i == selection ? &inverse : &ink);
    const Codes& option = options[i];
    uint32_t n = static_cast<uint32_t>(option.size());
    while (n > 0 && (option[n - 1] == '\r' || option[n - 1] == '\n')) --n;
    ShowAt(box, f, size, 1, (i - first) * pitch + gap / 2, option.data(), n);
  }
  content::EndText(box);
  content::StateRestore(box);
  content::AppendLine(box, "EMC");
}

bool DrawFormFaces(TPDFDoc* doc, const TPDFAcroField* entry, TCosObj* form, TCosObj* dr) {
  TPDFLib* lib = LibOf(doc);
  const auto flags = static_cast<uint32_t>(entry->flags);
  if ((flags & kCombFlag) && entry->type == PDFAcroFieldText) return false;
  TCosObj* field = entry->field;
  auto faces = ctx::MakeVector<WidgetFace>(lib);
  bool planned = true;
  ForEachWidget(field, [&](TCosObj* widget) {
    WidgetFace face{};
    planned = planned && PlanWidget(widget, field, form, &face);
    faces.push_back(face);
  });
  if (!planned || faces.empty()) return false;
  // Every widget of a field shows its value in the same default look; a
  // widget's own DA is taken where the first one has it.
  TCosObj* da = Inherited(faces.front().widget, field, form, names::DA);
  if (da->type != CosTypeString) return false;
  const DefaultLook look = ParseLook(lib, da);
  FormFont font{};
  if (!look.hasFont || !ResolveFont(doc, dr, look.font, &font)) return false;
  const res::LatinEncoder encoder(font.codes);
  const bool list = entry->type == PDFAcroFieldListBox;
  Codes codes = ctx::MakeString(lib);
  ctx::Vector<Codes> options{ctx::Allocator<Codes>(lib)};
  if (list) {
    if (!EncodeOptions(Get(field, names::Opt), encoder, &options)) return false;
    for (const Codes& option : options)
      if (!Showable(font, option)) return false;
  } else if (!Encode(ShownValue(entry), encoder, &codes) || !Showable(font, codes)) {
    return false;
  }
  const uint32_t selection = list ? Selection(field) : kNoSelection;
  for (const WidgetFace& face : faces) {
    cos::DictRemoveKey(face.widget, CachedAtom(lib, names::AP));
    DrawAppearance(face.widget, kNormalAppearance, nullptr, face.rect, nullptr, [&](TPBX* box) {
      if (list)
        DrawFormList(box, font, look, face, options, selection);
      else
        DrawFormText(box, font, look, face, codes, entry->type == PDFAcroFieldText ? flags : 0);
    });
  }
  return true;
}

}  // namespace

bool DrawValueFaces(TPDFDoc* doc, const TPDFAcroField* entry) {
  if (entry->type != PDFAcroFieldText && entry->type != PDFAcroFieldComboBox &&
      entry->type != PDFAcroFieldListBox)
    return false;
  TCosObj* form = Get(doc->root, names::AcroForm);
  if (form->type != CosTypeDictionary) return false;
  TCosObj* dr = Get(form, names::DR);
  if (entry->control != nullptr)
    return DrawControlFace(doc, entry, dr->type == CosTypeDictionary ? dr : nullptr);
  if (dr->type != CosTypeDictionary) return false;
  return DrawFormFaces(doc, entry, form, dr);
}

}  // namespace orvo::interactive
