// A new document on a counting context whose error callback records the
// code, and helpers to read a content stream and render a page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "content/paint_box.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "cos/serializer.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "support/counting_alloc.h"
#include "support/doc_file.h"
#include "support/hostile_pdf.h"
#include "support/tools.h"

namespace orvo::test {

inline void* RecordCode(TPDFLib*, TPDFErrorCode code, void* userData) {
  *static_cast<TPDFErrorCode*>(userData) = code;
  return nullptr;
}

// The code `f` raised inside the engine, or 0.
template <class F>
TPDFErrorCode Raised(F&& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.code;
  }
  return 0;
}

using hostile::Deflate;

inline std::string Repeated(const char* text, uint64_t times) {
  std::string s;
  for (uint64_t i = 0; i < times; ++i) s += text;
  return s;
}

inline std::string DataOf(TCosObj* stream) {
  TULStream* s = stream->stm.data;
  return std::string(reinterpret_cast<const char*>(s->buffer), s->size);
}

inline std::string ObjectText(TCosObj* o) {
  core::StreamPtr s(core::StreamMemNew(cos::LibOf(o), 0));
  cos::WriteToStream(o, s.get());
  return std::string(reinterpret_cast<const char*>(s->buffer), s->size);
}

// An RGB raster as pdftoppm renders it.
struct Raster {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The pixel as "r,g,b".
  std::string At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return "outside";
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return std::to_string(rgb[i]) + "," + std::to_string(rgb[i + 1]) + "," + std::to_string(rgb[i + 2]);
  }
};

// A binary PPM file as pdftoppm, mutool and Ghostscript write it.
inline Raster ReadPpm(const std::string& path) {
  Raster r;
  const std::vector<uint8_t> ppm = ReadFileBytes(path);
  // "P6", width, height and 255, each after blanks or "#" comment lines,
  // one blank, then the pixels.
  size_t at = 0;
  int fields[4] = {};
  for (int& field : fields) {
    for (;;) {
      while (at < ppm.size() && std::isspace(ppm[at])) ++at;
      if (at >= ppm.size() || ppm[at] != '#') break;
      while (at < ppm.size() && ppm[at] != '\n') ++at;
    }
    if (&field == fields) {
      if (at + 2 > ppm.size() || ppm[at] != 'P' || ppm[at + 1] != '6') return r;
      at += 2;
      continue;
    }
    while (at < ppm.size() && std::isdigit(ppm[at])) field = field * 10 + (ppm[at++] - '0');
  }
  if (fields[3] != 255 || at >= ppm.size()) return r;
  r.width = fields[1];
  r.height = fields[2];
  r.rgb.assign(ppm.begin() + at + 1, ppm.end());
  return r;
}

// The centres of the pixels of one colour, and the box round them.
struct Ink {
  std::vector<std::pair<double, double>> pixels;
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};
inline Ink InkOf(const Raster& r, uint8_t red, uint8_t green, uint8_t blue) {
  Ink ink;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const uint8_t* p = r.rgb.data() + (static_cast<size_t>(y) * r.width + x) * 3;
      if (p[0] != red || p[1] != green || p[2] != blue) continue;
      const double cx = x + 0.5, cy = y + 0.5;
      ink.pixels.emplace_back(cx, cy);
      ink.left = std::min(ink.left, cx), ink.right = std::max(ink.right, cx);
      ink.top = std::min(ink.top, cy), ink.bottom = std::max(ink.bottom, cy);
    }
  return ink;
}

// Writes the whole document to `path`, which qpdf must find sound.
inline void WriteChecked(TPDFDoc* doc, const std::string& path) {
  WriteFileBytes(path, SerializeWholeDocument(doc));
  const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;
}

// Page `page` (from 1) of the document written whole, rendered at `dpi`.
inline Raster Render(TPDFDoc* doc, int page, int dpi) {
  Raster r;
  const std::string dir = MakeScratchDir("render");
  WriteChecked(doc, dir + "/doc.pdf");
  const std::string p = std::to_string(page);
  const CommandResult run =
      RunCommand("pdftoppm -r " + std::to_string(dpi) + " -f " + p + " -l " + p +
                 " -singlefile -aa no -aaVector no '" + dir + "/doc.pdf' '" + dir + "/out'");
  EXPECT_EQ(run.status, 0) << run.output;
  if (run.status != 0) return r;
  r = ReadPpm(dir + "/out.ppm");
  RunCommand("rm -rf '" + dir + "'");
  return r;
}

// Every page of the file `pdf` rendered by poppler at `dpi`, without
// anti-aliasing unless asked, in page order.
inline std::vector<Raster> RenderPages(const std::string& pdf, int dpi, bool antialias = false) {
  std::vector<Raster> pages;
  const std::string dir = MakeScratchDir("render");
  const CommandResult run =
      RunCommand("pdftoppm -r " + std::to_string(dpi) + (antialias ? " " : " -aa no -aaVector no ") +
                 ShellQuote(pdf) + " " + ShellQuote(dir + "/page"));
  EXPECT_EQ(run.status, 0) << run.output;
  // pdftoppm numbers the files with as many digits as the last page has.
  const CommandResult list = RunCommand("ls " + ShellQuote(dir), false);
  std::vector<std::string> names;
  for (size_t at = 0; at < list.output.size();) {
    const size_t end = list.output.find('\n', at);
    names.push_back(list.output.substr(at, end - at));
    at = end == std::string::npos ? list.output.size() : end + 1;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (!name.empty()) pages.push_back(ReadPpm(dir + "/" + name));
  RunCommand("rm -rf " + ShellQuote(dir));
  return pages;
}

// Every page of `pdf` as MuPDF and Ghostscript draw it at 72 dpi, in page
// order, without anti-aliasing.
inline std::vector<Raster> DrawnPages(const std::string& pdf, const std::string& tool, int pages) {
  TempDir dir;
  const std::string q = ShellQuote(pdf);
  const std::string command = tool == "mutool"
                                  ? "mutool draw -A 0 -r 72 -o " + ShellQuote(dir.File("p%d.ppm")) + " " + q
                                  : "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dTextAlphaBits=1 "
                                    "-dGraphicsAlphaBits=1 -o " +
                                        ShellQuote(dir.File("p%d.ppm")) + " " + q;
  const CommandResult run = RunCommand(command);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<Raster> out;
  for (int i = 1; i <= pages; ++i) out.push_back(ReadPpm(dir.File("p" + std::to_string(i) + ".ppm")));
  return out;
}

// The words pdftotext finds, with the left and top edges of their boxes
// on the displayed page.
struct Word {
  std::string text;
  double left, top;
  int page;  // from 1
};
inline std::vector<Word> Words(const std::string& pdf) {
  std::vector<Word> words;
  const std::string html = RunTool("pdftotext -bbox " + ShellQuote(pdf) + " -");
  int page = 0;
  size_t nextPage = html.find("<page ");
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    while (nextPage != std::string::npos && nextPage < at) {
      ++page;
      nextPage = html.find("<page ", nextPage + 1);
    }
    Word w{};
    w.page = page;
    std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\"", &w.left, &w.top);
    const size_t open = html.find('>', at) + 1;
    w.text = html.substr(open, html.find("</word>", open) - open);
    words.push_back(w);
  }
  return words;
}

class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override { doc = doc::Create(lib); }
  void TearDown() override {
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  TULAtom A(const char* name) { return core::StringToAtom(lib, name); }
  TCosObj* Value(TCosObj* dict, const char* key) { return cos::DictValueByName(dict, A(key)); }
  // The code the last exported call delivered, cleared.
  TPDFErrorCode Delivered() { return std::exchange(code, 0); }

  TPDFErrorCode code = 0;
  CountingLib lib{&RecordCode, &code};
  TPDFDoc* doc = nullptr;
};

}  // namespace orvo::test
