// The body of the metafile fuzz target, shared with the regression test
// that runs it over generated seeds and their mutations: load the bytes as
// an enhanced metafile, play them onto a page, close the paint box and
// save the document. Whatever the bytes, loading either refuses them with
// an engine error or playback runs to its end (or stops with an engine
// error), and the document saved afterwards is whole.
#pragma once

#include <cstdint>
#include <string>

#include "content/metafile_player.h"
#include "content/page_paint_box.h"
#include "core/error.h"
#include "core/memory.h"
#include "document/document.h"
#include "document/pages.h"
#include "document/save.h"
#include "platform/emf_file.h"

namespace orvo::fuzz {

// `stopped` (when given) receives the code that ended loading or playback
// early, 0 when the whole file played.
inline bool RunMetafile(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why,
                        TPDFErrorCode* stopped = nullptr) {
  TPDFErrorCode ignored = 0;
  if (stopped == nullptr) stopped = &ignored;
  *stopped = 0;
  HENHMETAFILE emf = nullptr;
  try {
    emf = platform::EnhMetaFileFromBytes(lib, data, size);
  } catch (const EngineError& e) {
    *stopped = e.code;
    return true;
  }
  TPDFDoc* doc = nullptr;
  try {
    doc = doc::Create(lib);
  } catch (const EngineError&) {
    platform::DeleteEnhMetaFile(emf);
    return true;
  }
  struct Closer {
    TPDFDoc* d;
    ~Closer() { doc::Close(d); }
  } closer{doc};
  content::PaintBoxPtr pbx;
  try {
    doc::AppendPage(doc, 200, 200);
    pbx.reset(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
  } catch (const EngineError&) {
    platform::DeleteEnhMetaFile(emf);
    return true;
  }
  try {
    content::PlayMetafile(pbx.get(), emf, 0, 0, 1, 1);
  } catch (const EngineError& e) {
    // A record that cannot be drawn ends the playback; what was written
    // stays and must still save.
    *stopped = e.code;
  }
  try {
    content::Close(pbx.get(), true);
    pbx.release();
    uint32_t saved = 0;
    MemFree(lib, doc::SaveToBuffer(doc, &saved));
  } catch (const EngineError& e) {
    *why = "the page did not save after playback: code " + std::to_string(e.code);
    return false;
  }
  return true;
}

}  // namespace orvo::fuzz
