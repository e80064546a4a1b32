// The catalog's interactive form: the one place that makes sure it is
// there, with the parts a caller is about to fill.
#pragma once

#include <cstdint>

#include "orvopdf/cos.h"

namespace orvo::doc {

// What a caller needs of the form besides its dictionary.
enum AcroFormNeeds : uint32_t {
  kFormResources = 1,  // a DR dictionary
  kFormFields = 2,     // a Fields array
  kFormIndirect = 4,   // a form made here is registered in the object table
};

struct AcroFormParts {
  TCosObj* form;
  TCosObj* resources;  // null unless asked for
  TCosObj* fields;     // null unless asked for
};

// The catalog's AcroForm dictionary, made when the catalog has none (a
// value of another type under the key is replaced), with the asked-for
// parts made where they are missing or not of their type. What the form
// already holds stays.
AcroFormParts EnsureAcroForm(TPDFDoc* doc, uint32_t needs);

}  // namespace orvo::doc
