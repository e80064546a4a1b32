#include "content/resource_use.h"

#include <cmath>
#include <numbers>

#include "content/resource_names.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/document.h"

namespace orvo::content {

namespace {

// Below this many degrees an image is not turned at all.
constexpr double kLeastAngle = 0.001;

// Turns the linear part [a b c d] by the page's quarter turns, so that an
// image on a rotated page stands as it is displayed. The base matrix of
// rotation r is that of rotation 0 turned by r quarters counter-clockwise
// in user space; the same turn applies here.
void TurnForRotation(int32_t rotation, double m[4]) {
  for (int32_t r = 0; r < (rotation & 3); ++r) {
    // (x, y) -> (-y, x) on both columns.
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    m[0] = -b;
    m[1] = a;
    m[2] = -d;
    m[3] = c;
  }
}

}  // namespace

void ShowImage(TPBX* pbx, uint32_t index, double x, double y, double width, double height, double angle) {
  TPDFDoc* doc = pbx->doc;
  const TPDFList* images = doc->images;
  if (images == nullptr || index >= images->count) Raise(cos::LibOf(doc), err::kOutOfBound);
  TCosObj* xobject = static_cast<TPDFImageEntry*>(images->items[index])->xobject;
  EndText(pbx);

  const double u = pbx->userUnit;
  const double w = static_cast<float>(pbx->pointScale * width / u);
  const double h = static_cast<float>(pbx->pointScale * height / u);
  double c = 1, n = 0;
  // An angle that is not finite turns nothing: it would make the matrix
  // singular.
  if (std::isfinite(angle) && std::fabs(angle) > kLeastAngle) {
    const float radians = static_cast<float>(std::fmod(angle, 360.0) * (std::numbers::pi / 180));
    c = std::cos(radians);
    n = std::sin(radians);
  }
  double m[4] = {w * c, w * n, -h * n, h * c};
  if (pbx->worldActive || pbx->placementActive) {
    const float* i = pbx->worldImage;
    const double a = m[0], b = m[1], cc = m[2], d = m[3];
    m[0] = a * i[0] + b * i[1];
    m[1] = a * i[2] + b * i[3];
    m[2] = cc * i[0] + d * i[1];
    m[3] = cc * i[2] + d * i[3];
  }
  TurnForRotation(pbx->rotation, m);

  TCosObj* named = ResourceSubDictionary(doc, BoxResources(pbx), cos::KeyAtom(doc, names::XObject));
  const TULAtom name = AddNamedResource(doc, named, "Img", &pbx->imagePatternCounter, xobject);
  StateStore(pbx);
  ContentWriter(pbx).Number(m[0]).Number(m[1]).Number(m[2]).Number(m[3]).Point(x, y + height).Op("cm");
  ContentWriter(pbx).Name(name).Op("Do");
  StateRestore(pbx);
}

void SetPatternFill(TPBX* pbx, TCosObj* pattern) {
  TPDFDoc* doc = pbx->doc;
  TCosObj* named = ResourceSubDictionary(doc, BoxResources(pbx), cos::KeyAtom(doc, names::Pattern));
  const TULAtom name = AddNamedResource(doc, named, "Ptn", &pbx->imagePatternCounter, pattern);
  ContentWriter(pbx).Name(cos::KeyAtom(doc, names::Pattern)).Verbatim("cs").Name(name).Op("scn");
}

TCosObj* CreateTilingPattern(TPDFDoc* doc, uint32_t boxWidth, uint32_t boxHeight, int32_t xStep,
                             int32_t yStep) {
  TCosObj* pattern = cos::StreamNew(doc, true, 9);
  cos::PutName(pattern, names::Type, names::Pattern);
  cos::PutInt(pattern, names::PatternType, 1);
  cos::PutInt(pattern, names::PaintType, 1);
  cos::PutInt(pattern, names::TilingType, 1);
  cos::PutInt(pattern, names::XStep, xStep);
  cos::PutInt(pattern, names::YStep, yStep);
  cos::Put(pattern, names::Matrix, cos::RealArray(doc, {1, 0, 0, 1, 0, 0}));
  cos::Put(pattern, names::BBox, cos::RealArray(doc, {0, 0, double(boxWidth), double(boxHeight)}));
  cos::Put(pattern, names::Resources, cos::DictNew(doc, false, 1));
  // A pattern no paint box ever draws is still a whole stream.
  cos::PutInt(pattern, names::Length, 0);
  return pattern;
}

TPBX* PatternPaintBox(TCosObj* stream) {
  TPDFDoc* doc = stream->doc;
  TPDFLib* lib = cos::LibOf(doc);
  if (stream->type != CosTypeStream) Raise(lib, err::kInvalidObject);
  TCosObj* box = cos::DictValueByName(stream, cos::KeyAtom(doc, names::BBox));
  if (box->type != CosTypeArray || box->arr.count < 4) Raise(lib, err::kInvalidObject);
  double corner[4];
  for (uint32_t i = 0; i < 4; ++i) {
    TCosObj* v = cos::ArrayItem(box, i);
    if (v->type != CosTypeReal && v->type != CosTypeInteger) Raise(lib, err::kInvalidObject);
    corner[i] = cos::NumberGetValue(v);
  }
  core::StreamPtr decoded;
  if (stream->stm.filtered) decoded.reset(cos::StreamDecode(lib, stream));
  // The paint box exists before the stream changes; from there on nothing
  // can fail.
  PaintBoxPtr pbx(NewPaintBox(PaintBoxTarget{doc, stream, nullptr, nullptr, corner[2] - corner[0],
                                             corner[3] - corner[1], 72, 0, 1, kLineFeed}));
  if (decoded) {
    core::StreamCloseQuietly(stream->stm.data);
    stream->stm.data = decoded.release();
    stream->stm.filtered = 0;
    cos::DictRemoveKey(stream, cos::KeyAtom(doc, names::Filter));
    cos::DictRemoveKey(stream, cos::KeyAtom(doc, names::DecodeParms));
  }
  TULStream* data = stream->stm.data;
  core::StreamSetPosition(data, core::StreamGetSize(data));
  pbx->out = data;
  return pbx.release();
}

}  // namespace orvo::content

using namespace orvo;

extern "C" {

ORVO_API void PBXShowImage(TPBX* pbx, uint32_t index, double x, double y, double width, double height,
                           double angle) {
  content::OnBox(pbx, [&] { content::ShowImage(pbx, index, x, y, width, height, angle); });
}
ORVO_API void PBXSetPatternFill(TPBX* pbx, TCosObj* pattern) {
  content::OnBox(pbx, [&] { content::SetPatternFill(pbx, pattern); });
}
ORVO_API TCosObj* PDFDocCreateTilingPattern(TPDFDoc* doc, uint32_t boxWidth, uint32_t boxHeight,
                                            int32_t xStep, int32_t yStep) {
  return api::CallOn<TPDFDoc, TCosObj*>(
      doc, nullptr, [&] { return content::CreateTilingPattern(doc, boxWidth, boxHeight, xStep, yStep); });
}
ORVO_API TPBX* PDFPatternCreatePaintBox(TCosObj* stream) {
  return api::CallOn<TCosObj, TPBX*>(stream, nullptr, [&] { return content::PatternPaintBox(stream); });
}

}  // extern "C"
