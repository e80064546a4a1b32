// Metafile playback: metafiles written record by record at test time,
// played onto pages, saved, and checked by qpdf, by poppler's renderer and
// text extraction, and, for the operator sequences the records must give,
// by the content they leave.
#include <cmath>
#include <cstring>

#include <array>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include "content/metafile_player.h"
#include "content/page_paint_box.h"
#include "content_fixture.h"
#include "document/save.h"
#include "orvopdf/pbx.h"
#include "platform/emf_file.h"
#include "platform/installed_fonts.h"
#include "support/doc_file.h"
#include "support/emf_writer.h"

namespace orvo::test {
namespace {

constexpr uint32_t kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5;
constexpr uint32_t kBlackBrush = 4, kNullBrush = 5, kNullPen = 8;

class MetafileTest : public ContentTest {
 protected:
  // A 200 x 200 point page and a paint box on it at 72 units per inch, so
  // one metafile device unit is one point.
  TPBX* Page() {
    doc::AppendPage(doc, 200, 200);
    return content::PagePaintBox(doc::PageEntry(doc, doc::PageCount(doc) - 1), 72);
  }
  HENHMETAFILE Load(const std::vector<uint8_t>& bytes) {
    return platform::EnhMetaFileFromBytes(lib, bytes.data(), bytes.size());
  }
  // The content one playback writes on a fresh page.
  std::string Played(const std::vector<uint8_t>& bytes, double x = 0, double y = 0, double sx = 1,
                     double sy = 1) {
    TPBX* pbx = Page();
    const uint32_t at = core::StreamGetPosition(pbx->out);
    content::PlayMetafile(pbx, Load(bytes), x, y, sx, sy);
    content::EndText(pbx);
    const std::string all = DataOf(pbx->target);
    content::Close(pbx, false);
    return all.substr(at);
  }
};

// A red brush and no pen, the usual start of a fill test.
EmfWriter RedFill() {
  EmfWriter w;
  w.CreateBrush(0, 0, 0x0000FF).Select(0).SelectStock(kNullPen);
  return w;
}

TEST_F(MetafileTest, ShapesClipsAndMappingsLandOnTheirPixels) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("qpdf");
  EmfWriter w = RedFill();
  // Device units: a red rectangle.
  w.Rectangle(20, 20, 80, 60);
  // A green polygon through a 16-bit record.
  w.CreateBrush(1, 0, 0x00FF00).Select(1).Poly16(86, {{100, 20}, {180, 20}, {180, 60}, {100, 60}});
  // A clip: the yellow rectangle shows only inside 20..60 x 80..120.
  w.SaveDC().IntersectClip(20, 80, 60, 120);
  w.CreateBrush(2, 0, 0x00FFFF).Select(2).Rectangle(0, 70, 100, 140);
  w.RestoreDC(-1);
  // A path filled blue.
  w.CreateBrush(3, 0, 0xFF0000).Select(3);
  w.BeginPath().Poly(kPolygon, {{100, 80}, {180, 80}, {180, 120}}).EndPath().FillPath();
  // Logical units ten times smaller than device units, moved by (10, 150):
  // the rectangle 100..400 x 0..300 lands on 20..50 x 150..180.
  w.SetMapMode(8).SetWindowExt(10, 10).SetViewportExt(1, 1).SetViewportOrg(10, 150);
  w.Select(0).Rectangle(100, 0, 400, 300);
  // A world transform doubling and then moving by (1000, 0), before the
  // mapping as in GDI: logical 0..150 becomes 1000..1300 and lands on
  // 110..140 x 150..180.
  const float scale[6] = {2, 0, 0, 2, 0, 0};
  const float shift[6] = {1, 0, 0, 1, 1000, 0};
  w.SetWorldTransform(scale).ModifyWorldTransform(shift, 3);
  w.Select(1).Rectangle(0, 0, 150, 150);
  TPBX* pbx = Page();
  PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, 1, 1);
  EXPECT_EQ(Delivered(), 0u);
  content::Close(pbx, true);

  const Raster r = Render(doc, 1, 72);
  ASSERT_EQ(r.width, 200);
  const struct {
    int x, y;
    const char* rgb;
  } pixels[] = {
      {50, 40, "255,0,0"},    {10, 10, "255,255,255"},   {90, 40, "255,255,255"},   // rectangle
      {140, 40, "0,255,0"},   {190, 40, "255,255,255"},                             // polygon
      {40, 100, "255,255,0"}, {80, 100, "255,255,255"},  {40, 130, "255,255,255"},  // clip
      {170, 90, "0,0,255"},   {110, 110, "255,255,255"},                            // path, one triangle
      {35, 165, "255,0,0"},   {15, 165, "255,255,255"},  {55, 165, "255,255,255"},  // mapping
      {130, 165, "0,255,0"},  {170, 165, "255,255,255"},                            // world transform
  };
  for (const auto& p : pixels) EXPECT_EQ(r.At(p.x, p.y), p.rgb) << p.x << ", " << p.y;
}

TEST_F(MetafileTest, PlacementScalesAndMovesDeviceUnits) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  EmfWriter w = RedFill();
  w.Rectangle(0, 0, 100, 40);
  TPBX* pbx = Page();
  // Half size, moved by (50, 100): the rectangle covers 50..100 x 100..120.
  PBXPlayMetaFile(pbx, Load(w.Finish()), 50, 100, 0.5, 0.5);
  EXPECT_EQ(Delivered(), 0u);
  // The paint box draws unplaced again afterwards.
  TPDFColor c;
  PBXSetFillColor(pbx, ULRGBToColor(&c, 0, 0, 1));
  PBXRectangle(pbx, 0, 0, 20, 20);
  PBXFill(pbx);
  content::Close(pbx, false);
  const Raster r = Render(doc, 1, 72);
  for (const auto& [x, y, rgb] : std::vector<std::tuple<int, int, std::string>>{{75, 110, "255,0,0"},
                                                                                {45, 110, "255,255,255"},
                                                                                {105, 110, "255,255,255"},
                                                                                {75, 125, "255,255,255"},
                                                                                {10, 10, "0,0,255"}})
    EXPECT_EQ(r.At(x, y), rgb) << x << ", " << y;
}

TEST_F(MetafileTest, ArcDirectionPicksTheSideOfThePie) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  EmfWriter w = RedFill();
  // From the right-hand point to the top one: counter-clockwise the upper
  // right quarter, clockwise the other three.
  w.Record(47, {20, 20, 100, 100, 100, 60, 60, 20});
  w.Record(57, {2}).Record(47, {110, 20, 190, 100, 190, 60, 150, 20});
  TPBX* pbx = Page();
  PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, 1, 1);
  content::Close(pbx, false);
  const Raster r = Render(doc, 1, 72);
  for (const auto& [x, y, rgb] : std::vector<std::tuple<int, int, std::string>>{{80, 40, "255,0,0"},
                                                                                {40, 80, "255,255,255"},
                                                                                {170, 40, "255,255,255"},
                                                                                {130, 80, "255,0,0"},
                                                                                {130, 40, "255,0,0"}})
    EXPECT_EQ(r.At(x, y), rgb) << x << ", " << y;
}

// The pixels of one colour in `a` with none of that colour in `b` within
// one pixel.
size_t Stray(const Raster& a, const Raster& b, uint8_t red, uint8_t green, uint8_t blue) {
  auto is = [&](const Raster& r, int x, int y) {
    if (x < 0 || y < 0 || x >= r.width || y >= r.height) return false;
    const uint8_t* p = r.rgb.data() + (static_cast<size_t>(y) * r.width + x) * 3;
    return p[0] == red && p[1] == green && p[2] == blue;
  };
  size_t stray = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!is(a, x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = is(b, x + dx, y + dy);
      stray += !near;
    }
  return stray;
}

// A metafile turned by its world transform, played on pages with Rotate
// 0, 90, 180 and 270 of the same displayed size: every page shows the ink
// of the upright one, pens of several widths and text with its underline
// and strikeout included.
TEST_F(MetafileTest, WorldTransformsDrawAlikeOnEveryRotation) {
  for (const char* tool : {"pdftoppm", "qpdf"}) ORVO_REQUIRE_TOOL(tool);
  constexpr double kPi = 3.14159265358979323846;
  const struct {
    double degrees;
    double x, y, scale;  // placement
  } cases[] = {{0, 0, 0, 1}, {37, 0, 0, 1}, {120, 0, 0, 1}, {37, -50, -66, 1.4}};
  // Pens of 1, 4 and 10 logical units; the text is blue.
  const struct {
    uint32_t colorRef;
    uint8_t r, g, b;
  } inks[] = {{0x0000FF, 255, 0, 0}, {0x00FF00, 0, 255, 0}, {0xFF00FF, 255, 0, 255}, {0xFF0000, 0, 0, 255}};
  for (const auto& c : cases) {
    const float t = float(c.degrees * kPi / 180);
    // Turned about the origin, then moved to the middle of the page.
    const float world[6] = {std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 150, 200};
    EmfWriter w;
    w.SetWorldTransform(world).SelectStock(kNullBrush).SetBkMode(1);
    w.CreatePen(0, 0, 1, inks[0].colorRef).Select(0).Rectangle(-50, -70, 50, 70);
    w.CreatePen(1, 0, 4, inks[1].colorRef).Select(1).Rectangle(-35, -50, 35, 50);
    w.CreatePen(2, 0, 10, inks[2].colorRef).Select(2).MoveTo(-20, -30).LineTo(20, -30);
    w.CreateFont(3, -20, u"DejaVu Sans", 400, 0, 0, 0, 1, 1).Select(3).SetTextColor(inks[3].colorRef);
    w.TextOut(-25, 0, u"Abc");
    const std::vector<uint8_t> emf = w.Finish();
    std::string upright;
    for (int32_t turns = 0; turns < 4; ++turns) {
      // Displayed 300 x 400 points on every rotation.
      const uint32_t page = turns % 2 == 0 ? doc::AppendPage(doc, 300, 400) : doc::AppendPage(doc, 400, 300);
      doc::SetRotateAngle(doc::PageEntry(doc, page), turns);
      TPBX* pbx = content::PagePaintBox(doc::PageEntry(doc, page), 72);
      PBXPlayMetaFile(pbx, Load(emf), c.x, c.y, c.scale, c.scale);
      EXPECT_EQ(Delivered(), 0u);
      // The line widths written, in order.
      const std::string content = DataOf(pbx->target);
      std::string widths;
      for (size_t at = content.find(" w\n"); at != std::string::npos; at = content.find(" w\n", at + 1))
        widths += content.substr(content.rfind('\n', at) + 1, at - content.rfind('\n', at) - 1) + " ";
      if (turns == 0)
        upright = widths;
      else
        EXPECT_EQ(widths, upright) << c.degrees << " degrees, Rotate " << turns * 90;
      content::Close(pbx, false);
    }
  }
  TempDir dir;
  const std::string file = dir.File("turned.pdf");
  WriteChecked(doc, file);
  const std::vector<Raster> pages = RenderPages(file, 144);
  ASSERT_EQ(pages.size(), std::size(cases) * 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Raster& upright = pages[i * 4];
    ASSERT_EQ(upright.width, 600);
    ASSERT_EQ(upright.height, 800);
    for (int32_t turns = 1; turns < 4; ++turns) {
      SCOPED_TRACE(::testing::Message() << "world turned " << cases[i].degrees << " degrees, placement scale "
                                        << cases[i].scale << ", Rotate " << turns * 90);
      const Raster& r = pages[i * 4 + turns];
      ASSERT_EQ(r.width, upright.width);
      ASSERT_EQ(r.height, upright.height);
      for (const auto& ink : inks) {
        const size_t want = InkOf(upright, ink.r, ink.g, ink.b).pixels.size();
        const size_t got = InkOf(r, ink.r, ink.g, ink.b).pixels.size();
        EXPECT_GT(want, 50u);
        EXPECT_NEAR(double(got), double(want), 0.05 * want + 10) << "ink " << std::hex << ink.colorRef;
        // Edges that fall on pixel boundaries may round either way.
        const size_t extra = Stray(r, upright, ink.r, ink.g, ink.b),
                     missing = Stray(upright, r, ink.r, ink.g, ink.b);
        EXPECT_LE(extra, 0.01 * want) << "ink " << std::hex << ink.colorRef;
        EXPECT_LE(missing, 0.01 * want) << "ink " << std::hex << ink.colorRef;
      }
    }
  }
}

// The line widths a content stream writes, in order.
std::vector<double> LineWidths(const std::string& content) {
  std::vector<double> widths;
  for (size_t at = content.find(" w\n"); at != std::string::npos; at = content.find(" w\n", at + 1))
    widths.push_back(std::stod(content.substr(content.rfind('\n', at) + 1)));
  return widths;
}

// A world transform's linear part [m11 m12 m21 m22] turned by `degrees`
// and scaled by `scale`.
std::array<float, 4> Turned(double degrees, double scale) {
  const double t = degrees * 3.14159265358979323846 / 180;
  return {float(scale * std::cos(t)), float(scale * std::sin(t)), float(-scale * std::sin(t)),
          float(scale * std::cos(t))};
}

// A pen's width is in world units: a world that turns the drawing keeps
// it, one that scales it scales it too, and the stroke covers as much of
// the page as a line of that width does.
TEST_F(MetafileTest, PenWidthsGoThroughTheWorldTransform) {
  for (const char* tool : {"pdftoppm", "qpdf"}) ORVO_REQUIRE_TOOL(tool);
  constexpr double kPi = 3.14159265358979323846;
  const struct {
    double degrees, scale;  // world
    double placement;
  } cases[] = {{0, 1, 1}, {37, 1, 1}, {45, 1, 1}, {120, 1, 1}, {45, 2, 1}, {37, 1, 1.4}, {-90, 0.5, 1}};
  // A red pen 4 units wide and a green one 10 wide, each along 80 units.
  const int32_t widths[] = {4, 10};
  for (const auto& c : cases) {
    const std::array<float, 4> l = Turned(c.degrees, c.scale);
    const float world[6] = {l[0], l[1], l[2], l[3], 150, 200};
    EmfWriter w;
    w.SetWorldTransform(world).SelectStock(kNullBrush);
    w.CreatePen(0, 0, widths[0], 0x0000FF).Select(0).MoveTo(-40, -20).LineTo(40, -20);
    w.CreatePen(1, 0, widths[1], 0x00FF00).Select(1).MoveTo(-40, 20).LineTo(40, 20);
    doc::AppendPage(doc, 300, 400);
    TPBX* pbx = content::PagePaintBox(doc::PageEntry(doc, doc::PageCount(doc) - 1), 72);
    PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, c.placement, c.placement);
    EXPECT_EQ(Delivered(), 0u);
    const double k = c.scale * c.placement;
    const std::vector<double> written = LineWidths(DataOf(pbx->target));
    ASSERT_EQ(written.size(), 2u) << c.degrees << " degrees";
    for (size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(written[i], widths[i] * k, 0.001) << c.degrees << " degrees, scale " << k;
    content::Close(pbx, false);
  }
  TempDir dir;
  const std::string file = dir.File("pens.pdf");
  WriteChecked(doc, file);
  // Anti-aliased, so that the coverage of the pixels sums to the area
  // whichever way the edges run.
  const std::vector<Raster> pages = RenderPages(file, 144, true);
  ASSERT_EQ(pages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double k = cases[i].scale * cases[i].placement;
    // The red and the green coverage: a pixel partly covered by one pen
    // lies between white and its colour.
    double covered[2] = {0, 0};
    const std::vector<uint8_t>& rgb = pages[i].rgb;
    for (size_t at = 0; at + 2 < rgb.size(); at += 3) {
      const uint8_t r = rgb[at], g = rgb[at + 1], b = rgb[at + 2];
      if (r == 255 && g == b) covered[0] += (255 - g) / 255.0;
      if (g == 255 && r == b) covered[1] += (255 - r) / 255.0;
    }
    for (size_t pen = 0; pen < 2; ++pen) {
      // Round caps: 80 x width and a circle of the width, in pixels of a
      // quarter point.
      const double width = widths[pen] * k, area = 4 * (80 * k * width + kPi * width * width / 4);
      EXPECT_NEAR(covered[pen], area, 0.03 * area)
          << cases[i].degrees << " degrees, scale " << k << ", pen " << widths[pen];
    }
  }
}

// Underline and strikeout of text under a world transform that turns,
// scales or mirrors it, and a placement that scales it: the lines of the
// upright text carried by the same transform, along the baseline the
// glyphs are drawn on and as long as their advance, with and without the
// record's advances.
TEST_F(MetafileTest, DecorationsGoWithTheTextThroughTheWorldTransform) {
  for (const char* tool : {"pdftoppm", "qpdf"}) ORVO_REQUIRE_TOOL(tool);
  const struct {
    std::array<float, 4> linear;  // world
    double placement;
  } cases[] = {{{1, 0, 0, 1}, 1},  {Turned(37, 1), 1},  {Turned(120, 1), 1}, {Turned(-30, 1.5), 1},
               {{-1, 0, 0, 1}, 1}, {{-1, 0, 0, -1}, 1}, {Turned(37, 1), 1.4}};
  // Per case: with and without advances, each plain and decorated.
  for (const auto& c : cases)
    for (bool advances : {false, true})
      for (bool decorated : {false, true}) {
        const std::array<float, 4>& l = c.linear;
        const float world[6] = {l[0], l[1], l[2], l[3], 150, 200};
        EmfWriter w;
        w.SetWorldTransform(world).SetBkMode(1).SetTextColor(0xFF0000);
        w.CreateFont(0, -40, u"DejaVu Sans", 400, 0, 0, 0, decorated, decorated).Select(0);
        if (advances)
          w.TextOut(-40, -20, u"Abc", 0, {30, 26, 22});
        else
          w.TextOut(-40, -20, u"Abc");
        doc::AppendPage(doc, 300, 400);
        TPBX* pbx = content::PagePaintBox(doc::PageEntry(doc, doc::PageCount(doc) - 1), 72);
        PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, c.placement, c.placement);
        EXPECT_EQ(Delivered(), 0u);
        content::Close(pbx, false);
      }
  TempDir dir;
  const std::string file = dir.File("decorations.pdf");
  WriteChecked(doc, file);
  const std::vector<Raster> pages = RenderPages(file, 144);
  ASSERT_EQ(pages.size(), std::size(cases) * 4);
  // The blue pixels the decoration adds to the plain text.
  auto decoration = [&](size_t page) {
    const Raster &plain = pages[page], &decorated = pages[page + 1];
    std::vector<std::pair<double, double>> added;
    for (const auto& p : InkOf(decorated, 0, 0, 255).pixels) {
      const size_t at = (size_t(p.second) * plain.width + size_t(p.first)) * 3;
      if (plain.rgb[at] != 0 || plain.rgb[at + 1] != 0 || plain.rgb[at + 2] != 255) added.push_back(p);
    }
    return added;
  };
  // The points of `a` with none of `b` within `reach` pixels.
  auto apart = [](const std::vector<std::pair<double, double>>& a,
                  const std::vector<std::pair<double, double>>& b, double reach) {
    size_t n = 0;
    for (const auto& p : a) {
      bool near = false;
      for (size_t i = 0; i < b.size() && !near; ++i)
        near = std::hypot(p.first - b[i].first, p.second - b[i].second) <= reach;
      n += !near;
    }
    return n;
  };
  for (bool advances : {false, true}) {
    const std::vector<std::pair<double, double>> upright = decoration(advances ? 2 : 0);
    ASSERT_GT(upright.size(), 500u);
    for (size_t i = 1; i < std::size(cases); ++i) {
      const std::array<float, 4>& l = cases[i].linear;
      const double s = cases[i].placement;
      SCOPED_TRACE(::testing::Message() << "world [" << l[0] << " " << l[1] << " " << l[2] << " " << l[3]
                                        << "], placement " << s << ", advances " << advances);
      // The upright lines through the world's linear part, about its
      // origin at (150, 200) points, and then scaled by the placement.
      std::vector<std::pair<double, double>> want;
      for (const auto& [x, y] : upright) {
        const double dx = x - 300, dy = y - 400;
        want.emplace_back(s * (300 + dx * l[0] + dy * l[2]), s * (400 + dx * l[1] + dy * l[3]));
      }
      const std::vector<std::pair<double, double>> got = decoration(i * 4 + (advances ? 2 : 0));
      const double det = s * s * std::fabs(double(l[0]) * l[3] - double(l[1]) * l[2]);
      // Without anti-aliasing a turned edge takes every pixel it touches.
      EXPECT_NEAR(double(got.size()), det * upright.size(), 0.15 * det * upright.size());
      const double reach = 1.5 * std::sqrt(det);
      EXPECT_LE(apart(got, want, reach), 0.03 * got.size());
      EXPECT_LE(apart(want, got, reach), 0.03 * want.size());
    }
  }
}

TEST_F(MetafileTest, MetricMapModesFlipAndScaleByTheReferenceDevice) {
  // MM_HIMETRIC: 1000 logical units are 1920 * 1000 / 50800 = 37 device
  // units across, and y grows upwards.
  EmfWriter w = RedFill();
  w.SetMapMode(3).Rectangle(0, 0, 1000, -1000);
  const std::string c = Played(w.Finish());
  EXPECT_NE(c.find("0 163 37 37 re"), std::string::npos) << c;
}

// What single records write, from the player's initial state (brush and
// pen not yet known, even-odd filling).
TEST_F(MetafileTest, RecordsWriteTheirOperators) {
  const struct Case {
    const char* name;
    std::function<void(EmfWriter&)> records;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {"polygon outside a path is closed and filled and stroked",
       [](EmfWriter& w) {
         w.Poly(kPolygon, {{0, 0}, {10, 0}, {10, 10}});
       },
       {"n\n0 200 m\n10 200 l\n10 190 l\nh\nB*\n"},
       {}},
      {"polygon inside a path is neither closed nor painted",
       [](EmfWriter& w) {
         w.BeginPath().Poly(kPolygon, {{0, 0}, {10, 0}, {10, 10}}).EndPath();
       },
       {"0 200 m\n10 200 l\n10 190 l\n"},
       {"h\n", "B*", "S\n"}},
      {"polyline is only stroked",
       [](EmfWriter& w) {
         w.Poly(kPolyline, {{0, 0}, {10, 0}});
       },
       {"l\nS\n"},
       {"B", "f"}},
      {"rectangle of zero width writes only n",
       [](EmfWriter& w) { w.Rectangle(5, 5, 5, 50); },
       {"n\n"},
       {"re"}},
      {"null pen and brush paint nothing",
       [](EmfWriter& w) { w.SelectStock(kNullPen).SelectStock(kNullBrush).Ellipse(0, 0, 10, 10); },
       {"c\nn\n"},
       {"S\n", "f\n", "B"}},
      {"a bit-block with PATINVERT writes nothing",
       [](EmfWriter& w) { w.SelectStock(kBlackBrush).BitBltPattern(0, 0, 10, 10, 0x005A0049); },
       {},
       {"re", " f\n"}},
      {"a bit-block with PATCOPY fills the bounds with the brush",
       [](EmfWriter& w) { w.SelectStock(kBlackBrush).BitBltPattern(0, 0, 10, 10, 0x00F00021); },
       {"0 0 0 rg\n0 190 10 10 re\nf\n"},
       {}},
      {"text inside a path writes nothing",
       [](EmfWriter& w) { w.BeginPath().TextOut(10, 10, u"Hidden").EndPath(); },
       {},
       {"BT", "Tj"}},
      {"a close-figure flag on a curve's third point closes after it",
       [](EmfWriter& w) {
         w.PolyDraw({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {20, 20}}, {6, 4, 4, 5, 2});
       },
       {"0 200 m\n10 200 10 190 0 190 c\n0 200 l\n20 180 l\n"},
       {}},
      {"a figure drawn from the current position starts with a move there",
       [](EmfWriter& w) {
         w.MoveTo(5, 5).PolyDraw({{10, 0}, {20, 0}, {20, 10}, {0, 10}}, {2, 4, 4, 5});
       },
       {"n\n5 195 m\n10 200 l\n20 200 20 190 0 190 c\n5 195 l\nS\n"},
       {}},
      {"a close-figure outside a path closes nothing",
       [](EmfWriter& w) { w.LineTo(10, 10).Record(61, {}); },
       {"m\n10 190 l\nS\n"},
       {"h\n"}},
      {"a sweep of 400 degrees draws the whole circle",
       [](EmfWriter& w) {
         w.Record(41, {50, 50, 10, 0, 0x43C80000 /* 400.0f */});
       },
       {"60 150 m\n60 144.4772 55.5228 140 50 140 c\n"},
       {}},
      {"an opaque text background reaching the end of the range stays there",
       [](EmfWriter& w) {
         w.TextOut(0, 0, u"A", 0x2, {}, false, {0, 0, INT32_MAX, 10});
       },
       {"n\n0 189 2147483647 11 re\nf\n"},
       {}},
      {"dashes follow the pen style",
       [](EmfWriter& w) { w.CreatePen(0, 1, 1, 0).Select(0).CreatePen(1, 0x2, 1, 0).Select(1); },
       {"[4 4] 0 d\n", "[1 1] 0 d\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w;
    c.records(w);
    const std::string out = Played(w.Finish());
    for (const char* s : c.present) EXPECT_NE(out.find(s), std::string::npos) << out;
    for (const char* s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << s << " in\n" << out;
  }
}

// Path records in random order, with random point types (every figure
// a reader can be handed): every page played from them renders without a
// reader's warning.
TEST_F(MetafileTest, PathRecordsInAnyOrderGiveContentTheReadersAccept) {
  for (const char* tool : {"mutool", "pdftoppm"}) ORVO_REQUIRE_TOOL(tool);
  std::mt19937 random(3107);
  auto coordinate = [&] { return int32_t(random() % 180 + 10); };
  auto point = [&] { return EmfWriter::Point{coordinate(), coordinate()}; };
  auto points = [&](size_t n) {
    std::vector<EmfWriter::Point> v;
    for (size_t i = 0; i < n; ++i) v.push_back(point());
    return v;
  };
  const std::function<void(EmfWriter&)> records[] = {
      [](EmfWriter& w) { w.BeginPath(); },
      [](EmfWriter& w) { w.EndPath(); },
      [](EmfWriter& w) { w.Record(61, {}); },  // CLOSEFIGURE
      [&](EmfWriter& w) { w.MoveTo(coordinate(), coordinate()); },
      [&](EmfWriter& w) { w.LineTo(coordinate(), coordinate()); },
      [&](EmfWriter& w) {
        // Types of every kind, closing ones included, in any order.
        static constexpr uint8_t kTypes[] = {6, 2, 4, 3, 5, 0, 7};
        const size_t n = random() % 6 + 1;
        std::vector<uint8_t> types;
        for (size_t i = 0; i < n; ++i) types.push_back(kTypes[random() % std::size(kTypes)]);
        w.PolyDraw(points(n), types);
      },
      [&](EmfWriter& w) { w.Poly(kPolyBezierTo, points(3 * (random() % 2 + 1))); },
      [&](EmfWriter& w) { w.Poly(6, points(random() % 3 + 1)); },  // POLYLINETO
      [&](EmfWriter& w) { w.Poly(kPolygon, points(random() % 3 + 2)); },
      [](EmfWriter& w) { w.StrokePath(); },
      [](EmfWriter& w) { w.FillPath(); },
      [](EmfWriter& w) {
        w.Record(63, {0, 0, 0, 0});
      },                                       // STROKEANDFILLPATH
      [](EmfWriter& w) { w.Record(68, {}); },  // ABORTPATH
      [&](EmfWriter& w) {
        const int32_t l = coordinate(), t = coordinate();
        w.Record(55, {uint32_t(l), uint32_t(t), uint32_t(l + 40), uint32_t(t + 30), uint32_t(coordinate()),
                      uint32_t(coordinate()), uint32_t(coordinate()), uint32_t(coordinate())});  // ARCTO
      },
      [&](EmfWriter& w) {
        w.Record(41,
                 {uint32_t(coordinate()), uint32_t(coordinate()), 20, 0x42340000, 0x42B40000});  // ANGLEARC
      },
      [&](EmfWriter& w) {
        const int32_t l = coordinate(), t = coordinate();
        w.Rectangle(l, t, random() % 2 ? l : l + 20, t + 10);  // of no width at times
      },
      [&](EmfWriter& w) {
        w.Record(15, {uint32_t(coordinate()), uint32_t(coordinate()), 0xFF});
      },  // SETPIXELV
      [](EmfWriter& w) { w.SelectClipPath(); },
  };
  constexpr int kPages = 60;
  for (int page = 0; page < kPages; ++page) {
    EmfWriter w = RedFill();
    w.SelectStock(7);
    for (int i = 0; i < 14; ++i) records[random() % std::size(records)](w);
    TPBX* pbx = Page();
    PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, 1, 1);
    EXPECT_EQ(Delivered(), 0u);
    content::Close(pbx, true);
  }
  TempDir dir;
  const std::string pdf = dir.File("paths.pdf");
  WriteFileBytes(pdf, SerializeWholeDocument(doc));
  const CommandResult mutool = RunCommand("mutool draw -q -r 20 -o " + dir.File("m%d.pnm") + " " + pdf);
  EXPECT_EQ(mutool.status, 0);
  // This build of MuPDF says once that it has no colour management; that
  // is about the reader, not the file.
  std::string said = mutool.output;
  const std::string noIcc = "warning: ICC support is not available\n";
  if (said.find(noIcc) != std::string::npos) said.erase(said.find(noIcc), noIcc.size());
  EXPECT_EQ(said, "");
  const CommandResult poppler = RunCommand("pdftoppm -r 20 " + pdf + " " + dir.File("p"));
  EXPECT_EQ(poppler.status, 0);
  EXPECT_EQ(poppler.output, "");
}

TEST_F(MetafileTest, BezierToLeavesTheCurrentPositionAtItsLastPoint) {
  EmfWriter w;
  w.MoveTo(0, 0).Poly(kPolyBezierTo, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {60, 70}}).LineTo(0, 0);
  const std::string c = Played(w.Finish());
  // The LINETO starts where the curves ended.
  EXPECT_NE(c.find("S\n60 130 m\n0 200 l\nS\n"), std::string::npos) << c;
}

TEST_F(MetafileTest, TextColourGivesWayToTheBrushColourOnlyForShapes) {
  EmfWriter w;
  w.CreateBrush(0, 0, 0x0000FF).Select(0);
  w.SetTextColor(0xFF0000).TextOut(10, 10, u"A");
  // SETTEXTCOLOR keeps the text colour in force; RECTANGLE brings the
  // brush colour back first.
  w.SetTextColor(0x00FF00).Rectangle(0, 0, 10, 10);
  const std::string c = Played(w.Finish());
  const size_t text = c.find("0 0 1 rg");
  const size_t green = c.find("0 1 0 rg");
  const size_t red = c.find("1 0 0 rg", text);
  const size_t rect = c.find(" re\n", text);
  ASSERT_NE(text, std::string::npos) << c;
  EXPECT_LT(text, c.find("Tj"));
  EXPECT_LT(green, red);
  EXPECT_LT(red, rect) << c;
}

TEST_F(MetafileTest, ClippedTextInsideARectangleClipSetsTheClipUpAgain) {
  EmfWriter w;
  w.IntersectClip(0, 0, 100, 100);
  // ETO_CLIPPED with a clip rectangle of its own.
  w.TextOut(10, 10, u"Hi", 0x4, {}, false, {5, 5, 50, 30});
  const std::string c = Played(w.Finish());
  // The clip, then the text's own clip inside a fresh state, then the
  // rectangle clip once more.
  const size_t first = c.find("q\nn\n0 100 100 100 re\nW\nn\n");
  ASSERT_NE(first, std::string::npos) << c;
  const size_t again = c.find("Q\nq\nn\n0 100 100 100 re\nW\nn\n", first + 1);
  EXPECT_NE(again, std::string::npos) << c;
  EXPECT_LT(c.find("Tj"), again);
}

TEST_F(MetafileTest, TextRecordsReachTheFileAsTextWhereTheyPointed) {
  ORVO_REQUIRE_TOOL("pdftotext");
  ORVO_REQUIRE_TOOL("pdffonts");
  EmfWriter w;
  w.CreateFont(0, -20, u"DejaVu Sans").Select(0).SetBkMode(1).SetTextColor(0);
  w.TextOut(20, 20, u"Metafile words");
  // Advances of 25 units part every character from the next.
  w.TextOut(20, 60, u"Spaced", 0, {25, 25, 25, 25, 25, 25});
  w.TextOut(20, 100, u"Narrow bytes", 0, {}, true);
  // Centred on x = 100 and standing on the baseline y = 150.
  w.SetTextAlign(6 | 0x18).TextOut(100, 150, u"Mid", 0, {18, 6, 18});
  // A face whose name has no ANSI form and is not installed: the text
  // still comes out, in the substitute face.
  w.SetTextAlign(0).CreateFont(1, -12, u"\u5b8b\u4f53").Select(1).TextOut(120, 170, u"Wide");
  // A stock font after a long face name: plain Arial.
  w.SelectStock(13).TextOut(20, 170, u"Stock");
  TPBX* pbx = Page();
  PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, 1, 1);
  EXPECT_EQ(Delivered(), 0u);
  content::Close(pbx, true);
  TempDir dir;
  WriteChecked(doc, dir.File("t.pdf"));
  std::string all;
  for (const Word& word : Words(dir.File("t.pdf")))
    all += word.text + "@" + std::to_string(int(word.left)) + " ";
  SCOPED_TRACE(all);
  const std::vector<Word> words = Words(dir.File("t.pdf"));
  auto find = [&](const std::string& text) {
    for (const Word& word : words)
      if (word.text == text) return word;
    ADD_FAILURE() << text << " not found";
    return Word{};
  };
  EXPECT_NEAR(find("Metafile").left, 20, 1.5);
  EXPECT_NEAR(find("Metafile").top, 20, 3);
  const char* spaced[] = {"S", "p", "a", "c", "e", "d"};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(find(spaced[i]).left, 20 + 25 * i, 1.5) << spaced[i];
  EXPECT_NEAR(find("Narrow").left, 20, 1.5);
  // "Mid" advances 42 units: it starts 21 left of 100, and its top is a
  // font's ascent above the baseline.
  EXPECT_NEAR(find("Mid").left, 100 - 21, 1.5);
  EXPECT_NEAR(find("Mid").top, 150 - 19, 3);
  EXPECT_NEAR(find("Stock").left, 20, 1.5);
  EXPECT_NEAR(find("Wide").left, 120, 1.5);
  const std::string fonts = RunTool("pdffonts " + dir.File("t.pdf"));
  EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
}

// The glyph ids of `text` in the face fontconfig gives for `family`, read
// by fontTools.
std::vector<int32_t> GlyphIds(const std::string& family, const std::u16string& text) {
  std::string codes;
  for (char16_t c : text) codes += std::to_string(int(c)) + ",";
  const std::string file = RunTool("fc-match -f '%{file}' " + ShellQuote(family));
  const std::string out = RunTool("/usr/bin/python3 -c " +
                                  ShellQuote("import sys\nfrom fontTools.ttLib import TTFont\n"
                                             "f = TTFont(sys.argv[1]); m = f.getBestCmap()\n"
                                             "print(' '.join(str(f.getGlyphID(m[int(c)])) for c in "
                                             "sys.argv[2].split(',') if c))") +
                                  " " + ShellQuote(file) + " " + codes);
  std::vector<int32_t> ids;
  for (size_t at = 0; at < out.size();) {
    size_t used = 0;
    ids.push_back(std::stoi(out.substr(at), &used));
    at += used;
    while (at < out.size() && out[at] == ' ') ++at;
    if (at < out.size() && out[at] == '\n') break;
  }
  return ids;
}

// Text a metafile draws, each case alone in a document of its own so that
// no other text marks its characters: the glyphs reach the saved font, and
// the readers draw them.
TEST_F(MetafileTest, TextFromRecordsIsDrawnWithItsGlyphs) {
  for (const char* tool : {"pdftoppm", "pdffonts", "pdftotext", "mutool", "fc-match"})
    ORVO_REQUIRE_TOOL(tool);
  const std::u16string latin = u"Held-out EMF text",
                       greek = u"\u03a9\u03bc\u03ad\u03b3\u03b1 \u03b4\u03ad\u03bd";
  const std::vector<int32_t> latinIds = GlyphIds("Arial", latin), greekIds = GlyphIds("Arial", greek);
  ASSERT_EQ(latinIds.size(), latin.size());
  ASSERT_EQ(greekIds.size(), greek.size());
  auto ids = [](const std::vector<int32_t>& v) {
    std::u16string s;
    for (int32_t id : v) s += char16_t(id);
    return s;
  };
  auto advances = [](size_t n) { return std::vector<int32_t>(n, 14); };
  constexpr uint32_t kGlyphIndex = 0x10;
  const struct Case {
    const char* name;
    std::function<void(EmfWriter&)> text;
  } cases[] = {
      {"UTF-16 with advances", [&](EmfWriter& w) { w.TextOut(20, 40, latin, 0, advances(latin.size())); }},
      {"UTF-16 in its own widths", [&](EmfWriter& w) { w.TextOut(20, 40, latin); }},
      {"bytes with advances",
       [&](EmfWriter& w) { w.TextOut(20, 40, latin, 0, advances(latin.size()), true); }},
      {"glyph ids with advances",
       [&](EmfWriter& w) { w.TextOut(20, 40, ids(latinIds), kGlyphIndex, advances(latin.size())); }},
      {"glyph ids in their own widths", [&](EmfWriter& w) { w.TextOut(20, 40, ids(latinIds), kGlyphIndex); }},
      {"composite UTF-16 with advances",
       [&](EmfWriter& w) { w.TextOut(20, 40, greek, 0, advances(greek.size())); }},
      {"composite glyph ids with advances",
       [&](EmfWriter& w) { w.TextOut(20, 40, ids(greekIds), kGlyphIndex, advances(greek.size())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    doc::AppendPage(doc, 300, 100);
    TPBX* pbx = content::PagePaintBox(doc::PageEntry(doc, 0), 72);
    EmfWriter w;
    w.CreateFont(0, -24, u"Arial").Select(0).SetBkMode(1);
    c.text(w);
    PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, 1, 1);
    EXPECT_EQ(Delivered(), 0u);
    content::Close(pbx, true);
    TempDir dir;
    const std::string pdf = dir.File("t.pdf");
    WriteFileBytes(pdf, SerializeWholeDocument(doc));
    const std::string fonts = RunTool("pdffonts " + pdf);
    EXPECT_NE(fonts.find("+LiberationSans"), std::string::npos) << fonts;
    // The characters, read back through the font's encoding or its
    // ToUnicode map; spaces left out, as fixed advances make the reader
    // see gaps of its own.
    const bool composite = c.name[0] == 'c';
    std::string expected;
    for (char16_t u : composite ? greek : latin) {
      if (u == ' ') continue;
      if (u < 0x80) {
        expected += char(u);
      } else {
        expected += char(0xC0 | u >> 6);
        expected += char(0x80 | (u & 0x3F));
      }
    }
    std::string read = RunTool("pdftotext -enc UTF-8 " + pdf + " -");
    std::erase_if(read, [](char ch) { return ch == ' ' || ch == '\n' || ch == '\f'; });
    EXPECT_EQ(read, expected);
    // Every character drawn with a glyph of its own and an advance.
    const CommandResult trace = RunCommand("mutool trace " + pdf);
    EXPECT_EQ(trace.status, 0);
    int glyphs = 0;
    std::string empty;
    for (size_t at = trace.output.find("<g "); at != std::string::npos;
         at = trace.output.find("<g ", at + 1)) {
      const std::string g = trace.output.substr(at, trace.output.find('>', at) - at);
      if (g.find("glyph=\"0\"") != std::string::npos || g.find("adv=\"0\"") != std::string::npos)
        empty += g + "\n";
      ++glyphs;
    }
    EXPECT_EQ(empty, "");
    EXPECT_EQ(glyphs, int(composite ? greek.size() : latin.size())) << trace.output;
    // Ink where the text stands, and none beside it.
    const CommandResult draw =
        RunCommand("pdftoppm -r 72 -gray -singlefile " + pdf + " " + dir.File("page"), true);
    EXPECT_EQ(draw.output, "");
    const std::vector<uint8_t> pgm = ReadFileBytes(dir.File("page.pgm"));
    ASSERT_GT(pgm.size(), 300u * 100);
    const uint8_t* pixels = pgm.data() + pgm.size() - 300 * 100;
    int ink = 0, stray = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x) {
        const bool dark = pixels[y * 300 + x] < 128;
        const bool inside = y >= 40 && y < 70 && x >= 18 && x < 270;
        (inside ? ink : stray) += dark;
      }
    EXPECT_GT(ink, 300);
    EXPECT_EQ(stray, 0);
  }
}

// Pixels of a width x height picture, row by row from the top: each
// quarter a colour of its own (red, green / blue, black).
std::vector<uint8_t> Quarters(int width, int height) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2, top = y < height / 2;
      const uint8_t r = top && left ? 255 : 0, g = top && !left ? 255 : 0, b = !top && left ? 255 : 0;
      rgb.push_back(r);
      rgb.push_back(g);
      rgb.push_back(b);
    }
  return rgb;
}

TEST_F(MetafileTest, BitmapRecordsBecomeImagesAtTheirDestinations) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("pdfimages");
  EmfWriter w;
  // A 4 x 2 picture stretched to 80 x 40 at (10, 10).
  w.StretchDIBits(10, 10, 80, 40, 4, 2, Quarters(4, 2));
  // One to one, 20 x 20 at (110, 10).
  w.Blt(76, 110, 10, 20, 20, 20, 20, Quarters(20, 20), 0x00CC0020);
  // Stretched from a source of 10 x 10 to 60 x 30 at (110, 60).
  w.Blt(77, 110, 60, 60, 30, 10, 10, Quarters(10, 10), 0x00CC0020);
  // Red at half constant alpha over white, at (10, 100).
  w.Blt(114, 10, 100, 40, 40, 2, 2, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}, 0x00800000);
  // A pattern brush of 8 x 16 pixels filling a rectangle.
  w.CreateDibPatternBrush(0, 8, 16, Quarters(8, 16))
      .Select(0)
      .SelectStock(kNullPen)
      .Rectangle(100, 110, 190, 190);
  TPBX* pbx = Page();
  PBXPlayMetaFile(pbx, Load(w.Finish()), 0, 0, 1, 1);
  EXPECT_EQ(Delivered(), 0u);
  content::Close(pbx, true);
  const Raster r = Render(doc, 1, 72);
  const struct {
    int x, y;
    const char* rgb;
  } pixels[] = {
      {20, 15, "255,0,0"},  {80, 15, "0,255,0"},      {20, 45, "0,0,255"},
      {80, 45, "0,0,0"},    {95, 30, "255,255,255"},  {5, 30, "255,255,255"},  // stretched
      {112, 12, "255,0,0"}, {128, 12, "0,255,0"},     {112, 28, "0,0,255"},
      {128, 28, "0,0,0"},   {132, 20, "255,255,255"},  // one to one
      {120, 65, "255,0,0"}, {160, 65, "0,255,0"},     {120, 85, "0,0,255"},
      {160, 85, "0,0,0"},   {30, 120, "255,127,127"},  // alpha
  };
  for (const auto& p : pixels) EXPECT_EQ(r.At(p.x, p.y), p.rgb) << p.x << ", " << p.y;
  // The pattern repeats every 8 x 16 points: two colours at least across
  // one cell, none outside the rectangle.
  std::set<std::string> seen;
  for (int y = 112; y < 128; ++y)
    for (int x = 102; x < 110; ++x) seen.insert(r.At(x, y));
  EXPECT_GE(seen.size(), 2u);
  EXPECT_EQ(r.At(195, 150), "255,255,255");
}

TEST_F(MetafileTest, PatternBrushCellsHaveTheBitmapsSize) {
  EmfWriter w;
  w.CreateDibPatternBrush(0, 8, 16, Quarters(8, 16)).Select(0).Rectangle(0, 0, 50, 50);
  const std::string c = Played(w.Finish());
  EXPECT_NE(c.find("/Pattern cs /Ptn"), std::string::npos) << c;
  bool found = false;
  for (uint32_t i = 1; i < doc->entryCount; ++i) {
    TCosObj* o = doc->entries[i].object;
    if (o == nullptr || o->type != CosTypeStream || Value(o, "PatternType")->type != CosTypeInteger) continue;
    found = true;
    TCosObj* box = Value(o, "BBox");
    ASSERT_EQ(box->type, CosTypeArray);
    std::vector<double> numbers;
    for (uint32_t k = 0; k < box->arr.count; ++k)
      numbers.push_back(cos::NumberGetValue(cos::ArrayItem(box, k)));
    EXPECT_EQ(numbers, (std::vector<double>{0, 0, 8, 16}));
    EXPECT_EQ(cos::NumberGetValue(Value(o, "XStep")), 8);
    EXPECT_EQ(cos::NumberGetValue(Value(o, "YStep")), 16);
  }
  EXPECT_TRUE(found);
}

// Damaged files: every one plays (or is refused at loading) without
// reading outside the file, and the page saved after it is sound.
TEST_F(MetafileTest, DamagedFilesPlayWhatFitsAndNothingElse) {
  ORVO_REQUIRE_TOOL("qpdf");
  const std::vector<uint8_t> headerBytes = EmfWriter().Bytes();
  auto header = [&] { return headerBytes; };
  auto put32 = [](std::vector<uint8_t>& b, std::initializer_list<uint32_t> v) {
    for (uint32_t x : v)
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
  };
  const struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
  } cases[] = {
      {"record size past the end",
       [&] {
         auto b = header();
         put32(b, {43, 4000, 0, 0, 10, 10});
         return b;
       }},
      {"zero-sized record",
       [&] {
         auto b = header();
         put32(b, {43, 0, 0, 0, 10, 10});
         return b;
       }},
      {"size not a multiple of four",
       [&] {
         auto b = header();
         put32(b, {43, 22, 0, 0, 10, 10, 0});
         return b;
       }},
      {"truncated tail",
       [&] {
         auto b = RedFill().Rectangle(0, 0, 9, 9).Finish();
         b.resize(b.size() - 30);
         return b;
       }},
      {"record shorter than its fields",
       [&] {
         auto b = header();
         put32(b, {43, 12, 5});
         return b;
       }},
      {"huge point count",
       [&] {
         auto b = header();
         put32(b, {3, 44, 0, 0, 0, 0, 0xFFFFFFFF, 1, 2, 3, 4});
         return b;
       }},
      {"poly counts beyond the points",
       [&] {
         auto b = header();
         put32(b, {8, 56, 0, 0, 0, 0, 2, 2, 0x7FFFFFFF, 0x7FFFFFFF, 1, 1, 2, 2});
         return b;
       }},
      {"handle indexes beyond the table",
       [&] {
         return EmfWriter(2)
             .CreatePen(7, 0, 1, 0)
             .Select(7)
             .Delete(0xFFFF)
             .CreateBrush(0xFFFFFFFF, 0, 0)
             .Finish();
       }},
      {"text whose characters lie outside the record",
       [&] {
         auto b = header();
         put32(b, {84, 76, 0, 0, 0, 0, 1, 0, 0, 5, 5, 0x7FFFFFFF, 0xFFFFFF00, 0, 0, 0, 0, 0, 0});
         return b;
       }},
      {"region with a huge rectangle count",
       [&] {
         auto b = header();
         put32(b, {75, 48, 32, 5, 32, 1, 0x10000000, 0, 0, 0, 0, 0});
         return b;
       }},
      {"many saves and never a restore",
       [&] {
         EmfWriter w;
         for (int i = 0; i < 5000; ++i) w.SaveDC();
         return w.RestoreDC(-100000).Finish();
       }},
      {"restore beyond every save", [&] { return EmfWriter().SaveDC().RestoreDC(7).RestoreDC(0).Finish(); }},
      {"zero extents and huge coordinates",
       [&] {
         return RedFill()
             .SetMapMode(8)
             .SetWindowExt(0, 0)
             .SetViewportExt(0x7FFFFFFF, 0x7FFFFFFF)
             .Rectangle(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF)
             .Finish();
       }},
      {"bitmap larger than its pixels",
       [&] {
         EmfWriter w;
         w.StretchDIBits(0, 0, 50, 50, 4, 4, Quarters(4, 4));
         auto b = w.Bytes();
         const size_t record = 108;                                  // the header's size
         for (int i = 0; i < 4; ++i) b[record + 80 + 4 + i] = 0x7F;  // biWidth
         for (int i = 0; i < 4; ++i) b[record + 80 + 8 + i] = 0x7F;  // biHeight
         return b;
       }},
      {"bitmap offsets outside the record",
       [&] {
         EmfWriter w;
         w.StretchDIBits(0, 0, 50, 50, 4, 4, Quarters(4, 4));
         auto b = w.Bytes();
         for (int i = 0; i < 4; ++i) b[108 + 56 + i] = 0xF0;  // offBitsSrc
         return b;
       }},
      // A unit's width is the extents' quotient, which INT32_MIN / -1
      // takes out of 32 bits.
      {"extents whose quotient leaves the range",
       [&] {
         return EmfWriter()
             .SetMapMode(8)
             .SetWindowExt(-1, 1)
             .SetViewportExt(INT32_MIN, 1)
             .SelectStock(7)
             .SelectStock(8)
             .Record(15, {3, 3, 0xFF})
             .Finish();
       }},
      {"transform that is not finite",
       [&] {
         const float m[6] = {NAN, 0, 0, INFINITY, 0, 0};
         return RedFill().SetWorldTransform(m).Rectangle(0, 0, 9, 9).Finish();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Close(doc);
    doc = doc::Create(lib);
    TPBX* pbx = Page();
    const std::vector<uint8_t> bytes = c.bytes();
    PBXPlayMetaFile(pbx, PlatformEnhMetaFileFromBuffer(lib, bytes.data(), uint32_t(bytes.size())), 0, 0, 1,
                    1);
    EXPECT_EQ(Delivered(), 0u);
    content::Close(pbx, false);
    TempDir dir;
    WriteFileBytes(dir.File("d.pdf"), SerializeWholeDocument(doc));
    const CommandResult check = RunCommand("qpdf --check " + dir.File("d.pdf"));
    EXPECT_EQ(check.status, 0) << check.output;
  }
  // Files that are no metafile at all are refused when loaded.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{}, std::vector<uint8_t>(87, 0),
        std::vector<uint8_t>(headerBytes.begin(), headerBytes.begin() + 60)}) {
    EXPECT_EQ(PlatformEnhMetaFileFromBuffer(lib, bad.data(), uint32_t(bad.size())), nullptr);
    EXPECT_EQ(Delivered(), err::kInvalidImageFormat);
  }
  auto badSignature = header();
  badSignature[40] = 'X';
  EXPECT_EQ(PlatformEnhMetaFileFromBuffer(lib, badSignature.data(), uint32_t(badSignature.size())), nullptr);
  EXPECT_EQ(Delivered(), err::kInvalidImageFormat);
}

// The most memory held at once while a file plays (its own copy included).
int64_t PeakWhilePlaying(TPDFLib* lib, TPDFDoc* doc, const std::vector<uint8_t>& bytes) {
  doc::AppendPage(doc, 200, 200);
  TPBX* pbx = content::PagePaintBox(doc::PageEntry(doc, doc::PageCount(doc) - 1), 72);
  Stats().peakBytes = Stats().liveBytes;
  const int64_t before = Stats().liveBytes;
  content::PlayMetafile(pbx, platform::EnhMetaFileFromBytes(lib, bytes.data(), bytes.size()), 0, 0, 1, 1);
  content::Close(pbx, false);
  return Stats().peakBytes - before;
}

TEST_F(MetafileTest, DamagedFilesCannotMakeThePlayerHoardMemory) {
  // A bitmap of 4 pixels across that claims 100 million rows but holds 4,
  // stretched to as many: only the rows present are drawn.
  EmfWriter tall;
  tall.StretchDIBits(0, 0, 50, 50, 4, 4, Quarters(4, 4));
  std::vector<uint8_t> b = tall.Finish();
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put(108 + 80 + 8, 100000000);  // biHeight
  put(108 + 44, 100000000);      // cySrc
  put(108 + 76, 100000000);      // cyDest
  EXPECT_LT(PeakWhilePlaying(lib, doc, b), 1 << 20);
  // Saves without restores: the stack stops at its depth limit, so twice
  // the saves hold no more than the extra bytes of the file itself.
  auto saves = [](int n) {
    EmfWriter w;
    for (int i = 0; i < n; ++i) w.SaveDC();
    return w.Finish();
  };
  const int64_t some = PeakWhilePlaying(lib, doc, saves(100000));
  const int64_t more = PeakWhilePlaying(lib, doc, saves(200000));
  EXPECT_LT(more - some, 100000 * 8 + 4096);
}

TEST_F(MetafileTest, RecordsAreWalkedOnceEach) {
  // Work grows with the file: each record is dispatched once, and the walk
  // stops at the end-of-file record even when bytes follow it.
  EmfWriter w = RedFill();
  for (int i = 0; i < 300; ++i) w.Rectangle(i % 100, 0, i % 100 + 5, 5);
  std::vector<uint8_t> bytes = w.Finish();
  bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 108);  // another header after the end
  TPBX* pbx = Page();
  EXPECT_EQ(content::PlayMetafile(pbx, Load(bytes), 0, 0, 1, 1), 1u + 3 + 300 + 1);
  content::Close(pbx, false);
}

// Fonts selected again and again, more of them than the context keeps
// measured, look faces up through one configuration load, and a face
// measured again after being pushed out reads as it did the first time.
TEST_F(MetafileTest, FontSelectionsShareOneConfigurationLoad) {
  EXPECT_EQ(platform::ConfigurationLoads(lib), 0u);
  const std::u16string faces[] = {u"DejaVu Sans",     u"DejaVu Serif",     u"DejaVu Sans Mono",
                                  u"Liberation Sans", u"Liberation Serif", u"No Such Face"};
  EmfWriter w(4);
  w.SetBkMode(1);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < std::size(faces); ++i) {
      // Positive heights are cell heights, which need the face's metrics.
      w.CreateFont(0, 10 + int32_t(i), faces[i], (i + round) % 2 ? 700 : 400, uint8_t(i % 3 == 0)).Select(0);
      w.TextOut(10, int32_t(10 + 12 * i), u"Wg").Delete(0);
    }
  }
  const std::vector<uint8_t> bytes = w.Finish();
  const std::string first = Played(bytes);
  const std::string again = Played(bytes);
  EXPECT_EQ(again, first);
  EXPECT_EQ(platform::ConfigurationLoads(lib), 1u);
}

// One share of the sweep per case.
class MetafileMemory : public ::testing::TestWithParam<int> {};

TEST_P(MetafileMemory, EveryAllocationFailureWhilePlayingAndSavingIsClean) {
  EmfWriter w = RedFill();
  w.Rectangle(0, 0, 10, 10).SaveDC().IntersectClip(0, 0, 50, 50);
  w.BeginPath().Poly(kPolygon, {{0, 0}, {5, 0}, {5, 5}}).EndPath().FillPath();
  const float scale[6] = {2, 0, 0, 2, 1, 1};
  w.SetWorldTransform(scale).Ellipse(0, 0, 20, 20).RestoreDC(-1);
  w.PolyPoly(8, {{{0, 0}, {1, 0}, {1, 1}}, {{2, 2}, {3, 2}, {3, 3}}});
  w.CreateFont(1, -12, u"DejaVu Sans").Select(1).TextOut(5, 5, u"Ab", 0, {7, 7});
  w.StretchDIBits(0, 0, 20, 20, 2, 2, Quarters(2, 2));
  w.CreateDibPatternBrush(2, 2, 2, Quarters(2, 2)).Select(2).Rectangle(0, 0, 30, 30);
  const std::vector<uint8_t> bytes = w.Finish();
  const int64_t allocations = SweepAllocationFailures(
      [&](TPDFLib* lib) {
        TPDFDoc* doc = doc::Create(lib);
        ScopedClose closer{doc};
        doc::AppendPage(doc, 200, 200);
        content::PaintBoxPtr pbx(content::PagePaintBox(doc::PageEntry(doc, 0), 72));
        content::PlayMetafile(pbx.get(), platform::EnhMetaFileFromBytes(lib, bytes.data(), bytes.size()), 0,
                              0, 1, 1);
        content::Close(pbx.get(), true);
        pbx.release();
        uint32_t size = 0;
        MemFree(lib, doc::SaveToBuffer(doc, &size));
      },
      GetParam(), kSweepParts);
  EXPECT_GT(allocations, 20);
}

INSTANTIATE_TEST_SUITE_P(Shares, MetafileMemory, ::testing::Range(0, kSweepParts));

}  // namespace
}  // namespace orvo::test
