#include "platform/code_pages.h"

#include <iconv.h>

#include <cerrno>

#include "core/error.h"

namespace orvo::platform {

namespace {

struct CodePage {
  uint32_t number;
  const char* iconvName;
  bool singleByte;
};

constexpr CodePage kCodePages[] = {
    {874, "CP874", true},   {932, "CP932", false},  {936, "CP936", false},  {949, "CP949", false},
    {950, "CP950", false},  {1250, "CP1250", true}, {1251, "CP1251", true}, {1252, "CP1252", true},
    {1253, "CP1253", true}, {1254, "CP1254", true}, {1255, "CP1255", true}, {1256, "CP1256", true},
    {1257, "CP1257", true}, {1258, "CP1258", true}, {1361, "JOHAB", false}, {10000, "MACINTOSH", true},
};

struct CharsetPage {
  uint8_t charset;
  uint16_t codePage;
};

constexpr CharsetPage kCharsets[] = {
    {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950}, {161, 1253}, {162, 1254},
    {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250},
};

constexpr uint16_t kReplacement = 0xFFFD;

const CodePage& Find(uint32_t number) {
  for (const CodePage& c : kCodePages)
    if (c.number == number) return c;
  return kCodePages[7];  // 1252
}

// Closes the descriptor on every path.
struct Converter {
  iconv_t cd;
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

}  // namespace

uint8_t SystemCharset() { return 0; }

uint32_t CharsetToCodePage(uint8_t charset) {
  if (charset == kDefaultCharset) charset = SystemCharset();
  for (const CharsetPage& c : kCharsets)
    if (c.charset == charset) return c.codePage;
  return 1252;
}

bool CharsetActive(uint8_t charset) {
  return charset != 0 && (charset != kDefaultCharset || SystemCharset() != 0);
}

ctx::Vector<uint16_t> MultiByteToUtf16(TPDFLib* lib, uint32_t codePage, const uint8_t* bytes,
                                       uint32_t length) {
  auto out = ctx::MakeVector<uint16_t>(lib);
  if (length == 0) return out;
  const CodePage& page = Find(codePage);
  // Every code page here gives at most two units per byte.
  out.resize(static_cast<size_t>(length) * 2);
  Converter conv{iconv_open("UTF-16LE", page.iconvName)};
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
    if (errno == ENOMEM) Raise(lib, err::kNotEnoughMemory);
    // No converter installed: the bytes below 0x80 are ASCII in every
    // code page here; the others cannot be read.
    for (uint32_t i = 0; i < length; ++i) out[i] = bytes[i] < 0x80 ? bytes[i] : kReplacement;
    out.resize(length);
    return out;
  }
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  size_t inLeft = length;
  char* dst = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size() * sizeof(uint16_t);
  while (inLeft > 0) {
    if (iconv(conv.cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen with two units per byte
    // A byte the code page leaves unassigned (EILSEQ) or a lead byte
    // without its trail (EINVAL): one character for the byte.
    const auto b = static_cast<uint8_t>(*in);
    const uint16_t unit = page.singleByte ? b : kReplacement;
    dst[0] = static_cast<char>(unit & 0xFF);
    dst[1] = static_cast<char>(unit >> 8);
    dst += 2;
    outLeft -= 2;
    ++in;
    --inLeft;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - outLeft / sizeof(uint16_t));
  return out;
}

}  // namespace orvo::platform
