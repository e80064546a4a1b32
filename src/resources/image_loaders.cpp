// Choosing the loader by the first byte, and the file and buffer forms of
// the stream loaders.
#include "resources/image_loaders.h"

#include "core/error.h"
#include "core/stream.h"
#include "resources/image.h"

namespace orvo::res {

namespace {

core::StreamPtr OpenFile(TPDFLib* lib, const char* path) {
  return core::StreamPtr(core::StreamFileNew(lib, path, 0));
}

core::StreamPtr OpenBuffer(TPDFLib* lib, const void* buffer, uint32_t size) {
  return core::StreamPtr(core::StreamMemReadOnlyNew(lib, buffer, size));
}

}  // namespace

TPDFImage* LoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t tiffIndex, const ShapeCheck* check) {
  if (stream == nullptr) Raise(lib, err::kUnsupportedImageFormat);
  // A stream with nothing left reads as 0xFF and goes to the JPEG loader,
  // which reports the empty input.
  const int c = core::StreamLookChar(stream);
  const int first = c < 0 ? 0xFF : (c & 0xFF);
  switch (first) {
    case 'B':
      return LoadBMP(stream, check);
    case 'I':
    case 'M':
      return LoadTIFF(stream, tiffIndex, check);
    case 0x89:
      return LoadPNG(stream, check);
    case 0xFF:
      return LoadJPEG(stream, check);
    default:
      Raise(lib, err::kUnsupportedImageFormat);
  }
}

TPDFImage* LoadFromFile(TPDFLib* lib, const char* path, uint32_t tiffIndex, const ShapeCheck* check) {
  core::StreamPtr stream = OpenFile(lib, path);
  return LoadFromStream(lib, stream.get(), tiffIndex, check);
}

TPDFImage* LoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size, uint32_t tiffIndex,
                          const ShapeCheck* check) {
  core::StreamPtr stream = OpenBuffer(lib, buffer, size);
  return LoadFromStream(lib, stream.get(), tiffIndex, check);
}

}  // namespace orvo::res
