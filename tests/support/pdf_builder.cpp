/*
 * Builds PDF bytes one revision at a time for tests. Set, SetStream, SetCompressed and Delete fill
 * per-revision pending maps, and Raw appends bytes at once. EndRevision writes the pending
 * objects, an optional object stream and a classic, stream or hybrid cross-reference section, then
 * clears the maps. size_ and lastXref_ carry over between revisions, so /Size keeps growing and
 * each later section links back through /Prev.
 */
#include "support/pdf_builder.h"

#include <algorithm>

namespace orvo::test {

namespace {

// Appends the low `width` bytes of v, most significant first, and drops higher bits; for example,
// v = 0x1234 with width 4 gives 00 00 12 34.
void BigEndian(std::string& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

PdfBuilder::PdfBuilder(std::string header) : bytes_(std::move(header)) {}

// A second Set of one number in the same revision replaces its body and generation; size_ only
// grows, so /Size covers every number used in any revision.
void PdfBuilder::Set(uint32_t number, const std::string& body, uint16_t generation) {
  objects_[number] = body;
  generations_[number] = generation;
  size_ = std::max(size_, number + 1);
}

// /Length counts only `data`, not the newlines around it; for example, data "abc" gives /Length 3.
void PdfBuilder::SetStream(uint32_t number, const std::string& dict, const std::string& data,
                           uint16_t generation) {
  Set(number, "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream",
      generation);
}

void PdfBuilder::SetCompressed(uint32_t number, const std::string& body) {
  compressed_[number] = body;
  size_ = std::max(size_, number + 1);
}

void PdfBuilder::Delete(uint32_t number, uint16_t nextGeneration) {
  deleted_[number] = nextGeneration;
  size_ = std::max(size_, number + 1);
}

// Each entry holds what a cross-reference stream row holds: type 1 has offset and generation, type
// 0 has the next generation, and type 2 has the object stream's number and the index within it.
uint64_t PdfBuilder::EndRevision(Xref form, const std::string& trailerExtra) {
  std::map<uint32_t, Entry> entries;  // this section's entries
  for (const auto& [num, body] : objects_) {
    // The offset is taken before the text is appended, so it points at "N G obj".
    entries[num] = Entry{1, Offset(), generations_[num]};
    bytes_ += std::to_string(num) + " " + std::to_string(generations_[num]) + " obj\n" + body + "\nendobj\n";
  }
  // This runs after the loop above, so a number both set and deleted in one revision ends up free.
  for (const auto& [num, gen] : deleted_) entries[num] = Entry{0, 0, gen};

  uint32_t objStm = 0;
  if (!compressed_.empty()) {
    // The object stream takes the next free number.
    objStm = size_++;
    std::string head, body;
    uint32_t index = 0;
    for (const auto& [num, text] : compressed_) {
      // Each header pair is the object number and its offset within body; for example, two bodies
      // "<<>>" give "5 0 6 5 ", because each body gets a newline.
      head += std::to_string(num) + " " + std::to_string(body.size()) + " ";
      body += text + "\n";
      entries[num] = Entry{2, objStm, index++};
    }
    // /First is head.size() + 1 because of the newline between head and body.
    const std::string data = head + "\n" + body;
    entries[objStm] = Entry{1, Offset(), 0};
    bytes_ += std::to_string(objStm) + " 0 obj\n<</Type /ObjStm /N " + std::to_string(compressed_.size()) +
              " /First " + std::to_string(head.size() + 1) + " /Length " + std::to_string(data.size()) +
              ">>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  // This is empty on the first revision; later sections point back at the previous section's
  // offset.
  const std::string prev = lastXref_ >= 0 ? " /Prev " + std::to_string(lastXref_) : "";

  // The stream lists itself, so the caller must pass Offset() taken just before the call. Each row
  // is 7 bytes, matching /W [1 4 2], and field3 is cut to 2 bytes.
  auto streamSection = [&](const std::map<uint32_t, Entry>& list, uint32_t selfNumber, uint64_t selfOffset,
                           bool withPrev) {
    std::map<uint32_t, Entry> all = list;
    all[selfNumber] = Entry{1, selfOffset, 0};
    std::string index, data;
    // Consecutive runs become Index pairs.
    auto it = all.begin();
    while (it != all.end()) {
      const uint32_t first = it->first;
      uint32_t count = 0;
      auto run = it;
      // A run lasts while the numbers stay consecutive; for example, entries 3, 4, 5 and 9 give
      // /Index [3 3 9 1].
      while (run != all.end() && run->first == first + count) {
        BigEndian(data, static_cast<uint64_t>(run->second.type), 1);
        BigEndian(data, run->second.field2, 4);
        BigEndian(data, run->second.field3, 2);
        ++run;
        ++count;
      }
      index += std::to_string(first) + " " + std::to_string(count) + " ";
      it = run;
    }
    // withPrev is false for the hybrid form, whose /Prev goes into the table's trailer instead.
    bytes_ += std::to_string(selfNumber) + " 0 obj\n<</Type /XRef /Size " + std::to_string(size_) +
              " /W [1 4 2] /Index [" + index + "]" + (withPrev ? prev : "") + " " + trailerExtra +
              " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n";
  };

  uint64_t section = 0;
  if (form == Xref::kStream) {
    const uint32_t self = size_++;
    section = Offset();
    streamSection(entries, self, section, true);
  } else {
    uint64_t xrefStm = 0;
    if (form == Xref::kHybrid) {
      // The stream carries the compressed entries; the table lists them free.
      std::map<uint32_t, Entry> packed;
      for (const auto& [num, e] : entries)
        if (e.type == 2) packed[num] = e;
      // The hybrid stream holds only the type 2 entries plus itself; its own entry is then added
      // to the table as in use.
      const uint32_t self = size_++;
      xrefStm = Offset();
      streamSection(packed, self, xrefStm, false);
      entries[self] = Entry{1, xrefStm, 0};
    }
    section = Offset();
    bytes_ += "xref\n";
    // Only the first revision writes object 0, the head of the free list, with generation 65535.
    if (lastXref_ < 0) entries.emplace(0, Entry{0, 0, 65535});
    auto it = entries.begin();
    while (it != entries.end()) {
      const uint32_t first = it->first;
      std::string lines;
      uint32_t count = 0;
      auto run = it;
      while (run != entries.end() && run->first == first + count) {
        const Entry& e = run->second;
        char line[32];
        // Rows are 20 bytes ending in CR LF. A type 2 entry, which only a hybrid has here, is
        // written as free with generation 0.
        if (e.type == 1)
          std::snprintf(line, sizeof line, "%010llu %05u n\r\n", static_cast<unsigned long long>(e.field2),
                        e.field3);
        else
          std::snprintf(line, sizeof line, "%010u %05u f\r\n", 0u, e.type == 0 ? e.field3 : 0u);
        lines += line;
        ++run;
        ++count;
      }
      bytes_ += std::to_string(first) + " " + std::to_string(count) + "\n" + lines;
      it = run;
    }
    bytes_ += "trailer\n<</Size " + std::to_string(size_) + prev + " " + trailerExtra +
              (form == Xref::kHybrid ? " /XRefStm " + std::to_string(xrefStm) : "") + ">>\n";
  }
  bytes_ += "startxref\n" + std::to_string(section) + "\n%%EOF\n";
  // The next revision's /Prev uses this value; size_ is kept, while the pending maps are cleared.
  lastXref_ = static_cast<int64_t>(section);
  objects_.clear();
  generations_.clear();
  compressed_.clear();
  deleted_.clear();
  return section;
}

// Objects 1 to 3 are fixed. Object 4 is written only for a non-empty stream, and only `page` can
// refer to it.
std::string OnePageFile(const std::string& page, const std::string& streamDict, const std::string& stream) {
  PdfBuilder b;
  b.Set(1, "<</Type /Catalog /Pages 2 0 R>>");
  b.Set(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
  b.Set(3, "<</Type /Page /Parent 2 0 R " + page + ">>");
  if (!stream.empty()) b.SetStream(4, streamDict, stream);
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  return b.bytes();
}

}  // namespace orvo::test
