/*
 * Serialises every non-free object of a document in number order into one file with a single
 * classic cross-reference subsection. It records each object's header offset, which the table uses
 * and tests can hand on.
 */
#include "support/test_pdf_writer.h"

#include <cstdio>

#include "core/stream.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "document/object_table.h"

namespace orvo::test {

WrittenPdf WriteDocumentForTest(TPDFDoc* doc) {
  WrittenPdf out;
  out.bytes = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  TPDFLib* lib = doc::LibOf(doc);
  // Object 0 is skipped; numbers run up to entryCount - 1.
  for (uint32_t n = 1; n < doc->entryCount; ++n) {
    if (doc->entries[n].kind == doc::kEntryFree) continue;
    TCosObj* o = doc::GetFromDoc(doc, n);
    core::StreamPtr text(core::StreamMemNew(lib, 0));
    cos::WriteToStream(o, text.get());
    // The offset is recorded before the header is appended, so it points at "N G obj".
    out.offsets[n] = static_cast<uint32_t>(out.bytes.size());
    out.bytes += std::to_string(n) + " " + std::to_string(doc->entries[n].generation) +
                 (o->type >= 32 ? " obj" : " obj ");
    out.bytes.append(reinterpret_cast<const char*>(text->buffer), text->size);
    out.bytes += "\nendobj\n";
  }
  const size_t xref = out.bytes.size();
  // A single subsection starts at 0 and covers every number below entryCount; skipped free numbers
  // get "f" rows with generation 0.
  out.bytes += "xref\n0 " + std::to_string(doc->entryCount) + "\n0000000000 65535 f\r\n";
  char line[32];
  for (uint32_t n = 1; n < doc->entryCount; ++n) {
    auto it = out.offsets.find(n);
    if (it == out.offsets.end())
      std::snprintf(line, sizeof line, "0000000000 00000 f\r\n");
    else
      std::snprintf(line, sizeof line, "%010u %05u n\r\n", it->second, doc->entries[n].generation % 65535);
    out.bytes += line;
  }
  // /Root names the root's object number with generation 0.
  out.bytes += "trailer\n<< /Size " + std::to_string(doc->entryCount) + " /Root " +
               std::to_string(cos::GetID(doc->root)) + " 0 R";
  if (doc->info->indirect) out.bytes += " /Info " + std::to_string(cos::GetID(doc->info)) + " 0 R";
  out.bytes += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace orvo::test
