// The exported image loaders, appends and encoders.
#include "core/api.h"
#include "core/error.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "resources/image.h"
#include "resources/image_loaders.h"
#include "resources/image_xobject.h"

using namespace orvo;

namespace {

// The failure result the append wrappers hand to api::CallOn, kept apart from 0, which a
// successful append may return as an image index.
constexpr uint32_t kNoImage = 0xFFFFFFFFu;

// Reads image->lib, so it is called only inside api::CallOn on the image; a null document is then
// raised as kInvalidObject against the image's library.
void RequireDoc(TPDFImage* image, TPDFDoc* doc) {
  if (doc == nullptr) Raise(image->lib, err::kInvalidObject);
}

}  // namespace

extern "C" {

// Loaders that are given a library use api::Call with nullptr as their failure result, so any
// raise inside the lambda is charged to that library.
ORVO_API TPDFImage* PDFImageLoadFromStream(TPDFLib* lib, TULStream* stream, uint32_t tiffIndex) {
  return api::Call<TPDFImage*>(lib, nullptr, [&] { return res::LoadFromStream(lib, stream, tiffIndex); });
}

ORVO_API TPDFImage* PDFImageLoadFromFile(TPDFLib* lib, const char* path, uint32_t tiffIndex) {
  return api::Call<TPDFImage*>(lib, nullptr, [&] { return res::LoadFromFile(lib, path, tiffIndex); });
}

ORVO_API TPDFImage* PDFImageLoadFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size,
                                           uint32_t tiffIndex) {
  return api::Call<TPDFImage*>(lib, nullptr,
                               [&] { return res::LoadFromBuffer(lib, buffer, size, tiffIndex); });
}

ORVO_API TPDFImage* PDFImageLoadFromHandle(TPDFLib* lib, HBITMAP bitmap) {
  return api::Call<TPDFImage*>(lib, nullptr, [&] { return res::LoadFromHandle(lib, bitmap); });
}

// The stream-only loaders go through api::CallOn on the stream, so the library they report to is
// the stream's own.
ORVO_API TPDFImage* PDFImageLoadBMP(TULStream* stream) {
  return api::CallOn<TULStream, TPDFImage*>(stream, nullptr, [&] { return res::LoadBMP(stream); });
}

ORVO_API TPDFImage* PDFImageLoadJPEG(TULStream* stream) {
  return api::CallOn<TULStream, TPDFImage*>(stream, nullptr, [&] { return res::LoadJPEG(stream); });
}

ORVO_API TPDFImage* PDFImageLoadPNG(TULStream* stream) {
  return api::CallOn<TULStream, TPDFImage*>(stream, nullptr, [&] { return res::LoadPNG(stream); });
}

ORVO_API TPDFImage* PDFImageLoadTIFF(TULStream* stream, uint32_t tiffIndex) {
  return api::CallOn<TULStream, TPDFImage*>(stream, nullptr,
                                            [&] { return res::LoadTIFF(stream, tiffIndex); });
}

// A null stream is raised as kLoadTiffError here rather than being passed on to TiffPageCount.
ORVO_API uint32_t PDFImageGetTIFFCountFromStream(TPDFLib* lib, TULStream* stream) {
  return api::Call<uint32_t>(lib, 0, [&] {
    if (stream == nullptr) Raise(lib, err::kLoadTiffError);
    return res::TiffPageCount(stream);
  });
}

// The file stream is opened inside the lambda, so a failed open is reported like a failed count.
// The StreamPtr releases the stream when the lambda is left, whether by return or by raise.
ORVO_API uint32_t PDFImageGetTIFFCountFromFile(TPDFLib* lib, const char* path) {
  return api::Call<uint32_t>(lib, 0, [&] {
    core::StreamPtr stream(core::StreamFileNew(lib, path, 0));
    return res::TiffPageCount(stream.get());
  });
}

// The caller's bytes are read through a read-only memory stream that exists only for the count.
ORVO_API uint32_t PDFImageGetTIFFCountFromBuffer(TPDFLib* lib, const void* buffer, uint32_t size) {
  return api::Call<uint32_t>(lib, 0, [&] {
    core::StreamPtr stream(core::StreamMemReadOnlyNew(lib, buffer, size));
    return res::TiffPageCount(stream.get());
  });
}

// The document is checked inside the call rather than before it, so a null document is raised
// through the image's library and the caller gets kNoImage.
ORVO_API uint32_t PDFImageAppendToDoc(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression) {
  return api::CallOn<TPDFImage, uint32_t>(image, kNoImage, [&] {
    RequireDoc(image, doc);
    return res::AppendToDoc(image, doc, compression);
  });
}

// Same order as the plain append: the image handle first, then the document, then the mask
// variant.
ORVO_API uint32_t PDFImageAppendToDocAsMask(TPDFImage* image, TPDFDoc* doc,
                                            TPDFImageCompression compression) {
  return api::CallOn<TPDFImage, uint32_t>(image, kNoImage, [&] {
    RequireDoc(image, doc);
    return res::AppendToDocAsMask(image, doc, compression);
  });
}

// The mask argument is passed through unchecked to AppendToDocWithMask.
ORVO_API uint32_t PDFImageAppendToDocWithMask(TPDFImage* image, TPDFDoc* doc,
                                              TPDFImageCompression compression, uint32_t mask) {
  return api::CallOn<TPDFImage, uint32_t>(image, kNoImage, [&] {
    RequireDoc(image, doc);
    return res::AppendToDocWithMask(image, doc, compression, mask);
  });
}

// These appends are dispatched on the document, which also supplies the library that any load
// error is charged to.
ORVO_API uint32_t PDFImageAppendToDocFromStream(TPDFDoc* doc, TULStream* stream, uint32_t tiffIndex,
                                                TPDFImageCompression compression) {
  return api::CallOn<TPDFDoc, uint32_t>(
      doc, kNoImage, [&] { return res::AppendToDocFromStream(doc, stream, tiffIndex, compression); });
}

ORVO_API uint32_t PDFImageAppendToDocFromFile(TPDFDoc* doc, const char* path, uint32_t tiffIndex,
                                              TPDFImageCompression compression) {
  return api::CallOn<TPDFDoc, uint32_t>(
      doc, kNoImage, [&] { return res::AppendToDocFromFile(doc, path, tiffIndex, compression); });
}

ORVO_API uint32_t PDFImageAppendToDocFromBuffer(TPDFDoc* doc, const void* buffer, uint32_t size,
                                                uint32_t tiffIndex, TPDFImageCompression compression) {
  return api::CallOn<TPDFDoc, uint32_t>(
      doc, kNoImage, [&] { return res::AppendToDocFromBuffer(doc, buffer, size, tiffIndex, compression); });
}

ORVO_API uint32_t PDFImageAppendToDocFromHandle(TPDFDoc* doc, HBITMAP bitmap) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoImage,
                                        [&] { return res::AppendToDocFromHandle(doc, bitmap); });
}

// The call is dispatched on the stream and not on the image. A null image is therefore raised as
// kInvalidObject through stream->lib, where CallOn on the image would have no library to raise
// through.
ORVO_API void PDFImageEncodeJPEG(TPDFImage* image, TULStream* stream, uint32_t quality) {
  api::CallOnVoid(stream, [&] {
    if (image == nullptr) Raise(stream->lib, err::kInvalidObject);
    res::EncodeJPEG(image, stream, quality);
  });
}

}  // extern "C"
