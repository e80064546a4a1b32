// What metafile playback (content/metafile_player.h) needs of this
// folder's fonts and images.
#include "content/metafile_ops.h"
#include "core/api.h"
#include "platform/gdi.h"
#include "resources/image_xobject.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"

using namespace orvo;

namespace {

uint32_t StandardFont(TPDFDoc* doc, int32_t font, int32_t encoding) {
  return res::AppendStandardFont(doc, font, encoding);
}

uint32_t TrueTypeFont(TPDFDoc* doc, const char* face, uint8_t bold, uint8_t italic) {
  return res::AppendTrueTypeByName(doc, face, bold, italic);
}

// The font selected into a metafile context, by the full (UTF-8) name of
// its face; raises 0x00009 when no installed face has that name.
uint32_t SelectedFont(TPDFDoc* doc, HDC dc) {
  TPDFLib* lib = cos::LibOf(doc);
  const platform::GdiFont& font = platform::StateOf(dc).font;
  platform::FaceLocation where{ctx::MakeString(lib), 0};
  if (!platform::FindTrueTypeFamily(lib, font.faceUtf8, font.log.weight >= 600, font.log.italic != 0, &where))
    Raise(lib, err::kCannotReceiveFontData);
  return res::AppendInstalledFace(doc, where);
}

}  // namespace

namespace orvo::content {

const MetafileOps kMetafileOps{&StandardFont, &TrueTypeFont, &SelectedFont, &res::AppendToDocFromHandle};

}  // namespace orvo::content
