// Stand-ins for the bilevel encoders until they land: each refuses.
#include "core/error.h"
#include "core/stream.h"
#include "resources/image.h"

using namespace orvo;

extern "C" {

ORVO_API void PDFImageEncodeCCITT(TPDFImage* image, TULStream* stream) {
  api::CallOnVoid(stream, [&] { Raise(image != nullptr ? image->lib : stream->lib, err::kOtherError); });
}

ORVO_API void PDFImageEncodeJBIG2(TPDFImage* image, TULStream* stream) {
  api::CallOnVoid(stream, [&] { Raise(image != nullptr ? image->lib : stream->lib, err::kOtherError); });
}

}  // extern "C"
