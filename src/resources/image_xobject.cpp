/*
 * Turns an image record into a compressed image XObject stream and adds it to the document's image
 * list, whose index is handed back as the image handle. CreateXObject first checks the compression
 * against the record's depth and colour device. It then encodes the pixels with the chosen
 * encoder, and DescribeXObject fills in the dictionary. The append functions build on this: a
 * plain image, a stencil mask (ImageMask set, ColorSpace removed), or an image whose Mask points
 * at an earlier mask entry. The stream, file and buffer appends hand the compression check to the
 * loader, so a bad choice is refused before the pixels are read.
 */
#include "resources/image_xobject.h"

#include "core/atoms.h"
#include "core/list.h"
#include "core/std_names.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/filters.h"
#include "cos/stream_decode.h"
#include "document/document.h"
#include "document/list_index.h"
#include "resources/ccitt_encoder.h"
#include "resources/image.h"
#include "resources/image_loaders.h"
#include "resources/jbig2_encoder.h"

namespace orvo::res {

namespace {

// Room the image dictionary starts with.
constexpr uint32_t kDictRoom = 5;
constexpr uint32_t kNoImage = 0xFFFFFFFFu;

TULAtom Key(TPDFLib* lib, const names::StdName& name) { return CachedAtom(lib, name); }

// Device values 1, 3 and 4 map to the gray, RGB and CMYK device spaces; any other value gives
// null, and DescribeXObject then writes no ColorSpace.
const names::StdName* ColorSpaceName(TPDFColorDevice device) {
  switch (device) {
    case 1:
      return &names::DeviceGray;
    case 3:
      return &names::DeviceRGB;
    case 4:
      return &names::DeviceCMYK;
    default:
      return nullptr;
  }
}

// Flate data straight from the record's rows: a copy of them in the
// stream first would double what a large image costs.
void CompressRows(TPDFImage* image, TCosObj* xobject) {
  TPDFLib* lib = image->lib;
  // A read-only stream over the record's own pixel bytes, so the rows are not copied before
  // compression.
  core::StreamPtr rows(
      core::StreamMemReadOnlyNew(lib, image->pixels, static_cast<uint32_t>(PixelBytes(image))));
  core::StreamPtr encoded(cos::FlateEncode(rows.get()));
  // The stream that StreamNew gave the XObject is closed and replaced by the encoded one, which
  // the XObject then owns.
  core::StreamClose(xobject->stm.data);
  xobject->stm.data = encoded.release();
}

// [ << /K -1 /Columns w /Rows h /BlackIs1 false >> ]: Group 4 rows, a 0 bit
// black, as the encoder writes them.
TCosObj* CcittParameters(TPDFDoc* doc, TPDFImage* image) {
  cos::CosPtr params(cos::DictNew(doc, false, 4));
  cos::PutInt(params.get(), names::K, -1);
  cos::PutInt(params.get(), names::Columns, static_cast<int32_t>(image->width));
  cos::PutInt(params.get(), names::Rows, static_cast<int32_t>(image->height));
  cos::PutBool(params.get(), names::BlackIs1, false);
  cos::CosPtr array(cos::ArrayNew(doc, false, 1));
  cos::Append(array.get(), params.release());
  return array.release();
}

TCosObj* NameArray(TPDFDoc* doc, TULAtom name) {
  cos::CosPtr array(cos::ArrayNew(doc, false, 1));
  cos::Append(array.get(), cos::NameNew(doc, false, name));
  return array.release();
}

TPDFList* ImageList(TPDFDoc* doc) {
  // The list is made on the first append; until then ImageCount reports 0.
  if (doc->images == nullptr) doc->images = core::ListNew(cos::LibOf(doc), 1);
  return doc->images;
}

TPDFImageEntry* EntryAt(TPDFDoc* doc, uint32_t index) {
  // Any index at or past the count raises, including every index while the list does not exist
  // yet.
  if (index >= ImageCount(doc)) Raise(cos::LibOf(doc), err::kOutOfBound);
  return static_cast<TPDFImageEntry*>(doc->images->items[index]);
}

uint32_t AppendEntry(TPDFDoc* doc, TCosObj* xobject, bool isMask) {
  TPDFLib* lib = cos::LibOf(doc);
  TPDFList* list = ImageList(doc);
  // The entry stays owned here until ListAppend has taken it, so a raise in between does not leak
  // it.
  auto entry = MakeCtxPtr(lib, AllocRecord<TPDFImageEntry>(lib));
  doc::MarkListedImage(xobject);
  entry->xobject = xobject;
  entry->isMask = isMask ? 1 : 0;
  const uint32_t index = core::ListAppend(list, entry.get());
  entry.release();
  return index;
}

// Integers in a dictionary are 32-bit signed.
int32_t DictInt(TPDFLib* lib, uint32_t value) {
  // A width of 3,000,000,000, for example, is above INT32_MAX and raises rather than wrapping to a
  // negative entry.
  if (value > INT32_MAX) Raise(lib, err::kOutOfBound);
  return static_cast<int32_t>(value);
}

// Whether a record of this depth and colour device can be stored with the
// compression; raises the code of the first thing that fails.
void CheckCompression(TPDFLib* lib, TPDFImageCompression compression, int32_t bitsPerComponent,
                      TPDFColorDevice device) {
  // The range test relies on the enum running from Flate to CCITT, with no other value in between.
  if (compression < PDFImageCompressionFlate || compression > PDFImageCompressionCCITT)
    Raise(lib, err::kOutOfBound);
  // Only 1-bit, single-component records count as bilevel; for example, 8-bit gray with CCITT
  // raises kColorImageBwCompression.
  const bool bilevel = bitsPerComponent == 1 && device == 1;
  if ((compression == PDFImageCompressionJBIG2 || compression == PDFImageCompressionCCITT) && !bilevel)
    Raise(lib, err::kColorImageBwCompression);
  if (compression == PDFImageCompressionDCT && bilevel) Raise(lib, err::kBwImageJpeg);
}

// For the one-step appends, whose loaders ask it with the compression as
// `data`: the compression is judged on the file's header, before the
// loader reads the pixels.
void AcceptCompression(const void* data, TPDFLib* lib, int32_t bitsPerComponent, TPDFColorDevice device) {
  // `data` points at the compression held by the calling append function, which lives through the
  // whole loader call.
  CheckCompression(lib, *static_cast<const TPDFImageCompression*>(data), bitsPerComponent, device);
}

}  // namespace

void DescribeXObject(TCosObj* xobject, TPDFImage* image, TPDFImageCompression compression) {
  TPDFDoc* doc = xobject->doc;
  TPDFLib* lib = cos::LibOf(doc);
  switch (compression) {
    case PDFImageCompressionFlate:
      cos::PutName(xobject, names::Filter, names::FlateDecode);
      break;
    case PDFImageCompressionDCT:
      cos::PutName(xobject, names::Filter, names::DCTDecode);
      break;
    case PDFImageCompressionJBIG2:
      cos::PutName(xobject, names::Filter, names::JBIG2Decode);
      break;
    // CCITT writes Filter as a one-name array because it needs a matching DecodeParms array; other
    // compressions need no parameters.
    case PDFImageCompressionCCITT:
      cos::Put(xobject, names::Filter, NameArray(doc, Key(lib, names::CCITTFaxDecode)));
      cos::Put(xobject, names::DecodeParms, CcittParameters(doc, image));
      break;
    default:
      break;
  }
  // The stream is fetched again here because CompressRows replaced the one that StreamNew made.
  TULStream* data = cos::StreamGetValue(xobject);
  core::StreamSetPosition(data, 0);
  cos::StreamUpdateFiltered(xobject);
  // The DCT encoder writes 8-bit samples whatever the record's depth.
  const int32_t bits = compression == PDFImageCompressionDCT ? 8 : image->bitsPerComponent;
  cos::PutInt(xobject, names::BitsPerComponent, bits);
  cos::PutName(xobject, names::Type, names::XObject);
  // Length is the encoded size; an encoded stream larger than INT32_MAX bytes raises.
  cos::PutInt(xobject, names::Length, DictInt(lib, core::StreamGetSize(data)));
  if (const names::StdName* space = ColorSpaceName(image->colorDevice))
    cos::PutName(xobject, names::ColorSpace, *space);
  cos::PutName(xobject, names::Subtype, names::Image);
  cos::PutInt(xobject, names::Width, DictInt(lib, image->width));
  cos::PutInt(xobject, names::Height, DictInt(lib, image->height));
}

uint32_t ImageCount(TPDFDoc* doc) { return doc->images == nullptr ? 0 : doc->images->count; }

TCosObj* CreateXObject(TPDFDoc* doc, TPDFImage* image, TPDFImageCompression compression) {
  TPDFLib* lib = cos::LibOf(doc);
  // This is checked before any stream exists, so a refused compression leaves nothing behind in
  // the document.
  CheckCompression(lib, compression, image->bitsPerComponent, image->colorDevice);
  // Records are never empty; one whose fields a caller changed would give
  // an XObject that readers refuse with the page it is on.
  if (image->width == 0 || image->height == 0) Raise(lib, err::kOutOfBound);
  // The results are discarded; these calls only raise early, before encoding, on sides that
  // DescribeXObject could not write.
  DictInt(lib, image->width);
  DictInt(lib, image->height);

  TCosObj* xobject = cos::StreamNew(doc, true, kDictRoom);
  TULStream* data = cos::StreamGetValue(xobject);
  switch (compression) {
    case PDFImageCompressionFlate:
      // After this call the local `data` no longer points at the XObject's stream; only the other
      // encoders write into it.
      CompressRows(image, xobject);
      break;
    case PDFImageCompressionDCT:
      EncodeJPEG(image, data, doc->jpegQuality);
      break;
    case PDFImageCompressionJBIG2:
      JBIG2EncodeRows(lib, image->pixels, image->width, image->height, image->rowBytes, data);
      break;
    // Only CCITT can reach this branch, since CheckCompression has rejected every other value.
    default:
      CCITTEncodeRows(lib, image->pixels, image->width, image->height, image->rowBytes, data);
      break;
  }
  DescribeXObject(xobject, image, compression);
  return xobject;
}

uint32_t AppendToDoc(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression) {
  return AppendEntry(doc, CreateXObject(doc, image, compression), false);
}

uint32_t AppendToDocAsMask(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression) {
  TPDFLib* lib = cos::LibOf(doc);
  // A colour or multi-bit record is refused before anything is encoded.
  if (!IsBilevel(image)) Raise(image->lib, err::kColorImageAsMask);
  TCosObj* xobject = CreateXObject(doc, image, compression);
  // A stencil mask paints with the fill colour: it has no colour space.
  cos::DictRemoveKey(xobject, Key(lib, names::ColorSpace));
  cos::PutBool(xobject, names::ImageMask, true);
  // The entry is flagged as a mask; AppendToDocWithMask accepts only entries flagged this way.
  return AppendEntry(doc, xobject, true);
}

uint32_t AppendToDocWithMask(TPDFImage* image, TPDFDoc* doc, TPDFImageCompression compression,
                             uint32_t mask) {
  TPDFLib* lib = cos::LibOf(doc);
  // A mask handle that is out of range raises here.
  const TPDFImageEntry* maskEntry = EntryAt(doc, mask);
  if (!maskEntry->isMask) Raise(lib, err::kInvalidMaskImage);
  // A mask whose XObject was deleted would leave the image unmasked.
  if (cos::IsNullObject(maskEntry->xobject)) Raise(lib, err::kInvalidObject);
  TCosObj* xobject = CreateXObject(doc, image, compression);
  // Mask refers to the mask entry's own XObject, so several images can share one mask.
  cos::Put(xobject, names::Mask, maskEntry->xobject);
  return AppendEntry(doc, xobject, false);
}

uint32_t AppendToDocFromStream(TPDFDoc* doc, TULStream* stream, uint32_t tiffIndex,
                               TPDFImageCompression compression) {
  // The check carries a pointer to `compression`, which stays alive until the loader returns.
  const ShapeCheck check{AcceptCompression, &compression};
  ImagePtr image(LoadFromStream(cos::LibOf(doc), stream, tiffIndex, &check));
  return AppendToDoc(image.get(), doc, compression);
}

uint32_t AppendToDocFromFile(TPDFDoc* doc, const char* path, uint32_t tiffIndex,
                             TPDFImageCompression compression) {
  const ShapeCheck check{AcceptCompression, &compression};
  ImagePtr image(LoadFromFile(cos::LibOf(doc), path, tiffIndex, &check));
  return AppendToDoc(image.get(), doc, compression);
}

uint32_t AppendToDocFromBuffer(TPDFDoc* doc, const void* buffer, uint32_t size, uint32_t tiffIndex,
                               TPDFImageCompression compression) {
  const ShapeCheck check{AcceptCompression, &compression};
  ImagePtr image(LoadFromBuffer(cos::LibOf(doc), buffer, size, tiffIndex, &check));
  return AppendToDoc(image.get(), doc, compression);
}

uint32_t AppendToDocFromHandle(TPDFDoc* doc, HBITMAP bitmap) {
  ImagePtr image(LoadFromHandle(cos::LibOf(doc), bitmap));
  TPDFImageCompression compression;
  // 1-bit bitmaps use JBIG2 or CCITT and all others use DCT or Flate, as the document's flags
  // choose; CreateXObject still checks the choice.
  if (image->bitsPerComponent == 1)
    compression = doc->emfBWImagesAsJbig2 ? PDFImageCompressionJBIG2 : PDFImageCompressionCCITT;
  else
    compression = doc->emfColorImagesAsJpeg ? PDFImageCompressionDCT : PDFImageCompressionFlate;
  return AppendToDoc(image.get(), doc, compression);
}

}  // namespace orvo::res
