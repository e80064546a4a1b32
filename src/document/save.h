// The save pipeline: what is pending in a document is completed (form
// controls, fonts, Info, the form's XFA and redraw script), then one writer
// writes the whole document to a stream, a buffer or a file.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// A new document identifier: 16 bytes as a direct string. Drawn from the
// OS random source (through MD5 with the engine's text and the time), so
// two saves never share one, however close together.
TCosObj* NewID(TPDFDoc* doc);

void SaveToStream(TPDFDoc* doc, TULStream* stream);
// The buffer comes from the context's allocator and belongs to the caller.
void* SaveToBuffer(TPDFDoc* doc, uint32_t* size);
// Writes a temporary file beside `path` and moves it into place once it is
// complete, so a failed save leaves an existing file as it was. A device
// or a pipe is written directly.
void SaveToFile(TPDFDoc* doc, const char* path);

}  // namespace orvo::doc
