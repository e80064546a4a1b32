// Generators of hostile PDF files: a few kilobytes that ask a reader for
// gigabytes or for work quadratic in their size, and normal files of the
// same size to compare with. Shared by the tests (which count memory and
// work) and the benchmarks (which time them). Plain C++ and zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvo::test::hostile {

// zlib's form of `data` at `level` (0 stores it in blocks, uncompressed).
inline std::string Deflate(const std::string& data, int level = 9) {
  z_stream z{};
  deflateInit(&z, level);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char block[65536];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    status = deflate(&z, Z_FINISH);
    out.append(block, sizeof block - z.avail_out);
  } while (status != Z_STREAM_END);
  deflateEnd(&z);
  return out;
}

// `size` zero bytes deflated, made without holding them.
inline std::string DeflatedZeros(uint64_t size, int level = 9) {
  z_stream z{};
  deflateInit(&z, level);
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char block[65536];
  uint64_t left = size;
  int status;
  do {
    const uInt piece = static_cast<uInt>(left < zeros.size() ? left : zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = piece;
    left -= piece;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(block);
      z.avail_out = sizeof block;
      status = deflate(&z, flush);
      out.append(block, sizeof block - z.avail_out);
    } while (z.avail_out == 0);
  } while (left > 0 || status != Z_STREAM_END);
  deflateEnd(&z);
  return out;
}

inline std::string Stream(const std::string& dict, const std::string& data) {
  return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

// A file of objects 1..n (bodies[i] is object i+1, the text between
// "obj" and "endobj") with a classic table; object 1 is the catalog.
inline std::string ClassicFile(const std::vector<std::string>& bodies) {
  std::string f = "%PDF-1.7\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < bodies.size(); ++i) {
    at.push_back(f.size());
    f += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = f.size();
  f += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : at) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    f += line;
  }
  f += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return f;
}

// A file whose cross-reference data are one stream (the last object, W
// [1 4 2], unfiltered). `inFile`: bodies by number; `compressed`: number
// to the object stream that holds it. With `xrefData`, that stream's data
// and `xrefDict` replace the rows the file would have (`xrefDict` then
// holds everything but /Type, /Root and /Length).
inline std::string XRefStreamFile(const std::map<uint32_t, std::string>& inFile,
                                  const std::map<uint32_t, uint32_t>& compressed,
                                  const std::string* xrefData = nullptr, const std::string& xrefDict = "") {
  std::string f = "%PDF-1.7\n";
  std::map<uint32_t, size_t> at;
  uint32_t size = 1;
  for (const auto& [n, body] : inFile) {
    at[n] = f.size();
    f += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, n + 1);
  }
  for (const auto& c : compressed) size = std::max(size, c.first + 1);
  const uint32_t self = size;
  at[self] = f.size();
  std::string rows;
  auto row = [&](int type, uint32_t f2, uint16_t f3) {
    rows += static_cast<char>(type);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((f2 >> s) & 0xFF);
    rows += static_cast<char>(f3 >> 8);
    rows += static_cast<char>(f3 & 0xFF);
  };
  std::map<uint32_t, uint16_t> index;
  for (uint32_t n = 0; n <= self; ++n) {
    if (at.count(n)) {
      row(1, static_cast<uint32_t>(at[n]), 0);
    } else if (compressed.count(n)) {
      row(2, compressed.at(n), index[compressed.at(n)]++);
    } else {
      row(0, 0, n == 0 ? 65535 : 0);
    }
  }
  const std::string dict = xrefData != nullptr
                               ? "/Type /XRef /Root 1 0 R " + xrefDict
                               : "/Type /XRef /Root 1 0 R /Size " + std::to_string(self + 1) + " /W [1 4 2]";
  f +=
      std::to_string(self) + " 0 obj\n" + Stream(dict, xrefData != nullptr ? *xrefData : rows) + "\nendobj\n";
  f += "startxref\n" + std::to_string(at[self]) + "\n%%EOF\n";
  return f;
}

// An object stream holding `members` (number, text).
inline std::string ObjStm(const std::vector<std::pair<uint32_t, std::string>>& members) {
  std::string head, body;
  for (const auto& [n, text] : members) {
    head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
    body += text + " ";
  }
  return Stream(
      "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(head.size()),
      head + body);
}

constexpr char kCatalog[] = "<</Type /Catalog /Pages 2 0 R>>";
constexpr char kPages[] = "<</Type /Pages /Kids [] /Count 0>>";

// A dictionary of `n` distinct keys, then each second one set to null
// (removed) and set again, and one key set `n` times over: a parser that
// looks keys up by walking them does quadratic work. Read right, it keeps
// first-insertion order for the survivors and the last value of each.
inline std::string HugeDictionary(int n) {
  std::string input = "<<";
  for (int i = 0; i < n; ++i) input += "/K" + std::to_string(i) + " " + std::to_string(i);
  for (int i = 0; i < n; i += 2) input += "/K" + std::to_string(i) + " null";
  for (int i = 0; i < n; i += 2) input += "/K" + std::to_string(i) + " -1";
  for (int i = 0; i < n; ++i) input += "/K1 7";
  return input + ">>";
}

// N streams whose /Length is unusable and which have no "endstream" of
// their own; one at the very end.
inline std::string LengthlessStreams(uint32_t n) {
  std::vector<std::string> bodies = {kCatalog, kPages};
  for (uint32_t i = 0; i < n; ++i)
    bodies.push_back(std::string("<</Length -1>>\nstream\n") + (i + 1 == n ? "abc\nendstream" : "abc"));
  return ClassicFile(bodies);
}

// A page tree whose root and each node below it list the next node twice,
// `levels` nodes in all, the last listing one page twice: readers count
// 2^levels pages in a file of a few hundred bytes.
inline std::string DoublingPageTree(uint32_t levels) {
  std::vector<std::string> bodies = {kCatalog};
  for (uint32_t n = 2; n < 2 + levels; ++n) {
    const std::string next = std::to_string(n + 1) + " 0 R";
    const std::string parent = n == 2 ? "" : " /Parent " + std::to_string(n - 1) + " 0 R";
    bodies.push_back("<</Type /Pages" + parent + " /Kids [" + next + " " + next + "] /Count 2>>");
  }
  bodies.push_back("<</Type /Page /Parent " + std::to_string(1 + levels) + " 0 R /MediaBox [0 0 200 200]>>");
  return ClassicFile(bodies);
}

// Cross-reference data that inflate twice to `size` bytes.
inline std::string XRefBomb(uint64_t size) {
  const std::string data = Deflate(DeflatedZeros(size));
  return XRefStreamFile({{1, kCatalog}, {2, kPages}}, {}, &data,
                        "/Size 4 /W [1 4 2] /Filter [/FlateDecode /FlateDecode]");
}

// The catalog in an object stream whose N asks for `n` members and whose
// First lies 4 n bytes in, over zeros that decode that far.
inline std::string HugeObjStmCatalog(uint32_t n) {
  const std::string data = DeflatedZeros(static_cast<uint64_t>(n) * 4 + 1024);
  const std::string objstm =
      Stream("/Type /ObjStm /N " + std::to_string(n) + " /First " +
                 std::to_string(static_cast<uint64_t>(n) * 4) + " /Filter /FlateDecode",
             data);
  return XRefStreamFile({{2, kPages}, {3, objstm}}, {{1, 3}});
}

// An /Index of `pairs` times the same range over rows that inflate to
// `size` bytes.
inline std::string RepeatedIndex(uint32_t pairs, uint64_t size) {
  std::string index = "/Index [";
  for (uint32_t i = 0; i < pairs; ++i) index += "0 65536 ";
  index += "]";
  const std::string data = DeflatedZeros(size);
  return XRefStreamFile({{1, kCatalog}, {2, kPages}}, {}, &data,
                        "/Size 65536 /W [1 4 2] /Filter /FlateDecode " + index);
}

// PNG rows (type 0) of zeros: `rows` rows of `columns` bytes.
inline std::string PngZeros(uint32_t rows, uint32_t columns) {
  std::string d;
  d.reserve(static_cast<size_t>(rows) * (columns + 1));
  for (uint32_t r = 0; r < rows; ++r) d += std::string(columns + 1, '\0');
  return d;
}

// A stream of three chained Flate steps and a PNG predictor: the middle
// step's output is stored (not compressed) and so as large as the last
// one's. Decodes to rows * columns zeros.
inline std::string ChainedFlateStream(uint32_t rows, uint32_t columns) {
  const std::string data = Deflate(Deflate(Deflate(PngZeros(rows, columns), 0)));
  return Stream(
      "/Filter [/FlateDecode /FlateDecode /FlateDecode] /DecodeParms [null null <</Predictor 12 "
      "/Columns " +
          std::to_string(columns) + ">>]",
      data);
}

inline std::string ChainedFlateFile(uint32_t rows, uint32_t columns) {
  return ClassicFile({kCatalog, kPages, ChainedFlateStream(rows, columns)});
}

// `entries` objects in one object stream that inflates to `size` bytes.
inline std::string ObjStmBomb(uint32_t entries, uint64_t size) {
  std::map<uint32_t, uint32_t> compressed;
  for (uint32_t i = 0; i < entries; ++i) compressed[4 + i] = 3;
  const std::string objstm =
      Stream("/Type /ObjStm /N " + std::to_string(entries) + " /First 1000 /Filter /FlateDecode",
             DeflatedZeros(size));
  return XRefStreamFile({{1, kCatalog}, {2, kPages}, {3, objstm}}, compressed);
}

// Stream i's /Length is stream i+1, `n` of them.
inline std::string ChainedLengths(uint32_t n) {
  std::vector<std::string> bodies = {kCatalog, kPages};
  for (uint32_t i = 0; i < n; ++i)
    bodies.push_back("<</Length " + std::to_string(4 + i) + " 0 R>>\nstream\nx\nendstream");
  bodies.push_back("1");
  return ClassicFile(bodies);
}

// A normal file of about `size` bytes: pages of short content streams.
inline std::string NormalFile(size_t size) {
  std::vector<std::string> bodies = {"<</Type /Catalog /Pages 2 0 R>>", ""};
  std::string kids;
  uint32_t count = 0;
  size_t total = 0;
  while (total < size) {
    const uint32_t page = static_cast<uint32_t>(bodies.size()) + 1;
    bodies.push_back("<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                     std::to_string(page + 1) + " 0 R>>");
    const std::string content =
        Deflate("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(page) + ") Tj ET\n" + std::string(200, ' '));
    bodies.push_back(Stream("/Filter /FlateDecode", content));
    kids += std::to_string(page) + " 0 R ";
    ++count;
    total += bodies[bodies.size() - 1].size() + bodies[bodies.size() - 2].size() + 40;
  }
  bodies[1] = "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + ">>";
  return ClassicFile(bodies);
}

}  // namespace orvo::test::hostile
