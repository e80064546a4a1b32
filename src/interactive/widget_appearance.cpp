#include "interactive/widget_appearance.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "content/resource_names.h"
#include "content/text_font.h"
#include "core/atoms.h"
#include "cos/cos_build.h"
#include "resources/standard_fonts.h"

namespace orvo::interactive {

namespace {

using names::StdName;

constexpr int32_t kAppearanceResolution = 72;
// The Matrix of a face turned counter-clockwise by 0, 90, 180 and 270
// degrees, before its translation (which brings the turned box back to the
// origin).
constexpr double kTurns[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};

// Short resource names of the standard fonts, by identifier.
constexpr const char* kShortNames[] = {"Helv", "HeBo", "HeOb", "HeBO", "TiRo", "TiBo", "TiIt",
                                       "TiBI", "Cour", "CoBo", "CoOb", "CoBO", "Symb", "ZaDb"};

// The number as a default appearance writes it: finite and within the
// range of content numbers.
double DaNumber(double v) {
  if (!std::isfinite(v)) return 0;
  return v > 2147483647.0 ? 2147483647.0 : v < -2147483647.0 ? -2147483647.0 : v;
}

// The font resource a field's default appearance names, present in the
// form's DR so that a viewer regenerating the field finds it: a standard
// font under its short name, a loaded font under the name DR has for it.
TULAtom DaFontName(TPDFDoc* doc, TCosObj* dr, const TPDFAcroObject* c) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* fonts = content::ResourceSubDictionary(doc, dr, cos::KeyAtom(doc, names::Font));
  if (c->standardFont) {
    const TULAtom name = core::StringToAtom(lib, StandardFontShortName(c->font));
    if (cos::DictValueByNameRaw(fonts, name)->type == CosTypeNull) {
      const int32_t id = c->font >= 0 && c->font <= PDF_STD_ZAPF_DINGBATS ? c->font : PDF_STD_HELVETICA;
      const uint32_t index = res::AppendStandardFont(doc, id, PDF_ENC_WINANSI);
      const content::TextFont f = doc->hooks.fontOps->describe(doc, index);
      // The font's dictionary stays the font's: it is not freed here should
      // the insert fail.
      cos::DictAppend(fonts, name, doc->hooks.fontOps->dictionary(doc, f.handle, content::kSimpleMode));
    }
    return name;
  }
  const content::TextFont f = doc->hooks.fontOps->describe(doc, static_cast<uint32_t>(c->font));
  TCosObj* dict = doc->hooks.fontOps->dictionary(doc, f.handle, content::kSimpleMode);
  int32_t counter = 0;
  return content::AddNamedResource(doc, fonts, "Fnt", &counter, dict);
}

}  // namespace

const char* StandardFontShortName(int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(std::size(kShortNames)) ? kShortNames[id] : kShortNames[0];
}

TCosObj* AppearanceNew(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFRect& rect,
                       int32_t turn) {
  TPDFDoc* doc = widget->doc;
  const double w = rect.xr - rect.xl, h = rect.yr - rect.yl;
  const int32_t quarter = turn == 90 ? 1 : turn == 180 ? 2 : turn == 270 ? 3 : 0;
  const double* m = kTurns[quarter];
  // The turned box [0 0 bw bh] spans [-w, 0] or [-h, 0] where a turn
  // sends x or y negative; the translation moves it back onto [0 0 w h].
  const double bw = quarter % 2 != 0 ? h : w, bh = quarter % 2 != 0 ? w : h;
  const double matrix[6] = {
      m[0], m[1], m[2], m[3], quarter == 1 || quarter == 2 ? w : 0, quarter == 2 || quarter == 3 ? h : 0};
  TCosObj* ap = cos::EnsureDict(widget, names::AP, 1);
  TCosObj* stream = cos::StreamNew(doc, true, 5);
  TCosObj* dict = stream->stm.dict;
  cos::PutName(dict, names::Type, names::XObject);
  cos::PutName(dict, names::Subtype, names::Form);
  cos::Put(dict, names::Matrix, cos::RealArray(doc, matrix, 6));
  cos::Put(dict, names::BBox, cos::RealArray(doc, {0, 0, bw, bh}));
  cos::Put(dict, names::Resources, cos::DictNew(doc, false, 0));
  const StdName& kindKey = kind == kRolloverAppearance ? names::R
                           : kind == kDownAppearance   ? names::D
                                                       : names::N;
  if (state == nullptr) {
    cos::Put(ap, kindKey, stream);
    return stream;
  }
  cos::Put(cos::EnsureDict(ap, kindKey, 2), state, stream);
  return stream;
}

TPBX* AppearancePaintBox(TCosObj* stream) {
  TPDFDoc* doc = stream->doc;
  if (stream->type != CosTypeStream) Raise(doc::LibOf(doc), err::kInvalidObject);
  TCosObj* dict = stream->stm.dict;
  TCosObj* bbox = cos::DictValueByName(dict, cos::KeyAtom(doc, names::BBox));
  double corner[4] = {0, 0, 0, 0};
  if (bbox->type == CosTypeArray)
    for (uint32_t i = 0; i < 4 && i < cos::ArrayCount(bbox); ++i) {
      TCosObj* v = cos::ArrayItem(bbox, i);
      if (v->type == CosTypeInteger || v->type == CosTypeReal) corner[i] = cos::NumberGetValue(v);
    }
  cos::EnsureDict(dict, names::Resources, 0);
  return content::NewPaintBox(content::PaintBoxTarget{doc, stream, nullptr, nullptr, corner[2] - corner[0],
                                                      corner[3] - corner[1], kAppearanceResolution, 0, 1.0,
                                                      content::kBlank});
}

void WriteDefaultAppearance(TCosObj* widget, TCosObj* dr, const TPDFAcroObject* c) {
  TPDFDoc* doc = widget->doc;
  TPDFLib* lib = doc::LibOf(doc);
  const core::AtomNode* node = core::AtomNodeOf(lib, DaFontName(doc, dr, c));
  if (node == nullptr) Raise(lib, err::kOutOfBound);
  const TPDFColor& t = c->textColor;
  const double size = DaNumber(c->fontSize);
  const double c0 = DaNumber(t.components[0]), c1 = DaNumber(t.components[1]);
  const double c2 = DaNumber(t.components[2]), c3 = DaNumber(t.components[3]);
  char numbers[160];
  switch (t.device) {
    case PDFColorDeviceGray:
      std::snprintf(numbers, sizeof numbers, " %.2f Tf %.2f g", size, c0);
      break;
    case PDFColorDeviceRGB:
      std::snprintf(numbers, sizeof numbers, " %.2f Tf %.2f %.2f %.2f rg", size, c0, c1, c2);
      break;
    case PDFColorDeviceCMYK:
      std::snprintf(numbers, sizeof numbers, " %.2f Tf %.2f %.2f %.2f %.2f k", size, c0, c1, c2, c3);
      break;
    default:
      std::snprintf(numbers, sizeof numbers, " %.2f Tf 0 g", size);
      break;
  }
  ctx::String da = ctx::MakeString(lib, "/");
  da.append(node->escaped, node->escapedLength);
  da.append(numbers);
  cos::Put(widget, names::DA, cos::StringNew(doc, false, da.data(), static_cast<uint32_t>(da.size())));
}

}  // namespace orvo::interactive
