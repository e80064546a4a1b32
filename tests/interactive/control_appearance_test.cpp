// The faces of form controls as operators in their appearance streams:
// where text goes in its box and how far it shrinks, the order of the
// edit-box operators, the check mark's size and shape, the bevel colours,
// and the lines a list box shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "content/text.h"
#include "interactive/control_appearance.h"
#include "interactive/control_realise.h"
#include "interactive/form_controls_fixture.h"
#include "resources/standard_fonts.h"

namespace orvo::test {
namespace {

using interactive::ControlAt;

class AppearanceTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    doc::AppendPage(doc, 612, 792);
  }
  TPDFAcroObject* Control(TPDFAcroObjectKind kind, const TPDFRect& r) {
    return ControlAt(doc, interactive::AppendControl(doc, kind, 0, &r, "c", false));
  }
  // A paint box on a new appearance form of `r`'s size.
  TPBX* Box(const TPDFRect& r) {
    widget = cos::DictNew(doc, true, 1);
    stream = interactive::AppearanceNew(widget, interactive::kNormalAppearance, nullptr, r);
    return interactive::AppearancePaintBox(stream);
  }
  std::string Close(TPBX* box) {
    content::Close(box, false);
    return DataOf(stream);
  }
  TCosObj* widget = nullptr;
  TCosObj* stream = nullptr;
};

// The operands of every `op` in a content stream, in order.
std::vector<std::vector<double>> Operands(const std::string& content, const std::string& op) {
  std::vector<std::vector<double>> found;
  std::istringstream in(content);
  std::vector<std::string> tokens;
  std::string t;
  while (in >> t) {
    if (t == op) {
      std::vector<double> numbers;
      for (auto i = tokens.rbegin(); i != tokens.rend(); ++i) {
        char* end = nullptr;
        const double v = std::strtod(i->c_str(), &end);
        if (end == i->c_str() || *end != 0) break;
        numbers.insert(numbers.begin(), v);
      }
      found.push_back(numbers);
      tokens.clear();
    } else {
      tokens.push_back(t);
    }
  }
  return found;
}

TEST(TextPlacement, AlignmentsPlaceTheTopLeftCorner) {
  struct Case {
    int32_t align;
    double x, y;
  };
  // 40 wide, 6 high in (0, 0)-(100, 20).
  const Case cases[] = {{0, 0, 0},  {1, 30, 0},  {2, 60, 0},  {3, 0, 7}, {4, 30, 7}, {5, 60, 7},
                        {6, 0, 14}, {7, 30, 14}, {8, 60, 14}, {9, 0, 0}, {-1, 0, 0}, {-7, 0, 0}};
  for (const Case& c : cases) {
    TPDFAcroTextBox r{};
    r.x2 = 100;
    r.y2 = 20;
    r.align = c.align;
    const interactive::TextPlace p = interactive::PlaceInBox(r, 40, 6);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.align;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.align;
  }
}

// Lines of a multi-line field, each character one unit wide but W (ten
// units), in lines five units wide.
TEST(LineBreaks, LinesEndAtBreaksAndWrapAtTheWidth) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"ab\ncd", {"ab", "cd"}},
      {"ab\r\ncd", {"ab", "cd"}},  // one break
      {"ab\rcd", {"ab", "cd"}},
      {"ab\n\ncd", {"ab", "", "cd"}},
      {"ab\n", {"ab", ""}},
      {"", {""}},
      {"abc def", {"abc", "def"}},                 // wrapped at the space, which neither line keeps
      {"a b c d e", {"a b c", "d e"}},             // after the last space that fits
      {"abcde fg", {"abcde", "fg"}},               // the space past the width ends the line
      {"abcdefghijkl", {"abcde", "fghij", "kl"}},  // a word longer than a line, by characters
      {"Wab", {"W", "ab"}},                        // a character wider than a line has one of its own
      {"ab cdefgh", {"ab", "cdefg", "h"}},
  };
  CountingLib lib;
  for (const Case& c : cases) {
    auto spans = ctx::MakeVector<interactive::LineSpan>(lib);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text);
    interactive::BreakLines(
        bytes, static_cast<uint32_t>(std::strlen(c.text)), 5, [](uint8_t b) { return b == 'W' ? 10.0 : 1.0; },
        &spans);
    std::vector<std::string> lines;
    for (const interactive::LineSpan& s : spans) lines.emplace_back(c.text + s.start, s.length);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// A multi-line edit box shows its text top-down in lines of the font's
// pitch, broken where the text breaks and wrapped at the box; poppler and
// MuPDF read the same lines from the page.
TEST_F(AppearanceTest, AMultilineEditBoxShowsItsLinesTopDown) {
  for (const char* tool : {"qpdf", "pdftotext", "mutool"}) ORVO_REQUIRE_TOOL(tool);
  const TPDFRect rect = Rect(100, 500, 300, 600);
  const uint32_t index = interactive::AppendControl(doc, PDFAcroEditBox, 0, &rect, "multi", false);
  interactive::SetFlag(ControlAt(doc, index), PDFAcroFlagMultiline);
  interactive::SetCaption(
      ControlAt(doc, index),
      "Alpha line\nBravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike");
  interactive::RealiseAll(doc);
  TempDir dir;
  const std::string path = dir.File("multi.pdf");
  WriteChecked(doc, path);
  const std::vector<Word> words = Words(path);
  ASSERT_EQ(words.size(), 14u);
  const double pitch = 1.588 * 728 * 8 / 1000.0;  // Helvetica 8
  double top = words.front().top;
  int line = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (i > 0 && w.top > words[i - 1].top + 1) {
      ++line;
      EXPECT_NEAR(w.top - top, pitch, 0.5) << w.text;
      top = w.top;
      EXPECT_NEAR(w.left, words.front().left, 0.5) << w.text << " starts its line";
    }
    EXPECT_GE(w.left, 102) << w.text;
    EXPECT_LE(w.left, 298) << w.text;
    if (w.text == "Bravo") {
      EXPECT_EQ(line, 1) << "the line feed ends the first line";
    }
  }
  EXPECT_EQ(line, 2) << "the second paragraph wraps once";
  // The first line lies just below the top inset.
  EXPECT_NEAR(words.front().top, 792 - 600 + 2, 1.5);
  const std::string mupdf = RunTool("mutool draw -q -F txt -o - " + ShellQuote(path) + " 1");
  EXPECT_EQ(mupdf.rfind("Alpha line\nBravo charlie", 0), 0u) << mupdf;
}

// Every kind of text control shows Latin-1 letters as its text stores
// them (readers take the stored bytes as PDFDocEncoding, which agrees
// with the WinAnsi face on those letters).
TEST_F(AppearanceTest, LatinLettersShowInEveryTextFaceAsTheyAreStored) {
  ORVO_REQUIRE_TOOL("mutool");
  struct Case {
    TPDFAcroObjectKind kind;
    double top;
  } const cases[] = {{PDFAcroEditBox, 700}, {PDFAcroComboBox, 650}, {PDFAcroListBox, 600}};
  for (const Case& k : cases) {
    const TPDFRect rect = Rect(100, k.top - 40, 300, k.top);
    TPDFAcroObject* c = ControlAt(doc, interactive::AppendControl(doc, k.kind, 0, &rect, "latin", false));
    if (k.kind == PDFAcroListBox)
      interactive::AppendItem(c,
                              "Gr\xFC\xDF"
                              "e Caf\xE9");
    else
      interactive::SetCaption(c,
                              "Gr\xFC\xDF"
                              "e Caf\xE9");
  }
  interactive::RealiseAll(doc);
  TempDir dir;
  const std::string path = dir.File("latin.pdf");
  WriteChecked(doc, path);
  const std::string text = RunTool("mutool draw -q -F txt -o - " + ShellQuote(path) + " 1");
  size_t shown = 0;
  for (size_t at = text.find("Grüße Café"); at != std::string::npos; at = text.find("Grüße Café", at + 1))
    ++shown;
  EXPECT_EQ(shown, std::size(cases)) << text;
}

// The size text is drawn at: the scale of its last text matrix.
double DrawnSize(const std::string& content) {
  const auto tm = Operands(content, "Tm");
  return tm.empty() ? NAN : std::hypot(tm.back()[0], tm.back()[1]);
}

TEST_F(AppearanceTest, ShrinkingStopsAtTheFirstSizeThatFitsOrIsNotPositive) {
  const uint32_t helvetica = res::AppendStandardFont(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI);
  const char* text = "WWWW";
  const double at12 = 4 * res::StandardWidth(PDF_STD_HELVETICA, PDF_ENC_WINANSI, 'W') * 12 / 1000.0;
  struct Case {
    const char* label;
    double start, width, height;
    double low, high;  // where the size must end
  };
  const Case cases[] = {
      {"half as wide", 12, at12 / 2, 100, 6 - 1e-9, 6 + 1e-9},
      {"three tenths", 12, at12 * 0.3, 100, 3.6 - 1e-9, 3.6 + 1e-9},
      {"fits at once", 12, at12 * 2, 100, 12, 12},
      {"height decides", 12, 1000, 728 * 12 / 1000.0 / 4, 3 - 1e-9, 3 + 1e-9},
      {"no room at all", 12, -5, 100, -0.1, 0},
      {"huge size", 1e30, at12, 100, 0, 12},
      {"beyond every step", 1e300, 10, 10, 0, 10 / (at12 / 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TPBX* box = Box(Rect(0, 0, 200, 200));
    TPDFAcroTextBox r{text,
                      0,
                      static_cast<int32_t>(helvetica),
                      c.start,
                      GrayColor(0),
                      0,
                      0,
                      c.width,
                      c.height,
                      PDFAcroAlignCenter,
                      0};
    interactive::DrawTextInBox(box, &r, true);
    const std::string content = Close(box);
    EXPECT_GE(r.size, c.low);
    EXPECT_LE(r.size, c.high);
    // The text drawn at a positive size fits its box.
    if (r.size > 0) {
      EXPECT_LE(4 * res::StandardWidth(0, 1, 'W') * r.size / 1000.0, c.width + 1e-9);
      EXPECT_NEAR(DrawnSize(content), r.size, 1e-3);
    }
  }
  // Without shrinking, or at a size that is not positive, the size stays.
  TPBX* box = Box(Rect(0, 0, 20, 20));
  TPDFAcroTextBox r{text, 1, PDF_STD_HELVETICA, 12, GrayColor(0), 0, 0, 1, 1, 0, 0};
  interactive::DrawTextInBox(box, &r, false);
  EXPECT_EQ(r.size, 12);
  r.size = NAN;
  interactive::DrawTextInBox(box, &r, true);
  EXPECT_TRUE(std::isnan(r.size));
  Close(box);
}

// Positions of `needles` in `text`, each searched after the one before;
// npos for the first one missing.
size_t InOrder(const std::string& text, const std::vector<std::string>& needles) {
  size_t at = 0;
  for (const std::string& n : needles) {
    at = text.find(n, at);
    if (at == std::string::npos) return at;
    at += n.size();
  }
  return at;
}

TEST_F(AppearanceTest, EditBoxFaceIsFrameThenClippedMarkedText) {
  TPDFAcroObject* c = Control(PDFAcroEditBox, Rect(0, 0, 100, 20));
  const std::string face = [&] {
    TPBX* box = Box(c->rect);
    interactive::DrawEditBox(box, c);
    return Close(box);
  }();
  EXPECT_NE(InOrder(face, {" re ", "B ", "/Tx BMC ", "q ", "2 2 96 16 re ", "W ", "n ", "BT ", " Tf ",
                           "() Tj ", "ET ", "Q ", "EMC "}),
            std::string::npos)
      << face;

  // A password shows neither its characters nor their count; a combo box,
  // realised, shows its text itself at the middle left.
  TPDFAcroObject* secret = Control(PDFAcroEditBox, Rect(0, 0, 100, 20));
  interactive::SetFlag(secret, PDFAcroFlagPassword);
  interactive::SetCaption(secret, "abc");
  TPBX* box = Box(secret->rect);
  interactive::DrawEditBox(box, secret);
  const std::string masked = Close(box);
  EXPECT_NE(masked.find("() Tj"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("abc"), std::string::npos);
  EXPECT_EQ(masked.find('*'), std::string::npos);

  const uint32_t combo = interactive::AppendControl(doc, PDFAcroComboBox, 0, &secret->rect, "combo", false);
  interactive::SetFlag(ControlAt(doc, combo), PDFAcroFlagPassword);
  interactive::SetCaption(ControlAt(doc, combo), "abc");
  interactive::Realise(doc, combo);
  TCosObj* n = Value(Value(ControlAt(doc, combo)->widget, "AP"), "N");
  const std::string shown = DataOf(n);
  EXPECT_NE(shown.find("(abc) Tj"), std::string::npos) << shown;
  // Middle left: the baseline at the middle of the inset box less half the ascent.
  const auto tm = Operands(shown, "Tm");
  ASSERT_FALSE(tm.empty());
  EXPECT_NEAR(tm.back()[4], 2, 1e-3);
  const double ascent = 728 * 8 / 1000.0;
  EXPECT_NEAR(tm.back()[5], 20 - (2 + (16 - ascent) / 2) - ascent, 1e-3);
}

TEST_F(AppearanceTest, CheckMarkAndCircleFollowTheBox) {
  TPDFAcroObject* c = Control(PDFAcroCheckBox, Rect(0, 0, 20, 20));
  TPBX* box = Box(c->rect);
  interactive::DrawCheckBox(box, c, true);
  const std::string on = Close(box);
  EXPECT_NEAR(DrawnSize(on), 15, 1e-3) << on;
  // Centred in (0, 0)-(19, 15.6): x from the mark's width, y from the ascent.
  const auto& dingbats = res::StandardFont(lib, PDF_STD_ZAPF_DINGBATS);
  const double tw = res::StandardWidth(PDF_STD_ZAPF_DINGBATS, 0, 0x36) * 15 / 1000.0;
  const double th = dingbats.ascent * 15 / 1000.0;
  const auto tm = Operands(on, "Tm");
  ASSERT_FALSE(tm.empty());
  EXPECT_NEAR(tm.back()[4], (19 - tw) / 2, 1e-3);
  EXPECT_NEAR(tm.back()[5], 20 - (15.6 - th) / 2 - th, 1e-3);
  EXPECT_NE(on.find("(6) Tj"), std::string::npos);

  box = Box(c->rect);
  interactive::DrawCheckBox(box, c, false);
  EXPECT_EQ(Close(box).find("Tj"), std::string::npos);

  // A circle of radius min(w, h) / 2 - 2 about the centre of 30 x 20.
  TPDFAcroObject* round = Control(PDFAcroRadioButton, Rect(0, 0, 30, 20));
  round->shape = PDFAcroCheckCircle;
  box = Box(round->rect);
  interactive::DrawCheckBox(box, round, false);
  const std::string circle = Close(box);
  double low = 1e9, high = -1e9;
  for (const auto& v : Operands(circle, "c"))
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      low = std::min(low, v[i]);
      high = std::max(high, v[i]);
    }
  EXPECT_NEAR(low, 7, 1e-3) << circle;
  EXPECT_NEAR(high, 23, 1e-3);
}

TEST_F(AppearanceTest, PushButtonBevelsAreHalfWayToWhiteAndToBlack) {
  struct Case {
    double background;
    std::vector<double> normal, down;  // fill grays in order: strips, face, caption
  };
  // No background colour: no bevels and no face, only the caption.
  const Case cases[] = {{1, {1, 0.5, 1, 0}, {0.5, 1, 1, 0}},
                        {0.4, {0.7, 0.2, 0.4, 0}, {0.2, 0.7, 0.4, 0}},
                        {PDFColorNone, {0}, {0}}};
  for (const Case& k : cases) {
    TPDFRect r = Rect(0, 0, 60, 30);
    const uint32_t i = interactive::AppendControl(doc, PDFAcroPushButton, 0, &r, "b", false);
    TPDFAcroObject* c = ControlAt(doc, i);
    const TPDFColor black = GrayColor(0), face = GrayColor(k.background);
    interactive::SetBorder(c, &black, &face, 1);
    interactive::SetCaption(c, "OK");
    c->bevelWidth = 3;
    interactive::Realise(doc, i);
    TCosObj* ap = Value(c->widget, "AP");
    auto grays = [&](const char* key) {
      std::vector<double> g;
      for (const auto& v : Operands(DataOf(Value(ap, key)), "g")) g.push_back(v.at(0));
      return g;
    };
    // Content numbers keep four decimals.
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
      if (a.size() != b.size()) return false;
      for (size_t j = 0; j < a.size(); ++j)
        if (std::fabs(a[j] - b[j]) > 1e-4) return false;
      return true;
    };
    EXPECT_TRUE(same(grays("N"), k.normal)) << k.background;
    EXPECT_TRUE(same(grays("D"), k.down)) << k.background;
    // The pressed face's bevel is two thirds as wide, and stays so.
    EXPECT_DOUBLE_EQ(c->bevelWidth, 2);
  }
}

TEST_F(AppearanceTest, AFrameWithoutColourIsLeftOut) {
  struct Case {
    double border, background;
    const char* paint;  // the operator that paints the frame
  };
  const Case cases[] = {
      {0, 1, "B"}, {PDFColorNone, 1, "f"}, {0, PDFColorNone, "S"}, {PDFColorNone, PDFColorNone, "n"}};
  for (const Case& k : cases) {
    for (TPDFAcroObjectKind kind : {PDFAcroEditBox, PDFAcroCheckBox, PDFAcroListBox}) {
      TPDFAcroObject* c = Control(kind, Rect(0, 0, 40, 20));
      const TPDFColor border = GrayColor(k.border), background = GrayColor(k.background);
      interactive::SetBorder(c, &border, &background, 1);
      TPBX* box = Box(c->rect);
      if (kind == PDFAcroEditBox) interactive::DrawEditBox(box, c);
      if (kind == PDFAcroCheckBox) interactive::DrawCheckBox(box, c, false);
      if (kind == PDFAcroListBox) interactive::DrawListBox(box, c, nullptr, 0, interactive::kNoSelection);
      const std::string face = Close(box);
      EXPECT_NE(face.find(std::string(" re ") + k.paint + " "), std::string::npos) << kind << ": " << face;
    }
  }
}

TEST_F(AppearanceTest, ListBoxShowsThePageOfLinesHoldingTheSelection) {
  TPDFAcroObject* c = Control(PDFAcroListBox, Rect(0, 0, 80, 60));
  c->fontSize = 10;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back(Join("I", i));
  std::vector<char*> items;
  for (std::string& n : names) items.push_back(n.data());
  const double pitch = 1.588 * 7.28, gap = 0.588 * 7.28;
  EXPECT_NEAR(pitch, 11.56064, 1e-9);

  TPBX* box = Box(c->rect);
  EXPECT_EQ(interactive::DrawListBox(box, c, items.data(), 12, 7), 5);
  const std::string page = Close(box);
  std::vector<std::string> shown;
  const std::regex tj("\\((I[0-9]+)\\) Tj");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), tj); m != std::sregex_iterator(); ++m)
    shown.push_back((*m)[1]);
  EXPECT_EQ(shown, (std::vector<std::string>{"I5", "I6", "I7", "I8", "I9"})) << page;
  // The third line is filled in the text colour and its item drawn inverse.
  EXPECT_NE(InOrder(page, {"(I6) Tj", "0 g ", "n ", " re ", "f ", "1 g ", "(I7) Tj", "0 g ", "(I8) Tj"}),
            std::string::npos)
      << page;
  const auto rects = Operands(page, "re");
  ASSERT_GE(rects.size(), 2u);
  // From the line's top to a pitch and half a gap below, in user space.
  EXPECT_NEAR(rects.back()[1], 60 - (3 * pitch + gap / 2), 1e-3);
  EXPECT_NEAR(rects.back()[3], pitch + gap / 2, 1e-3);
  EXPECT_NE(InOrder(page, {"/Tx BMC ", "q ", "Q", " EMC\n"}), std::string::npos);

  // Without a selection the first lines are drawn; a box lower than one
  // line draws none, and reports the first line 0 for a selection.
  box = Box(c->rect);
  EXPECT_EQ(interactive::DrawListBox(box, c, items.data(), 12, interactive::kNoSelection), -1);
  EXPECT_EQ(Operands(Close(box), "Tj").size(), 5u);
  TPDFAcroObject* low = Control(PDFAcroListBox, Rect(0, 0, 80, 5));
  low->fontSize = 10;
  box = Box(low->rect);
  EXPECT_EQ(interactive::DrawListBox(box, low, items.data(), 12, 7), 0);
  EXPECT_EQ(Close(box).find("Tj"), std::string::npos);
}

}  // namespace
}  // namespace orvo::test
