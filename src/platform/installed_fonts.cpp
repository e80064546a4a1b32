#include "platform/installed_fonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <memory>
#include <mutex>

#include "core/context.h"
#include "platform/shared_library.h"

namespace orvo::platform {

namespace {

// clang-format off
#define ORVO_FONTCONFIG_FUNCTIONS(X) \
  X(FcConfigDestroy) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFontSetDestroy) \
  X(FcFontSort) \
  X(FcInitLoadConfigAndFonts) \
  X(FcPatternAddBool) \
  X(FcPatternAddInteger) \
  X(FcPatternAddString) \
  X(FcPatternCreate) \
  X(FcPatternDestroy) \
  X(FcPatternGetInteger) \
  X(FcPatternGetString)
// clang-format on
ORVO_LIBRARY_API(FontconfigApi, Fontconfig, ORVO_SONAME_FONTCONFIG, ORVO_FONTCONFIG_FUNCTIONS)

struct PatternDeleter {
  void operator()(FcPattern* p) const { Fontconfig().FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { Fontconfig().FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// fontconfig keeps state of its own behind every configuration (shared
// caches, object and string tables) that it does not guard against two
// threads, so contexts on different threads would race inside it. Every
// call into it, from any context, is made holding this lock: lookups run
// once per face name and their results are cached per context, so waiting
// for it costs little.
std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

// With the lock held.
FcConfig* Configuration(TPDFLib* lib) {
  InstalledFonts& fonts = InstalledFontsOf(lib);
  if (fonts.config == nullptr) {
    // Without the library no installed face is found.
    if (LoadFontconfigApi() == nullptr) return nullptr;
    fonts.config = Fontconfig().FcInitLoadConfigAndFonts();
    ++fonts.configLoads;
  }
  return fonts.config;
}

PatternPtr MakePattern(const char* family, bool bold, bool italic) {
  PatternPtr p(Fontconfig().FcPatternCreate());
  if (!p) return p;
  Fontconfig().FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  Fontconfig().FcPatternAddInteger(p.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  Fontconfig().FcPatternAddInteger(p.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  Fontconfig().FcPatternAddBool(p.get(), FC_SCALABLE, FcTrue);
  return p;
}

bool IsTrueType(FcPattern* font) {
  FcChar8* format = nullptr;
  return Fontconfig().FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
         strcasecmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
}

bool HasFamily(FcPattern* font, const char* family) {
  FcChar8* name = nullptr;
  for (int i = 0; Fontconfig().FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (strcasecmp(reinterpret_cast<const char*>(name), family) == 0) return true;
  return false;
}

bool Take(TPDFLib* lib, FcPattern* font, FaceLocation* out) {
  FcChar8* file = nullptr;
  int index = 0;
  if (Fontconfig().FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
  if (Fontconfig().FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  // Variable-font instances carry the instance in the high half.
  out->path = ctx::MakeString(lib, reinterpret_cast<const char*>(file));
  out->index = static_cast<uint32_t>(index) & 0xFFFF;
  return true;
}

// The faces fontconfig ranks for the pattern, best first, first one that
// passes `accept` taken.
template <class Accept>
bool Search(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out, Accept accept) {
  // Taken before the pattern and the set are made, so that they are
  // destroyed under it too.
  const std::lock_guard<std::mutex> hold(FontconfigLock());
  FcConfig* config = Configuration(lib);
  if (config == nullptr) return false;
  PatternPtr pattern = MakePattern(family, bold, italic);
  if (!pattern) return false;
  Fontconfig().FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  Fontconfig().FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FontSetPtr set(Fontconfig().FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
  if (!set) return false;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    if (IsTrueType(font) && accept(font)) return Take(lib, font, out);
  }
  return false;
}

}  // namespace

InstalledFonts& InstalledFontsOf(TPDFLib* lib) {
  if (lib->installedFonts == nullptr) lib->installedFonts = AllocRecord<InstalledFonts>(lib);
  lib->releaseInstalledFonts = ReleaseInstalledFonts;
  return *lib->installedFonts;
}

void ReleaseInstalledFonts(TPDFLib* lib) noexcept {
  InstalledFonts* fonts = lib->installedFonts;
  if (fonts == nullptr) return;
  lib->installedFonts = nullptr;
  if (fonts->config != nullptr) {
    const std::lock_guard<std::mutex> hold(FontconfigLock());
    Fontconfig().FcConfigDestroy(fonts->config);
  }
  for (FaceMetrics* m : fonts->measured) MemFree(lib, m);
  MemFree(lib, fonts);
}

uint32_t ConfigurationLoads(TPDFLib* lib) {
  return lib->installedFonts != nullptr ? lib->installedFonts->configLoads : 0;
}

bool FindTrueTypeFamily(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out) {
  return Search(lib, family, bold, italic, out, [&](FcPattern* font) { return HasFamily(font, family); });
}

bool MatchTrueTypeFace(TPDFLib* lib, const char* family, bool bold, bool italic, FaceLocation* out) {
  return Search(lib, family, bold, italic, out, [](FcPattern*) { return true; });
}

bool HasItalicFace(TPDFLib* lib, const char* family) {
  FaceLocation unused{ctx::MakeString(lib), 0};
  return Search(lib, family, false, true, &unused, [&](FcPattern* font) {
    int slant = FC_SLANT_ROMAN;
    return HasFamily(font, family) &&
           Fontconfig().FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch &&
           slant != FC_SLANT_ROMAN;
  });
}

}  // namespace orvo::platform
