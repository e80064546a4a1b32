// Names of the objects content refers to through its resources: a prefix
// and a decimal counter ("GS0", "Img3"), the same object always getting its
// first name back.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::content {

// Registers the indirect dictionary or stream `object` in the resource
// sub-dictionary `dict` and returns its name: the key that already refers
// to the object, else the first name prefix + counter not yet used as a
// key (the counter advances past every name tried). Raises 0x10002 for a
// direct object or one of another type.
TULAtom AddNamedResource(TPDFDoc* doc, TCosObj* dict, const char* prefix, int32_t* counter, TCosObj* object);

// The sub-dictionary of `resources` under `key` (/XObject, /Pattern, ...),
// references followed; a new direct dictionary is stored there when the
// value is not a dictionary.
TCosObj* ResourceSubDictionary(TPDFDoc* doc, TCosObj* resources, TULAtom key);

}  // namespace orvo::content
