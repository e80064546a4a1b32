// Builds PDF files byte by byte for reader tests, with incremental updates
// whose cross-reference sections are classic tables, cross-reference
// streams, or hybrids of both. No installed tool writes such chains, and a
// test must be able to place every byte (offsets, generations, free
// entries) where it wants.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvo::test {

class PdfBuilder {
 public:
  enum class Xref { kClassic, kStream, kHybrid };

  explicit PdfBuilder(std::string header = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");

  // Objects changed in the revision being built. `body` is the text between
  // "N G obj" and "endobj".
  void Set(uint32_t number, const std::string& body, uint16_t generation = 0);
  // A stream object: `dict` is the dictionary's inside without /Length.
  void SetStream(uint32_t number, const std::string& dict, const std::string& data, uint16_t generation = 0);
  // An object stored in this revision's object stream (stream and hybrid
  // sections only).
  void SetCompressed(uint32_t number, const std::string& body);
  // Frees an object in this revision; the entry gets `nextGeneration`.
  void Delete(uint32_t number, uint16_t nextGeneration = 1);
  // Raw bytes appended as they are (garbage, comments, broken objects).
  void Raw(const std::string& text) { bytes_ += text; }

  // Writes the revision's objects, its cross-reference section and trailer
  // (`trailerExtra` is added inside the trailer dictionary, e.g. "/Root 1 0 R"),
  // startxref and %%EOF. Returns the section's offset.
  uint64_t EndRevision(Xref form, const std::string& trailerExtra);

  const std::string& bytes() const { return bytes_; }
  uint64_t Offset() const { return bytes_.size(); }
  // The offset of the last written section.
  uint64_t lastXref() const { return lastXref_; }

 private:
  struct Entry {
    int type;  // 0 free, 1 in file, 2 compressed
    uint64_t field2;
    uint32_t field3;
  };
  std::string bytes_;
  std::map<uint32_t, std::string> objects_;  // pending bodies, in number order
  std::map<uint32_t, uint16_t> generations_;
  std::map<uint32_t, std::string> compressed_;
  std::map<uint32_t, uint16_t> deleted_;
  uint32_t size_ = 1;  // highest object number + 1 over all revisions
  int64_t lastXref_ = -1;
};

// A file of one page (object 3) whose dictionary holds `page` after its
// type and parent; `stream`, when not empty, is object 4 with `streamDict`
// in its dictionary. Classic cross-reference table.
std::string OnePageFile(const std::string& page, const std::string& streamDict = "",
                        const std::string& stream = "");

}  // namespace orvo::test
