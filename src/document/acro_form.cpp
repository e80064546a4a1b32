/*
 * Finds or makes the catalog's AcroForm dictionary and, according to the bits set in needs, its DR
 * dictionary and Fields array, then returns the parts that were asked for.
 */
#include "document/acro_form.h"

#include "cos/cos_build.h"
#include "document/document.h"
#include "document/object_table.h"

namespace orvo::doc {

AcroFormParts EnsureAcroForm(TPDFDoc* doc, uint32_t needs) {
  TCosObj* catalog = GetRoot(doc);
  // The maker runs only when the form must be made, and it registers the new form in the object
  // table only when kFormIndirect is set.
  TCosObj* form = cos::Ensure(catalog, names::AcroForm, CosTypeDictionary, [&] {
    cos::CosPtr made(cos::DictNew(doc, false, 5));
    if ((needs & kFormIndirect) != 0) AddToDoc(doc, made.get());
    return made.release();
  });
  AcroFormParts parts{form, nullptr, nullptr};
  if ((needs & kFormResources) != 0) parts.resources = cos::EnsureDict(form, names::DR, 5);
  if ((needs & kFormFields) != 0) parts.fields = cos::EnsureArray(form, names::Fields, 1);
  return parts;
}

}  // namespace orvo::doc
