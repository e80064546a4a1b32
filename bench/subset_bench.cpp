// Whole-process subsetting: reads a TrueType font, cuts the composite
// (glyph ids kept) subset of the glyphs listed in a file, and writes it;
// bench/compare_subset.sh times it against pyftsubset on the same glyphs.
//   usage: subset_bench FONT.ttf GLYPHS.txt OUT.ttf [simple]
// GLYPHS.txt holds glyph ids separated by commas or blanks; with "simple",
// it holds the characters (hex) of a simple subset instead.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "orvopdf/pp.h"
#include "resources/truetype_font.h"
#include "resources/truetype_subset.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FONT.ttf GLYPHS.txt OUT.ttf [simple]\n", argv[0]);
    return 2;
  }
  const bool simple = argc > 4;
  std::vector<unsigned> items;
  if (FILE* in = std::fopen(argv[2], "r")) {
    unsigned v;
    while (std::fscanf(in, simple ? "%x%*[, \n]" : "%u%*[, \n]", &v) == 1) items.push_back(v);
    std::fclose(in);
  }
  TPDFLib* lib = InitPDFLibrary();
  int status = 0;
  try {
    using namespace orvo;
    core::StreamPtr file(core::StreamFileNew(lib, argv[1], 0));
    Owned<TPDFTrueTypeFont> font(lib, res::TTFLoadFromStream(lib, file.get()), res::TTFFree);
    core::StreamPtr out;
    if (simple) {
      std::vector<uint16_t> units(items.begin(), items.end());
      out.reset(
          res::TTFWriteSimpleSubset(lib, font.get(), units.data(), static_cast<uint32_t>(units.size())));
    } else {
      res::GlyphSet set = ctx::MakeVector<uint8_t>(lib, font->numGlyphs);
      for (unsigned g : items)
        if (g < font->numGlyphs) set[g] = 1;
      out.reset(res::TTFWriteCIDSubset(lib, font.get(), set));
    }
    core::StreamPtr dest(core::StreamFileNew(lib, argv[3], 1));
    core::StreamWrite(dest.get(), out->buffer, out->size);
    core::StreamClose(dest.release());
  } catch (const orvo::EngineError& e) {
    std::fprintf(stderr, "error 0x%05X\n", e.code);
    status = 1;
  }
  DonePDFLibrary(&lib);
  return status;
}
