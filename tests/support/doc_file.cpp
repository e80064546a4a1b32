#include "support/doc_file.h"

#include <cstdio>

#include "core/stream.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "document/object_table.h"

namespace orvo::test {

namespace {

std::string Text(TCosObj* o) {
  core::StreamPtr s(core::StreamMemNew(cos::LibOf(o), 0));
  cos::WriteToStream(o, s.get());
  return std::string(reinterpret_cast<const char*>(s->buffer), s->size);
}

}  // namespace

std::string SerializeWholeDocument(TPDFDoc* doc) {
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::string xref = "xref\n0 " + std::to_string(doc->entryCount) + "\n0000000000 65535 f\r\n";
  char line[32];
  for (uint32_t n = 1; n < doc->entryCount; ++n) {
    TCosObj* o = doc::GetFromDoc(doc, n);
    if (o->type == CosTypeNull) {
      xref += "0000000000 00001 f\r\n";
      continue;
    }
    std::snprintf(line, sizeof line, "%010zu %05u n\r\n", out.size(), o->id.generation);
    xref += line;
    out += std::to_string(n) + " " + std::to_string(o->id.generation) + " obj\n" + Text(o) + "\nendobj\n";
  }
  const size_t at = out.size();
  out += xref + "trailer\n<</Size " + std::to_string(doc->entryCount) + " /Root " +
         std::to_string(doc->root->id.number) + " " + std::to_string(doc->root->id.generation) + " R";
  if (doc->info->type == CosTypeDictionary && doc->info->indirect)
    out += " /Info " + std::to_string(doc->info->id.number) + " " + std::to_string(doc->info->id.generation) +
           " R";
  out += ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

}  // namespace orvo::test
