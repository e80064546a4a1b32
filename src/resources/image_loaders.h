// The image loaders: each reads one format from an engine stream into a new
// record (resources/image.h). They raise the codes of their format and free
// everything they made on the way out.
#pragma once

#include <cstdint>

#include "orvopdf/image.h"

namespace orvo::res {

// What a caller asks of the record a loader is about to make. The loader
// calls `accept` once the file's header has told the record's depth and
// colour device, before it reads a pixel or makes room for them; `accept`
// raises when the caller cannot use such a record, so that a file it
// refuses costs no more than its header. Null asks nothing.
struct ShapeCheck {
  void (*accept)(const void* data, TPDFLib* lib, int32_t bitsPerComponent, TPDFColorDevice device);
  const void* data;
};

inline void CheckShape(const ShapeCheck* check, TPDFLib* lib, int32_t bitsPerComponent,
                       TPDFColorDevice device) {
  if (check != nullptr) check->accept(check->data, lib, bitsPerComponent, device);
}

// Chooses the loader by the stream's next byte, which is peeked, not read.
TPDFImage* LoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t tiffIndex,
                          const ShapeCheck* check = nullptr);
TPDFImage* LoadFromFile(TPDFLib* lib, const char* path, uint32_t tiffIndex,
                        const ShapeCheck* check = nullptr);
TPDFImage* LoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size, uint32_t tiffIndex,
                          const ShapeCheck* check = nullptr);
TPDFImage* LoadFromHandle(TPDFLib* lib, HBITMAP bitmap);

TPDFImage* LoadBMP(TULStream* stream, const ShapeCheck* check = nullptr);
TPDFImage* LoadJPEG(TULStream* stream, const ShapeCheck* check = nullptr);
TPDFImage* LoadPNG(TULStream* stream, const ShapeCheck* check = nullptr);
TPDFImage* LoadTIFF(TULStream* stream, uint32_t tiffIndex, const ShapeCheck* check = nullptr);
uint32_t TiffPageCount(TULStream* stream);

// The DCT encoder: the record as a JPEG file at the stream's position.
void EncodeJPEG(TPDFImage* image, TULStream* stream, uint32_t quality);

}  // namespace orvo::res
