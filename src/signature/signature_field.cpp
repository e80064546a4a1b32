#include "signature/signature_field.h"

#include <algorithm>
#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "document/pages.h"
#include "interactive/field_tree.h"

namespace orvo::signature {

namespace {

constexpr TULAtom kNoType = static_cast<TULAtom>(-1);

TCosObj* Get(TCosObj* dict, const names::StdName& key) {
  return cos::DictValueByName(dict, CachedAtom(cos::LibOf(dict), key));
}

// What a node passes to its kids: the length of its full name in the name
// buffer, whether it has one, and the field type it inherits.
struct Inherited {
  uint32_t nameLength = 0;
  bool hasName = false;
  TULAtom type = kNoType;
};

class Finder {
 public:
  Finder(TPDFDoc* doc, const char* name)
      : lib_(doc::LibOf(doc)),
        target_(ctx::MakeVector<uint16_t>(lib_)),
        name_(ctx::MakeVector<uint16_t>(lib_)),
        tree_(lib_) {
    const size_t length = std::strlen(name);
    if (length > kMaxBlock) Raise(lib_, err::kSigInvalidObject);
    core::PdfTextUnits units(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(length));
    for (uint16_t u = 0; units.Next(&u);) target_.push_back(u);
  }

  PreparedField Run(TCosObj* fields) {
    TCosObj* found = nullptr;
    TULAtom type = kNoType;
    tree_.Run(fields, Inherited{}, [&](TCosObj* kid, const Inherited& state) {
      name_.resize(state.nameLength);
      found = Visit(kid, state, &type);
      return found != nullptr;
    });
    return found != nullptr ? Prepared(found, type) : PreparedField{nullptr, nullptr};
  }

 private:
  // The node when it is the field of the name, with the type it has or
  // inherits; else null, with its kids pushed when the name may lie below
  // it.
  TCosObj* Visit(TCosObj* node, Inherited state, TULAtom* type) {
    if (node->type != CosTypeDictionary || !tree_.FirstVisit(node)) return nullptr;
    TCosObj* ft = Get(node, names::FT);
    if (ft->type == CosTypeName) state.type = ft->atom;
    *type = state.type;
    TCosObj* t = Get(node, names::T);
    if (t->type == CosTypeString) {
      if (state.hasName) name_.push_back('.');
      core::PdfTextUnits units(t->str.bytes, t->str.length);
      for (uint16_t u = 0; units.Next(&u) && name_.size() <= target_.size();) name_.push_back(u);
      state.hasName = true;
      state.nameLength = static_cast<uint32_t>(name_.size());
      if (name_.size() == target_.size() && Leads()) return node;
    }
    // Only a node whose name the wanted one begins with (up to a ".") can
    // have the field below it.
    if (state.hasName && (name_.size() >= target_.size() || !Leads() || target_[name_.size()] != '.'))
      return nullptr;
    TCosObj* kids = Get(node, names::Kids);
    if (kids->type != CosTypeArray) return nullptr;
    tree_.Push(kids, state);
    return nullptr;
  }

  // Whether the name built so far is where the wanted one begins.
  bool Leads() const {
    return name_.size() <= target_.size() && std::equal(name_.begin(), name_.end(), target_.begin());
  }

  // A kid without a partial name and without kids is a widget of its
  // field, not a field of its own.
  bool IsWidgetOnly(TCosObj* kid) const {
    return Get(kid, names::T)->type != CosTypeString && Get(kid, names::Kids)->type != CosTypeArray;
  }

  PreparedField Prepared(TCosObj* field, TULAtom type) {
    TCosObj* widget = field;
    bool widgetKid = false;
    TCosObj* kids = Get(field, names::Kids);
    for (uint32_t i = 0; kids->type == CosTypeArray && i < kids->arr.count; ++i) {
      TCosObj* kid = cos::ArrayItem(kids, i);
      if (kid->type != CosTypeDictionary) continue;
      // Fields below it: a node of the form's tree, not a field to sign.
      if (!IsWidgetOnly(kid)) Raise(lib_, err::kAcroOperation);
      if (!widgetKid) widget = kid;
      widgetKid = true;
    }
    if (type != CachedAtom(lib_, names::Sig)) Raise(lib_, err::kAcroOperation);
    // A page's Annots can refer only to an object of the table.
    if (!widget->indirect) Raise(lib_, err::kAcroOperation);
    if (Get(field, names::V)->type == CosTypeDictionary || Get(widget, names::V)->type == CosTypeDictionary)
      Raise(lib_, err::kSignatureAppended);
    return PreparedField{field, widget};
  }

  TPDFLib* lib_;
  ctx::Vector<uint16_t> target_;
  ctx::Vector<uint16_t> name_;  // full name of the node being visited
  interactive::FieldTreeWalk<Inherited> tree_;
};

bool IsReferenceTo(TCosObj* item, const TCosObj* object) {
  return item->type == CosTypeReference && item->ref.number == object->id.number;
}

}  // namespace

PreparedField FindPreparedField(TPDFDoc* doc, const char* name) {
  if (name == nullptr || name[0] == '\0') return PreparedField{nullptr, nullptr};
  TCosObj* form = Get(doc->root, names::AcroForm);
  if (form->type != CosTypeDictionary) return PreparedField{nullptr, nullptr};
  TCosObj* fields = Get(form, names::Fields);
  if (fields->type != CosTypeArray) return PreparedField{nullptr, nullptr};
  return Finder(doc, name).Run(fields);
}

int32_t WidgetPageIndex(TPDFDoc* doc, TCosObj* widget) {
  const uint32_t count = doc::PageCount(doc);
  if (count > static_cast<uint32_t>(INT32_MAX)) Raise(doc::LibOf(doc), err::kOutOfBound);
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* page = doc::PageEntry(doc, i)->page;
    if (page == nullptr) continue;
    TCosObj* annots = Get(page, names::Annots);
    for (uint32_t k = 0; annots->type == CosTypeArray && k < annots->arr.count; ++k)
      if (IsReferenceTo(cos::ArrayItemRaw(annots, k), widget)) return static_cast<int32_t>(i);
  }
  TCosObj* named = Get(widget, names::P);
  for (uint32_t i = 0; named->type == CosTypeDictionary && i < count; ++i)
    if (doc::PageEntry(doc, i)->page == named) return static_cast<int32_t>(i);
  return -1;
}

void RemoveFromAnnots(TCosObj* page, TCosObj* widget) {
  TCosObj* annots = Get(page, names::Annots);
  if (annots->type != CosTypeArray) return;
  for (uint32_t k = annots->arr.count; k-- > 0;)
    if (IsReferenceTo(cos::ArrayItemRaw(annots, k), widget)) cos::ArrayRemove(annots, k);
}

}  // namespace orvo::signature
