#include "content/page_paint_box.h"

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"

namespace orvo::content {

namespace {

// Everything a page paint box takes from the page, read before anything
// changes.
struct PageGeometry {
  double width, height, userUnit;
  int32_t rotation;
};

PageGeometry ReadGeometry(TPDFPageEntry* entry) {
  const TPDFRect media = doc::GetBox(entry, PDFPageMediaBox);
  return PageGeometry{media.xr, media.yr, doc::PageUserUnit(entry), doc::GetRotateAngle(entry)};
}

TPBX* OpenOn(TPDFPageEntry* entry, TCosObj* stream, const PageGeometry& g, int32_t resolution) {
  TCosObj* resources = doc::PageResources(entry);
  core::StreamSetPosition(stream->stm.data, core::StreamGetSize(stream->stm.data));
  return NewPaintBox(PaintBoxTarget{entry->doc, stream, resources, nullptr, g.width, g.height, resolution,
                                    g.rotation, g.userUnit, kLineFeed});
}

// Decoded bytes of a content stream: a new memory stream for a filtered
// one, else null (its own data is already plain).
core::StreamPtr DecodedData(TPDFDoc* doc, TCosObj* stream) {
  if (!stream->stm.filtered) return nullptr;
  return core::StreamPtr(cos::StreamDecode(cos::LibOf(doc), stream));
}

void RequireResolution(TPDFDoc* doc, int32_t resolution) {
  if (resolution <= 0) Raise(cos::LibOf(doc), err::kOutOfBound);
}

// The content stream at `position`, or null for an item that names
// nothing (a deleted stream): readers draw nothing for it. Any other item
// that is not a stream raises 0x10011.
TCosObj* ContentStreamOrNone(TPDFPageEntry* entry, uint32_t position) {
  TCosObj* item = cos::Resolve(doc::ContentItemRaw(entry, position));
  if (item->type == CosTypeNull) return nullptr;
  if (item->type != CosTypeStream) Raise(cos::LibOf(entry->doc), err::kIllegalCosObject);
  return item;
}

}  // namespace

TPBX* PagePaintBoxOnContent(TPDFPageEntry* entry, uint32_t content, int32_t resolution) {
  TPDFDoc* doc = entry->doc;
  RequireResolution(doc, resolution);
  TCosObj* stream = doc::ContentStream(entry, content);
  const PageGeometry g = ReadGeometry(entry);
  core::StreamPtr decoded = DecodedData(doc, stream);
  PaintBoxPtr pbx(OpenOn(entry, stream, g, resolution));
  // The stream changes only once the paint box exists, and then in steps
  // that cannot fail: the data and its filter keys go together.
  const TULAtom filterKey = cos::KeyAtom(doc, names::Filter),
                parmsKey = cos::KeyAtom(doc, names::DecodeParms);
  const bool wasFiltered = decoded != nullptr;
  if (wasFiltered) {
    // The separating line feed goes into the decoded copy while a failure
    // can still leave the stream as it was.
    core::StreamSetPosition(decoded.get(), core::StreamGetSize(decoded.get()));
    if (core::StreamGetSize(decoded.get()) > 0) core::StreamWriteChar(decoded.get(), kLineFeed);
    const uint32_t size = core::StreamGetSize(decoded.get());
    if (size > INT32_MAX) Raise(cos::LibOf(doc), err::kOutOfBound);
    cos::PutInt(stream, names::Length, static_cast<int32_t>(size));
    core::StreamCloseQuietly(stream->stm.data);
    stream->stm.data = decoded.release();
    stream->stm.filtered = 0;
    cos::DictRemoveKey(stream, filterKey);
    cos::DictRemoveKey(stream, parmsKey);
  }
  TULStream* data = stream->stm.data;
  if (!wasFiltered) {
    core::StreamSetPosition(data, core::StreamGetSize(data));
    if (core::StreamGetSize(data) > 0) core::StreamWriteChar(data, kLineFeed);
  }
  pbx->out = data;
  return pbx.release();
}

TPBX* PagePaintBox(TPDFPageEntry* entry, int32_t resolution) {
  TPDFDoc* doc = entry->doc;
  RequireResolution(doc, resolution);
  const PageGeometry g = ReadGeometry(entry);
  const uint32_t count = doc::GetContentCount(entry);
  if (count == 0) {
    doc::AddContent(entry);
    return OpenOn(entry, doc::ContentStream(entry, 0), g, resolution);
  }
  // Contents becomes [q, the earlier streams, new] in one step at the end,
  // so that a failure on the way leaves the page as it was.
  TCosObj* opening = doc::NewContentStream(doc);
  core::StreamWriteText(opening->stm.data, "q\n");
  cos::PutInt(opening, names::Length, 2);
  TCosObj* fresh = doc::NewContentStream(doc);
  cos::CosPtr contents(cos::ArrayNew(doc, false, count + 2));
  cos::Append(contents.get(), opening);
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* item = doc::ContentItemRaw(entry, i);
    // An item naming nothing (a deleted stream) does not come along.
    if (!doc::NamesNoObject(doc, item)) cos::Append(contents.get(), cos::Copy(doc, item));
  }
  cos::Append(contents.get(), fresh);
  PaintBoxPtr pbx(OpenOn(entry, fresh, g, resolution));
  // Written outside the paint box's save depth: it closes the q in front
  // of the earlier content, not one of the caller's.
  ContentWriter(pbx.get()).Op("Q");
  cos::Put(entry->page, names::Contents, contents.release());
  return pbx.release();
}

TPBX* PagePaintBoxRepacked(TPDFPageEntry* entry, int32_t resolution) {
  TPDFDoc* doc = entry->doc;
  TPDFLib* lib = cos::LibOf(doc);
  RequireResolution(doc, resolution);
  const PageGeometry g = ReadGeometry(entry);
  const uint32_t count = doc::GetContentCount(entry);
  struct Old {
    TCosObj* stream;
    core::StreamPtr decoded;
  };
  ctx::Vector<Old> old{ctx::Allocator<Old>(lib)};
  old.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* s = ContentStreamOrNone(entry, i);
    if (s == nullptr) continue;
    old.push_back(Old{s, DecodedData(doc, s)});
  }

  TCosObj* fresh = cos::StreamNew(doc, true, 1);
  PaintBoxPtr pbx(OpenOn(entry, fresh, g, resolution));
  StateStore(pbx.get());
  for (Old& o : old) {
    TULStream* bytes = o.decoded ? o.decoded.get() : o.stream->stm.data;
    const uint32_t at = core::StreamGetPosition(bytes);
    core::StreamSetPosition(bytes, 0);
    core::StreamCopy(bytes, pbx->out);
    core::StreamSetPosition(bytes, at);
    if (core::StreamGetSize(bytes) > 0) core::StreamWriteChar(pbx->out, kLineFeed);
    core::StreamWriteChar(pbx->out, pbx->separator);
  }
  StateRestore(pbx.get());
  // The page changes only now, in one step.
  cos::Put(entry->page, names::Contents, fresh);
  return pbx.release();
}

}  // namespace orvo::content

using namespace orvo;

namespace {

template <class F>
TPBX* OnPage(TPDFDoc* doc, uint32_t page, F&& body) {
  return api::CallOn<TPDFDoc, TPBX*>(doc, nullptr, [&] { return body(doc::PageEntry(doc, page)); });
}

}  // namespace

extern "C" {

ORVO_API TPBX* PDFPageCreatePaintBox(TPDFDoc* doc, uint32_t page, int resolution) {
  return OnPage(doc, page, [&](TPDFPageEntry* e) { return content::PagePaintBox(e, resolution); });
}
ORVO_API TPBX* PDFPageCreatePaintBoxFromContent(TPDFDoc* doc, uint32_t page, uint32_t content,
                                                int resolution) {
  return OnPage(doc, page,
                [&](TPDFPageEntry* e) { return content::PagePaintBoxOnContent(e, content, resolution); });
}
ORVO_API TPBX* PDFPageCreatePaintBoxAndRepackContents(TPDFDoc* doc, uint32_t page, int resolution) {
  return OnPage(doc, page, [&](TPDFPageEntry* e) { return content::PagePaintBoxRepacked(e, resolution); });
}

}  // extern "C"
