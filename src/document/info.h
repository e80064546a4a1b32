// The document information dictionary by key index, and files embedded
// in the document (an embedded-file stream, its file specification and an
// entry in the EmbeddedFiles name tree).
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

constexpr uint32_t kInfoKeyCount = 8;

// Bytes of an Info string (owned by the document) and their length; null
// and 0 when Info is not a dictionary, the key index is out of range or
// the value is not a string.
const char* GetInfo(TPDFDoc* doc, int32_t key, int* length);
void SetInfo(TPDFDoc* doc, int32_t key, const void* bytes, uint32_t length);
// A new indirect Info dictionary with only the engine as Producer, made
// the document's Info.
TCosObj* NewInfo(TPDFDoc* doc);

// Embeds the whole content of `source` (its position is kept). The key is
// the description, made unique in the tree by a " (n)" suffix when another
// file already has it. Returns the key's position in the Names array that
// received it.
uint32_t AppendFileFromStream(TPDFDoc* doc, TULStream* source, const char* fileName, const void* description,
                              uint32_t descriptionLength, bool compress);

}  // namespace orvo::doc
