// Drawing through a paint box: the operator text of every path, painting,
// clipping, state, dash, colour and line call; images, pattern fills and
// tiling patterns; pages drawn and rendered by poppler and MuPDF, checked
// by qpdf, with every content stream parsed back for balanced nesting.
#include <cmath>
#include <functional>

#include "content/ext_gstate.h"
#include "content/page_paint_box.h"
#include "content/paths.h"
#include "content/resource_use.h"
#include "content/state_ops.h"
#include "content_fixture.h"
#include "core/list.h"
#include "cos/parser.h"
#include "cos/stream_decode.h"
#include "orvopdf/gstate.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

using Draw = std::function<void(TPBX*)>;

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// "q"/"Q" and "BT"/"ET" of a content stream, read back with the parser:
// an empty text when every level closes in order, else what went wrong.
std::string NestingFault(TPDFDoc* doc, TCosObj* stream) {
  TPDFLib* lib = cos::LibOf(doc);
  core::StreamPtr decoded;
  TULStream* data = stream->stm.data;
  if (stream->stm.filtered) {
    decoded.reset(cos::StreamDecode(lib, stream));
    data = decoded.get();
  }
  const uint32_t at = core::StreamGetPosition(data);
  core::StreamSetPosition(data, 0);
  cos::CosParser parser{doc, data, 0};
  int32_t saved = 0;
  bool inText = false;
  std::string fault;
  for (;;) {
    cos::CosToken token;
    cos::ParserNextToken(&parser, &token);
    if (token.kind == cos::kTokEnd) break;
    if (token.kind != cos::kTokKeyword) continue;
    const std::string word = token.text;
    if (word == "q" || word == "Q") {
      if (inText) fault = word + " inside a text object";
      saved += word == "q" ? 1 : -1;
      if (saved < 0) fault = "Q without q";
    } else if (word == "BT" || word == "ET") {
      if (inText == (word == "BT")) fault = word + " out of order";
      inText = word == "BT";
    }
    if (!fault.empty()) break;
  }
  core::StreamSetPosition(data, at);
  if (fault.empty() && saved != 0) fault = std::to_string(saved) + " q left open";
  if (fault.empty() && inText) fault = "text object left open";
  return fault;
}

// The document written whole, checked by qpdf, its first page rendered at
// `dpi` by poppler and by MuPDF without anti-aliasing.
struct Rendered {
  Raster poppler, mupdf;
};
Rendered RenderBoth(TPDFDoc* doc, int dpi) {
  Rendered out;
  const std::string dir = MakeScratchDir("drawing");
  const std::string file = dir + "/doc.pdf";
  WriteChecked(doc, file);
  const std::string r = std::to_string(dpi);
  CommandResult run = RunCommand("pdftoppm -r " + r + " -f 1 -l 1 -singlefile -aa no -aaVector no " +
                                 ShellQuote(file) + " " + ShellQuote(dir + "/poppler"));
  EXPECT_EQ(run.status, 0) << run.output;
  out.poppler = ReadPpm(dir + "/poppler.ppm");
  run = RunCommand("mutool draw -q -A 0 -c rgb -r " + r + " -o " + ShellQuote(dir + "/mupdf.ppm") + " " +
                   ShellQuote(file) + " 1");
  EXPECT_EQ(run.status, 0) << run.output;
  out.mupdf = ReadPpm(dir + "/mupdf.ppm");
  RunCommand("rm -rf " + ShellQuote(dir));
  return out;
}

// Pixels where two rasters of the same size differ other than by an edge
// placed one pixel apart: a pixel may differ when the other raster shows
// its colour right beside it.
int64_t DisagreeingPixels(const Raster& a, const Raster& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int64_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::string pa = a.At(x, y), pb = b.At(x, y);
      if (pa == pb) continue;
      bool shifted = false;
      for (int dy = -1; dy <= 1 && !shifted; ++dy)
        for (int dx = -1; dx <= 1 && !shifted; ++dx)
          shifted = a.At(x + dx, y + dy) == pb || b.At(x + dx, y + dy) == pa;
      n += !shifted;
    }
  }
  return n;
}

class DrawingTest : public ContentTest {
 protected:
  // A paint box on a new stream, not attached to any page.
  TPBX* Box(double width, double height, int32_t rotation, int32_t resolution) {
    stream = cos::StreamNew(doc, true, 1);
    resources = cos::DictNew(doc, true, 1);
    cos::DictAppend(stream, A("Resources"), resources);
    return content::NewPaintBox(content::PaintBoxTarget{doc, stream, nullptr, nullptr, width, height,
                                                        resolution, rotation, 1, content::kLineFeed});
  }
  // What `draw` writes on a fresh box.
  std::string Written(const Draw& draw, int32_t rotation = 0, int32_t resolution = 72, double width = 200,
                      double height = 100) {
    TPBX* pbx = Box(width, height, rotation, resolution);
    draw(pbx);
    const std::string text = DataOf(stream);
    PBXClose(pbx, 0);
    return text;
  }
  // An image XObject of 2 x 2 RGB pixels (top row red, green; bottom row
  // blue, white) added to the document's image list.
  uint32_t AddImage() {
    TCosObj* image = cos::StreamNew(doc, true, 8);
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    core::StreamWrite(image->stm.data, pixels, sizeof pixels);
    cos::DictAppend(image, A("Type"), cos::NameNew(doc, false, A("XObject")));
    cos::DictAppend(image, A("Subtype"), cos::NameNew(doc, false, A("Image")));
    cos::DictAppend(image, A("Width"), cos::IntNew(doc, false, 2));
    cos::DictAppend(image, A("Height"), cos::IntNew(doc, false, 2));
    cos::DictAppend(image, A("ColorSpace"), cos::NameNew(doc, false, A("DeviceRGB")));
    cos::DictAppend(image, A("BitsPerComponent"), cos::IntNew(doc, false, 8));
    cos::DictAppend(image, A("Length"), cos::IntNew(doc, false, sizeof pixels));
    if (doc->images == nullptr) doc->images = core::ListNew(lib, 1);
    auto* entry = AllocRecord<TPDFImageEntry>(lib);
    entry->xobject = image;
    return core::ListAppend(doc->images, entry);
  }
  TCosObj* stream = nullptr;
  TCosObj* resources = nullptr;
};

// Each call on a 200 x 100 point box: at 72 units per inch, at 300, and at
// 72 on a box turned a quarter (where (x, y) lands on (y, x)). Paths end an
// open text object first; colours and line settings do not.
TEST_F(DrawingTest, EveryCallWritesItsOperatorText) {
  TPDFColor gray, rgb, cmyk, none{2, {1, 1, 1, 1}};
  ULGrayToColor(&gray, 1.5);
  ULRGBToColor(&rgb, 1, -0.5, 0.5);
  ULCMYKToColor(&cmyk, 0, 0.25, 0.5, 1);
  const struct {
    const char* call;
    Draw draw;
    bool endsText;
    const char* at72;
    const char* at300;
    const char* turned;
  } cases[] = {
      {"NewPath", PBXNewPath, true, "n\n", "n\n", "n\n"},
      {"ClosePath", PBXClosePath, true, "h\n", "h\n", "h\n"},
      {"Clip", PBXClip, true, "W\n", "W\n", "W\n"},
      {"EoClip", PBXEoClip, true, "W*\n", "W*\n", "W*\n"},
      {"Fill", PBXFill, true, "f\n", "f\n", "f\n"},
      {"EoFill", PBXEoFill, true, "f*\n", "f*\n", "f*\n"},
      {"Stroke", PBXStroke, true, "S\n", "S\n", "S\n"},
      {"FillAndStroke", PBXFillAndStroke, true, "B\n", "B\n", "B\n"},
      {"EoFillAndStroke", PBXEoFillAndStroke, true, "B*\n", "B*\n", "B*\n"},
      {"MoveTo", [](TPBX* p) { PBXMoveTo(p, 10, 20); }, true, "10 80 m\n", "2.4 95.2 m\n", "20 10 m\n"},
      {"LineTo", [](TPBX* p) { PBXLineTo(p, 150, 100); }, true, "150 0 l\n", "36 76 l\n", "100 150 l\n"},
      {"CurveTo", [](TPBX* p) { PBXCurveTo(p, 1, 2, 3, 4, 5, 6); }, true, "1 98 3 96 5 94 c\n",
       "0.24 99.52 0.72 99.04 1.2 98.56 c\n", "2 1 4 3 6 5 c\n"},
      {"Rectangle", [](TPBX* p) { PBXRectangle(p, 10, 10, 110, 60); }, true, "10 40 100 50 re\n",
       "2.4 85.6 24 12 re\n", "10 10 50 100 re\n"},
      {"Rectangle, corners swapped", [](TPBX* p) { PBXRectangle(p, 110, 60, 10, 10); }, true,
       "10 40 100 50 re\n", "2.4 85.6 24 12 re\n", "10 10 50 100 re\n"},
      {"Circle", [](TPBX* p) { PBXCircle(p, 50, 50, 10); }, true,
       "60 50 m\n60 44.4772 55.5228 40 50 40 c\n44.4772 40 40 44.4772 40 50 c\n"
       "40 55.5228 44.4772 60 50 60 c\n55.5228 60 60 55.5228 60 50 c\n",
       "14.4 88 m\n14.4 86.6745 13.3255 85.6 12 85.6 c\n"
       "10.6745 85.6 9.6 86.6745 9.6 88 c\n9.6 89.3255 10.6745 90.4 12 90.4 c\n"
       "13.3255 90.4 14.4 89.3255 14.4 88 c\n",
       "50 60 m\n55.5228 60 60 55.5228 60 50 c\n60 44.4772 55.5228 40 50 40 c\n"
       "44.4772 40 40 44.4772 40 50 c\n40 55.5228 44.4772 60 50 60 c\n"},
      // The box as given: radii 10 and 5 about (10, 5).
      {"Ellipse", [](TPBX* p) { PBXEllipse(p, 0, 0, 20, 10); }, true,
       "20 95 m\n20 92.2386 15.5228 90 10 90 c\n4.4772 90 0 92.2386 0 95 c\n"
       "0 97.7614 4.4772 100 10 100 c\n15.5228 100 20 97.7614 20 95 c\n",
       "4.8 98.8 m\n4.8 98.1373 3.7255 97.6 2.4 97.6 c\n1.0745 97.6 0 98.1373 0 98.8 c\n"
       "0 99.4627 1.0745 100 2.4 100 c\n3.7255 100 4.8 99.4627 4.8 98.8 c\n",
       "5 20 m\n7.7614 20 10 15.5228 10 10 c\n10 4.4772 7.7614 0 5 0 c\n2.2386 0 0 4.4772 0 10 c\n"
       "0 15.5228 2.2386 20 5 20 c\n"},
      // An 11-unit box has radius 5 about (5.5, 5.5); pieces sit 0.0001
      // left of and above the ellipse. Equal angles: the whole ellipse.
      {"Arc2, whole", [](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 30, 30); }, true, nullptr, nullptr, nullptr},
      {"Arc2, quarter", [](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 0, 90); }, true,
       "10.4999 94.5001 m\n10.4999 97.2615 8.2613 99.5001 5.4999 99.5001 c\n",
       "2.52 98.68 m\n2.52 99.3428 1.9827 99.88 1.32 99.88 c\n",
       "5.4999 10.4999 m\n2.7385 10.4999 0.4999 8.2613 0.4999 5.4999 c\n"},
      {"Arc, by points", [](TPBX* p) { PBXArc(p, 0, 0, 11, 11, 100, 5.5, 5.5, -40); }, true,
       "10.4999 94.5001 m\n10.4999 97.2615 8.2613 99.5001 5.4999 99.5001 c\n",
       "2.52 98.68 m\n2.52 99.3428 1.9827 99.88 1.32 99.88 c\n",
       "5.4999 10.4999 m\n2.7385 10.4999 0.4999 8.2613 0.4999 5.4999 c\n"},
      {"Pie2, quarter", [](TPBX* p) { PBXPie2(p, 0, 0, 11, 11, 0, 90); }, true,
       "10.4999 94.5001 m\n10.4999 97.2615 8.2613 99.5001 5.4999 99.5001 c\n5.5 94.5 l\n10.5 94.5 m\n"
       "5.5 94.5 l\n",
       "2.52 98.68 m\n2.52 99.3428 1.9827 99.88 1.32 99.88 c\n1.32 98.68 l\n2.52 98.68 m\n"
       "1.32 98.68 l\n",
       "5.4999 10.4999 m\n2.7385 10.4999 0.4999 8.2613 0.4999 5.4999 c\n5.5 5.5 l\n5.5 10.5 m\n5.5 5.5 l\n"},
      {"RoundRect", [](TPBX* p) { PBXRoundRect(p, 40, 30, 0, 0, 20, 10); }, true,
       "10 100 m\n30 100 l\n35.5228 100 40 97.7614 40 95 c\n40 75 l\n40 72.2386 35.5228 70 30 70 c\n"
       "10 70 l\n4.4772 70 0 72.2386 0 75 c\n0 95 l\n0 97.7614 4.4772 100 10 100 c\nh\n",
       nullptr,
       "0 10 m\n0 30 l\n0 35.5228 2.2386 40 5 40 c\n25 40 l\n27.7614 40 30 35.5228 30 30 c\n30 10 l\n"
       "30 4.4772 27.7614 0 25 0 c\n5 0 l\n2.2386 0 0 4.4772 0 10 c\nh\n"},
      {"StateStore, StateRestore",
       [](TPBX* p) {
         PBXStateStore(p);
         PBXStateRestore(p);
         PBXStateRestore(p);
       },
       true, "q\nQ\n", "q\nQ\n", "q\nQ\n"},
      {"NoDash", PBXNoDash, true, "[] 0 d\n", "[] 0 d\n", "[] 0 d\n"},
      {"SetDash", [](TPBX* p) { PBXSetDash(p, "[3 1.5] 2"); }, true, "[3 1.5] 2 d\n", "[3 1.5] 2 d\n",
       "[3 1.5] 2 d\n"},
      {"SetFlatness", [](TPBX* p) { PBXSetFlatness(p, 50); }, true, "50 i\n", "50 i\n", "50 i\n"},
      {"SetFlatness, held to 0..100",
       [](TPBX* p) {
         PBXSetFlatness(p, 150);
         PBXSetFlatness(p, -3);
       },
       true, "100 i\n0 i\n", "100 i\n0 i\n", "100 i\n0 i\n"},
      {"SetFillColor, gray held to 1", [&](TPBX* p) { PBXSetFillColor(p, &gray); }, false, "1 g\n", "1 g\n",
       "1 g\n"},
      {"SetFillColor, RGB", [&](TPBX* p) { PBXSetFillColor(p, &rgb); }, false, "1 0 0.5 rg\n", "1 0 0.5 rg\n",
       "1 0 0.5 rg\n"},
      {"SetFillColor, CMYK", [&](TPBX* p) { PBXSetFillColor(p, &cmyk); }, false, "0 0.25 0.5 1 k\n",
       "0 0.25 0.5 1 k\n", "0 0.25 0.5 1 k\n"},
      {"SetFillColor, other device", [&](TPBX* p) { PBXSetFillColor(p, &none); }, false, "", "", ""},
      {"SetStrokeColor", [&](TPBX* p) { PBXSetStrokeColor(p, &rgb); }, false, "1 0 0.5 RG\n", "1 0 0.5 RG\n",
       "1 0 0.5 RG\n"},
      {"SetColor", [&](TPBX* p) { PBXSetColor(p, &cmyk); }, false, "0 0.25 0.5 1 k\n0 0.25 0.5 1 K\n",
       "0 0.25 0.5 1 k\n0 0.25 0.5 1 K\n", "0 0.25 0.5 1 k\n0 0.25 0.5 1 K\n"},
      {"SetLineWidth", [](TPBX* p) { PBXSetLineWidth(p, 2); }, false, "2 w\n", "0.48 w\n", "2 w\n"},
      {"SetLineWidth, negative or not a number",
       [](TPBX* p) {
         PBXSetLineWidth(p, -1);
         PBXSetLineWidth(p, NAN);
       },
       false, "", "", ""},
      {"SetLineCap", [](TPBX* p) { PBXSetLineCap(p, 1); }, false, "1 J\n", "1 J\n", "1 J\n"},
      {"SetLineJoin", [](TPBX* p) { PBXSetLineJoin(p, 2); }, false, "2 j\n", "2 j\n", "2 j\n"},
      {"SetMiterLimit", [](TPBX* p) { PBXSetMiterLimit(p, 4.5); }, false, "4.5 M\n", "4.5 M\n", "4.5 M\n"},
      {"AppendLine", [](TPBX* p) { PBXAppendLine(p, "/Sh0 sh"); }, false, "/Sh0 sh\n", "/Sh0 sh\n",
       "/Sh0 sh\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string plain = Written(c.draw);
    if (c.at72 != nullptr) {
      EXPECT_EQ(plain, c.at72);
    }
    if (c.at300 != nullptr) {
      EXPECT_EQ(Written(c.draw, 0, 300), c.at300);
    }
    if (c.turned != nullptr) {
      EXPECT_EQ(Written(c.draw, 1, 72, 100, 200), c.turned);
    }
    const std::string inText = Written([&](TPBX* p) {
      PBXBeginText(p);
      c.draw(p);
    });
    EXPECT_EQ(inText, (c.endsText ? "BT\nET\n" : "BT\n") + plain);
    EXPECT_EQ(Delivered(), 0u);
  }
}

// The whole-ellipse arc: four quarter pieces from the start angle, the
// last ending where the first began.
TEST_F(DrawingTest, ArcsSplitIntoQuarterPiecesWithinOneTurn) {
  const auto pieces = [&](const Draw& draw) {
    const std::string text = Written(draw);
    return std::make_pair(Occurrences(text, " m\n"), Occurrences(text, " c\n"));
  };
  using Pieces = std::pair<size_t, size_t>;
  EXPECT_EQ(pieces([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 30, 30); }), (Pieces{1, 4}));
  EXPECT_EQ(pieces([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 0, 360); }), (Pieces{1, 4}));
  EXPECT_EQ(pieces([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 0, 100); }), (Pieces{1, 2}));
  // Clockwise-looking input runs the other way round: 350 degrees.
  EXPECT_EQ(pieces([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 10, 0); }), (Pieces{1, 4}));
  // Turns beyond one are not drawn again.
  EXPECT_EQ(pieces([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 0, 3600 + 45); }), (Pieces{1, 1}));
  EXPECT_EQ(pieces([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, -1e300, 1e300); }).second, 4u);
  // A whole ellipse starts and ends on the same point.
  const std::string whole = Written([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 0, 0); });
  const std::string start = whole.substr(0, whole.find(" m\n"));
  EXPECT_EQ(whole.substr(whole.size() - start.size() - 3), start + " c\n") << whole;
  // The arc family's box is one unit smaller than the ellipse's: radius 5
  // against 5.5 on the same box.
  EXPECT_EQ(Written([](TPBX* p) { PBXArc2(p, 0, 0, 11, 11, 0, 0); }).substr(0, 17), "10.4999 94.5001 m");
  EXPECT_EQ(Written([](TPBX* p) { PBXEllipse(p, 0, 0, 11, 11); }).substr(0, 10), "11 94.5 m\n");
}

// Inputs a caller may get wrong never put text into the stream that a
// reader refuses: no NaN, no infinity, no exponent, no number beyond the
// format's integer range, no work without bound, no unbalanced state at
// close, no lines without a current point, no dash pattern of nothing.
TEST_F(DrawingTest, BadInputsNeverReachTheFileAsBadContent) {
  const double nan = NAN, inf = INFINITY;
  const Draw draws[] = {
      [&](TPBX* p) { PBXMoveTo(p, nan, inf); },
      [&](TPBX* p) { PBXLineTo(p, -inf, 1e30); },
      [&](TPBX* p) { PBXCurveTo(p, 1e300, -1e300, nan, nan, inf, 0); },
      [&](TPBX* p) { PBXRectangle(p, -1e30, nan, inf, 5); },
      [&](TPBX* p) { PBXCircle(p, 0, 0, 1e30); },
      [&](TPBX* p) { PBXEllipse(p, nan, 0, 10, inf); },
      [&](TPBX* p) { PBXArc2(p, 0, 0, inf, inf, nan, inf); },
      [&](TPBX* p) { PBXPie2(p, 0, 0, 20, 20, inf, -inf); },
      [&](TPBX* p) { PBXPie(p, nan, nan, nan, nan, nan, nan, nan, nan); },
      [&](TPBX* p) { PBXRoundRect(p, 0, 0, inf, 10, nan, 1e30); },
      [&](TPBX* p) { PBXSetLineWidth(p, inf); },
      [&](TPBX* p) { PBXSetMiterLimit(p, nan); },
      [&](TPBX* p) {
        TPDFColor c{PDFColorDeviceRGB, {nan, inf, -inf, 0}};
        PBXSetColor(p, &c);
      },
      // Zero-sized arcs and pies.
      [&](TPBX* p) { PBXArc2(p, 5, 5, 5, 5, 0, 90); },
      [&](TPBX* p) { PBXPie(p, 5, 5, 5, 5, 5, 5, 5, 5); },
  };
  for (size_t i = 0; i < std::size(draws); ++i) {
    SCOPED_TRACE(i);
    const std::string text = Written(draws[i]);
    for (const char* word : {"nan", "inf", "NaN", "e+", "e-"}) EXPECT_EQ(text.find(word), std::string::npos);
    // Shapes begin their own path with a move.
    if (i >= 3 && (text.find(" l\n") != std::string::npos || text.find(" c\n") != std::string::npos)) {
      EXPECT_NE(text.find(" m\n"), std::string::npos);
    }
    EXPECT_LT(Occurrences(text, "\n"), 20u);
    core::StreamPtr s(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
    cos::CosParser parser{doc, s.get(), 0};
    for (;;) {
      cos::CosToken token;
      cos::ParserNextToken(&parser, &token);
      if (token.kind == cos::kTokEnd) break;
      if (token.kind == cos::kTokInteger || token.kind == cos::kTokReal) {
        EXPECT_LE(std::fabs(token.kind == cos::kTokReal ? token.real : double(token.integer)), 2147483647.0);
      }
    }
  }

  // Dash patterns that ask for nothing, or that no reader takes.
  const struct {
    const char* dash;
    const char* written;
    TPDFErrorCode code;
  } dashes[] = {
      {"[0 0] 0", "[] 0 d\n", 0},
      {"[2 -1] 0", "[] 0 d\n", 0},
      {"[] 0", "[] 0 d\n", 0},
      {" [ 4 0 ] 1 ", " [ 4 0 ] 1  d\n", 0},
      {"[.5] -1", "[.5] -1 d\n", 0},
      {"[3 1]", "", err::kInvalidObject},
      {"[3 1] 0 1 w", "", err::kInvalidObject},
      {"[3 x] 0", "", err::kInvalidObject},
      {"3 1 0", "", err::kInvalidObject},
      {"[1e3] 0", "", err::kInvalidObject},
      {nullptr, "", err::kInvalidObject},
  };
  for (const auto& d : dashes) {
    SCOPED_TRACE(d.dash != nullptr ? d.dash : "(null)");
    EXPECT_EQ(Written([&](TPBX* p) { PBXSetDash(p, d.dash); }), d.written);
    EXPECT_EQ(Delivered(), d.code);
  }

  // States left saved are restored at close.
  TPBX* pbx = Box(200, 100, 0, 72);
  PBXStateStore(pbx);
  PBXStateStore(pbx);
  PBXBeginText(pbx);
  PBXClose(pbx, 0);
  EXPECT_EQ(DataOf(stream), "q\nq\nBT\nET\nQ\nQ\n");
  EXPECT_EQ(NestingFault(doc, stream), "");
}

TEST_F(DrawingTest, ImagesAndPatternsAreNamedOnceInTheirResources) {
  TPBX* pbx = Box(612, 792, 0, 72);
  PBXShowImage(pbx, 0, 0, 0, 10, 10, 0);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  const uint32_t image = AddImage();
  PBXShowImage(pbx, image + 1, 0, 0, 10, 10, 0);
  EXPECT_EQ(Delivered(), err::kOutOfBound);
  EXPECT_EQ(DataOf(stream), "");
  PBXBeginText(pbx);
  PBXShowImage(pbx, image, 100, 100, 200, 50, 0);
  PBXShowImage(pbx, image, 100, 100, 200, 50, 0.0005);
  TCosObj* pattern = PDFDocCreateTilingPattern(doc, 8, 8, 8, 8);
  PBXSetPatternFill(pbx, pattern);
  PBXSetPatternFill(pbx, pattern);
  PBXShowImage(pbx, image, 0, 0, 100, 100, 90);
  EXPECT_EQ(Delivered(), 0u);
  EXPECT_EQ(DataOf(stream),
            "BT\nET\nq\n200 0 0 50 100 642 cm\n/Img0 Do\nQ\nq\n200 0 0 50 100 642 cm\n/Img0 Do\nQ\n"
            "/Pattern cs /Ptn1 scn\n/Pattern cs /Ptn1 scn\nq\n0 100 -100 0 0 692 cm\n/Img0 Do\nQ\n");
  const TCosObj* xobject = static_cast<TPDFImageEntry*>(doc->images->items[image])->xobject;
  auto ref = [](const TCosObj* o) { return std::to_string(o->id.number) + " 0 R"; };
  EXPECT_EQ(ObjectText(resources),
            "<</XObject<</Img0 " + ref(xobject) + ">>/Pattern<</Ptn1 " + ref(pattern) + ">>>>");
  PBXClose(pbx, 0);

  // A name another object holds is skipped.
  pbx = Box(612, 792, 0, 72);
  cos::CosPtr taken(cos::DictNew(doc, false, 1));
  cos::DictAppend(taken.get(), A("Img0"), cos::DictNew(doc, true, 1));
  cos::DictAppend(resources, A("XObject"), taken.release());
  PBXShowImage(pbx, image, 0, 0, 10, 10, 0);
  PBXShowImage(pbx, image, 0, 0, 10, 10, INFINITY);  // no turn rather than a singular matrix
  EXPECT_EQ(DataOf(stream), "q\n10 0 0 10 0 782 cm\n/Img1 Do\nQ\nq\n10 0 0 10 0 782 cm\n/Img1 Do\nQ\n");
  PBXClose(pbx, 0);

  // The exported naming call: the same object keeps its name; a direct
  // object or one that is neither dictionary nor stream is refused.
  TCosObj* dict = cos::DictNew(doc, true, 1);
  int32_t counter = 0;
  EXPECT_EQ(PDFDocAddNamedResource(doc, dict, "Fnt", &counter, pattern), A("Fnt0"));
  EXPECT_EQ(PDFDocAddNamedResource(doc, dict, "Fnt", &counter, pattern), A("Fnt0"));
  EXPECT_EQ(counter, 1);
  TCosObj* direct = cos::DictNew(doc, false, 1);
  EXPECT_EQ(PDFDocAddNamedResource(doc, dict, "Fnt", &counter, direct), 0u);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  cos::Free(direct);
  EXPECT_EQ(PDFDocAddNamedResource(doc, dict, "Fnt", &counter, cos::IntNew(doc, true, 3)), 0u);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  EXPECT_EQ(PDFDocAddNamedResource(doc, dict, nullptr, &counter, pattern), 0u);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
}

TEST_F(DrawingTest, TilingPatternsAndTheirPaintBoxes) {
  TCosObj* pattern = PDFDocCreateTilingPattern(doc, 8, 8, 8, 8);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(ObjectText(cos::StreamGetAttr(pattern)),
            "<</Type/Pattern/PatternType 1/PaintType 1/TilingType 1/XStep 8/YStep 8/Matrix[ 1 0 0 1 0 0]"
            "/BBox[ 0 0 8 8]/Resources<<>>/Length 0>>");
  TPBX* pbx = PDFPatternCreatePaintBox(pattern);
  ASSERT_NE(pbx, nullptr);
  EXPECT_EQ(PBXGetWidth(pbx), 8);
  EXPECT_EQ(PBXGetHeight(pbx), 8);
  PBXMoveTo(pbx, 0, 0);
  PBXStateStore(pbx);
  PBXClose(pbx, 1);
  EXPECT_EQ(Delivered(), 0u);
  // Drawn again after a compressed close: the new operators follow the
  // old ones in plain form, never compressed bytes.
  pbx = PDFPatternCreatePaintBox(pattern);
  ASSERT_NE(pbx, nullptr);
  PBXLineTo(pbx, 8, 8);
  PBXClose(pbx, 0);
  EXPECT_EQ(DataOf(pattern), "0 8 m\nq\nQ\n8 0 l\n");
  EXPECT_EQ(Value(pattern, "Filter")->type, CosTypeNull);
  EXPECT_EQ(Value(pattern, "Length")->intValue, 16);

  // A paint box never closed: a save's hook brings its stream's Length up
  // to date and leaves it open; closing the document frees its record.
  TPBX* open = PDFPatternCreatePaintBox(pattern);
  PBXMoveTo(open, 1, 1);
  ASSERT_NE(doc->hooks.syncPaintBoxes, nullptr);
  doc->hooks.syncPaintBoxes(doc);
  EXPECT_EQ(Value(pattern, "Length")->intValue, 22);  // 16 + "1 7 m\n"
  PBXLineTo(open, 2, 2);
  EXPECT_EQ(doc->openPaintBoxes->count, 1u);
  {
    ORVO_REQUIRE_TOOL("qpdf");
    doc->hooks.syncPaintBoxes(doc);
    const std::string dir = MakeScratchDir("open-box");
    WriteChecked(doc, dir + "/a.pdf");
    RunCommand("rm -rf " + ShellQuote(dir));
  }

  // Not a stream, a box that is not four numbers.
  TCosObj* dict = cos::DictNew(doc, true, 1);
  EXPECT_EQ(PDFPatternCreatePaintBox(dict), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  TCosObj* form = cos::StreamNew(doc, true, 2);
  EXPECT_EQ(PDFPatternCreatePaintBox(form), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  cos::CosPtr box(cos::ArrayNew(doc, false, 4));
  for (int i = 0; i < 3; ++i) cos::ArrayAppend(box.get(), cos::IntNew(doc, false, 10));
  cos::ArrayAppend(box.get(), cos::NameNew(doc, false, A("x")));
  cos::DictAppend(form, A("BBox"), box.release());
  EXPECT_EQ(PDFPatternCreatePaintBox(form), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidObject);
  EXPECT_EQ(PDFPatternCreatePaintBox(nullptr), nullptr);
}

// A page of shapes drawn in displayed units, the same picture on a page
// turned a quarter (whose media box is then upright the other way), and
// both renderers find every shape where it was drawn.
TEST_F(DrawingTest, ShapesClipsPatternsAndImagesLandOnTheirPixels) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  ORVO_REQUIRE_TOOL("qpdf");
  for (int32_t turns : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << turns << " quarter turns");
    doc::Close(doc);
    doc = doc::Create(lib);
    // Displayed 400 x 200 points either way.
    if (turns == 0)
      doc::AppendPage(doc, 400, 200);
    else
      doc::AppendPage(doc, 200, 400);
    PDFPageSetRotateAngle(doc, 0, turns);
    const uint32_t image = AddImage();

    // The pattern cell: the left half of 10 x 10 points dark.
    TCosObj* pattern = PDFDocCreateTilingPattern(doc, 10, 10, 10, 10);
    TPBX* cell = PDFPatternCreatePaintBox(pattern);
    TPDFColor c;
    PBXSetFillColor(cell, ULGrayToColor(&c, 0));
    PBXRectangle(cell, 0, 0, 5, 10);
    PBXFill(cell);
    PBXClose(cell, 1);

    // Drawn at 144 units per inch: every coordinate below is twice its
    // point position.
    TPBX* pbx = PDFPageCreatePaintBox(doc, 0, 144);
    ASSERT_NE(pbx, nullptr);
    ASSERT_EQ(PBXGetWidth(pbx), 800);
    PBXSetFillColor(pbx, ULRGBToColor(&c, 1, 0, 0));
    PBXRectangle(pbx, 40, 40, 200, 160);
    PBXFill(pbx);
    // The upper half of a disc: from angle 0 round the top to 180.
    PBXSetFillColor(pbx, ULRGBToColor(&c, 0, 0, 1));
    PBXArc2(pbx, 240, 40, 400, 200, 0, 180);
    PBXFill(pbx);
    // The upper-right quarter of a disc.
    PBXSetFillColor(pbx, ULRGBToColor(&c, 0, 1, 0));
    PBXPie2(pbx, 440, 40, 600, 200, 0, 90);
    PBXFill(pbx);
    // A large yellow area seen only through a clip.
    PBXStateStore(pbx);
    PBXRectangle(pbx, 640, 40, 760, 160);
    PBXClip(pbx);
    PBXNewPath(pbx);
    PBXSetFillColor(pbx, ULRGBToColor(&c, 1, 1, 0));
    PBXRectangle(pbx, 620, 20, 780, 380);
    PBXFill(pbx);
    PBXStateRestore(pbx);
    // The pattern.
    PBXSetPatternFill(pbx, pattern);
    PBXRectangle(pbx, 40, 240, 400, 360);
    PBXFill(pbx);
    // The image, 40 x 40 points, upright as displayed.
    PBXShowImage(pbx, image, 480, 240, 80, 80, 0);
    PBXClose(pbx, 0);

    const Rendered r = RenderBoth(doc, 72);
    for (const Raster* raster : {&r.poppler, &r.mupdf}) {
      SCOPED_TRACE(raster == &r.poppler ? "poppler" : "MuPDF");
      ASSERT_EQ(raster->width, 400);
      ASSERT_EQ(raster->height, 200);
      const struct {
        int x, y;
        const char* rgb;
      } pixels[] = {
          {60, 50, "255,0,0"},       {15, 50, "255,255,255"},   {105, 50, "255,255,255"},  // rectangle
          {160, 40, "0,0,255"},      {130, 58, "0,0,255"},      {160, 80, "255,255,255"},  // half disc
          {275, 45, "0,255,0"},      {245, 45, "255,255,255"},  {275, 75, "255,255,255"},  // pie
          {350, 50, "255,255,0"},    {350, 90, "255,255,255"},  {315, 50, "255,255,255"},  // clip
          {235, 140, "255,255,255"},                                                       // image
          {245, 125, "255,0,0"},     {275, 125, "0,255,0"},     {245, 155, "0,0,255"},
          {275, 155, "255,255,255"}, {285, 140, "255,255,255"},
      };
      for (const auto& p : pixels) EXPECT_EQ(raster->At(p.x, p.y), p.rgb) << p.x << ", " << p.y;
      // Pattern space is the page's default space, which turns with the
      // page: stripes across x upright, across y turned.
      for (int k = 0; k < 4; ++k) {
        if (turns == 0) {
          const int dark = 32 + 10 * k;
          EXPECT_EQ(raster->At(dark, 150), "0,0,0") << dark;
          EXPECT_EQ(raster->At(dark + 5, 150), "255,255,255") << dark + 5;
        } else {
          const int dark = 122 + 10 * k;
          EXPECT_EQ(raster->At(100, dark), "0,0,0") << dark;
          EXPECT_EQ(raster->At(100, dark + 5), "255,255,255") << dark + 5;
        }
      }
    }
    // The two renderers agree but for edges that fall on pixel borders.
    EXPECT_EQ(DisagreeingPixels(r.poppler, r.mupdf), 0);
    TPDFPageEntry* page = doc::PageEntry(doc, 0);
    for (uint32_t i = 0; i < doc::GetContentCount(page); ++i)
      EXPECT_EQ(NestingFault(doc, doc::ContentStream(page, i)), "");
    EXPECT_EQ(NestingFault(doc, pattern), "");
  }
}

TEST(DrawingMemory, EveryAllocationFailureWhileDrawingIsClean) {
  const int64_t allocations = SweepAllocationFailures([](TPDFLib* lib) {
    TPDFDoc* doc = doc::Create(lib);
    ScopedClose closer{doc};
    doc::AppendPage(doc, 612, 792);
    TCosObj* image = cos::StreamNew(doc, true, 1);
    doc->images = core::ListNew(lib, 1);
    auto* entry = AllocRecord<TPDFImageEntry>(lib);
    entry->xobject = image;
    core::ListAppend(doc->images, entry);  // room for one: cannot fail
    TCosObj* pattern = content::CreateTilingPattern(doc, 8, 8, 8, 8);
    content::PaintBoxPtr cell(content::PatternPaintBox(pattern));
    content::Rectangle(cell.get(), 0, 0, 4, 4);
    content::PathOp(cell.get(), "f");
    content::Close(cell.get(), true);
    cell.release();
    cell.reset(content::PatternPaintBox(pattern));
    content::Close(cell.get(), false);
    cell.release();

    content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 300));
    TPDFColor color;
    ULRGBToColor(&color, 1, 0, 0);
    content::SetFillColor(pbx.get(), &color);
    content::StateStore(pbx.get());
    content::RoundRect(pbx.get(), 10, 10, 300, 200, 20, 20);
    content::PathOp(pbx.get(), "W");
    content::PieByAngles(pbx.get(), 0, 0, 100, 100, 10, 250);
    content::ArcByPoints(pbx.get(), 0, 0, 100, 100, 1, 2, 3, 4);
    content::SetDash(pbx.get(), "[3 1] 0");
    content::SetLineWidth(pbx.get(), 2);
    content::SetPatternFill(pbx.get(), pattern);
    content::ShowImage(pbx.get(), 0, 10, 10, 100, 100, 30);
    content::Close(pbx.get(), true);
    pbx.release();
  });
  EXPECT_GT(allocations, 50);
}

}  // namespace
}  // namespace orvo::test
