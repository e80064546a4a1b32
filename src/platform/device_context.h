// The reference device context stand-in. The engine only asks a context
// for its resolution and the metrics later subsystems add; here it is a
// small record drawn from the library context.
#pragma once

#include <cstdint>

#include "orvopdf/platform.h"

namespace orvo::platform {
struct GdiDC;
}

struct TPlatformDC {
  TPDFLib* lib;
  uint32_t kind;  // DCKind
  int32_t dpiX;
  int32_t dpiY;
  TPlatformBitmap* bitmap;     // selected into a compatible context (bitmap.h), or null
  orvo::platform::GdiDC* gdi;  // a metafile context's GDI state (platform/gdi.h)
};

namespace orvo::platform {

enum DCKind : uint32_t { kDCScreen = 1, kDCCompatible = 2, kDCMetafile = 3 };

constexpr int32_t kReferenceDpi = 96;

// The screen's context; give it back with ReleaseDC.
HDC GetScreenDC(TPDFLib* lib);
// A context compatible with `dc` (null: the screen); end it with DeleteDC.
HDC CreateCompatibleDC(TPDFLib* lib, HDC dc);
// Null-safe; never raise. Each ends only the kind of context it is for.
void ReleaseDC(HDC dc) noexcept;
void DeleteDC(HDC dc) noexcept;
int32_t DpiX(HDC dc);
int32_t DpiY(HDC dc);

}  // namespace orvo::platform
