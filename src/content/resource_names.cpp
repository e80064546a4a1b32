/*
 * Names document objects in a resource sub-dictionary and finds or makes those sub-dictionaries.
 * AddNamedResource reuses the key that already refers to the object, else appends the object under
 * the first free name made of the prefix and the counter; the exported function checks its
 * pointers, then delegates.
 */
#include "content/resource_names.h"

#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"

namespace orvo::content {

TULAtom AddNamedResource(TPDFDoc* doc, TCosObj* dict, const char* prefix, int32_t* counter, TCosObj* object) {
  TPDFLib* lib = cos::LibOf(doc);
  if (object == nullptr || !object->indirect ||
      (object->type != CosTypeDictionary && object->type != CosTypeStream))
    Raise(lib, err::kInvalidObject);
  TCosObj* d = cos::DictOf(dict);
  // Through the dictionary's index once it has many keys, checked against
  // the value each entry holds now.
  const int64_t named = cos::DictFindReference(d, object->id.number, object->id.generation);
  if (named >= 0) return d->dict.pairs[named].key;
  const size_t prefixLength = std::strlen(prefix);
  char name[64];
  // Keeps twelve bytes of the buffer for the counter's decimal digits and the terminator.
  if (prefixLength > sizeof name - 12) Raise(lib, err::kNameTooLong);
  std::memcpy(name, prefix, prefixLength);
  for (;;) {
    // Stops before the increment below could overflow.
    if (*counter == INT32_MAX) Raise(lib, err::kOutOfBound);
    core::IntToStr((*counter)++, name + prefixLength);
    const TULAtom atom = core::StringToAtom(lib, name);
    // A key already in use, by any object, is skipped; with "Img", counter 3 and Img3 taken, Img4
    // is chosen and the counter is left at 5.
    if (cos::DictValueByNameRaw(d, atom)->type != CosTypeNull) continue;
    cos::DictAppend(d, atom, object);
    return atom;
  }
}

TCosObj* ResourceSubDictionary(TPDFDoc* doc, TCosObj* resources, TULAtom key) {
  TCosObj* named = cos::DictValueByName(resources, key);
  // Any other value, absent included, is replaced by a new direct dictionary.
  if (named->type == CosTypeDictionary) return named;
  TCosObj* made = cos::DictNew(doc, false, 1);
  cos::Put(resources, key, made);
  return made;
}

}  // namespace orvo::content

using namespace orvo;

extern "C" {

ORVO_API TULAtom PDFDocAddNamedResource(TPDFDoc* doc, TCosObj* dict, const char* prefix, int32_t* counter,
                                        TCosObj* object) {
  return api::CallOn<TPDFDoc, TULAtom>(doc, 0, [&] {
    if (dict == nullptr || prefix == nullptr || counter == nullptr)
      Raise(cos::LibOf(doc), err::kInvalidObject);
    return content::AddNamedResource(doc, dict, prefix, counter, object);
  });
}

}  // extern "C"
