/*
 * Writes graphics-state operators into a paint box's content stream: dash patterns, flatness,
 * device colours, line width, cap, join, miter limit and raw lines. Dash text is checked against
 * the number syntax before it is written verbatim, and a dash that draws nothing is written as a
 * solid line instead. Dash and flatness close the text object through EndText before writing; the
 * other setters write straight to the stream. Each exported C function hands its work to OnBox as
 * a lambda.
 */
#include "content/state_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/stream.h"

namespace orvo::content {

namespace {

// NUL counts as a blank, but SkipWhite tests for it first, so it never steps past the string's
// end.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

void SkipWhite(const char*& p) {
  while (*p != '\0' && IsWhite(*p)) ++p;
}

// A number in the format's syntax (sign, digits, at most one point, no
// exponent) at p; false when there is none.
bool ReadNumber(const char*& p, double* value) {
  const char* q = p;
  double sign = 1;
  if (*q == '+' || *q == '-') sign = *q++ == '-' ? -1 : 1;
  double v = 0, scale = 0;
  bool digits = false;
  // Digits before the point build v; after it, scale adds tenths, hundredths and so on. For
  // "-2.5": sign -1, v 2, then 0.5 is added, giving -2.5.
  for (;; ++q) {
    if (*q >= '0' && *q <= '9') {
      digits = true;
      if (scale == 0) {
        v = v * 10 + (*q - '0');
      } else {
        v += (*q - '0') * scale;
        scale /= 10;
      }
    } else if (*q == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  // A number needs a digit and must end at the string's end, a blank or a bracket. "3." reads as
  // 3, while ".", "3.1.2" and "4px" fail, and p is left where it was.
  if (!digits || (*q != '\0' && !IsWhite(*q) && *q != ']' && *q != '[')) return false;
  *value = sign * v;
  p = q;
  return true;
}

enum class DashForm { kInvalid, kDashes, kSolid };

// "[l1 l2 ...] phase": kSolid when no length is above 0 or one is below.
DashForm ReadDash(const char* p) {
  SkipWhite(p);
  // Trace: "[3 1] 0" is kDashes, while "[0 0] 0", "[] 0" and "[3 -1] 0" are kSolid.
  if (*p++ != '[') return DashForm::kInvalid;
  bool positive = false, negative = false;
  for (;;) {
    SkipWhite(p);
    if (*p == ']') break;
    double length;
    if (!ReadNumber(p, &length)) return DashForm::kInvalid;
    positive |= length > 0;
    negative |= length < 0;
  }
  // Steps over the ']' that ended the loop.
  ++p;
  SkipWhite(p);
  double phase;
  if (!ReadNumber(p, &phase)) return DashForm::kInvalid;
  SkipWhite(p);
  // Any text after the phase makes the whole dash invalid.
  if (*p != '\0') return DashForm::kInvalid;
  return positive && !negative ? DashForm::kDashes : DashForm::kSolid;
}

// NaN becomes 0 and the rest is clamped, so 1.7 writes 1 and -0.2 writes 0.
double Component(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// The colour operator for the device: gray, RGB or CMYK; null for others.
void WriteColor(TPBX* pbx, const TPDFColor* color, bool stroke) {
  if (color == nullptr) return;
  int32_t count;
  const char* op;
  switch (color->device) {
    case PDFColorDeviceGray:
      count = 1;
      op = stroke ? "G" : "g";
      break;
    case PDFColorDeviceRGB:
      count = 3;
      op = stroke ? "RG" : "rg";
      break;
    case PDFColorDeviceCMYK:
      count = 4;
      op = stroke ? "K" : "k";
      break;
    // Colours of any other device return before anything is written.
    default:
      return;
  }
  ContentWriter w(pbx);
  for (int32_t i = 0; i < count; ++i) w.Number(Component(color->components[i]));
  w.Op(op);
}

}  // namespace

void NoDash(TPBX* pbx) {
  EndText(pbx);
  ContentWriter(pbx).Verbatim("[]").Integer(0).Op("d");
}

void SetDash(TPBX* pbx, const char* dash) {
  // A null dash raises just as malformed text does.
  const DashForm form = dash != nullptr ? ReadDash(dash) : DashForm::kInvalid;
  if (form == DashForm::kInvalid) Raise(cos::LibOf(pbx->doc), err::kInvalidObject);
  // Only the kDashes form reaches the verbatim write, so its text goes out exactly as given,
  // blanks included.
  if (form == DashForm::kSolid) return NoDash(pbx);
  EndText(pbx);
  ContentWriter(pbx).Verbatim(dash).Op("d");
}

void SetFlatness(TPBX* pbx, int32_t flatness) {
  EndText(pbx);
  // Out-of-range flatness is clamped, not rejected: 150 writes "100 i" and -5 writes "0 i".
  ContentWriter(pbx).Integer(std::clamp(flatness, 0, 100)).Op("i");
}

void SetFillColor(TPBX* pbx, const TPDFColor* color) { WriteColor(pbx, color, false); }
void SetStrokeColor(TPBX* pbx, const TPDFColor* color) { WriteColor(pbx, color, true); }

void SetLineWidth(TPBX* pbx, double width) {
  // This test also rejects NaN; negative and NaN widths write nothing and do not raise.
  if (!(width >= 0)) return;
  // Example: width 2 with lineScaleX 1 and userUnit 2 writes "1 w".
  ContentWriter(pbx).Number(width * pbx->lineScaleX / pbx->userUnit).Op("w");
}

void SetLineCap(TPBX* pbx, int32_t cap) { ContentWriter(pbx).Integer(cap).Op("J"); }
void SetLineJoin(TPBX* pbx, int32_t join) { ContentWriter(pbx).Integer(join).Op("j"); }
void SetMiterLimit(TPBX* pbx, double limit) { ContentWriter(pbx).Number(limit).Op("M"); }

void AppendLine(TPBX* pbx, const char* text) {
  if (text == nullptr) Raise(cos::LibOf(pbx->doc), err::kInvalidObject);
  // Verbatim: no operand blank, no operator, just the text and the
  // separator.
  const uint8_t separator = pbx->separator;
  // The separator byte follows the text, and nothing else is added around it.
  core::StreamWrite(pbx->out, text, static_cast<uint32_t>(std::strlen(text)));
  core::StreamWriteChar(pbx->out, separator);
}

}  // namespace orvo::content

using namespace orvo;

extern "C" {

ORVO_API void PBXNoDash(TPBX* pbx) {
  content::OnBox(pbx, [&] { content::NoDash(pbx); });
}
ORVO_API void PBXSetDash(TPBX* pbx, const char* dash) {
  content::OnBox(pbx, [&] { content::SetDash(pbx, dash); });
}
ORVO_API void PBXSetFlatness(TPBX* pbx, int32_t flatness) {
  content::OnBox(pbx, [&] { content::SetFlatness(pbx, flatness); });
}
ORVO_API void PBXSetFillColor(TPBX* pbx, TPDFColor* color) {
  content::OnBox(pbx, [&] { content::SetFillColor(pbx, color); });
}
ORVO_API void PBXSetStrokeColor(TPBX* pbx, TPDFColor* color) {
  content::OnBox(pbx, [&] { content::SetStrokeColor(pbx, color); });
}
ORVO_API void PBXSetColor(TPBX* pbx, TPDFColor* color) {
  // Fill is written before stroke. A colour of another device writes neither.
  content::OnBox(pbx, [&] {
    content::SetFillColor(pbx, color);
    content::SetStrokeColor(pbx, color);
  });
}
ORVO_API void PBXSetLineWidth(TPBX* pbx, double width) {
  content::OnBox(pbx, [&] { content::SetLineWidth(pbx, width); });
}
ORVO_API void PBXSetLineCap(TPBX* pbx, int32_t cap) {
  content::OnBox(pbx, [&] { content::SetLineCap(pbx, cap); });
}
ORVO_API void PBXSetLineJoin(TPBX* pbx, int32_t join) {
  content::OnBox(pbx, [&] { content::SetLineJoin(pbx, join); });
}
ORVO_API void PBXSetMiterLimit(TPBX* pbx, double limit) {
  content::OnBox(pbx, [&] { content::SetMiterLimit(pbx, limit); });
}
ORVO_API void PBXAppendLine(TPBX* pbx, const char* text) {
  content::OnBox(pbx, [&] { content::AppendLine(pbx, text); });
}

}  // extern "C"
