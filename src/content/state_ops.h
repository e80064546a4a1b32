// Graphics-state operators of a paint box: dashes, flatness, colours,
// line settings and verbatim operator text.
#pragma once

#include <cstdint>

#include "content/paint_box.h"

namespace orvo::content {

void NoDash(TPBX* pbx);
// `dash` is an array of dash lengths and a phase ("[3 1] 0"), written as
// given. An array that is empty of dashes in effect (all zeros) or holds a
// negative length asks for a solid line and is written as "[] 0"; text of
// another form raises 0x10002 and writes nothing.
void SetDash(TPBX* pbx, const char* dash);
void SetFlatness(TPBX* pbx, int32_t flatness);
void SetFillColor(TPBX* pbx, const TPDFColor* color);
void SetStrokeColor(TPBX* pbx, const TPDFColor* color);
void SetLineWidth(TPBX* pbx, double width);
void SetLineCap(TPBX* pbx, int32_t cap);
void SetLineJoin(TPBX* pbx, int32_t join);
void SetMiterLimit(TPBX* pbx, double limit);
void AppendLine(TPBX* pbx, const char* text);

}  // namespace orvo::content
