#include "interactive/control_realise.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "content/resource_names.h"
#include "content/text_font.h"
#include "core/atoms.h"
#include "document/pages.h"
#include "interactive/control_appearance.h"
#include "resources/font.h"
#include "resources/standard_fonts.h"

namespace orvo::interactive {

namespace {

using names::StdName;

constexpr int32_t kAppearanceResolution = 72;
constexpr double kIdentity[] = {1, 0, 0, 1, 0, 0};
// Field flags each kind keeps of the caller's, and those it always has.
constexpr uint32_t kEditKeep = 0xD03001;
constexpr uint32_t kComboKeep = 0x4C0000;
constexpr uint32_t kComboAlways = field_flags::kCombo | field_flags::kReadOnly;
constexpr uint32_t kListKeep = 0x280001;
constexpr uint32_t kRadioFlags = field_flags::kRadio | field_flags::kNoToggleToOff;
// A loaded font in a text or choice field needs a reader of this version.
constexpr int32_t kLoadedFontMinorVersion = 5;
constexpr char kAdditionalActions[] = "AA";

// Short resource names of the standard fonts, by identifier.
constexpr const char* kShortNames[] = {"Helv", "HeBo", "HeOb", "HeBO", "TiRo", "TiBo", "TiIt",
                                       "TiBI", "Cour", "CoBo", "CoOb", "CoBO", "Symb", "ZaDb"};

// Additional-action keys by trigger, from trigger 1.
constexpr const StdName* kTriggerKeys[] = {&names::E,  &names::X, &names::D, &names::U, &names::Fo,
                                           &names::Bl, &names::K, &names::F, &names::V, &names::C};

TULAtom Key(TPDFDoc* doc, const StdName& name) { return CachedAtom(doc::LibOf(doc), name); }

// Stores `value` under `key`; a direct value is freed when that fails. The
// key's atom is known before the value is made, so nothing is left
// without an owner.
void PutMade(TCosObj* dict, TULAtom key, TCosObj* value) {
  cos::CosPtr owner(value->indirect ? nullptr : value);
  cos::DictAppend(dict, key, value);
  owner.release();
}

void AppendMade(TCosObj* array, TCosObj* value) {
  cos::CosPtr owner(value->indirect ? nullptr : value);
  cos::ArrayAppend(array, value);
  owner.release();
}

// A dictionary being filled in key order.
class Keys {
 public:
  explicit Keys(TCosObj* dict) : dict_(dict), doc_(dict->doc) {}
  void Name(const StdName& key, const StdName& value) {
    const TULAtom k = Key(doc_, key), v = Key(doc_, value);
    PutMade(dict_, k, cos::NameNew(doc_, false, v));
  }
  void NameAtom(const StdName& key, TULAtom value) {
    const TULAtom k = Key(doc_, key);
    PutMade(dict_, k, cos::NameNew(doc_, false, value));
  }
  void Int(const StdName& key, int64_t value) {
    const TULAtom k = Key(doc_, key);
    PutMade(dict_, k, cos::IntNew(doc_, false, static_cast<int32_t>(value)));
  }
  void Text(const StdName& key, const char* text) {
    const TULAtom k = Key(doc_, key);
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    PutMade(dict_, k, cos::StringNew(doc_, false, text != nullptr ? text : "", n));
  }
  void Ref(const StdName& key, TCosObj* indirect) { cos::DictAppend(dict_, Key(doc_, key), indirect); }
  // The value is owned before the key's atom is looked up: the lookup may
  // fail too.
  void Made(const StdName& key, TCosObj* value) {
    cos::CosPtr owner(value->indirect ? nullptr : value);
    const TULAtom k = Key(doc_, key);
    cos::DictAppend(dict_, k, value);
    owner.release();
  }

 private:
  TCosObj* dict_;
  TPDFDoc* doc_;
};

TCosObj* RealArray(TPDFDoc* doc, const double* values, uint32_t count) {
  cos::CosPtr a(cos::ArrayNew(doc, false, count));
  for (uint32_t i = 0; i < count; ++i) AppendMade(a.get(), cos::RealNew(doc, false, values[i]));
  return a.release();
}

// The value under `key` when it has `type`; else a new direct one made by
// `make` and stored there.
template <class Make>
TCosObj* Ensure(TCosObj* dict, TULAtom key, TCosType type, Make&& make) {
  TCosObj* v = cos::DictValueByName(dict, key);
  if (v->type == type) return v;
  cos::CosPtr made(make());
  cos::DictAppend(dict, key, made.get());
  return made.release();
}
TCosObj* EnsureDict(TCosObj* dict, TULAtom key, uint32_t capacity) {
  return Ensure(dict, key, CosTypeDictionary, [&] { return cos::DictNew(dict->doc, false, capacity); });
}
TCosObj* EnsureArray(TCosObj* dict, TULAtom key, uint32_t capacity) {
  return Ensure(dict, key, CosTypeArray, [&] { return cos::ArrayNew(dict->doc, false, capacity); });
}

struct Form {
  TCosObj* dr;
  TCosObj* fields;
};

Form EnsureForm(TPDFDoc* doc) {
  TCosObj* form = EnsureDict(doc->root, Key(doc, names::AcroForm), 5);
  TCosObj* dr = EnsureDict(form, Key(doc, names::DR), 5);
  TCosObj* fields = EnsureArray(form, Key(doc, names::Fields), 1);
  return Form{dr, fields};
}

bool IsNone(const TPDFColor& c) { return c.components[0] == PDFColorNone; }

uint32_t ComponentCount(const TPDFColor& c) {
  return c.device == PDFColorDeviceRGB ? 3 : c.device == PDFColorDeviceCMYK ? 4 : 1;
}

void PutColour(TCosObj* mk, const StdName& key, const TPDFColor& c) {
  if (IsNone(c)) return;
  Keys(mk).Made(key, RealArray(mk->doc, c.components, ComponentCount(c)));
}

void WriteMK(TCosObj* widget, const TPDFAcroObject* c) {
  TPDFDoc* doc = widget->doc;
  const TULAtom key = Key(doc, names::MK);
  TCosObj* mk = cos::DictNew(doc, false, 0);
  PutMade(widget, key, mk);
  PutColour(mk, names::BC, c->borderColor);
  PutColour(mk, names::BG, c->backgroundColor);
}

// Widget keys every kind begins with.
TCosObj* NewWidget(TPDFDoc* doc) {
  TCosObj* widget = cos::DictNew(doc, true, 12);
  Keys k(widget);
  k.Name(names::Type, names::Annot);
  k.Name(names::Subtype, names::Widget);
  return widget;
}

void PutRect(Keys& k, TPDFDoc* doc, const TPDFRect& r) {
  const double values[] = {r.xl, r.yl, r.xr, r.yr};
  k.Made(names::Rect, RealArray(doc, values, 4));
}

// The number as a default appearance writes it: finite and within the
// range of content numbers.
double DaNumber(double v) {
  if (!std::isfinite(v)) return 0;
  return v > 2147483647.0 ? 2147483647.0 : v < -2147483647.0 ? -2147483647.0 : v;
}

// The font resource a field's default appearance names, present in the
// form's DR so that a viewer regenerating the field finds it: a standard
// font under its short name, a loaded font under the name DR has for it.
TULAtom DaFontName(TPDFDoc* doc, TCosObj* dr, const TPDFAcroObject* c, int32_t encoding) {
  TPDFLib* lib = doc::LibOf(doc);
  TCosObj* fonts = content::ResourceSubDictionary(doc, dr, Key(doc, names::Font));
  if (c->standardFont) {
    const TULAtom name = core::StringToAtom(lib, StandardFontShortName(c->font));
    if (cos::DictValueByNameRaw(fonts, name)->type == CosTypeNull) {
      const int32_t id = c->font >= 0 && c->font <= PDF_STD_ZAPF_DINGBATS ? c->font : PDF_STD_HELVETICA;
      const uint32_t index = res::AppendStandardFont(doc, id, encoding);
      const content::TextFont f = doc->hooks.fontOps->describe(doc, index);
      cos::DictAppend(fonts, name, doc->hooks.fontOps->dictionary(doc, f.handle, content::kSimpleMode));
    }
    return name;
  }
  const content::TextFont f = doc->hooks.fontOps->describe(doc, static_cast<uint32_t>(c->font));
  TCosObj* dict = doc->hooks.fontOps->dictionary(doc, f.handle, content::kSimpleMode);
  int32_t counter = 0;
  return content::AddNamedResource(doc, fonts, "Fnt", &counter, dict);
}

void WriteDA(TCosObj* widget, TCosObj* dr, const TPDFAcroObject* c, int32_t encoding) {
  TPDFDoc* doc = widget->doc;
  TPDFLib* lib = doc::LibOf(doc);
  const core::AtomNode* node = core::AtomNodeOf(lib, DaFontName(doc, dr, c, encoding));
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
  const TULAtom key = Key(doc, names::DA);
  PutMade(widget, key, cos::StringNew(doc, false, da.data(), static_cast<uint32_t>(da.size())));
}

// Draws one appearance: `paint` runs on a paint box opened on a new form
// of the widget, whose fonts are named in `dr` too when it is given.
template <class Paint>
void Appearance(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFAcroObject* c, TCosObj* dr,
                Paint&& paint) {
  TCosObj* stream = AppearanceNew(widget, kind, state, c->rect);
  content::PaintBoxPtr box(AppearancePaintBox(stream));
  if (dr != nullptr) box->secondResources = dr;
  paint(box.get());
  content::Close(box.get(), false);
  box.release();
}

// The control's links to its widget, made last so that a control whose
// realisation fails leaves nothing referring to a half-made widget: each
// append is undone unless the whole set was made.
class Links {
 public:
  ~Links() {
    for (uint32_t i = count_; i-- > 0;) {
      TCosObj* a = arrays_[i];
      cos::ArrayRemove(a, a->arr.count - 1);
    }
  }
  Links() = default;
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  void Append(TCosObj* array, TCosObj* widget) {
    cos::ArrayAppend(array, widget);
    arrays_[count_++] = array;
  }
  void Keep() { count_ = 0; }

 private:
  TCosObj* arrays_[2] = {};
  uint32_t count_ = 0;
};

TCosObj* PageAnnots(TPDFDoc* doc, const TPDFAcroObject* c) {
  return EnsureArray(doc::PageEntry(doc, c->page)->page, Key(doc, names::Annots), 1);
}

void Finish(TPDFAcroObject* c, TCosObj* widget, Links& links) {
  links.Keep();
  c->widget = widget;
  c->realised = 1;
}

void RequireLoadedFontVersion(TPDFDoc* doc, const TPDFAcroObject* c) {
  if (!c->standardFont && doc->minorVersion < kLoadedFontMinorVersion)
    doc->minorVersion = kLoadedFontMinorVersion;
}

// V and DV of a text or choice field: its text, or an empty V without one.
void PutTextValue(Keys& k, const TPDFAcroObject* c, bool emptyWhenNone) {
  if (c->caption != nullptr) {
    k.Text(names::V, c->caption);
    k.Text(names::DV, c->caption);
  } else if (emptyWhenNone) {
    k.Text(names::V, "");
  }
}

void PutOptions(Keys& k, TPDFDoc* doc, const TPDFAcroObject* c, bool withText) {
  cos::CosPtr opt(cos::ArrayNew(doc, false, c->itemCount));
  for (uint32_t i = 0; i < c->itemCount; ++i)
    AppendMade(opt.get(),
               cos::StringNew(doc, false, c->items[i], static_cast<uint32_t>(std::strlen(c->items[i]))));
  if (withText)
    AppendMade(opt.get(),
               cos::StringNew(doc, false, c->caption, static_cast<uint32_t>(std::strlen(c->caption))));
  k.Made(names::Opt, opt.release());
}

void GenerateEditBox(TPDFDoc* doc, TPDFAcroObject* c) {
  RequireLoadedFontVersion(doc, c);
  const Form form = EnsureForm(doc);
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Tx);
  k.Text(names::T, c->name);
  k.Ref(names::P, page);
  PutRect(k, doc, c->rect);
  // A password is never stored: anyone could read it from the file. The
  // field starts empty whatever its caption.
  if (c->fieldFlags & field_flags::kPassword)
    k.Text(names::V, "");
  else
    PutTextValue(k, c, true);
  k.Int(names::F, c->annotationFlags);
  k.Int(names::Ff, c->fieldFlags & kEditKeep);
  k.Int(names::Q, static_cast<uint8_t>(c->align) % 3);
  if (c->maxLength != 0) k.Int(names::MaxLen, c->maxLength);
  WriteMK(widget, c);
  Appearance(widget, kNormalAppearance, nullptr, c, form.dr, [&](TPBX* box) { DrawEditBox(box, c); });
  WriteDA(widget, form.dr, c, PDF_ENC_WINANSI);
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  links.Append(form.fields, widget);
  Finish(c, widget, links);
}

void GenerateComboBox(TPDFDoc* doc, TPDFAcroObject* c) {
  RequireLoadedFontVersion(doc, c);
  const Form form = EnsureForm(doc);
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Ch);
  k.Text(names::T, c->name);
  k.Ref(names::P, page);
  PutRect(k, doc, c->rect);
  PutTextValue(k, c, true);
  k.Int(names::F, c->annotationFlags);
  k.Int(names::Ff, (c->fieldFlags & kComboKeep) | kComboAlways);
  k.Int(names::Q, 0);
  WriteMK(widget, c);
  PutOptions(k, doc, c, false);
  // The closed list shows its text at the middle left, never masked.
  TPDFAcroObject face = *c;
  face.align = PDFAcroAlignMiddleLeft;
  face.fieldFlags = 0;
  face.maxLength = 0;
  Appearance(widget, kNormalAppearance, nullptr, c, form.dr, [&](TPBX* box) { DrawEditBox(box, &face); });
  WriteDA(widget, form.dr, c, PDF_ENC_WINANSI);
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  links.Append(form.fields, widget);
  Finish(c, widget, links);
}

void GenerateListBox(TPDFDoc* doc, TPDFAcroObject* c) {
  RequireLoadedFontVersion(doc, c);
  const Form form = EnsureForm(doc);
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  // The selection is the last item equal to the text; a text no item
  // equals is offered as one more option, past the items drawn.
  uint32_t selection = kNoSelection;
  bool textIsItem = false;
  if (c->caption != nullptr) {
    for (uint32_t i = 0; i < c->itemCount; ++i) {
      if (std::strcmp(c->items[i], c->caption) != 0) continue;
      selection = i;
      textIsItem = true;
    }
    if (!textIsItem) selection = c->itemCount;
  }
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Ch);
  k.Text(names::T, c->name);
  k.Ref(names::P, page);
  PutRect(k, doc, c->rect);
  PutTextValue(k, c, false);
  k.Int(names::F, c->annotationFlags);
  k.Int(names::Ff, c->fieldFlags & kListKeep);
  k.Int(names::Q, 0);
  WriteMK(widget, c);
  PutOptions(k, doc, c, c->caption != nullptr && !textIsItem);
  if (c->caption != nullptr) {
    cos::CosPtr chosen(cos::ArrayNew(doc, false, 1));
    AppendMade(chosen.get(),
               cos::IntNew(doc, false, static_cast<int32_t>(std::min<uint32_t>(selection, INT32_MAX))));
    k.Made(names::I, chosen.release());
  }
  int32_t top = -1;
  Appearance(widget, kNormalAppearance, nullptr, c, form.dr,
             [&](TPBX* box) { top = DrawListBox(box, c, c->items, c->itemCount, selection); });
  WriteDA(widget, form.dr, c, PDF_ENC_STANDARD);
  if (top != -1) k.Int(names::TI, top);
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  links.Append(form.fields, widget);
  Finish(c, widget, links);
}

void GenerateCheckBox(TPDFDoc* doc, TPDFAcroObject* c) {
  const Form form = EnsureForm(doc);
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Btn);
  k.Int(names::Ff, 0);
  k.Text(names::T, c->name);
  k.Ref(names::P, page);
  PutRect(k, doc, c->rect);
  k.Int(names::F, c->annotationFlags);
  WriteMK(widget, c);
  const StdName& state = c->checked ? names::Yes : names::Off;
  k.Name(names::V, state);
  k.Name(names::DV, state);
  k.Name(names::AS, state);
  Appearance(widget, kNormalAppearance, names::Off.text, c, form.dr,
             [&](TPBX* box) { DrawCheckBox(box, c, false); });
  Appearance(widget, kNormalAppearance, names::Yes.text, c, form.dr,
             [&](TPBX* box) { DrawCheckBox(box, c, true); });
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  links.Append(form.fields, widget);
  Finish(c, widget, links);
}

// The T of a field that can gather radio buttons (FT Btn, and an integer
// Ff without Pushbutton or with Radio), or an empty view for any other.
std::string_view GroupFieldName(TPDFDoc* doc, TCosObj* field) {
  if (field->type != CosTypeDictionary) return {};
  TCosObj* t = cos::DictValueByName(field, Key(doc, names::T));
  if (t->type != CosTypeString) return {};
  TCosObj* ft = cos::DictValueByName(field, Key(doc, names::FT));
  if (ft->type != CosTypeName || ft->atom != Key(doc, names::Btn)) return {};
  TCosObj* ff = cos::DictValueByName(field, Key(doc, names::Ff));
  if (ff->type != CosTypeInteger) return {};
  const auto flags = static_cast<uint32_t>(ff->intValue);
  if ((flags & field_flags::kPushButton) && !(flags & field_flags::kRadio)) return {};
  // A non-empty view even for an empty T: data() marks it as a match.
  return std::string_view(t->str.length != 0 ? reinterpret_cast<const char*>(t->str.bytes) : "",
                          t->str.length);
}

}  // namespace

// The first field of Fields that can gather each group name, indexed as
// Fields is read. Fields only grows while controls are written, and the
// entries already read keep their T, FT and Ff, so the first match found
// for a name stays the first match: each entry is read once per pass
// instead of once per radio button.
class GroupIndex {
 public:
  explicit GroupIndex(TPDFLib* lib) : first_(0, Hash{}, std::equal_to<>{}, Allocator(lib)) {}

  TCosObj* Find(TPDFDoc* doc, TCosObj* fields, const char* group) {
    if (fields != fields_) {
      first_.clear();
      scanned_ = 0;
      fields_ = fields;
    }
    for (; scanned_ < cos::ArrayCount(fields); ++scanned_) {
      TCosObj* field = cos::ArrayItem(fields, scanned_);
      const std::string_view name = GroupFieldName(doc, field);
      if (name.data() != nullptr) first_.emplace(name, field);
    }
    const auto found = first_.find(std::string_view(group));
    return found != first_.end() ? found->second : nullptr;
  }

 private:
  struct Hash {
    size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
  };
  using Allocator = ctx::Allocator<std::pair<const std::string_view, TCosObj*>>;
  std::unordered_map<std::string_view, TCosObj*, Hash, std::equal_to<>, Allocator> first_;
  TCosObj* fields_ = nullptr;
  uint32_t scanned_ = 0;
};

namespace {

// The field that gathers the group's buttons: the first of Fields that
// matches, else a new one appended to Fields.
TCosObj* GroupParent(TPDFDoc* doc, TCosObj* fields, const char* group, GroupIndex& index) {
  if (TCosObj* field = index.Find(doc, fields, group); field != nullptr) {
    EnsureArray(field, Key(doc, names::Kids), 1);
    return field;
  }
  TCosObj* parent = cos::DictNew(doc, true, 5);
  Keys k(parent);
  k.Text(names::T, group);
  k.Name(names::FT, names::Btn);
  k.Int(names::Ff, field_flags::kRadio);
  k.Made(names::Kids, cos::ArrayNew(doc, false, 1));
  cos::ArrayAppend(fields, parent);
  return parent;
}

void GenerateRadioButton(TPDFDoc* doc, TPDFAcroObject* c, GroupIndex& groups) {
  TPDFLib* lib = doc::LibOf(doc);
  const Form form = EnsureForm(doc);
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  TCosObj* parent = c->group != nullptr ? GroupParent(doc, form.fields, c->group, groups) : nullptr;
  const TULAtom onState = core::StringToAtom(lib, c->name);
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Btn);
  k.Int(names::Ff, kRadioFlags);
  k.Ref(names::P, page);
  if (parent != nullptr) k.Ref(names::Parent, parent);
  PutRect(k, doc, c->rect);
  k.Int(names::F, c->annotationFlags);
  WriteMK(widget, c);
  k.NameAtom(names::AS, c->checked ? onState : Key(doc, names::Off));
  Appearance(widget, kNormalAppearance, names::Off.text, c, form.dr,
             [&](TPBX* box) { DrawCheckBox(box, c, false); });
  Appearance(widget, kNormalAppearance, c->name, c, form.dr, [&](TPBX* box) { DrawCheckBox(box, c, true); });
  if (parent != nullptr) {
    Keys p(parent);
    if (c->checked) {
      p.NameAtom(names::V, onState);
      p.NameAtom(names::DV, onState);
    } else if (cos::DictValueByName(parent, Key(doc, names::V))->type != CosTypeName) {
      p.Name(names::V, names::Off);
    }
  }
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  links.Append(parent != nullptr ? cos::DictValueByName(parent, Key(doc, names::Kids)) : form.fields, widget);
  Finish(c, widget, links);
}

// Half-way to white, and half-way to black, of the background; none for a
// background of another device or none itself.
void BevelColours(const TPDFColor& c, TPDFColor* light, TPDFColor* dark) {
  *light = *dark = c;
  if ((c.device != PDFColorDeviceGray && c.device != PDFColorDeviceRGB && c.device != PDFColorDeviceCMYK) ||
      IsNone(c)) {
    *light = *dark = TPDFColor{PDFColorDeviceGray, {PDFColorNone, 0, 0, 0}};
    return;
  }
  for (uint32_t i = 0; i < ComponentCount(c); ++i) {
    light->components[i] = (c.components[i] + 1) / 2;
    dark->components[i] = c.components[i] / 2;
  }
}

void Caption(TPBX* box, const TPDFAcroObject* c, double x1, double y1, double x2, double y2) {
  TPDFAcroTextBox request{c->caption, c->standardFont,    c->font, c->fontSize, c->textColor, x1, y1, x2,
                          y2,         PDFAcroAlignCenter, 0};
  DrawTextInBox(box, &request, true);
}

void GeneratePushButton(TPDFDoc* doc, TPDFAcroObject* c) {
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Btn);
  k.Text(names::T, c->name);
  k.Ref(names::P, page);
  k.Name(names::H, names::P);
  PutRect(k, doc, c->rect);
  k.Int(names::F, c->annotationFlags);
  k.Int(names::Q, 0);
  k.Int(names::Ff, field_flags::kPushButton);
  WriteMK(widget, c);
  TPDFColor light, dark;
  BevelColours(c->backgroundColor, &light, &dark);
  Appearance(widget, kNormalAppearance, nullptr, c, nullptr, [&](TPBX* box) {
    const double d = c->bevelWidth;
    DrawPushButton(box, c, &light, &dark);
    Caption(box, c, d, d, content::GetWidth(box) - d, content::GetHeight(box) - d);
  });
  // Pressed: the bevels swap and thin to two thirds, the caption one unit higher.
  TPDFAcroObject down = *c;
  down.bevelWidth = c->bevelWidth * 2 / 3;
  Appearance(widget, kDownAppearance, nullptr, c, nullptr, [&](TPBX* box) {
    const double d = down.bevelWidth;
    DrawPushButton(box, &down, &dark, &light);
    Caption(box, &down, d, d - 1, content::GetWidth(box) - d, content::GetHeight(box) - d - 1);
  });
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  Finish(c, widget, links);
  c->bevelWidth = down.bevelWidth;
}

void GenerateSignatureBox(TPDFDoc* doc, TPDFAcroObject* c) {
  const Form form = EnsureForm(doc);
  TCosObj* page = doc::PageEntry(doc, c->page)->page;
  TCosObj* widget = NewWidget(doc);
  Keys k(widget);
  k.Name(names::FT, names::Sig);
  k.Int(names::Ff, 0);
  k.Text(names::T, c->name);
  k.Ref(names::P, page);
  PutRect(k, doc, c->rect);
  k.Int(names::F, c->annotationFlags);
  Links links;
  links.Append(PageAnnots(doc, c), widget);
  links.Append(form.fields, widget);
  Finish(c, widget, links);
}

}  // namespace

const char* StandardFontShortName(int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(std::size(kShortNames)) ? kShortNames[id] : kShortNames[0];
}

TCosObj* AppearanceNew(TCosObj* widget, AppearanceKind kind, const char* state, const TPDFRect& rect) {
  TPDFDoc* doc = widget->doc;
  TCosObj* ap = EnsureDict(widget, Key(doc, names::AP), 1);
  TCosObj* stream = cos::StreamNew(doc, true, 5);
  Keys k(stream->stm.dict);
  k.Name(names::Type, names::XObject);
  k.Name(names::Subtype, names::Form);
  k.Made(names::Matrix, RealArray(doc, kIdentity, 6));
  const double bbox[] = {0, 0, rect.xr - rect.xl, rect.yr - rect.yl};
  k.Made(names::BBox, RealArray(doc, bbox, 4));
  k.Made(names::Resources, cos::DictNew(doc, false, 0));
  const TULAtom kindKey = Key(doc, kind == kRolloverAppearance ? names::R
                                   : kind == kDownAppearance   ? names::D
                                                               : names::N);
  if (state == nullptr) {
    cos::DictAppend(ap, kindKey, stream);
    return stream;
  }
  TCosObj* states = EnsureDict(ap, kindKey, 2);
  cos::DictAppend(states, core::StringToAtom(doc::LibOf(doc), state), stream);
  return stream;
}

TPBX* AppearancePaintBox(TCosObj* stream) {
  TPDFDoc* doc = stream->doc;
  if (stream->type != CosTypeStream) Raise(doc::LibOf(doc), err::kInvalidObject);
  TCosObj* dict = stream->stm.dict;
  TCosObj* bbox = cos::DictValueByName(dict, Key(doc, names::BBox));
  double corner[4] = {0, 0, 0, 0};
  if (bbox->type == CosTypeArray)
    for (uint32_t i = 0; i < 4 && i < cos::ArrayCount(bbox); ++i) {
      TCosObj* v = cos::ArrayItem(bbox, i);
      if (v->type == CosTypeInteger || v->type == CosTypeReal) corner[i] = cos::NumberGetValue(v);
    }
  TCosObj* resources = EnsureDict(dict, Key(doc, names::Resources), 0);
  return content::NewPaintBox(content::PaintBoxTarget{doc, stream, resources, nullptr, corner[2] - corner[0],
                                                      corner[3] - corner[1], kAppearanceResolution, 0, 1.0,
                                                      content::kBlank});
}

void Realise(TPDFDoc* doc, uint32_t index, GroupIndex& groups) {
  TPDFAcroObject* c = ControlAt(doc, index);
  if (c->realised) return;
  switch (c->kind) {
    case PDFAcroPushButton:
      return GeneratePushButton(doc, c);
    case PDFAcroEditBox:
      return GenerateEditBox(doc, c);
    case PDFAcroCheckBox:
      return GenerateCheckBox(doc, c);
    case PDFAcroRadioButton:
      return GenerateRadioButton(doc, c, groups);
    case PDFAcroListBox:
      return GenerateListBox(doc, c);
    case PDFAcroComboBox:
      return GenerateComboBox(doc, c);
    default:
      return GenerateSignatureBox(doc, c);
  }
}

void Realise(TPDFDoc* doc, uint32_t index) {
  GroupIndex groups(doc::LibOf(doc));
  Realise(doc, index, groups);
}

void RealiseAll(TPDFDoc* doc) {
  GroupIndex groups(doc::LibOf(doc));
  for (uint32_t i = 0; i < ControlCount(doc); ++i) Realise(doc, i, groups);
}

void AddAction(TPDFDoc* doc, uint32_t index, TCosObj* action, int32_t trigger) {
  TPDFLib* lib = doc::LibOf(doc);
  TPDFAcroObject* c = ControlAt(doc, index);
  Realise(doc, index);
  TCosObj* widget = c->widget;
  TCosObj* aa = EnsureDict(widget, core::StringToAtom(lib, kAdditionalActions), 1);
  if (action == nullptr || action->type != CosTypeDictionary) return;
  if (trigger == PDFAcroTriggerActivate) {
    cos::DictAppend(widget, Key(doc, names::A), action);
  } else if (trigger >= PDFAcroTriggerEnter && trigger <= PDFAcroTriggerCalculate) {
    cos::DictAppend(aa, Key(doc, *kTriggerKeys[trigger - 1]), action);
  }
}

}  // namespace orvo::interactive

using namespace orvo;

extern "C" {

ORVO_API void PDFAcroObjectAddAction(TPDFDoc* doc, uint32_t index, TCosObj* action,
                                     TPDFAcroActionTrigger trigger) {
  api::CallOnVoid(doc, [&] { interactive::AddAction(doc, index, action, trigger); });
}

}  // extern "C"
