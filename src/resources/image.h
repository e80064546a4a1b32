// The in-memory raster image record that every loader fills and every
// encoder reads.
#pragma once

#include <cstdint>
#include <memory>

#include "core/api.h"
#include "orvopdf/image.h"

namespace orvo::res {

// A record with an uninitialised pixel buffer. Colour devices other than
// 1, 3 and 4 and component depths other than 1, 2, 4, 8 and 16 have no
// meaning for an image XObject and are refused with 0x10023; so is a width
// or a height of 0, with 0x00007; a row or a pixel buffer that would not
// fit one block raises 0x00002.
TPDFImage* ImageCreate(TPDFLib* lib, uint32_t width, uint32_t height, int32_t bitsPerComponent,
                       TPDFColorDevice colorDevice);
// Null-safe; never raises.
void ImageFree(TPDFImage* image) noexcept;
// Row n; raises 0x00007 when n is not below the height.
uint8_t* ImageScanLine(TPDFImage* image, uint32_t n);
// True for a 1-bit gray record, the only kind the bilevel encoders take.
inline bool IsBilevel(const TPDFImage* image) {
  return image->bitsPerComponent == 1 && image->colorDevice == 1;
}
// Bytes of the pixel buffer (height * rowBytes; fits a block by construction).
inline size_t PixelBytes(const TPDFImage* image) {
  return static_cast<size_t>(image->height) * image->rowBytes;
}
// Inverts every pixel bit of the record.
void ImageInvert(TPDFImage* image);

struct ImageDeleter {
  void operator()(TPDFImage* image) const noexcept { ImageFree(image); }
};
using ImagePtr = std::unique_ptr<TPDFImage, ImageDeleter>;

}  // namespace orvo::res

template <>
struct orvo::api::Handle<TPDFImage> {
  static TPDFLib* Lib(TPDFImage* image) { return image->lib; }
};
