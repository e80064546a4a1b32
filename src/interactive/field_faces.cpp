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
#include "interactive/control_appearance.h"
#include "interactive/face_fonts.h"
#include "interactive/widget_appearance.h"

namespace orvo::interactive {

namespace {

using doc::LibOf;

constexpr uint32_t kMultilineFlag = 0x1000;
constexpr uint32_t kPasswordFlag = 0x2000;
constexpr uint32_t kCombFlag = 0x1000000;
// Font widths and heights are in thousandths of the font size.
constexpr double kEm = 1000;
// The default appearance's size 0 asks for a size that fits: at most the
// first, and never less than the second, at which text is still read.
constexpr double kLargestAutoSize = 12;
constexpr double kSmallestAutoSize = 4;
// What a face shows for a character that no font it can use has.
constexpr uint8_t kMissingCharacter = '?';
// A field's ancestors are followed this far for what it inherits.
constexpr uint32_t kMaxAncestors = 64;
constexpr double kDefaultBorderWidth = 1;

TCosObj* Get(TCosObj* dict, const names::StdName& key) {
  return cos::DictValueByName(dict, CachedAtom(cos::LibOf(dict), key));
}

bool IsNumber(const TCosObj* o) { return o->type == CosTypeInteger || o->type == CosTypeReal; }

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

// The options of a choice field in a font's codes, in order (an option of
// another form shows nothing); false when one cannot be encoded (see
// Encode).
bool EncodeOptions(TCosObj* opt, const res::LatinEncoder& encoder, uint8_t missing, ctx::Vector<Codes>* out) {
  if (opt->type != CosTypeArray) return true;
  for (uint32_t i = 0; i < opt->arr.count; ++i) {
    FieldText text{"", 0};
    out->push_back(ctx::MakeString(cos::LibOf(opt)));
    ShownOption(cos::ArrayItem(opt, i), &text);
    if (!Encode(text, encoder, missing, &out->back())) return false;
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

// What a face shows, in the font that shows it: the value, or a list's
// options.
struct FaceText {
  explicit FaceText(TPDFLib* lib) : codes(ctx::MakeString(lib)), options(ctx::Allocator<Codes>(lib)) {}
  FaceFont font;
  Codes codes;
  ctx::Vector<Codes> options;
};

// The value (a list: its options) in the codes of `f`, which becomes the
// face's font; false when `missing` is 0 and a character has no code, or
// when the font has no glyph for one.
bool EncodeIn(const FaceFont& f, const TPDFAcroField* entry, uint8_t missing, FaceText* out) {
  const res::LatinEncoder encoder(f.codes);
  out->font = f;
  out->options.clear();
  if (entry->type == PDFAcroFieldListBox) {
    if (!EncodeOptions(Get(entry->field, names::Opt), encoder, missing, &out->options)) return false;
    for (const Codes& option : out->options)
      if (!Showable(f, option)) return false;
  } else if (!Encode(ShownValue(entry), encoder, missing, &out->codes) || !Showable(f, out->codes)) {
    return false;
  }
  return true;
}

// Text that the form's font cannot show is shown in Helvetica, which has
// a glyph (and a width) for every character of PDFDocEncoding; any other
// character shows as kMissingCharacter. Nothing is then left out.
void ShowInFallback(TPDFDoc* doc, const TPDFAcroField* entry, FaceText* out) {
  EncodeIn(FallbackFont(doc), entry, kMissingCharacter, out);
}

// ---- the face of a widget, from its default appearance and MK ----

// One widget of a field as its face is drawn.
struct WidgetFace {
  TCosObj* widget;
  TPDFRect rect;
  TPDFColor border, background;
  double borderWidth;
  int32_t quadding;  // 0 left, 1 centred, 2 right
  int32_t turn;      // counter-clockwise, 0, 90, 180 or 270
};

// The face's font is named in the appearance's own resources: the form's
// font itself (by reference) under the name the default appearance uses,
// or the fallback under a name of its own.
void NameFont(TPBX* box, const FaceFont& f) {
  TPDFDoc* doc = box->doc;
  TCosObj* fonts =
      content::ResourceSubDictionary(doc, content::BoxResources(box), CachedAtom(LibOf(doc), names::Font));
  cos::Put(fonts, f.name, f.dict->indirect ? f.dict : cos::Copy(doc, f.dict));
}

double CodesWidth(const FaceFont& f, const char* codes, uint32_t n, double size) {
  double w = 0;
  // A line break kept in a single line shows nothing.
  for (uint32_t i = 0; i < n; ++i) w += std::max(0.0, f.Width(static_cast<uint8_t>(codes[i]))) * size / kEm;
  return w;
}

// Shows codes with the top of the font's ascent at the box point (x, y).
void ShowAt(TPBX* box, const FaceFont& f, double size, double x, double y, const char* codes, uint32_t n) {
  content::ContentWriter(box)
      .Number(1)
      .Number(0)
      .Number(0)
      .Number(1)
      .Point(x, y + f.ascent * size / kEm)
      .Op("Tm");
  content::WriteLiteral(box, reinterpret_cast<const uint8_t*>(codes), n, "Tj");
}

void SelectFont(TPBX* box, const FaceFont& f, double size) {
  content::ContentWriter(box).Name(f.name).Number(size).Op("Tf");
}

// A size asked for by a default appearance's size 0, kept readable.
double Readable(double size) {
  return size >= kSmallestAutoSize ? std::min(size, kLargestAutoSize) : kSmallestAutoSize;
}

// The size a default appearance's size 0 asks for: the largest (up to a
// limit) at which one line fits the box's height, and for a single line
// its width as well; for a comb, each character its cell.
double AutoSize(const FaceFont& f, const Codes& codes, bool multiline, double width, double height,
                double cell) {
  double size = std::min(kLargestAutoSize, height * kEm / (f.ascent * f.LineFactor()));
  if (cell > 0) {
    for (const char c : codes) {
      const double cw = f.Width(static_cast<uint8_t>(c)) * size / kEm;
      if (cw > cell) size *= cell / cw;
    }
  } else if (!multiline) {
    const double tw = CodesWidth(f, codes.data(), static_cast<uint32_t>(codes.size()), size);
    if (tw > width && tw > 0) size *= width / tw;
  }
  return Readable(size);
}

// The cells of a comb field: `count` equal cells across the box inside its
// border, one character centred in each, from the cell its quadding puts
// the first one in. A comb shows one line.
struct Comb {
  uint32_t count = 0;  // 0: not a comb
  double left = 0, cell = 0;
};

Comb CombOf(const WidgetFace& face, double w, uint32_t count) {
  Comb comb;
  if (count == 0) return comb;
  const double border = IsNone(face.border) ? 0 : face.borderWidth;
  comb.count = count;
  comb.left = border;
  comb.cell = std::max(0.0, w - 2 * border) / count;
  return comb;
}

void ShowComb(TPBX* box, const FaceFont& f, double size, const WidgetFace& face, const Comb& comb,
              const Codes& codes, double y) {
  auto shown = ctx::MakeString(LibOf(box->doc));
  for (const char c : codes)
    if (c != '\r' && c != '\n' && shown.size() < comb.count) shown.push_back(c);
  const auto n = static_cast<uint32_t>(shown.size());
  const uint32_t first = face.quadding == 1 ? (comb.count - n) / 2 : face.quadding == 2 ? comb.count - n : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double cw = CodesWidth(f, &shown[i], 1, size);
    ShowAt(box, f, size, comb.left + (first + i) * comb.cell + (comb.cell - cw) / 2, y, &shown[i], 1);
  }
}

void DrawFormText(TPBX* box, const FaceFont& f, const DefaultLook& look, const WidgetFace& face,
                  const Codes& codes, uint32_t flags, uint32_t combCells) {
  TextFrame(box, face.border, face.background, face.borderWidth);
  OpenTextArea(box);
  const double w = content::GetWidth(box), h = content::GetHeight(box);
  const double x1 = kTextInset, y1 = kTextInset, x2 = w - kTextInset, y2 = h - kTextInset;
  const bool multiline = (flags & kMultilineFlag) != 0;
  const Comb comb = CombOf(face, w, multiline ? 0 : combCells);
  const double size = look.size > 0 ? look.size : AutoSize(f, codes, multiline, x2 - x1, y2 - y1, comb.cell);
  NameFont(box, f);
  content::SetFillColor(box, &look.color);
  SelectFont(box, f, size);
  const double ascent = f.ascent * size / kEm, pitch = f.LineFactor() * ascent;
  // A password field keeps no value, and its face shows none.
  if (flags & kPasswordFlag) {
    CloseTextArea(box);
    return;
  }
  if (comb.count > 0) {
    ShowComb(box, f, size, face, comb, codes, (y1 + y2 - ascent) / 2);
    CloseTextArea(box);
    return;
  }
  auto lines = ctx::MakeVector<LineSpan>(LibOf(box->doc));
  const auto* bytes = reinterpret_cast<const uint8_t*>(codes.data());
  const auto n = static_cast<uint32_t>(codes.size());
  if (multiline)
    BreakLines(
        bytes, n, x2 - x1, [&](uint8_t b) { return f.Width(b) * size / kEm; }, &lines);
  else
    lines.push_back(LineSpan{0, n});
  for (size_t k = 0; k < lines.size(); ++k) {
    const char* line = codes.data() + lines[k].start;
    uint32_t length = lines[k].length;
    // A single line shows no line break of the value.
    if (!multiline)
      while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) --length;
    const double y = multiline ? y1 + static_cast<double>(k) * pitch : (y1 + y2 - ascent) / 2;
    if (k > 0 && y > y2) break;
    const double tw = CodesWidth(f, line, length, size);
    const double x = face.quadding == 1 ? (x1 + x2 - tw) / 2 : face.quadding == 2 ? x2 - tw : x1;
    ShowAt(box, f, size, x, y, line, length);
  }
  CloseTextArea(box);
}

// The list-box face as the list painter draws it, in a form's font: the
// options that fit, from the page of lines the selection is on, the
// selection highlighted.
void DrawFormList(TPBX* box, const FaceFont& f, const DefaultLook& look, const WidgetFace& face,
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

// Draws a new normal appearance of the value in each widget, in place of
// those it had.
void DrawFaces(const TPDFAcroField* entry, const ctx::Vector<WidgetFace>& faces, const DefaultLook& look,
               const FaceText& text, uint32_t combCells) {
  const bool list = entry->type == PDFAcroFieldListBox;
  const uint32_t selection = list ? Selection(entry->field) : kNoSelection;
  const uint32_t flags = entry->type == PDFAcroFieldText ? static_cast<uint32_t>(entry->flags) : 0;
  for (const WidgetFace& face : faces) {
    cos::DictRemoveKey(face.widget, cos::KeyAtom(face.widget->doc, names::AP));
    DrawAppearance(face.widget, kNormalAppearance, nullptr, face.rect, face.turn, nullptr, [&](TPBX* box) {
      if (list)
        DrawFormList(box, text.font, look, face, text.options, selection);
      else
        DrawFormText(box, text.font, look, face, text.codes, flags, combCells);
    });
  }
}

// ---- controls made here: their own record, as they were first drawn ----

// The painters show single bytes: a standard font's in the encoding it is
// added in, a TrueType font's in its simple (WinAnsi) form. A Type 1
// program's own encoding is not known here.
bool ControlFontShowsWinAnsi(TPDFDoc* doc, const TPDFAcroObject* c) {
  if (c->standardFont) return true;
  const auto* ops = doc->hooks.fontOps;
  return ops != nullptr && c->font >= 0 && static_cast<uint32_t>(c->font) < ops->count(doc) &&
         ops->describe(doc, static_cast<uint32_t>(c->font)).kind == content::kTrueTypeFont;
}

// A value the control's font cannot show is drawn in the fallback font,
// in the control's frame, colours, size and horizontal alignment.
void DrawControlInFallback(TPDFDoc* doc, const TPDFAcroField* entry) {
  const TPDFAcroObject* c = entry->control;
  FaceText text(LibOf(doc));
  ShowInFallback(doc, entry, &text);
  DefaultLook look;
  look.size = c->fontSize;
  look.color = c->textColor;
  const int32_t align = c->kind == PDFAcroEditBox && c->align >= 0 && c->align <= 8 ? c->align : 0;
  auto faces = ctx::MakeVector<WidgetFace>(LibOf(doc));
  faces.push_back(
      WidgetFace{entry->field, c->rect, c->borderColor, c->backgroundColor, c->borderWidth, align % 3, 0});
  DrawFaces(entry, faces, look, text, 0);
}

bool DrawControlFace(TPDFDoc* doc, const TPDFAcroField* entry, TCosObj* dr) {
  const TPDFAcroObject* c = entry->control;
  const bool list = c->kind == PDFAcroListBox;
  if (c->kind != PDFAcroEditBox && c->kind != PDFAcroComboBox && !list) return false;
  const res::LatinEncoder encoder(PDF_ENC_WINANSI);
  TPDFLib* lib = LibOf(doc);
  TPDFAcroObject face = *c;
  Codes caption = ctx::MakeString(lib);
  ctx::Vector<Codes> options{ctx::Allocator<Codes>(lib)};
  auto items = ctx::MakeVector<char*>(lib);
  bool shown = ControlFontShowsWinAnsi(doc, c);
  if (shown && list) {
    shown = EncodeOptions(Get(entry->field, names::Opt), encoder, 0, &options);
    for (Codes& option : options) items.push_back(option.data());
  } else if (shown) {
    shown = Encode(ShownValue(entry), encoder, 0, &caption);
    face.caption = caption.data();
    if (c->kind == PDFAcroComboBox) face = ComboFaceOf(face);
  }
  if (!shown) {
    DrawControlInFallback(doc, entry);
    return true;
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
  return form->type == CosTypeDictionary ? Get(form, key) : cos::NullOf(widget->doc);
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

// The turn MK's R gives a widget: a multiple of 90 degrees, counter-
// clockwise, taken into 0..359; any other R turns nothing.
int32_t TurnOf(TCosObj* mk) {
  if (mk->type != CosTypeDictionary) return 0;
  TCosObj* r = Get(mk, names::R);
  if (!IsNumber(r)) return 0;
  const double turn = std::fmod(cos::NumberGetValue(r), 360);
  const double quarter = (turn < 0 ? turn + 360 : turn) / 90;
  return quarter == std::floor(quarter) ? static_cast<int32_t>(quarter) % 4 * 90 : 0;
}

// False for a widget without a rectangle, which readers do not show.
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
  face->turn = TurnOf(mk);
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

// The cells of a comb field (Comb with MaxLen, and neither Multiline nor
// Password, which a comb cannot be); 0 for any other field.
uint32_t CombCells(const TPDFAcroField* entry, TCosObj* form) {
  const auto flags = static_cast<uint32_t>(entry->flags);
  if (entry->type != PDFAcroFieldText || !(flags & kCombFlag) || (flags & (kMultilineFlag | kPasswordFlag)))
    return 0;
  TCosObj* max = Inherited(entry->field, entry->field, form, names::MaxLen);
  return max->type == CosTypeInteger && max->intValue > 0 ? static_cast<uint32_t>(max->intValue) : 0;
}

void DrawFormFaces(TPDFDoc* doc, const TPDFAcroField* entry, TCosObj* form, TCosObj* dr) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* field = entry->field;
  auto faces = ctx::MakeVector<WidgetFace>(lib);
  ForEachWidget(field, [&](TCosObj* widget) {
    WidgetFace face{};
    if (PlanWidget(widget, field, form, &face))
      faces.push_back(face);
    else
      cos::DictRemoveKey(widget, CachedAtom(lib, names::AP));  // no face of the old value stays
  });
  if (faces.empty()) return;
  // Every widget of a field shows its value in the same default look; a
  // widget's own DA is taken where the first one has it.
  TCosObj* da = Inherited(faces.front().widget, field, form, names::DA);
  const DefaultLook look = da->type == CosTypeString ? ReadDefaultLook(lib, da) : DefaultLook{};
  FaceText text(lib);
  FaceFont font;
  if (!look.hasFont || !ResolveFormFont(doc, dr, look.font, &font) || !EncodeIn(font, entry, 0, &text))
    ShowInFallback(doc, entry, &text);
  DrawFaces(entry, faces, look, text, CombCells(entry, form));
}

}  // namespace

void DrawValueFaces(TPDFDoc* doc, const TPDFAcroField* entry) {
  if (entry->type != PDFAcroFieldText && entry->type != PDFAcroFieldComboBox &&
      entry->type != PDFAcroFieldListBox)
    return;
  TCosObj* form = Get(doc->root, names::AcroForm);
  TCosObj* dr = form->type == CosTypeDictionary ? Get(form, names::DR) : form;
  if (dr->type != CosTypeDictionary) dr = nullptr;
  if (entry->control != nullptr && DrawControlFace(doc, entry, dr)) return;
  DrawFormFaces(doc, entry, form, dr);
}

}  // namespace orvo::interactive
