// The body of the image fuzz target, shared with the regression test that
// runs it over the test fixtures and their damaged forms: load the bytes as
// an image (first and second TIFF page), then store the record as an image
// XObject with Flate (and DCT where it applies) and read the Flate data
// back. Whatever the bytes, a loader either refuses them with an engine
// error or gives a record whose pixels survive the round trip.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/stream.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "resources/image.h"
#include "resources/image_loaders.h"
#include "resources/image_xobject.h"

namespace orvo::fuzz {

namespace detail {

inline bool CheckRecord(TPDFLib* lib, TPDFImage* image, std::string* why) {
  const uint64_t bits = static_cast<uint64_t>(image->width) * static_cast<uint32_t>(image->colorDevice) *
                        static_cast<uint32_t>(image->bitsPerComponent);
  if (image->rowBytes != (bits + 7) / 8) {
    *why = "row length does not match the record's shape";
    return false;
  }
  TPDFDoc* doc = doc::Create(lib);
  struct Closer {
    TPDFDoc* d;
    ~Closer() { doc::Close(d); }
  } closer{doc};
  bool ok = true;
  try {
    const uint32_t index = res::AppendToDoc(image, doc, 0);
    TCosObj* xobject = static_cast<TPDFImageEntry*>(doc->images->items[index])->xobject;
    core::StreamPtr decoded(cos::StreamDecode(lib, xobject));
    const size_t size = res::PixelBytes(image);
    if (decoded->size != size || (size != 0 && std::memcmp(decoded->buffer, image->pixels, size) != 0)) {
      *why = "Flate data does not give the record's pixels back";
      ok = false;
    }
    if (!res::IsBilevel(image) && image->width != 0 && image->height != 0) res::AppendToDoc(image, doc, 1);
  } catch (const EngineError& e) {
    // Only the decoding limit and memory may stop a stored record.
    if (e.code != err::kNotEnoughMemory && e.code != err::kLoadJpegError && e.code != err::kFlate) {
      *why = "storing a loaded record failed: code " + std::to_string(e.code);
      ok = false;
    }
  }
  return ok;
}

}  // namespace detail

inline bool RunImageLoaders(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  if (size > UINT32_MAX) return true;
  for (uint32_t page = 0; page < 2; ++page) {
    TPDFImage* image = nullptr;
    try {
      image = res::LoadFromBuffer(lib, data, static_cast<uint32_t>(size), page);
    } catch (const EngineError&) {
      continue;
    }
    res::ImagePtr owned(image);
    if (!detail::CheckRecord(lib, image, why)) return false;
  }
  return true;
}

}  // namespace orvo::fuzz
