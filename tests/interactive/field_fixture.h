// Forms made by pikepdf at test time (make_forms.py), documents loaded on a
// counting context whose error callback records every code, and the
// readers of names and values the field tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvopdf/orvopdf.h"
#include "support/counting_alloc.h"
#include "support/tools.h"

namespace orvo::test {

// The folder of the generated forms: by pikepdf form.pdf, cycles.pdf,
// deep.pdf, wide.pdf, shapes.pdf, flat2000.pdf and flat4000.pdf; gs.pdf, widgets that
// Ghostscript marked, given an AcroForm by mutool; mu.pdf, built by mutool.
// read_widgets.js is there for the tests to run with mutool.
inline const ScriptFixtures& Forms() {
  static const ScriptFixtures made = [] {
    const std::string here = ORVO_TEST_SOURCE_DIR "/tests/interactive/";
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* f :
         {"make_forms.py", "widgets.ps", "add_acroform.js", "make_form_mutool.js", "read_widgets.js"})
      files.emplace_back(f, ReadFileText(here + f));
    return MakeScriptFixtures(
        "field_forms_v5",
        "set -e\n"
        "/usr/bin/python3 make_forms.py .\n"
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=gs_widgets.pdf widgets.ps\n"
        "mutool run add_acroform.js gs_widgets.pdf gs.pdf\n"
        "mutool run make_form_mutool.js mu.pdf\n",
        {"qpdf", "gs", "mutool"}, files);
  }();
  return made;
}

// A set of forms that one pikepdf script of this folder makes, run in the
// set's folder `name`.
inline ScriptFixtures MakePythonForms(const std::string& name, const std::string& script) {
  const std::string here = ORVO_TEST_SOURCE_DIR "/tests/interactive/";
  return MakeScriptFixtures(name, "set -e\n/usr/bin/python3 " + script + " .\n", {"qpdf"},
                            {{script, ReadFileText(here + script)}});
}

struct Errors {
  std::vector<TPDFErrorCode> codes;
  static void* Record(TPDFLib*, TPDFErrorCode code, void* user) {
    static_cast<Errors*>(user)->codes.push_back(code);
    return nullptr;
  }
  // The codes since the last call, which clears them.
  std::vector<TPDFErrorCode> Take() { return std::exchange(codes, {}); }
};

// Code units as UTF-8, so that wide names compare with literals.
inline std::string Utf8(const uint16_t* units, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) {
    const uint32_t u = units[i];
    if (u < 0x80) {
      s += static_cast<char>(u);
    } else if (u < 0x800) {
      s += static_cast<char>(0xC0 | u >> 6);
      s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | u >> 12);
      s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return s;
}

// A Latin-1 text as a UTF-16BE text string, its mark first.
inline std::string Utf16(const std::string& latin1) {
  std::string s("\xFE\xFF", 2);
  for (char c : latin1) s.append(1, '\0').append(1, c);
  return s;
}

// The first page in gray at 72 dpi, as poppler's pdftoppm or mutool
// draws it.
struct GrayPage {
  Bytes image;    // the PGM file
  size_t at = 0;  // where its pixels start
  int width = 0;
  // Dark pixels in a box of the page (points from the top left).
  int Dark(int x, int y, int w, int h) const {
    int dark = 0;
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col) dark += image[at + static_cast<size_t>(row * width + col)] < 128;
    return dark;
  }
};

inline GrayPage RenderGray(const std::string& pdf, bool poppler) {
  TempDir dir;
  const std::string pgm = dir.File("page.pgm");
  if (poppler) {
    RunTool("pdftoppm -gray -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(dir.File("page")));
  } else {
    RunTool("mutool draw -q -r 72 -c gray -o " + ShellQuote(pgm) + " " + ShellQuote(pdf) + " 1");
  }
  GrayPage page;
  page.image = ReadFileBytes(pgm);
  // P5, width, height, maxval, each followed by one blank.
  std::string header[3];
  for (int fields = 0; fields < 4 && page.at < page.image.size(); ++page.at) {
    if (page.image[page.at] == ' ' || page.image[page.at] == '\n')
      ++fields;
    else if (fields >= 1)
      header[fields - 1] += static_cast<char>(page.image[page.at]);
  }
  page.width = std::stoi(header[0]);
  return page;
}

inline int DarkPixels(const std::string& pdf, bool poppler, int x, int y, int w, int h) {
  return RenderGray(pdf, poppler).Dark(x, y, w, h);
}

class FieldTest : public ::testing::Test {
 protected:
  FieldTest() : lib(Errors::Record, &errors) {}
  void TearDown() override {
    PDFDocClose(doc);
    doc = nullptr;
    EXPECT_EQ(lib.Done(), 0) << "blocks left after closing the document";
  }
  void Load(const std::string& file) {
    ASSERT_TRUE(Forms().error.empty()) << Forms().error;
    PDFDocClose(doc);
    doc = PDFDocLoadFromFile(lib, Forms().Path(file).c_str());
    ASSERT_NE(doc, nullptr) << file;
  }
  // A single-byte name as it is, a wide one as "u:" and UTF-8;
  // "<none>" for a field without a name.
  std::string Name(uint32_t index) {
    bool unicode = false;
    int length = -1;
    const void* p = PDFAcroGetNameByIndex(doc, index, &unicode, &length);
    if (p == nullptr) return "<none>";
    if (unicode) return "u:" + Utf8(static_cast<const uint16_t*>(p), length);
    return std::string(static_cast<const char*>(p), static_cast<size_t>(length));
  }
  static std::string Text(const char* p, int length) {
    return p == nullptr ? "<null>" : std::string(p, static_cast<size_t>(length));
  }
  std::string Value(uint32_t index) {
    int length = -1;
    const char* p = PDFAcroGetValueByIndex(doc, index, &length);
    return Text(p, length);
  }
  std::string Option(uint32_t index, uint32_t option) {
    int length = -1;
    const char* p = PDFAcroGetOptionValueByIndex(doc, index, option, &length);
    return Text(p, length);
  }
  int Index(const char* name, bool unicode = false) {
    return PDFAcroGetIndexByName(doc, name, unicode ? 1 : 0);
  }
  // Saves the document to `path`; the save must raise nothing (a fatal
  // failure: call it inside ASSERT_NO_FATAL_FAILURE), and qpdf --check must
  // pass the file. `check`, when given, gets qpdf's report.
  void SaveChecked(const std::string& path, CommandResult* check = nullptr) {
    PDFDocSaveToFile(doc, path.c_str());
    ASSERT_TRUE(errors.Take().empty());
    const CommandResult result = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(result.status, 0) << result.output;
    if (check != nullptr) *check = result;
  }

  Errors errors;
  CountingLib lib;
  TPDFDoc* doc = nullptr;
};

// Entries of form.pdf, in tree order.
enum FormIndex : uint32_t {
  kPersonName,
  kPersonAgree,
  kPersonAccent,
  kColor,
  kSingle,
  kWide,
  kPick,
  kCombo,
  kPush,
  kSig,
  kInheritedKid,
  kMapped,
  kBlank,
  kBare,
  kBadOption,
  kFormCount
};

// Entries of shapes.pdf, in tree order.
enum ShapeIndex : uint32_t {
  kTextBox1,  // a field over one widget kid without a name
  kTwice,     // the same over two widgets
  kCheckBox1,
  kInhA,  // no V of its own under a parent with V and DV
  kInhB,
  kDvOnly,  // DV only on the parent
  kEmpty,   // V ()
  kAnon,    // T ()
  kListUtf16,
  kPairs,
  kPassword,
  kShapeCount
};

}  // namespace orvo::test
