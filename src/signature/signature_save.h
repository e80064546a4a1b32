// The signature subsystem's part in a save and in placing a visible
// signature: the steps the signing writer calls back (installed on the
// document when a request is attached), and the paint box on the
// appearance form.
#pragma once

#include <cstdint>

#include "content/paint_box.h"
#include "document/writer.h"
#include "signature/signature_request.h"

namespace orvo::signature {

// The save steps a document with a signature request writes through.
const doc::SaveSignatureOps* SignatureSaveSteps();

// Makes the signature visible on `page` at `rect` and opens a paint box on
// the appearance's inner form, `resolution` paint-box units per inch, the
// origin at the form's top-left corner. The caller closes it before
// saving. A resolution of 0 or above 2^31 - 1 raises 0x00007 before
// anything changes.
TPBX* PDFPagePlaceSignature(TPDFDoc* doc, int32_t page, const TPDFRect* rect, uint32_t resolution);

}  // namespace orvo::signature
