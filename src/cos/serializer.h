// PDF text of COS objects, and its exact length without writing it.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"

namespace orvo::cos {

void WriteToStream(TCosObj* o, TULStream* s);
// Raises 0x00007 when the text would not fit 32 bits.
uint32_t SerializedLength(TCosObj* o);

}  // namespace orvo::cos
