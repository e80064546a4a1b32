// Images from bitmap objects (platform/bitmap.h): the pixels are read back
// in a device-independent layout, 1 bit per pixel for monochrome bitmaps
// and 24 for every other kind.
#include <cstring>

#include "core/error.h"
#include "core/memory.h"
#include "platform/bitmap.h"
#include "platform/device_context.h"
#include "resources/image.h"
#include "resources/image_loaders.h"

namespace orvo::res {

namespace {

// Room for a header and the largest colour table (256 entries), plus the
// one entry BitmapInfo declares.
constexpr size_t kInfoBlock = 1068;
// GetObject must describe at least a whole bitmap object.
constexpr int32_t kLeastDescription = 32;

struct DCDeleter {
  void operator()(TPlatformDC* dc) const noexcept { platform::DeleteDC(dc); }
};
struct BitmapDeleter {
  void operator()(TPlatformBitmap* bitmap) const noexcept { platform::DeleteObject(bitmap); }
};

// A colour counts as black when its red byte and the low half of its green
// byte are 0.
bool LooksBlack(platform::ColorRef c) { return (c & 0xFFF) == 0; }

}  // namespace

TPDFImage* LoadFromHandle(TPDFLib* lib, HBITMAP bitmap) {
  platform::DibSection ds{};
  if (platform::GetObject(bitmap, sizeof ds, &ds) < kLeastDescription) Raise(lib, err::kInvalidBitmap);
  const platform::BitmapObject& bm = ds.dsBm;
  if (bm.bmWidth < 0 || bm.bmHeight == INT32_MIN) Raise(lib, err::kInvalidBitmap);
  const bool mono = bm.bmBitsPixel == 1;
  const uint16_t bitCount = mono ? 1 : 24;
  const uint32_t width = static_cast<uint32_t>(bm.bmWidth);
  const bool bottomUp = bm.bmHeight >= 0;
  const uint32_t height = static_cast<uint32_t>(bottomUp ? bm.bmHeight : -bm.bmHeight);
  ImagePtr image(ImageCreate(lib, width, height, mono ? 1 : 8, mono ? 1 : 3));

  std::unique_ptr<TPlatformDC, DCDeleter> memory;
  {
    HDC screen = platform::GetScreenDC(lib);
    struct Releaser {
      HDC dc;
      ~Releaser() { platform::ReleaseDC(dc); }
    } release{screen};
    memory.reset(platform::CreateCompatibleDC(lib, screen));
  }
  auto info = MakeCtxPtr(lib, static_cast<platform::BitmapInfo*>(MemAlloc(lib, kInfoBlock)));
  if (info == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memset(info.get(), 0, kInfoBlock);
  platform::BitmapInfoHeader& h = info->bmiHeader;
  h.biSize = sizeof(platform::BitmapInfoHeader);
  h.biWidth = bm.bmWidth;
  h.biHeight = bm.bmHeight;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  void* bits = nullptr;
  std::unique_ptr<TPlatformBitmap, BitmapDeleter> section(
      platform::CreateDIBSection(lib, memory.get(), info.get(), platform::kDibRgbColors, &bits));
  if (section == nullptr && bits == nullptr) Raise(lib, err::kGdiError);
  if (bits == nullptr) Raise(lib, err::kGdiError);
  platform::GetDIBits(memory.get(), bitmap, 0, height, bits, info.get(), platform::kDibRgbColors);

  const size_t stride = static_cast<size_t>(platform::DibStride(width, bitCount));
  const auto* dib = static_cast<const uint8_t*>(bits);
  for (uint32_t i = 0; i < height; ++i) {
    const uint8_t* src = dib + static_cast<size_t>(bottomUp ? height - 1 - i : i) * stride;
    uint8_t* dst = ImageScanLine(image.get(), i);
    if (mono) {
      std::memcpy(dst, src, image->rowBytes);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  if (mono && width != 0 && height != 0) {
    // The bits say nothing of their colours: a DIB section may map bit 0 to
    // white. The top-left pixel's colour tells which way round they are.
    // A bitmap still selected into its drawer's context cannot be selected
    // here; its pixel is read through that context instead.
    platform::SelectObject(memory.get(), bitmap);
    HDC holder = bitmap->selectedInto != nullptr ? bitmap->selectedInto : memory.get();
    const bool pixelBlack = LooksBlack(platform::GetPixel(holder, 0, 0));
    const bool bitBlack = (image->pixels[0] & 0x80) == 0;
    if (pixelBlack != bitBlack) ImageInvert(image.get());
  }
  return image.release();
}

}  // namespace orvo::res
