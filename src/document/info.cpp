#include "document/info.h"

#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/stream_decode.h"
#include "document/name_tree.h"

namespace orvo::doc {

namespace {

constexpr char kProducer[] = "Quorlin Engine 3.x";

// The keys in the order of their index.
constexpr const names::StdName* kInfoKeys[kInfoKeyCount] = {
    &names::Creator, &names::Author,  &names::CreationDate, &names::Producer,
    &names::Title,   &names::Subject, &names::Keywords,     &names::ModDate,
};

void RequireOpened(TPDFDoc* doc) {
  if (!doc->opened) Raise(LibOf(doc), err::kCryptedFile);
}

}  // namespace

TCosObj* NewInfo(TPDFDoc* doc) {
  TCosObj* info = cos::DictNew(doc, true, 2);
  cos::Put(info, names::Producer, cos::StringNew(doc, false, kProducer, sizeof kProducer - 1));
  doc->info = info;
  return info;
}

const char* GetInfo(TPDFDoc* doc, int32_t key, int* length) {
  RequireOpened(doc);
  if (length != nullptr) *length = 0;
  if (doc->info->type != CosTypeDictionary || key < 0 || static_cast<uint32_t>(key) >= kInfoKeyCount)
    return nullptr;
  TCosObj* value = cos::DictValueByName(doc->info, CachedAtom(LibOf(doc), *kInfoKeys[key]));
  if (value->type != CosTypeString) return nullptr;
  if (length != nullptr) *length = static_cast<int>(value->str.length);
  // An empty string is present, unlike a missing one.
  return value->str.length > 0 ? reinterpret_cast<const char*>(value->str.bytes) : "";
}

void SetInfo(TPDFDoc* doc, int32_t key, const void* bytes, uint32_t length) {
  RequireOpened(doc);
  if (doc->info->type != CosTypeDictionary) NewInfo(doc);
  if (key < 0 || static_cast<uint32_t>(key) >= kInfoKeyCount) return;
  cos::Put(doc->info, *kInfoKeys[key], cos::StringNew(doc, false, bytes, length));
}

uint32_t AppendFileFromStream(TPDFDoc* doc, TULStream* source, const char* fileName, const void* description,
                              uint32_t descriptionLength, bool compress) {
  TPDFLib* lib = LibOf(doc);
  RequireOpened(doc);
  if (source == nullptr || fileName == nullptr || (description == nullptr && descriptionLength > 0))
    Raise(lib, err::kInvalidObject);
  // The objects are indirect from the start; should a later step fail,
  // they are unreachable and the next save drops them.
  TCosObj* file = cos::StreamNew(doc, true, 3);
  core::StreamCopy(source, file->stm.data);
  const uint32_t size = core::StreamGetSize(file->stm.data);
  if (size > static_cast<uint32_t>(INT32_MAX)) Raise(lib, err::kOutOfBound);
  if (compress) cos::StreamFlateEncode(lib, file);
  cos::PutInt(file, names::Length, static_cast<int32_t>(core::StreamGetSize(file->stm.data)));
  TCosObj* params = cos::DictNew(doc, false, 1);
  cos::Put(file, names::Params, params);
  cos::PutInt(params, names::Size, static_cast<int32_t>(size));

  TCosObj* spec = cos::DictNew(doc, true, 3);
  cos::PutName(spec, names::Type, names::Filespec);
  cos::Put(spec, "Desc", cos::StringNew(doc, false, description, descriptionLength));
  cos::Put(spec, names::F,
           cos::StringNew(doc, false, fileName, static_cast<uint32_t>(std::strlen(fileName))));
  TCosObj* ef = cos::DictNew(doc, false, 1);
  cos::Put(spec, names::EF, ef);
  cos::DictAppend(ef, CachedAtom(lib, names::F), file);

  // Into the tree proper: a root with Kids passes the key down to the leaf
  // that covers it, and a description already there gets a suffix, since
  // a tree with two equal keys shows viewers only one of the files.
  TCosObj* tree = NameTreeRoot(doc, CachedAtom(lib, names::EmbeddedFiles));
  TCosObj* names = cos::DictValueByName(tree, CachedAtom(lib, names::Names));
  TCosObj* kids = cos::DictValueByName(tree, CachedAtom(lib, names::Kids));
  if (names->type != CosTypeArray && (kids->type != CosTypeArray || kids->arr.count == 0)) {
    if (kids->type == CosTypeArray) cos::DictRemoveKey(tree, CachedAtom(lib, names::Kids));
    // Indirect: the table owns it from the start.
    TCosObj* array = cos::ArrayNew(doc, true, 1);
    cos::DictAppend(tree, CachedAtom(lib, names::Names), array);
  }
  // A file without a description is listed under its file name, since an
  // empty key cannot go into a tree.
  const bool described = descriptionLength > 0;
  const ctx::Vector<uint8_t> key =
      described ? NameTreeUniqueKey(doc, tree, description, descriptionLength)
                : NameTreeUniqueKey(doc, tree, fileName, static_cast<uint32_t>(std::strlen(fileName)));
  if (key.empty()) Raise(lib, err::kCannotInsertName);
  return NameTreeInsert(doc, tree, spec, key.data(), static_cast<uint32_t>(key.size()));
}

}  // namespace orvo::doc

using namespace orvo;

namespace {

// Runs an embedding through a temporary stream that is closed on every path.
void EmbedThrough(TPDFDoc* d, TULStream* temporary, const char* fileName, const void* description,
                  uint32_t descriptionLength, int compress) {
  core::StreamPtr owner(temporary);
  doc::AppendFileFromStream(d, temporary, fileName, description, descriptionLength, (compress & 0xFF) != 0);
  core::StreamClose(owner.release());
}

}  // namespace

extern "C" {

ORVO_API const char* PDFDocGetInfo(TPDFDoc* d, int32_t key, int* length) {
  if (length != nullptr) *length = 0;
  return api::CallOn<TPDFDoc, const char*>(d, nullptr, [&] { return doc::GetInfo(d, key, length); });
}

ORVO_API void PDFDocSetInfo(TPDFDoc* d, int32_t key, const void* bytes, uint32_t length) {
  api::CallOnVoid(d, [&] { doc::SetInfo(d, key, bytes, length); });
}

ORVO_API int PDFDocAppendFileFromStream(TPDFDoc* d, TULStream* source, const char* fileName,
                                        const void* description, uint32_t descriptionLength, int compress) {
  return api::CallOn<TPDFDoc, int>(d, -1, [&] {
    return static_cast<int>(doc::AppendFileFromStream(d, source, fileName, description, descriptionLength,
                                                      (compress & 0xFF) != 0));
  });
}

ORVO_API void PDFDocAppendFileFromBuffer(TPDFDoc* d, const void* buffer, uint32_t size, const char* fileName,
                                         const void* description, uint32_t descriptionLength, int compress) {
  api::CallOnVoid(d, [&] {
    EmbedThrough(d, core::StreamMemReadOnlyNew(doc::LibOf(d), buffer, size), fileName, description,
                 descriptionLength, compress);
  });
}

ORVO_API void PDFDocAppendFileFromDisk(TPDFDoc* d, const char* path, const char* fileName,
                                       const void* description, uint32_t descriptionLength, int compress) {
  api::CallOnVoid(d, [&] {
    if (path == nullptr) Raise(doc::LibOf(d), err::kCannotOpenFile);
    EmbedThrough(d, core::StreamFileNew(doc::LibOf(d), path, 0), fileName, description, descriptionLength,
                 compress);
  });
}

}  // extern "C"
