// The document objects of a signature: the signature dictionary with its
// reserved Contents and ByteRange, the widget annotation on its page, the
// form field with SigFlags, and the appearance forms of a visible
// signature.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "signature/signature_request.h"

namespace orvo::signature {

// The printed ByteRange placeholder: four integers whose text the signing
// writer overwrites in place, keeping this width.
constexpr int32_t kByteRangePlaceholder = 2147483647;

// A PDF date of the local time with its offset from universal time, taken
// over the full date and time of both: "D:YYYYMMDDHHmmSS+HH'mm'" (23
// characters and a terminating zero in `out`).
void FormatSignatureDate(const platform::CivilTime& local, const platform::CivilTime& universal,
                         char out[24]);

// The page dictionary at `index`, from the document's page list when it is
// built, else by walking the catalog's page tree. An index that is not
// below the page count raises 0x00007; a tree with a cycle, too deep a
// nesting or a kid that is no dictionary raises 0x20005.
TCosObj* SignaturePageAt(TPDFDoc* doc, int32_t index);

// Each does nothing unless a signature is pending and a request exists;
// the signing writer calls them in this order before writing.
// The signature dictionary (new, indirect), stored in the request; its M
// is the current time.
void PDFDocCreateSignatureDict(TPDFDoc* doc);
// The same with the date's two readings given.
void CreateSignatureDictAt(TPDFDoc* doc, const platform::CivilTime& local,
                           const platform::CivilTime& universal);
// The widget annotation (new, indirect) on the request's page, stored in
// the request.
void PDFDocCreateSignatureWidget(TPDFDoc* doc);
// The widget into the AcroForm's Fields; SigFlags 3.
void PDFDocAddSignatureField(TPDFDoc* doc);
// The widget into its page's Annots (a new direct array when the page has
// none); a widget already there is not added twice.
void PDFDocAttachSignatureWidget(TPDFDoc* doc);

// Makes a signature visible on `page` at `rect` (default user space): the
// outer appearance form (stored as the request's appearance) that draws an
// inner form through the name FRM, and the AcroForm's DR. Returns the inner
// form, whose content the appearance's paint box draws. Raises 0x20003 for
// a document waiting for its password, 0x40015 when no signature is
// pending, 0x00007 for a page index that is not below the page count.
TCosObj* PDFPagePlaceSignatureForms(TPDFDoc* doc, int32_t page, const TPDFRect* rect);

}  // namespace orvo::signature
