// Shared pieces of the font tests: the Debian fonts they read, a
// fontconfig configuration that pins the installed faces to them, font
// files loaded and mutated in memory, and the fontTools checker.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "resources/truetype_font.h"
#include "support/tools.h"

namespace orvo::test {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline const char* kLiberationSerif = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
inline const char* kDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
inline const char* kNimbusSans = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
// The Python that carries the Debian fontTools package.
inline const char* kPython = "/usr/bin/python3";

inline std::string FontScriptDir() { return std::string(ORVO_TEST_SOURCE_DIR) + "/tests/resources"; }

// Runs a Python snippet (or script with arguments) with fontTools; fails
// the test when fontTools is missing.
inline CommandResult RunPython(const std::string& args) {
  return RunCommand(std::string(kPython) + " " + args, true);
}

// Writes a fonts.conf that knows only the DejaVu, Liberation and Droid
// directories and a collection made here (families "Orvo Pair One" and
// "Orvo Pair Two", PostScript names OrvoPairOne and OrvoPairTwo, cut from
// DejaVu Sans and Liberation Serif), maps the Windows core faces to their
// metric equivalents, and points FONTCONFIG_FILE at it.
inline void PinInstalledFonts() {
  static std::string path;
  if (path.empty()) {
    const std::string dir = MakeScratchDir("fontconfig");
    const std::string script =
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "from fontTools.ttLib.ttCollection import TTCollection\n"
        "fonts = []\n"
        "for src, fam in (('" +
        std::string(kDejaVuSans) + "', 'One'), ('" + kLiberationSerif +
        "', 'Two')):\n"
        "    f = TTFont(src)\n"
        "    for r in f['name'].names:\n"
        "        if r.nameID in (1, 4, 16): r.string = 'Orvo Pair ' + fam\n"
        "        if r.nameID == 6: r.string = 'OrvoPair' + fam\n"
        "    fonts.append(f)\n"
        "c = TTCollection()\n"
        "c.fonts = fonts\n"
        "c.save(sys.argv[1])\n";
    WriteFileBytes(dir + "/pair.py", script);
    RunCommand(std::string(kPython) + " " + dir + "/pair.py " + dir + "/pair.ttc");
    path = dir + "/fonts.conf";
    std::string conf =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
        "  <dir>/usr/share/fonts/truetype/liberation</dir>\n"
        "  <dir>/usr/share/fonts/truetype/droid</dir>\n"
        "  <dir>" +
        dir +
        "</dir>\n"
        "  <cachedir>" +
        dir + "/cache</cachedir>\n";
    const char* aliases[][2] = {{"Arial", "Liberation Sans"},
                                {"Times New Roman", "Liberation Serif"},
                                {"Courier New", "Liberation Mono"}};
    for (auto& a : aliases)
      conf += std::string("  <alias binding=\"same\"><family>") + a[0] + "</family><accept><family>" + a[1] +
              "</family></accept></alias>\n";
    conf += "</fontconfig>\n";
    WriteFileBytes(path, conf);
  }
  setenv("FONTCONFIG_FILE", path.c_str(), 1);
}

// Tables of a font file as the file's own directory gives them.
struct TableSpan {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t dirEntry = 0;  // offset of the directory record
};

inline uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline uint16_t BE16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline void PutBE16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutBE16(b, at, v >> 16);
  PutBE16(b, at + 2, v & 0xFFFF);
}

inline TableSpan FindTableIn(const std::vector<uint8_t>& font, const char* tag, uint32_t start = 0) {
  const uint32_t n = BE16(font, start + 4);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t rec = start + 12 + 16 * i;
    if (std::string(reinterpret_cast<const char*>(&font[rec]), 4) == tag)
      return TableSpan{BE32(font, rec + 8), BE32(font, rec + 12), rec};
  }
  return TableSpan{};
}

// Loads font bytes through the reader; returns the font (caller frees) or
// null with the error code.
inline TPDFTrueTypeFont* LoadFontBytes(TPDFLib* lib, const std::vector<uint8_t>& bytes, TPDFErrorCode* code,
                                       uint32_t faceIndex = 0) {
  *code = 0;
  core::StreamPtr s(core::StreamMemReadOnlyNew(lib, bytes.data(), static_cast<uint32_t>(bytes.size())));
  try {
    return res::TTFLoadFromStream(lib, s.get(), faceIndex);
  } catch (const EngineError& e) {
    *code = e.code;
    return nullptr;
  }
}

inline std::vector<uint8_t> StreamBytes(TULStream* s) {
  return std::vector<uint8_t>(s->buffer, s->buffer + s->size);
}

}  // namespace orvo::test
