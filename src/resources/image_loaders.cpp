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

TPDFImage* LoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t tiffIndex) {
  if (stream == nullptr) Raise(lib, err::kUnsupportedImageFormat);
  // A stream with nothing left reads as 0xFF and goes to the JPEG loader,
  // which reports the empty input.
  const int c = core::StreamLookChar(stream);
  const int first = c < 0 ? 0xFF : (c & 0xFF);
  switch (first) {
    case 'B':
      return LoadBMP(stream);
    case 'I':
    case 'M':
      return LoadTIFF(stream, tiffIndex);
    case 0x89:
      return LoadPNG(stream);
    case 0xFF:
      return LoadJPEG(stream);
    default:
      Raise(lib, err::kUnsupportedImageFormat);
  }
}

TPDFImage* LoadFromFile(TPDFLib* lib, const char* path, uint32_t tiffIndex) {
  core::StreamPtr stream = OpenFile(lib, path);
  return LoadFromStream(lib, stream.get(), tiffIndex);
}

TPDFImage* LoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size, uint32_t tiffIndex) {
  core::StreamPtr stream = OpenBuffer(lib, buffer, size);
  return LoadFromStream(lib, stream.get(), tiffIndex);
}

}  // namespace orvo::res
