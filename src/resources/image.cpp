/*
 * Creates, frees and reads uncompressed image buffers. Each buffer is one record plus one pixel
 * block, holding rows padded to whole bytes and stored back to back. ImageCreate accepts 1, 3 or 4
 * components and depths of 1, 2, 4, 8 or 16 bits. It sizes the block with 64-bit and checked
 * arithmetic before allocating. The exported C functions wrap these: the getters return 0 for a
 * null image, and the other calls go through api::Call or CallOn with nullptr as the fallback.
 */
#include "resources/image.h"

#include "core/error.h"
#include "core/memory.h"

namespace orvo::res {

namespace {

bool KnownDevice(TPDFColorDevice device) { return device == 1 || device == 3 || device == 4; }

bool KnownDepth(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

}  // namespace

TPDFImage* ImageCreate(TPDFLib* lib, uint32_t width, uint32_t height, int32_t bitsPerComponent,
                       TPDFColorDevice colorDevice) {
  if (!KnownDevice(colorDevice) || !KnownDepth(bitsPerComponent)) Raise(lib, err::kInvalidImageFormat);
  // An image without a row or a column cannot be drawn: readers refuse an
  // XObject with a side of 0, and with it the whole page.
  if (width == 0 || height == 0) Raise(lib, err::kOutOfBound);
  // Widths come from files: the row length is worked out in 64 bits so that
  // a huge width cannot wrap into a small buffer.
  const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(colorDevice) *
                           static_cast<uint64_t>(bitsPerComponent);
  // Each row is rounded up to whole bytes. For example, width 10 with 3 components at 1 bit gives
  // 30 bits, which is 4 bytes.
  const uint64_t rowBytes = (rowBits + 7) / 8;
  // Rejecting an oversized row here also makes the later cast to uint32_t rowBytes lossless.
  if (rowBytes > kMaxBlock) Raise(lib, err::kNotEnoughMemory);
  // CheckedMul covers rowBytes × height, the product that could still overflow size_t.
  const size_t total = CheckedMul(lib, static_cast<size_t>(rowBytes), height);
  auto* image = AllocRecord<TPDFImage>(lib);
  // ImagePtr frees the record if the pixel allocation fails and raises.
  ImagePtr owner(image);
  image->lib = lib;
  image->width = width;
  image->height = height;
  image->rowBytes = static_cast<uint32_t>(rowBytes);
  image->colorDevice = colorDevice;
  image->bitsPerComponent = bitsPerComponent;
  image->pixels = static_cast<uint8_t*>(MemAlloc(lib, total));
  if (image->pixels == nullptr) Raise(lib, err::kNotEnoughMemory);
  return owner.release();
}

void ImageFree(TPDFImage* image) noexcept {
  if (image == nullptr) return;
  TPDFLib* lib = image->lib;
  MemFree(lib, image->pixels);
  MemFree(lib, image);
}

uint8_t* ImageScanLine(TPDFImage* image, uint32_t n) {
  if (n >= image->height) Raise(image->lib, err::kOutOfBound);
  // Row n starts at n × rowBytes, computed in size_t.
  return image->pixels + static_cast<size_t>(n) * image->rowBytes;
}

void ImageInvert(TPDFImage* image) {
  const size_t total = PixelBytes(image);
  // Flips every bit of the block, padding bits at the ends of rows included.
  for (size_t i = 0; i < total; ++i) image->pixels[i] = static_cast<uint8_t>(~image->pixels[i]);
}

}  // namespace orvo::res

using namespace orvo;

extern "C" {

ORVO_API TPDFImage* PDFImageCreate(TPDFLib* lib, uint32_t width, uint32_t height, int32_t bitsPerComponent,
                                   TPDFColorDevice colorDevice) {
  return api::Call<TPDFImage*>(
      lib, nullptr, [&] { return res::ImageCreate(lib, width, height, bitsPerComponent, colorDevice); });
}

ORVO_API void PDFImageFree(TPDFImage* image) { res::ImageFree(image); }

// The getters read fields directly and return 0 for a null image instead of raising.
ORVO_API uint32_t PDFImageGetWidth(TPDFImage* image) { return image != nullptr ? image->width : 0; }

ORVO_API uint32_t PDFImageGetHeight(TPDFImage* image) { return image != nullptr ? image->height : 0; }

ORVO_API int32_t PDFImageGetDepth(TPDFImage* image) { return image != nullptr ? image->bitsPerComponent : 0; }

ORVO_API TPDFColorDevice PDFImageGetColorDevice(TPDFImage* image) {
  return image != nullptr ? image->colorDevice : 0;
}

ORVO_API uint8_t* PDFImageGetScanLine(TPDFImage* image, uint32_t n) {
  // An out-of-range row raises inside CallOn, which then returns nullptr.
  return api::CallOn<TPDFImage, uint8_t*>(image, nullptr, [&] { return res::ImageScanLine(image, n); });
}

}  // extern "C"
