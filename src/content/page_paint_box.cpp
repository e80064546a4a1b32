#include "content/page_paint_box.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "content/content_counts.h"
#include "content/save_balance.h"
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

// The paint box spans the MediaBox from the origin to its upper-right
// corner, whichever two corners the page names.
PageGeometry ReadGeometry(TPDFPageEntry* entry) {
  const TPDFRect media = doc::GetNormalizedBox(entry, PDFPageMediaBox);
  return PageGeometry{media.xr, media.yr, doc::PageUserUnit(entry), doc::GetRotateAngle(entry)};
}

TPBX* OpenOn(TPDFPageEntry* entry, TCosObj* stream, const PageGeometry& g, int32_t resolution) {
  // Made now, as a page box always has: the box names what it uses there.
  doc::PageResources(entry);
  core::StreamSetPosition(stream->stm.data, core::StreamGetSize(stream->stm.data));
  return NewPaintBox(PaintBoxTarget{entry->doc, stream, entry, nullptr, g.width, g.height, resolution,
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

// `count` times the `length` bytes of `unit`.
void WriteRepeated(TPDFDoc* doc, TULStream* out, const char* unit, size_t length, uint64_t count) {
  if (count > INT32_MAX / length) Raise(cos::LibOf(doc), err::kOutOfBound);
  char piece[252];
  const size_t fit = static_cast<size_t>(std::min<uint64_t>(sizeof piece / length, count));
  for (size_t i = 0; i < fit; ++i) std::memcpy(piece + i * length, unit, length);
  for (uint64_t left = count; left > 0;) {
    const uint64_t n = left < fit ? left : fit;
    core::StreamWrite(out, piece, static_cast<uint32_t>(n * length));
    left -= n;
  }
}

// `count` times the operator `op`, each followed by `separator`.
void WriteOps(TPDFDoc* doc, TULStream* out, const char* op, uint8_t separator, uint64_t count) {
  char unit[8];
  const size_t length = std::strlen(op);
  std::memcpy(unit, op, length);
  unit[length] = static_cast<char>(separator);
  WriteRepeated(doc, out, unit, length + 1, count);
}

// Closes `count` arrays and dictionaries, the innermost first, whose kinds
// and waiting keys are the bits of `dicts` and `waiting` (past 64 levels
// all arrays): a key that waits gets null, so that no reader takes what
// follows for its value, or for keys.
void WriteContainerCloses(TPDFDoc* doc, TULStream* out, uint8_t separator, uint64_t count, uint64_t dicts,
                          uint64_t waiting) {
  constexpr uint64_t kKinds = 64;
  for (uint64_t i = 0; i < count && i < kKinds; ++i) {
    const bool dict = ((dicts >> i) & 1) != 0;
    if (dict && ((waiting >> i) & 1) != 0) WriteOps(doc, out, "null", separator, 1);
    WriteOps(doc, out, dict ? ">>" : "]", separator, 1);
  }
  if (count > kKinds) WriteOps(doc, out, "]", separator, count - kKinds);
}

// The most bytes written for the data an inline image still takes: beyond
// it the data are left short.
constexpr uint64_t kMostImagePadding = 1u << 20;

// Ends an inline image the content ends inside, as poppler and MuPDF read
// on: its dictionary closed and its ID, then blanks for the data it still
// takes (poppler ends the data with the stream they began in and reads
// the blanks as content; MuPDF reads on into them), then an EI that
// poppler reads as a comment and MuPDF finds as the end of the image.
void WriteImageClose(TPDFDoc* doc, TULStream* out, uint8_t separator, const SaveBalance& b) {
  if (b.image == ImageCut::kNone) return;
  if (b.image == ImageCut::kDictionary) {
    WriteContainerCloses(doc, out, separator, b.imageContainers, b.imageDicts, b.imageKeysWaiting);
    if (b.imageKeyWaiting) WriteOps(doc, out, "null", separator, 1);
    core::StreamWriteText(out, "ID ");
  }
  if (b.imageBytesLeft != SaveBalance::kUnknownSize && b.imageBytesLeft <= kMostImagePadding)
    WriteRepeated(doc, out, " ", 1, b.imageBytesLeft);
  // A line feed whatever the separator: it ends the comment.
  core::StreamWriteText(out, "% EI\n");
}

// What content read up to here leaves open, closed in the order that
// keeps the result sound: operands it ends inside first (else readers
// that read on take the operators below into them), then the text object
// (no state operator may stand in one), then the states the content
// saved, then its marked sequences, which readers keep apart from the
// states. The states saved in front of the content are the caller's to
// restore after.
void WriteCloses(TPDFDoc* doc, TULStream* out, uint8_t separator, const SaveBalance& b) {
  if (b.stringDepth > 0) {
    // After a line break: a backslash that ended the content escapes it,
    // not the first parenthesis.
    core::StreamWriteChar(out, kLineFeed);
    WriteOps(doc, out, ")", separator, b.stringDepth);
  }
  if (b.hexOpen) WriteOps(doc, out, ">", separator, 1);
  WriteImageClose(doc, out, separator, b);
  WriteContainerCloses(doc, out, separator, b.containers, b.dicts, b.keysWaiting);
  if (b.text == TextObject::kOpen) WriteOps(doc, out, "ET", separator, 1);
  WriteOps(doc, out, "Q", separator, b.open);
  WriteOps(doc, out, "EMC", separator, b.marked);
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
  // Contents becomes [q, the earlier streams, new], or takes the new
  // stream at its end and more q in the opening stream an earlier paint
  // box made, in steps at the end that cannot fail, so that a failure on
  // the way leaves the page as it was. The new drawing starts from the
  // page's initial state: each Q the earlier content has too many finds a
  // q of its own in front of it, and the new stream first closes what is
  // still open.
  const PageContent before = CountPageContent(entry);
  const SaveBalance& b = before.balance;
  const uint64_t saves = b.unmatched + 1;
  if (saves > INT32_MAX / 2) Raise(cos::LibOf(doc), err::kOutOfBound);
  TCosObj* fresh = doc::NewContentStream(doc);
  TCosObj* opening = before.opening;
  TCosObj* contents = nullptr;
  uint32_t dropped = 0;
  cos::CosPtr made;
  const TULAtom lengthKey = cos::KeyAtom(doc, names::Length);
  if (opening != nullptr) {
    contents = doc::ContentsForChange(entry);
    // Room for what the last steps write, and a Length of its own to set.
    TULStream* data = opening->stm.data;
    core::StreamOwn(data);
    core::StreamSetCapacity(data, std::max(data->capacity, data->size + static_cast<uint32_t>(saves * 2)));
    cos::PutInt(opening, names::Length, static_cast<int32_t>(data->size));
  } else {
    opening = doc::NewContentStream(doc);
    WriteOps(doc, opening->stm.data, "q", kLineFeed, saves);
    cos::PutInt(opening, names::Length, static_cast<int32_t>(core::StreamGetSize(opening->stm.data)));
    made.reset(cos::ArrayNew(doc, false, count + 2));
    cos::Append(made.get(), opening);
    for (uint32_t i = 0; i < count; ++i) {
      TCosObj* item = doc::ContentItemRaw(entry, i);
      // An item naming nothing (a deleted stream) does not come along.
      if (doc::NamesNoObject(doc, item))
        ++dropped;
      else
        cos::Append(made.get(), cos::Copy(doc, item));
    }
  }
  PaintBoxPtr pbx(OpenOn(entry, fresh, g, resolution));
  // Written outside the paint box's state: they close what the earlier
  // content left open, and the state saved for it, none of the caller's;
  // after a line break where a comment would take them in.
  if (b.commentCut) core::StreamWriteChar(pbx->out, kLineFeed);
  WriteCloses(doc, pbx->out, pbx->separator, b);
  WriteOps(doc, pbx->out, "Q", pbx->separator, 1);
  const bool madeOpening = made != nullptr;
  const TCosObj* listed = made ? made.get() : contents;
  if (made) {
    cos::Append(made.get(), fresh);
    cos::Put(entry->page, names::Contents, made.release());
  } else {
    cos::Append(contents, fresh);
    // The opening stream changes only now, and what was counted of it is
    // brought up to date below.
    TULStream* data = opening->stm.data;
    core::StreamSetPosition(data, data->size);
    WriteOps(doc, data, "q", kLineFeed, saves);
    TCosObj* length = cos::DictValueByNameRaw(opening->stm.dict, lengthKey);
    length->intValue = static_cast<int32_t>(data->size);
  }
  // The next paint box reads on from this one's stream.
  RememberPage(entry, listed, opening, saves, madeOpening, dropped);
  return pbx.release();
}

TPBX* PagePaintBoxRepacked(TPDFPageEntry* entry, int32_t resolution) {
  TPDFDoc* doc = entry->doc;
  TPDFLib* lib = cos::LibOf(doc);
  RequireResolution(doc, resolution);
  const PageGeometry g = ReadGeometry(entry);
  const uint32_t count = doc::GetContentCount(entry);
  // Each stream is decoded once, however often the page lists it.
  ctx::Vector<ListedStream> old{ctx::Allocator<ListedStream>(lib)};
  ctx::Vector<core::StreamPtr> decoded{ctx::Allocator<core::StreamPtr>(lib)};
  std::unordered_map<const TCosObj*, TULStream*, std::hash<const TCosObj*>, std::equal_to<const TCosObj*>,
                     ctx::Allocator<std::pair<const TCosObj* const, TULStream*>>>
      bytesOf(0, std::hash<const TCosObj*>(), std::equal_to<const TCosObj*>(),
              ctx::Allocator<std::pair<const TCosObj* const, TULStream*>>(lib));
  old.reserve(count);
  decoded.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TCosObj* s = ContentStreamOrNone(entry, i);
    if (s == nullptr) continue;
    const auto known = bytesOf.find(s);
    if (known != bytesOf.end()) {
      old.push_back(ListedStream{s, known->second});
      continue;
    }
    core::StreamPtr d = DecodedData(doc, s);
    TULStream* bytes = d ? d.get() : s->stm.data;
    if (d) decoded.push_back(std::move(d));
    bytesOf.emplace(s, bytes);
    old.push_back(ListedStream{s, bytes});
  }
  const SaveBalance balance = CountListed(doc, old.data(), old.size(), decoded.size());

  TCosObj* fresh = cos::StreamNew(doc, true, 1);
  PaintBoxPtr pbx(OpenOn(entry, fresh, g, resolution));
  // The old content starts and ends at the page's initial state, as in
  // PagePaintBox; the q and Q beyond the first are none of the caller's.
  StateStore(pbx.get());
  WriteOps(doc, pbx->out, "q", pbx->separator, balance.unmatched);
  for (const ListedStream& o : old) {
    TULStream* bytes = o.bytes;
    const uint32_t at = core::StreamGetPosition(bytes);
    core::StreamSetPosition(bytes, 0);
    core::StreamCopy(bytes, pbx->out);
    core::StreamSetPosition(bytes, at);
    if (core::StreamGetSize(bytes) > 0) core::StreamWriteChar(pbx->out, kLineFeed);
    core::StreamWriteChar(pbx->out, pbx->separator);
  }
  WriteCloses(doc, pbx->out, pbx->separator, balance);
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
