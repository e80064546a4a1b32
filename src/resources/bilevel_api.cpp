// The exported bilevel coders: both take a 1-bit gray image record whole.
#include "core/api.h"
#include "core/error.h"
#include "orvopdf/image.h"
#include "resources/ccitt_encoder.h"
#include "resources/image.h"
#include "resources/jbig2_encoder.h"

using namespace orvo;

namespace {

// The two exported coders share this. `code` is handed the image's library, pixel rows, width,
// height and row stride, together with the stream.
template <class Code>
void EncodeBilevel(TPDFImage* image, TULStream* stream, Code code) {
  api::CallOnVoid(image, [&] {
    // The stream is checked before the colour: a null stream reports kInvalidObject even when the
    // image is not bilevel.
    if (stream == nullptr) Raise(image->lib, err::kInvalidObject);
    if (!res::IsBilevel(image)) Raise(image->lib, err::kColorImageBwCompression);
    // The image record goes to the coder whole; only these five fields and the stream reach it.
    code(image->lib, image->pixels, image->width, image->height, image->rowBytes, stream);
  });
}

}  // namespace

extern "C" {

ORVO_API void PDFImageEncodeCCITT(TPDFImage* image, TULStream* stream) {
  EncodeBilevel(image, stream, res::CCITTEncodeRows);
}

ORVO_API void PDFImageEncodeJBIG2(TPDFImage* image, TULStream* stream) {
  EncodeBilevel(image, stream,
                [](TPDFLib* lib, const uint8_t* rows, uint32_t width, uint32_t height, uint32_t rowBytes,
                   TULStream* out) { res::JBIG2EncodeRows(lib, rows, width, height, rowBytes, out); });
}

}  // extern "C"
