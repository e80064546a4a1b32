// The COS parser: a tokenizer and an object reader over a TULStream.
// Memory streams and files read into memory are scanned in place; other
// streams go through their character functions.
#pragma once

#include <cstdint>
#include <utility>

#include "cos/cos_object.h"

namespace orvo::cos {

enum TokenKind : uint32_t {
  kTokInteger = 0,
  kTokReal = 1,
  kTokEnd = 2,
  kTokBoolean = 3,
  kTokNull = 4,
  kTokDelimiter = 5,
  kTokName = 6,
  kTokKeyword = 7,
  kTokLiteral = 8,
  kTokHex = 9,
};

enum DelimiterKind : uint32_t { kOpenArray = 0, kCloseArray = 1, kOpenDict = 2, kCloseDict = 3 };

// Keywords hold at most this many bytes, and so do the names a token
// keeps in its own text.
constexpr uint32_t kMaxTokenText = 127;
// Names are read as long as the input holds them, up to what the atom
// table can keep: a name is written back with up to three bytes for each
// of its bytes, and that form must fit one block, so every name the engine
// can write reads back, and every name read can be written.
constexpr uint32_t kMaxNameLength = static_cast<uint32_t>(kMaxBlock / 3);
// The number a reference that names no object is given.
constexpr uint32_t kNoObjectNumber = 0x7FFFFFFF;
// Containers nested deeper than this are refused.
constexpr uint32_t kMaxNesting = 256;

// Move-only: a token holding string bytes frees them unless they are taken.
struct CosToken {
  CosToken() { text[0] = '\0'; }
  CosToken(const CosToken&) = delete;
  CosToken& operator=(const CosToken&) = delete;
  CosToken(CosToken&& other) noexcept { *this = std::move(other); }
  CosToken& operator=(CosToken&& other) noexcept;
  ~CosToken() { Reset(); }
  void Reset() noexcept;
  uint8_t* TakeBytes() noexcept {
    uint8_t* b = bytes;
    bytes = nullptr;
    return b;
  }
  bool IsKeyword(const char* word) const;
  bool IsDelimiter(uint32_t which) const { return kind == kTokDelimiter && integer == which; }

  // A name's bytes, NUL-terminated, wherever they are kept.
  const char* NameText() const { return bytes != nullptr ? reinterpret_cast<const char*>(bytes) : text; }

  TokenKind kind = kTokEnd;
  // Names and keywords: the bytes, NUL-terminated; a name longer than
  // kMaxTokenText is kept in `bytes` instead.
  char text[kMaxTokenText + 1];  // only text[0] is set up front: tokens are made often
  uint32_t textLength = 0;
  // Strings and long names: bytes allocated from the context (null when
  // empty), owned by the token until taken.
  uint8_t* bytes = nullptr;
  // Integer value (saturated to 64 bits), boolean 0/1, string length, or a
  // delimiter's kind.
  int64_t integer = 0;
  double real = 0;
  // Position where reading this token began (before white space), and
  // just after it.
  uint32_t from = 0;
  uint32_t end = 0;
  TPDFLib* owner = nullptr;  // allocator of bytes
};

struct CosParser {
  TPDFDoc* doc;
  TULStream* stream;
  uint8_t eofIsError;
  // Stream data may be shown in place instead of copied: the stream's
  // bytes are held in memory, never change, and outlive every object read.
  uint8_t borrowData = 0;
  // When set, every object made takes one from it; with none left the
  // read fails with 0x20007, so that a reader can bound what a file makes
  // it hold.
  uint64_t* objectsLeft = nullptr;
  // When set, a reference to a number at or above it names no object of
  // the source: it is made to kNoObjectNumber, which no table hands out,
  // so that an object added later cannot become its target.
  uint32_t referenceLimit = 0;
  // Set for the objects of a file, which readers take as far as they can:
  // a stream whose Length is missing or unusable ends at "endstream", one
  // without "endstream" at "endobj" (or where its object must end), and a
  // container still open at "obj" or "endobj" is refused at once rather
  // than read on into the objects after it.
  uint8_t lenient = 0;
  // When not 0, where the input ends: the bytes from there on belong to
  // another object.
  uint32_t end = 0;
};

// True for the errors that say the input is not well-formed syntax (as
// opposed to a lack of memory, or a bound on what may be read).
bool IsSyntaxError(TPDFErrorCode code);

// Reads the next token.
void ParserNextToken(CosParser* p, CosToken* token);
// The next object: a new direct object, the document's null object, or a
// marker (a closing delimiter, or the end of input when the flag is clear).
TCosObj* ParseObject(CosParser* p);
void ParserSkipLine(CosParser* p);

}  // namespace orvo::cos
