// The image loaders: each reads one format from an engine stream into a new
// record (resources/image.h). They raise the codes of their format and free
// everything they made on the way out.
#pragma once

#include <cstdint>

#include "orvopdf/image.h"

namespace orvo::res {

// Chooses the loader by the stream's next byte, which is peeked, not read.
TPDFImage* LoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t tiffIndex);
TPDFImage* LoadFromFile(TPDFLib* lib, const char* path, uint32_t tiffIndex);
TPDFImage* LoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size, uint32_t tiffIndex);
TPDFImage* LoadFromHandle(TPDFLib* lib, HBITMAP bitmap);

TPDFImage* LoadBMP(TULStream* stream);
TPDFImage* LoadJPEG(TULStream* stream);
TPDFImage* LoadPNG(TULStream* stream);
TPDFImage* LoadTIFF(TULStream* stream, uint32_t tiffIndex);
uint32_t TiffPageCount(TULStream* stream);

// The DCT encoder: the record as a JPEG file at the stream's position.
void EncodeJPEG(TPDFImage* image, TULStream* stream, uint32_t quality);

}  // namespace orvo::res
