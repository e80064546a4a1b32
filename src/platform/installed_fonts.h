// Installed fonts through fontconfig: where the file of a face lies. The
// engine reads the face's tables itself from that file (a font or a
// collection). Loading fontconfig's configuration and caches costs far more
// than a lookup, so a context loads it on its first lookup (FONTCONFIG_FILE
// as set at that moment counts) and keeps it until the context ends.
#pragma once

#include <cstdint>

#include "core/memory.h"

struct _FcConfig;  // NOLINT(bugprone-reserved-identifier): fontconfig's configuration

namespace orvo::platform {

struct FaceMetrics;

// What a context keeps of the installed fonts (TPDFLib::installedFonts).
struct InstalledFonts {
  _FcConfig* config;     // null when loading failed; the next lookup tries again
  uint32_t configLoads;  // how many times the configuration was loaded
  // Faces the metafile mirror measured (gdi.cpp), replaced oldest first.
  static constexpr uint32_t kMeasuredFaces = 8;
  FaceMetrics* measured[kMeasuredFaces];
  uint32_t measuredNext;
};

// The context's record, made on first need (raises 0x00002).
InstalledFonts& InstalledFontsOf(TPDFLib* lib);
// Destroys the configuration and frees the record; for DonePDFLibrary.
void ReleaseInstalledFonts(TPDFLib* lib) noexcept;
// How many times the context loaded the configuration; 0 before any lookup.
uint32_t ConfigurationLoads(TPDFLib* lib);

struct FaceLocation {
  ctx::String path;
  uint32_t index;  // face within a collection, 0 for a single font
};

// A TrueType-outline face whose family is `family` (compared without
// regard to case), the closest to the weight and slant asked for. False
// when no installed TrueType face has that family.
bool FindTrueTypeFamily(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out);

// The face fontconfig substitutes for `family` (its aliases, then its
// defaults), restricted to TrueType outlines. False when it offers none.
bool MatchTrueTypeFace(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out);

// Whether an installed face of `family` (compared without regard to case)
// is italic or oblique.
bool HasItalicFace(TPDFLib* lib, const char* family);

}  // namespace orvo::platform
