// The body of the TrueType fuzz target, shared with the regression test
// that runs it over the seed corpus: read the bytes as a font (and as face
// 1 of a collection), then measure it, cut a simple and a composite subset
// and read both subsets back. Whatever the bytes, the reader either refuses
// them with an engine error or gives a font whose subsets it reads again.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/stream.h"
#include "resources/font.h"
#include "resources/truetype_font.h"
#include "resources/truetype_subset.h"

namespace orvo::fuzz {

namespace detail {

inline bool CheckSubset(TPDFLib* lib, TULStream* program, uint32_t glyphs, std::string* why) {
  core::StreamSetPosition(program, 0);
  TPDFTrueTypeFont* again = nullptr;
  try {
    again = res::TTFLoadFromStream(lib, program);
  } catch (const EngineError& e) {
    *why = "a subset does not read back: code " + std::to_string(e.code);
    return false;
  }
  const bool ok = glyphs == 0 || again->numGlyphs == glyphs;
  if (!ok) *why = "a subset has the wrong glyph count";
  res::TTFFree(lib, again);
  return ok;
}

inline bool RunFace(TPDFLib* lib, const uint8_t* data, uint32_t size, uint32_t face, std::string* why) {
  core::StreamPtr in(core::StreamMemReadOnlyNew(lib, data, size));
  TPDFTrueTypeFont* font = nullptr;
  try {
    font = res::TTFLoadFromStream(lib, in.get(), face);
  } catch (const EngineError&) {
    return true;
  }
  Owned<TPDFTrueTypeFont> owned(lib, font, res::TTFFree);
  bool ok = true;
  try {
    TPDFFontMetrics m{};
    res::TTFFillFontMetrics(&m, font);
    for (uint32_t i = 1; i < font->glyphCount; ++i)
      if (font->glyphs[i - 1].code >= font->glyphs[i].code) {
        *why = "glyph table out of order";
        return false;
      }
    // Some characters of the map, spread over it, and the space.
    uint16_t units[24];
    uint32_t n = 0;
    units[n++] = 32;
    const uint32_t step = font->glyphCount / 20 + 1;
    for (uint32_t i = 0; i < font->glyphCount && n < 24; i += step)
      if (font->glyphs[i].code > 32) units[n++] = font->glyphs[i].code;
    core::StreamPtr simple(res::TTFWriteSimpleSubset(lib, font, units, n));
    ok = CheckSubset(lib, simple.get(), 0, why);
    for (uint32_t i = 0; i < font->glyphCount; i += step) font->glyphs[i].used = 1;
    core::StreamPtr cid(res::TTFWriteCIDSubset(lib, font, res::MarkedGlyphs(lib, font)));
    ok = ok && CheckSubset(lib, cid.get(), font->numGlyphs, why);
  } catch (const EngineError& e) {
    // Subsets of a font the reader accepted fail only for lack of memory
    // or for outgrowing what a font can hold.
    if (e.code != err::kNotEnoughMemory && e.code != err::kInvalidFontFormat) {
      *why = "subsetting failed with code " + std::to_string(e.code);
      ok = false;
    }
  }
  return ok;
}

}  // namespace detail

// Returns false, with the reason, when an invariant is broken.
inline bool RunTrueType(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  if (size > UINT32_MAX) return true;
  const auto n = static_cast<uint32_t>(size);
  return detail::RunFace(lib, data, n, 0, why) && detail::RunFace(lib, data, n, 1, why);
}

}  // namespace orvo::fuzz
