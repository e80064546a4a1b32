// The exported font functions.
#include "core/api.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "resources/standard_fonts.h"
#include "resources/truetype_fonts.h"
#include "resources/type1_font.h"

using namespace orvo;

namespace {
// The value each function below hands to CallOn as its fallback result; it is the largest
// uint32_t.
constexpr uint32_t kNoFont = 0xFFFFFFFFu;
}

extern "C" {

// The lambda captures `doc`, `font` and `encoding` by reference and runs inside CallOn on the
// document, with kNoFont as the value CallOn falls back to.
ORVO_API uint32_t PDFFontStandardAppend(TPDFDoc* doc, TPDFStandardFont font, TPDFEncoding encoding) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoFont,
                                        [&] { return res::AppendStandardFont(doc, font, encoding); });
}

// `bold` and `italic` are passed on as they come; any nonzero byte is left for
// AppendTrueTypeByName to interpret.
ORVO_API uint32_t PDFFontTrueTypeAppend(TPDFDoc* doc, const char* faceName, uint8_t bold, uint8_t italic) {
  return api::CallOn<TPDFDoc, uint32_t>(
      doc, kNoFont, [&] { return res::AppendTrueTypeByName(doc, faceName, bold, italic); });
}

ORVO_API uint32_t PDFFontTrueTypeAppendFromFile(TPDFDoc* doc, const char* path) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoFont, [&] { return res::AppendTrueTypeFromFile(doc, path); });
}

ORVO_API uint32_t PDFFontTrueTypeAppendFromStream(TPDFDoc* doc, TULStream* stream) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoFont, [&] {
    // A null stream raises kCannotReceiveFontData on the document's library inside the wrapped
    // call, before the TrueType reader is reached, so the caller gets kNoFont.
    if (stream == nullptr) Raise(cos::LibOf(doc), err::kCannotReceiveFontData);
    return res::AppendTrueTypeFromStream(doc, stream);
  });
}

ORVO_API uint32_t PDFFontType1AppendFromFile(TPDFDoc* doc, const char* path) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoFont, [&] { return res::AppendType1FromFile(doc, path); });
}

ORVO_API uint32_t PDFFontType1AppendFromStream(TPDFDoc* doc, TULStream* stream) {
  return api::CallOn<TPDFDoc, uint32_t>(doc, kNoFont, [&] {
    // As for the TrueType stream above: a null stream raises kCannotReceiveFontData before
    // AppendType1FromStream runs.
    if (stream == nullptr) Raise(cos::LibOf(doc), err::kCannotReceiveFontData);
    return res::AppendType1FromStream(doc, stream);
  });
}

}  // extern "C"
