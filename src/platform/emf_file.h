// Enhanced metafiles: a file's bytes held in memory, the header, and the
// walk over its records. Every record is checked against the file before a
// caller sees it: a record reaches the callback only when its whole size
// lies inside the file, so a handler may read any field it bounds by the
// record's size.
#pragma once

#include <cstdint>

#include "orvopdf/platform.h"

struct TPlatformEnhMetaFile {
  TPDFLib* lib;
  uint8_t* data;  // the whole file, owned
  uint32_t size;
};

namespace orvo::platform {

// Record types the engine names.
enum EmfRecordType : uint32_t { kEmrHeader = 1, kEmrEof = 14 };

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// The header record's fixed fields end here; later versions add fields.
constexpr uint32_t kEmfHeaderMinSize = 88;
constexpr uint32_t kEmfHeaderFullSize = 108;

struct EmfHeader {
  uint32_t type, size;
  int32_t bounds[4];  // device units
  int32_t frame[4];   // 0.01 mm
  uint32_t signature, version, bytes, records;
  uint16_t handles, reserved;
  uint32_t descriptionLength, descriptionOffset, paletteEntries;
  int32_t device[2];       // reference device, pixels
  int32_t millimeters[2];  // reference device, mm
  uint32_t pixelFormatSize, pixelFormatOffset, openGL;
  int32_t micrometers[2];
};

// One record: its type, its size (at least 8, a multiple of 4) and its
// bytes, the type and size included.
struct EmfRecord {
  uint32_t type;
  uint32_t size;
  const uint8_t* data;
};

// A copy of `size` bytes as a metafile. Raises 0x10023 when they do not
// begin with an enhanced-metafile header.
HENHMETAFILE EnhMetaFileFromBytes(TPDFLib* lib, const void* data, size_t size);
HENHMETAFILE LoadEnhMetaFile(TPDFLib* lib, const char* path);
void DeleteEnhMetaFile(HENHMETAFILE emf) noexcept;

// The header with fields the file's header lacks left 0.
EmfHeader GetEnhMetaFileHeader(HENHMETAFILE emf);

// Calls `visit` for each record in file order until it returns false, the
// end-of-file record has been visited, or the next record does not fit the
// file (a truncated or damaged tail is not played). Returns the number of
// records visited.
using EmfVisit = bool (*)(void* user, const EmfRecord& record);
uint32_t EnumEnhMetaFile(HENHMETAFILE emf, EmfVisit visit, void* user);

// Little-endian fields of a record, read at byte offsets the caller has
// checked against the record's size.
inline uint32_t EmfU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t EmfI32(const uint8_t* p) { return static_cast<int32_t>(EmfU32(p)); }
inline uint16_t EmfU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int16_t EmfI16(const uint8_t* p) { return static_cast<int16_t>(EmfU16(p)); }
float EmfF32(const uint8_t* p);

}  // namespace orvo::platform
