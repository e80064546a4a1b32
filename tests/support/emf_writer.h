// Enhanced metafiles for tests, written record by record in the published
// record layout (little-endian, every record a multiple of 4 bytes). The
// header counts the records and bytes once the file is finished.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace orvo::test {

class EmfWriter {
 public:
  using Point = std::pair<int32_t, int32_t>;

  // `handles` is the handle table size the header announces; `bounds` the
  // picture's device rectangle.
  explicit EmfWriter(uint16_t handles = 8, int32_t width = 200, int32_t height = 200);

  // A record of `type` with 32-bit fields; raw bytes are appended as they
  // are (padded to 4).
  EmfWriter& Record(uint32_t type, std::initializer_list<uint32_t> fields);
  EmfWriter& Raw(uint32_t type, const std::vector<uint8_t>& body);

  EmfWriter& SetMapMode(int32_t mode) { return Record(17, {uint32_t(mode)}); }
  EmfWriter& SetWindowExt(int32_t x, int32_t y) { return Record(9, {uint32_t(x), uint32_t(y)}); }
  EmfWriter& SetWindowOrg(int32_t x, int32_t y) { return Record(10, {uint32_t(x), uint32_t(y)}); }
  EmfWriter& SetViewportExt(int32_t x, int32_t y) { return Record(11, {uint32_t(x), uint32_t(y)}); }
  EmfWriter& SetViewportOrg(int32_t x, int32_t y) { return Record(12, {uint32_t(x), uint32_t(y)}); }
  EmfWriter& CreatePen(uint32_t index, uint32_t style, int32_t width, uint32_t color) {
    return Record(38, {index, style, uint32_t(width), 0, color});
  }
  EmfWriter& CreateBrush(uint32_t index, uint32_t style, uint32_t color, uint32_t hatch = 0) {
    return Record(39, {index, style, color, hatch});
  }
  EmfWriter& Select(uint32_t index) { return Record(37, {index}); }
  EmfWriter& SelectStock(uint32_t stock) { return Record(37, {0x80000000u | stock}); }
  EmfWriter& Delete(uint32_t index) { return Record(40, {index}); }
  EmfWriter& Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) {
    return Record(43, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});
  }
  EmfWriter& Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) {
    return Record(42, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});
  }
  EmfWriter& IntersectClip(int32_t l, int32_t t, int32_t r, int32_t b) {
    return Record(30, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});
  }
  EmfWriter& MoveTo(int32_t x, int32_t y) { return Record(27, {uint32_t(x), uint32_t(y)}); }
  EmfWriter& LineTo(int32_t x, int32_t y) { return Record(54, {uint32_t(x), uint32_t(y)}); }
  // POLYGON (3), POLYLINE (4), POLYBEZIER (2), POLYBEZIERTO (5), POLYLINETO (6).
  EmfWriter& Poly(uint32_t type, const std::vector<Point>& points);
  // The 16-bit forms (85 .. 89).
  EmfWriter& Poly16(uint32_t type, const std::vector<Point>& points);
  // POLYPOLYGON (8) or POLYPOLYLINE (7).
  EmfWriter& PolyPoly(uint32_t type, const std::vector<std::vector<Point>>& polys);
  EmfWriter& PolyDraw(const std::vector<Point>& points, const std::vector<uint8_t>& types);
  EmfWriter& SaveDC() { return Record(33, {}); }
  EmfWriter& RestoreDC(int32_t index) { return Record(34, {uint32_t(index)}); }
  EmfWriter& SetWorldTransform(const float m[6]);
  EmfWriter& ModifyWorldTransform(const float m[6], uint32_t mode);
  EmfWriter& SetTextColor(uint32_t c) { return Record(24, {c}); }
  EmfWriter& SetBkMode(uint32_t mode) { return Record(18, {mode}); }
  EmfWriter& SetTextAlign(uint32_t align) { return Record(22, {align}); }
  // EXTCREATEFONTINDIRECTW with the LOGFONTW fields that matter here.
  EmfWriter& CreateFont(uint32_t index, int32_t height, const std::u16string& face, int32_t weight = 400,
                        uint8_t italic = 0, int32_t escapement = 0, int32_t width = 0, uint8_t underline = 0,
                        uint8_t strikeout = 0);
  // EXTTEXTOUTW (or EXTTEXTOUTA when `ansi`) at a reference point, with
  // per-character advances when `dx` is not empty.
  EmfWriter& TextOut(int32_t x, int32_t y, const std::u16string& text, uint32_t options = 0,
                     const std::vector<int32_t>& dx = {}, bool ansi = false,
                     std::array<int32_t, 4> rcl = {0, 0, -1, -1});
  EmfWriter& BeginPath() { return Record(59, {}); }
  EmfWriter& EndPath() { return Record(60, {}); }
  EmfWriter& FillPath() { return Record(62, {0, 0, 0, 0}); }
  EmfWriter& StrokePath() { return Record(64, {0, 0, 0, 0}); }
  EmfWriter& SelectClipPath(uint32_t mode = 5) { return Record(67, {mode}); }
  // STRETCHDIBITS of a 24-bit bottom-up DIB whose pixels are `rgb`
  // (row-major from the top, 3 bytes each).
  EmfWriter& StretchDIBits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t width, int32_t height,
                           const std::vector<uint8_t>& rgb, uint32_t rop = 0x00CC0020);
  EmfWriter& CreateDibPatternBrush(uint32_t index, int32_t width, int32_t height,
                                   const std::vector<uint8_t>& rgb);
  // BITBLT (76), STRETCHBLT (77) or ALPHABLEND (114, `rop` the blend
  // function) from a 24-bit source bitmap of width x height pixels.
  EmfWriter& Blt(uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t width, int32_t height,
                 const std::vector<uint8_t>& rgb, uint32_t rop);
  EmfWriter& BitBltPattern(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop);

  // The file with its EOF record and the header's totals.
  std::vector<uint8_t> Finish();
  // The bytes so far (no EOF record, header totals not set).
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Put32(uint32_t v);
  void Put16(uint16_t v);
  void Begin(uint32_t type);
  void End();
  std::vector<uint8_t> Dib(int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                           uint32_t* headerSize);

  std::vector<uint8_t> bytes_;
  size_t start_ = 0;
  uint32_t records_ = 0;
  uint16_t handles_;
};

}  // namespace orvo::test
