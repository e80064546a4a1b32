#include "platform/device_context.h"

#include "core/api.h"
#include "core/memory.h"
#include "platform/bitmap.h"

namespace orvo::platform {

namespace {

HDC NewDC(TPDFLib* lib, uint32_t kind) {
  auto* dc = AllocRecord<TPlatformDC>(lib);
  dc->lib = lib;
  dc->kind = kind;
  dc->dpiX = kReferenceDpi;
  dc->dpiY = kReferenceDpi;
  return dc;
}

void EndDC(HDC dc) noexcept {
  if (dc == nullptr) return;
  // The platform releases a selected bitmap with its context; the bitmap
  // stays its owner's.
  if (dc->bitmap != nullptr) dc->bitmap->selectedInto = nullptr;
  MemFree(dc->lib, dc);
}

}  // namespace

HDC GetScreenDC(TPDFLib* lib) { return NewDC(lib, kDCScreen); }

HDC CreateCompatibleDC(TPDFLib* lib, HDC) { return NewDC(lib, kDCCompatible); }

// Each context ends only through the call that matches how it was made,
// as with the platform's own contexts: a mismatched call leaves it alive,
// so the slip shows as a leak instead of passing unseen.
void ReleaseDC(HDC dc) noexcept {
  if (dc != nullptr && dc->kind == kDCScreen) EndDC(dc);
}

void DeleteDC(HDC dc) noexcept {
  if (dc != nullptr && dc->kind == kDCCompatible) EndDC(dc);
}

int32_t DpiX(HDC dc) { return dc != nullptr ? dc->dpiX : kReferenceDpi; }
int32_t DpiY(HDC dc) { return dc != nullptr ? dc->dpiY : kReferenceDpi; }

}  // namespace orvo::platform

using namespace orvo;

extern "C" {

ORVO_API HDC PlatformCreateDC(TPDFLib* lib) {
  return api::Call<HDC>(lib, nullptr, [&] { return platform::CreateCompatibleDC(lib, nullptr); });
}

ORVO_API void PlatformDeleteDC(HDC dc) { platform::DeleteDC(dc); }

}  // extern "C"
