/*
 * Builds an enhanced metafile in memory. The constructor writes the header record, and each
 * drawing method appends one record between Begin and End. Finish returns a copy with an EOF
 * record and the header's byte and record totals. Begin remembers only where the current record
 * starts, so records cannot nest. Every public method but Finish and Bytes returns the writer, so
 * calls chain.
 */
#include "support/emf_writer.h"

#include <cstring>

namespace orvo::test {

EmfWriter::EmfWriter(uint16_t handles, int32_t width, int32_t height) : handles_(handles) {
  Begin(1);
  // Bounds are inclusive, 0..199 for 200 pixels. The frame that follows is cut by integer
  // division, so 200 * 2540 / 96 gives 5291.
  for (int32_t v : {0, 0, width - 1, height - 1}) Put32(uint32_t(v));  // rclBounds
  // rclFrame in 0.01 mm at 96 dpi.
  for (int32_t v : {0, 0, width * 2540 / 96, height * 2540 / 96}) Put32(uint32_t(v));
  Put32(0x464D4520);  // " EMF"
  Put32(0x10000);     // version
  // This word sits at byte 48 of the header, with nRecords at 52; Finish patches both.
  Put32(0);           // nBytes, set at Finish
  Put32(0);           // nRecords, set at Finish
  Put16(handles);
  Put16(0);
  Put32(0);  // nDescription
  Put32(0);  // offDescription
  Put32(0);  // nPalEntries
  Put32(1920);
  Put32(1080);  // szlDevice
  Put32(508);
  Put32(286);  // szlMillimeters
  Put32(0);
  Put32(0);
  Put32(0);  // pixel format, OpenGL
  Put32(508000);
  Put32(286000);  // szlMicrometers
  // Closing the header counts it in records_ like any other record.
  End();
}

void EmfWriter::Put32(uint32_t v) {
  // Little-endian: low byte first.
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}
void EmfWriter::Put16(uint16_t v) {
  bytes_.push_back(uint8_t(v));
  bytes_.push_back(uint8_t(v >> 8));
}

void EmfWriter::Begin(uint32_t type) {
  // The size word goes out as 0 here and End patches it.
  start_ = bytes_.size();
  Put32(type);
  Put32(0);
}

void EmfWriter::End() {
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  const uint32_t size = uint32_t(bytes_.size() - start_);
  // The size goes to start_ + 4, the second word of the record begun last.
  for (int i = 0; i < 4; ++i) bytes_[start_ + 4 + i] = uint8_t(size >> (8 * i));
  ++records_;
}

EmfWriter& EmfWriter::Record(uint32_t type, std::initializer_list<uint32_t> fields) {
  Begin(type);
  for (uint32_t f : fields) Put32(f);
  End();
  return *this;
}

EmfWriter& EmfWriter::Raw(uint32_t type, const std::vector<uint8_t>& body) {
  Begin(type);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  End();
  return *this;
}

EmfWriter& EmfWriter::Poly(uint32_t type, const std::vector<Point>& points) {
  Begin(type);
  // Bounds are left zero; the point count follows, then x, y pairs as 32-bit values.
  for (int i = 0; i < 4; ++i) Put32(0);  // rclBounds
  Put32(uint32_t(points.size()));
  for (const Point& p : points) {
    Put32(uint32_t(p.first));
    Put32(uint32_t(p.second));
  }
  End();
  return *this;
}

EmfWriter& EmfWriter::Poly16(uint32_t type, const std::vector<Point>& points) {
  Begin(type);
  for (int i = 0; i < 4; ++i) Put32(0);
  Put32(uint32_t(points.size()));
  for (const Point& p : points) {
    // Coordinates are cut to their low 16 bits.
    Put16(uint16_t(p.first));
    Put16(uint16_t(p.second));
  }
  End();
  return *this;
}

EmfWriter& EmfWriter::PolyPoly(uint32_t type, const std::vector<std::vector<Point>>& polys) {
  Begin(type);
  for (int i = 0; i < 4; ++i) Put32(0);
  uint32_t total = 0;
  // The total counts the points of every polygon. The per-polygon counts all come before any
  // point.
  for (const auto& poly : polys) total += uint32_t(poly.size());
  Put32(uint32_t(polys.size()));
  Put32(total);
  for (const auto& poly : polys) Put32(uint32_t(poly.size()));
  for (const auto& poly : polys)
    for (const Point& p : poly) {
      Put32(uint32_t(p.first));
      Put32(uint32_t(p.second));
    }
  End();
  return *this;
}

EmfWriter& EmfWriter::PolyDraw(const std::vector<Point>& points, const std::vector<uint8_t>& types) {
  Begin(56);
  for (int i = 0; i < 4; ++i) Put32(0);
  Put32(uint32_t(points.size()));
  for (const Point& p : points) {
    Put32(uint32_t(p.first));
    Put32(uint32_t(p.second));
  }
  // One type byte per point, written as given, then padded by End.
  bytes_.insert(bytes_.end(), types.begin(), types.end());
  End();
  return *this;
}

namespace {
uint32_t FloatBits(float f) {
  uint32_t u;
  // Copies the float's bit pattern into a word, so the record holds the float's own bytes.
  std::memcpy(&u, &f, 4);
  return u;
}
}  // namespace

EmfWriter& EmfWriter::SetWorldTransform(const float m[6]) {
  Begin(35);
  for (int i = 0; i < 6; ++i) Put32(FloatBits(m[i]));
  End();
  return *this;
}

EmfWriter& EmfWriter::ModifyWorldTransform(const float m[6], uint32_t mode) {
  Begin(36);
  for (int i = 0; i < 6; ++i) Put32(FloatBits(m[i]));
  Put32(mode);
  End();
  return *this;
}

EmfWriter& EmfWriter::CreateFont(uint32_t index, int32_t height, const std::u16string& face, int32_t weight,
                                 uint8_t italic, int32_t escapement, int32_t width, uint8_t underline,
                                 uint8_t strikeout) {
  Begin(82);
  Put32(index);
  Put32(uint32_t(height));
  // Width goes before escapement, and the escapement is written again as the orientation.
  Put32(uint32_t(width));
  Put32(uint32_t(escapement));
  Put32(uint32_t(escapement));  // orientation
  Put32(uint32_t(weight));
  // Italic, underline and strikeout, then five fixed bytes.
  for (uint8_t b : {italic, underline, strikeout, uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0)})
    bytes_.push_back(b);
  // The face name fills exactly 32 UTF-16 units: longer names are cut, shorter ones padded with
  // zeros.
  for (size_t i = 0; i < 32; ++i) Put16(i < face.size() ? uint16_t(face[i]) : 0);
  End();
  return *this;
}

EmfWriter& EmfWriter::TextOut(int32_t x, int32_t y, const std::u16string& text, uint32_t options,
                              const std::vector<int32_t>& dx, bool ansi, std::array<int32_t, 4> rcl) {
  // The record type follows ansi: 83 for one-byte characters, 84 for UTF-16.
  Begin(ansi ? 83 : 84);
  for (int i = 0; i < 4; ++i) Put32(0);  // rclBounds
  Put32(1);                              // iGraphicsMode
  Put32(FloatBits(1));
  Put32(FloatBits(1));
  Put32(uint32_t(x));
  Put32(uint32_t(y));
  Put32(uint32_t(text.size()));
  // The string starts right after the 76-byte fixed part. That part holds 8 head bytes, 16 of
  // bounds, 4 of mode, 8 of scales, 8 for the point, 12 for count, offset and options, a 16-byte
  // rectangle and 4 for the dx offset.
  const uint32_t charsAt = 76;
  const uint32_t charBytes = uint32_t(text.size() * (ansi ? 1 : 2));
  // Rounded up to 4: three UTF-16 characters end at 82, so the advances start at 84. The offset
  // written is 0 when dx is empty.
  const uint32_t dxAt = (charsAt + charBytes + 3) / 4 * 4;
  Put32(charsAt);
  Put32(options);
  for (int32_t v : rcl) Put32(uint32_t(v));
  Put32(dx.empty() ? 0 : dxAt);
  for (char16_t c : text) {
    // In ANSI mode only the low byte of each character is kept.
    if (ansi)
      bytes_.push_back(uint8_t(c));
    else
      Put16(uint16_t(c));
  }
  while ((bytes_.size() - start_) % 4 != 0) bytes_.push_back(0);
  // The padding just before puts these advances at dxAt.
  for (int32_t d : dx) Put32(uint32_t(d));
  End();
  return *this;
}

std::vector<uint8_t> EmfWriter::Dib(int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                                    uint32_t* headerSize) {
  std::vector<uint8_t> dib;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) dib.push_back(uint8_t(v >> (8 * i)));
  };
  // A 40-byte header of size, width, positive height, planes, bit count and six zero words.
  put32(40);
  put32(uint32_t(width));
  put32(uint32_t(height));  // bottom-up
  dib.push_back(1);
  dib.push_back(0);  // planes
  dib.push_back(24);
  dib.push_back(0);  // bit count
  for (int i = 0; i < 6; ++i) put32(0);
  *headerSize = 40;
  // Rows are padded to 4 bytes: a width of 3 gives 9 pixel bytes and a 12-byte row.
  const uint32_t row = (uint32_t(width) * 3 + 3) / 4 * 4;
  // Writes the last row of rgb first and reverses each pixel to blue, green, red. rgb must hold at
  // least width * height * 3 bytes.
  for (int32_t y = height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = (size_t(y) * width + x) * 3;
      dib.push_back(rgb[i + 2]);
      dib.push_back(rgb[i + 1]);
      dib.push_back(rgb[i]);
    }
    for (uint32_t k = uint32_t(width) * 3; k < row; ++k) dib.push_back(0);
  }
  return dib;
}

EmfWriter& EmfWriter::StretchDIBits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t width,
                                    int32_t height, const std::vector<uint8_t>& rgb, uint32_t rop) {
  uint32_t header = 0;
  const std::vector<uint8_t> dib = Dib(width, height, rgb, &header);
  Begin(81);
  // Destination bounds are inclusive.
  for (int32_t v : {x, y, x + cx - 1, y + cy - 1}) Put32(uint32_t(v));  // rclBounds
  Put32(uint32_t(x));
  Put32(uint32_t(y));
  Put32(0);
  Put32(0);  // xSrc, ySrc
  Put32(uint32_t(width));
  Put32(uint32_t(height));
  // The bitmap follows the 80-byte fixed part: 8 head bytes, 16 of bounds and 14 words.
  Put32(80);  // offBmiSrc
  Put32(header);
  Put32(80 + header);  // offBitsSrc
  // Pixel bytes only, without the header.
  Put32(uint32_t(dib.size() - header));
  Put32(0);  // DIB_RGB_COLORS
  Put32(rop);
  Put32(uint32_t(cx));
  Put32(uint32_t(cy));
  bytes_.insert(bytes_.end(), dib.begin(), dib.end());
  End();
  return *this;
}

EmfWriter& EmfWriter::CreateDibPatternBrush(uint32_t index, int32_t width, int32_t height,
                                            const std::vector<uint8_t>& rgb) {
  uint32_t header = 0;
  const std::vector<uint8_t> dib = Dib(width, height, rgb, &header);
  Begin(94);
  Put32(index);
  Put32(0);  // usage
  // The fixed part is 32 bytes: the head and six words.
  Put32(32);
  Put32(header);
  Put32(32 + header);
  Put32(uint32_t(dib.size() - header));
  bytes_.insert(bytes_.end(), dib.begin(), dib.end());
  End();
  return *this;
}

EmfWriter& EmfWriter::Blt(uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t width,
                          int32_t height, const std::vector<uint8_t>& rgb, uint32_t rop) {
  uint32_t header = 0;
  const std::vector<uint8_t> dib = Dib(width, height, rgb, &header);
  // The fixed part is 100 bytes for type 76 and 108 for the other types, which add the source
  // width and height.
  const uint32_t fixed = type == 76 ? 100 : 108;
  Begin(type);
  for (int32_t v : {x, y, x + cx - 1, y + cy - 1}) Put32(uint32_t(v));
  for (int32_t v : {x, y, cx, cy}) Put32(uint32_t(v));
  Put32(rop);
  Put32(0);
  Put32(0);  // xSrc, ySrc
  // Identity source transform, as six floats.
  for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) Put32(FloatBits(v));
  Put32(0);  // crBkColorSrc
  Put32(0);  // iUsageSrc
  Put32(fixed);
  Put32(header);
  Put32(fixed + header);
  Put32(uint32_t(dib.size() - header));
  if (type != 76) {
    Put32(uint32_t(width));
    Put32(uint32_t(height));
  }
  bytes_.insert(bytes_.end(), dib.begin(), dib.end());
  End();
  return *this;
}

EmfWriter& EmfWriter::BitBltPattern(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop) {
  Begin(76);
  for (int32_t v : {x, y, x + cx, y + cy}) Put32(uint32_t(v));  // rclBounds
  for (int32_t v : {x, y, cx, cy}) Put32(uint32_t(v));
  Put32(rop);
  Put32(0);
  Put32(0);  // xSrc, ySrc
  for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) Put32(FloatBits(v));
  Put32(0);                              // crBkColorSrc
  Put32(0);                              // iUsageSrc
  // Zero offsets and sizes in place of a source bitmap, ending the record at 100 bytes.
  for (int i = 0; i < 4; ++i) Put32(0);  // no source bitmap
  End();
  return *this;
}

std::vector<uint8_t> EmfWriter::Finish() {
  // Works on a copy, so bytes_ and Bytes() stay without the EOF record and Finish can be called
  // again.
  std::vector<uint8_t> out = bytes_;
  // Five words appended as the EOF record.
  const uint32_t eof[5] = {14, 20, 0, 16, 20};
  for (uint32_t v : eof)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  // records_ already counts the header, and the +1 adds the EOF record. So a header with two
  // drawing records reports 4.
  const uint32_t size = uint32_t(out.size()), records = records_ + 1;
  for (int i = 0; i < 4; ++i) {
    // Offsets 48 and 52 follow the 8-byte head, two 16-byte rectangles, the signature and the
    // version.
    out[48 + i] = uint8_t(size >> (8 * i));
    out[52 + i] = uint8_t(records >> (8 * i));
  }
  return out;
}

}  // namespace orvo::test
