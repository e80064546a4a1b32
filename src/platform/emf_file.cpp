/*
 * Holds an enhanced metafile as an owned copy of its bytes and walks its records.
 * EnhMetaFileFromBytes is the constructor both paths use: it checks the header record's type,
 * signature and stated size before copying. GetEnhMetaFileHeader and EnumEnhMetaFile rely on that
 * check, one reading the header's fixed part and the other stepping record by record, with each
 * size tested against the bytes that remain. The exported functions wrap the constructors in
 * api::Call, and DeleteEnhMetaFile frees both allocations.
 */
#include "platform/emf_file.h"

#include <cstring>

#include "core/api.h"
#include "core/file.h"
#include "core/memory.h"

namespace orvo::platform {

// Reads the four little-endian bytes as the bits of a float, through memcpy rather than a pointer
// cast.
float EmfF32(const uint8_t* p) {
  const uint32_t bits = EmfU32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

HENHMETAFILE EnhMetaFileFromBytes(TPDFLib* lib, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The header record must be whole and say what it is; records after it
  // are checked as they are walked.
  if (bytes == nullptr || size < kEmfHeaderMinSize || size > UINT32_MAX || EmfU32(bytes) != kEmrHeader ||
      EmfU32(bytes + 40) != kEmfSignature) {
    Raise(lib, err::kInvalidImageFormat);
  }
  const uint32_t headerSize = EmfU32(bytes + 4);
  // The stated header size must be whole 4-byte units and lie within the data, since
  // GetEnhMetaFileHeader copies up to it.
  if (headerSize < kEmfHeaderMinSize || headerSize % 4 != 0 || headerSize > size)
    Raise(lib, err::kInvalidImageFormat);
  // `owner` holds the record while the data is allocated and copied, and release then hands it to
  // the caller.
  auto owner = MakeCtxPtr(lib, AllocRecord<TPlatformEnhMetaFile>(lib));
  owner->lib = lib;
  owner->data = static_cast<uint8_t*>(MemAlloc(lib, size));
  // The bytes are copied, so the caller's buffer need not outlive the metafile.
  std::memcpy(owner->data, bytes, size);
  owner->size = static_cast<uint32_t>(size);
  return owner.release();
}

HENHMETAFILE LoadEnhMetaFile(TPDFLib* lib, const char* path) {
  if (path == nullptr) Raise(lib, err::kCannotOpenFile);
  // Read mode holds the whole file in memory.
  core::FilePtr file(core::FileOpen(lib, path, 0));
  // The file closes when `file` leaves scope, after the constructor has copied its bytes.
  return EnhMetaFileFromBytes(lib, file->view, file->size);
}

void DeleteEnhMetaFile(HENHMETAFILE emf) noexcept {
  if (emf == nullptr) return;
  TPDFLib* lib = emf->lib;
  MemFree(lib, emf->data);
  MemFree(lib, emf);
}

EmfHeader GetEnhMetaFileHeader(HENHMETAFILE emf) {
  EmfHeader h{};
  const uint8_t* p = emf->data;
  // At most 108 bytes go into a zeroed buffer, so with an 88-byte header every field from
  // pixelFormatSize on reads 0.
  const uint32_t have = EmfU32(p + 4) < kEmfHeaderFullSize ? EmfU32(p + 4) : kEmfHeaderFullSize;
  uint8_t raw[kEmfHeaderFullSize] = {};
  std::memcpy(raw, p, have);
  auto i32 = [&](uint32_t o) { return EmfI32(raw + o); };
  auto u32 = [&](uint32_t o) { return EmfU32(raw + o); };
  h.type = u32(0);
  h.size = u32(4);
  for (int i = 0; i < 4; ++i) {
    h.bounds[i] = i32(8 + 4 * i);
    h.frame[i] = i32(24 + 4 * i);
  }
  h.signature = u32(40);
  h.version = u32(44);
  h.bytes = u32(48);
  h.records = u32(52);
  h.handles = EmfU16(raw + 56);
  h.reserved = EmfU16(raw + 58);
  h.descriptionLength = u32(60);
  h.descriptionOffset = u32(64);
  h.paletteEntries = u32(68);
  h.device[0] = i32(72);
  h.device[1] = i32(76);
  h.millimeters[0] = i32(80);
  h.millimeters[1] = i32(84);
  h.pixelFormatSize = u32(88);
  h.pixelFormatOffset = u32(92);
  h.openGL = u32(96);
  h.micrometers[0] = i32(100);
  h.micrometers[1] = i32(104);
  return h;
}

uint32_t EnumEnhMetaFile(HENHMETAFILE emf, EmfVisit visit, void* user) {
  uint32_t visited = 0;
  uint32_t offset = 0;
  // Every record moves the walk on by at least 8 bytes, so it ends.
  while (emf->size - offset >= 8) {
    const uint8_t* p = emf->data + offset;
    const EmfRecord record{EmfU32(p), EmfU32(p + 4), p};
    // A record that is under 8 bytes, misaligned, or runs past the end stops the walk without
    // being visited.
    if (record.size < 8 || record.size % 4 != 0 || record.size > emf->size - offset) break;
    ++visited;
    // The count includes both the record whose visit returned false and the EOF record.
    if (!visit(user, record) || record.type == kEmrEof) break;
    offset += record.size;
  }
  return visited;
}

}  // namespace orvo::platform

using namespace orvo;

extern "C" {

ORVO_API HENHMETAFILE PlatformLoadEnhMetaFile(TPDFLib* lib, const char* path) {
  return api::Call<HENHMETAFILE>(lib, nullptr, [&] { return platform::LoadEnhMetaFile(lib, path); });
}

ORVO_API HENHMETAFILE PlatformEnhMetaFileFromBuffer(TPDFLib* lib, const void* data, uint32_t size) {
  return api::Call<HENHMETAFILE>(lib, nullptr,
                                 [&] { return platform::EnhMetaFileFromBytes(lib, data, size); });
}

ORVO_API void PlatformDeleteEnhMetaFile(HENHMETAFILE emf) { platform::DeleteEnhMetaFile(emf); }

}  // extern "C"
