#include "document/acro_form.h"

#include "cos/cos_build.h"
#include "document/document.h"
#include "document/object_table.h"

namespace orvo::doc {

namespace {

// The value under `key` when it has `type`; else a new direct one made by
// `make` and stored there.
template <class Make>
TCosObj* Ensure(TCosObj* dict, const names::StdName& key, TCosType type, Make&& make) {
  TCosObj* v = cos::DictValueByName(dict, cos::KeyAtom(dict->doc, key));
  if (v->type == type) return v;
  v = make();
  cos::Put(dict, key, v);
  return v;
}

}  // namespace

AcroFormParts EnsureAcroForm(TPDFDoc* doc, uint32_t needs) {
  TCosObj* catalog = GetRoot(doc);
  TCosObj* form = Ensure(catalog, names::AcroForm, CosTypeDictionary, [&] {
    cos::CosPtr made(cos::DictNew(doc, false, 5));
    if ((needs & kFormIndirect) != 0) AddToDoc(doc, made.get());
    return made.release();
  });
  AcroFormParts parts{form, nullptr, nullptr};
  if ((needs & kFormResources) != 0)
    parts.resources = Ensure(form, names::DR, CosTypeDictionary, [&] { return cos::DictNew(doc, false, 5); });
  if ((needs & kFormFields) != 0)
    parts.fields = Ensure(form, names::Fields, CosTypeArray, [&] { return cos::ArrayNew(doc, false, 1); });
  return parts;
}

}  // namespace orvo::doc
