// Windows character sets and code pages on Linux: the character set of a
// font selection names a code page, whose bytes become UTF-16 through
// iconv. Single-byte code pages leave a few bytes unassigned, which iconv
// refuses and the Windows conversion passes through as the control or
// Latin-1 character of the same value; a table here does the same.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "orvopdf/types.h"

namespace orvo::platform {

constexpr uint8_t kDefaultCharset = 1;

// The character set of the system font. The reference system is a
// Western one, whose system font has character set 0.
uint8_t SystemCharset();
// The code page of a character set; 1 resolves through SystemCharset.
uint32_t CharsetToCodePage(uint8_t charset);
// Whether text in this character set is converted: non-zero, and for 1
// only when the system font's set is not 0.
bool CharsetActive(uint8_t charset);

// `length` bytes in code page `codePage` as UTF-16 units. A sequence the
// code page does not define becomes U+FFFD, so the result is never
// shorter than a character per malformed byte. Raises 0x00002 when memory
// runs out.
ctx::Vector<uint16_t> MultiByteToUtf16(TPDFLib* lib, uint32_t codePage, const uint8_t* bytes,
                                       uint32_t length);

}  // namespace orvo::platform
