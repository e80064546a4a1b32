// A document of N pages for the writer benchmarks: each page a dictionary
// with a MediaBox, a content stream of a text line and 40 strokes, and one
// Helvetica font shared by all, built through the COS calls.
#pragma once

#include <string>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/cos_object.h"
#include "document/document.h"

namespace orvo::bench {

inline void PutIn(TCosObj* dict, const char* key, TCosObj* value) {
  cos::DictAppend(dict, core::StringToAtom(cos::LibOf(dict), key), value);
}

inline TPDFDoc* MakeDocument(TPDFLib* lib, int pages) {
  TPDFDoc* doc = doc::Create(lib);
  TCosObj* tree = cos::DictValueByName(doc->root, core::StringToAtom(lib, "Pages"));
  TCosObj* kids = cos::DictValueByName(tree, core::StringToAtom(lib, "Kids"));
  TCosObj* font = cos::DictNew(doc, true, 3);
  PutIn(font, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Font")));
  PutIn(font, "Subtype", cos::NameNew(doc, false, core::StringToAtom(lib, "Type1")));
  PutIn(font, "BaseFont", cos::NameNew(doc, false, core::StringToAtom(lib, "Helvetica")));
  for (int i = 0; i < pages; ++i) {
    TCosObj* page = cos::DictNew(doc, true, 5);
    PutIn(page, "Type", cos::NameNew(doc, false, core::StringToAtom(lib, "Page")));
    PutIn(page, "Parent", tree);
    TCosObj* box = cos::ArrayNew(doc, false, 4);
    for (double v : {0.0, 0.0, 612.0, 792.0}) cos::ArrayAppend(box, cos::RealNew(doc, false, v));
    PutIn(page, "MediaBox", box);
    TCosObj* fonts = cos::DictNew(doc, false, 1);
    PutIn(fonts, "F1", font);
    TCosObj* resources = cos::DictNew(doc, false, 1);
    PutIn(resources, "Font", fonts);
    PutIn(page, "Resources", resources);
    TCosObj* content = cos::StreamNew(doc, true, 1);
    std::string ops = "BT /F1 11 Tf 72 740 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    for (int l = 0; l < 40; ++l) ops += "72 " + std::to_string(700 - 16 * l) + " m 540 0 l S\n";
    core::StreamWrite(content->stm.data, ops.data(), static_cast<uint32_t>(ops.size()));
    PutIn(page, "Contents", content);
    cos::ArrayAppend(kids, page);
  }
  cos::DictValueByName(tree, core::StringToAtom(lib, "Count"))->intValue = pages;
  return doc;
}

}  // namespace orvo::bench
