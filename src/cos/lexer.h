// The tokenizer under the COS object reader (parser.cpp): the syntax's
// byte classes, the bytes of a stream read in place where they lie in one
// block, and the lexer that turns them into tokens. Everything here is
// inline: the reader's loop calls it for every byte and token.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/file.h"
#include "core/stream.h"
#include "core/text_forms.h"
#include "cos/parser.h"

namespace orvo::cos::lex {

inline constexpr char kEndStream[] = "endstream";
inline constexpr uint32_t kEndStreamLength = sizeof kEndStream - 1;
inline constexpr char kEndObj[] = "endobj";
inline constexpr uint32_t kEndObjLength = sizeof kEndObj - 1;

// Byte classes of the syntax: 1 white space, 2 delimiter, 0 regular.
inline constexpr auto kClasses = [] {
  struct Table {
    uint8_t c[256];
  } t{};
  for (int b : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t.c[b] = 1;
  for (char b : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) t.c[static_cast<uint8_t>(b)] = 2;
  return t;
}();

inline bool IsWhite(int c) { return c >= 0 && kClasses.c[c] == 1; }
inline bool IsRegular(int c) { return c >= 0 && kClasses.c[c] == 0; }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline int32_t ClampInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline uint32_t ClampObjectNumber(int64_t v) {
  if (v < 0) return 0;
  if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// The bytes of a stream: in place when the stream holds them in one block,
// through the character functions otherwise. An in-place source keeps its
// own position and hands it back to the stream when it is done (and before
// anything else reads the stream: see Sync). With an `end` (not 0), the
// bytes from there on are not read: the input ends there.
class Source {
 public:
  explicit Source(TULStream* s, uint32_t end = 0) : s_(s) {
    uint64_t size = 0;
    if (core::StreamContiguousView(s, &buf_, &size)) {
      inPlace_ = true;
      size_ = static_cast<uint32_t>(end != 0 && end < size ? end : size);
      pos_ = core::StreamGetPosition(s);
    } else if (end != 0 && end < core::StreamGetSize(s)) {
      end_ = end;
    }
  }
  ~Source() {
    if (inPlace_) Sync();
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // One comparison on the common path: a source that is not in place has
  // size_ 0 and always takes the slow one.
  int Get() {
    if (pos_ < size_) return buf_[pos_++];
    if (inPlace_ || (end_ != 0 && core::StreamGetPosition(s_) >= end_)) return -1;
    return core::StreamReadChar(s_);
  }
  int Peek() {
    if (pos_ < size_) return buf_[pos_];
    if (inPlace_ || (end_ != 0 && core::StreamGetPosition(s_) >= end_)) return -1;
    return core::StreamLookChar(s_);
  }
  uint32_t Pos() { return inPlace_ ? pos_ : core::StreamGetPosition(s_); }
  void Seek(uint32_t p) {
    if (inPlace_)
      pos_ = p;
    else
      core::StreamSetPosition(s_, p);
  }
  uint32_t Size() { return inPlace_ ? size_ : end_ != 0 ? end_ : core::StreamGetSize(s_); }
  // The content when it is held in memory, else null.
  const uint8_t* Buffer() const { return inPlace_ ? buf_ : nullptr; }
  TULStream* stream() const { return s_; }
  // Hands the position to the stream, for code that reads it directly.
  void Sync() noexcept { s_->kind == core::kStreamMemory ? void(s_->position = pos_) : SyncFile(); }

 private:
  void SyncFile() noexcept {
    try {
      core::StreamSetPosition(s_, pos_);  // a file read into memory: cannot fail
    } catch (const EngineError&) {
    }
  }

  TULStream* s_;
  const uint8_t* buf_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
  uint32_t end_ = 0;  // a source that is not in place: where its input ends (0: its size)
  bool inPlace_ = false;
};

// Collects string bytes in a fixed piece, spilling longer strings into a
// growable buffer; hands out one block of the exact length.
class ByteCollector {
 public:
  explicit ByteCollector(TPDFLib* lib) : lib_(lib), spill_(ctx::Allocator<uint8_t>(lib)) {}
  void Put(uint8_t b) {
    if (used_ == sizeof piece_) {
      spill_.insert(spill_.end(), piece_, piece_ + used_);
      used_ = 0;
    }
    piece_[used_++] = b;
  }
  void Finish(CosToken* t) {
    const size_t total = spill_.size() + used_;
    if (total > kMaxBlock) Raise(lib_, err::kNotEnoughMemory);
    t->integer = static_cast<int64_t>(total);
    if (total == 0) return;
    auto* out = static_cast<uint8_t*>(MemAlloc(lib_, total));
    if (out == nullptr) Raise(lib_, err::kNotEnoughMemory);
    if (!spill_.empty()) std::memcpy(out, spill_.data(), spill_.size());
    std::memcpy(out + spill_.size(), piece_, used_);
    t->bytes = out;
    t->owner = lib_;
  }

 private:
  TPDFLib* lib_;
  uint8_t piece_[128];
  uint32_t used_ = 0;
  ctx::Vector<uint8_t> spill_;
};

// The digits of a real as they are read, turned into the double nearest
// to the written value: a real written back must be the one the file
// holds, which summing digit by digit in floating point does not give.
// Digits past the first kDigits change no double and are dropped.
class Mantissa {
 public:
  void Whole(int c) {
    if (count_ == 0 && c == '0') return;
    if (count_ < kDigits)
      digits_[count_++] = static_cast<char>(c);
    else
      ++exponent_;
  }
  void Fraction(int c) {
    if (count_ == 0 && c == '0') {
      --exponent_;
    } else if (count_ < kDigits) {
      digits_[count_++] = static_cast<char>(c);
      --exponent_;
    }
  }
  double Value() {
    if (count_ == 0) return 0;
    // Beyond these the value is 0 or past the largest double anyway.
    const int64_t e = exponent_ < -kExponentLimit  ? -kExponentLimit
                      : exponent_ > kExponentLimit ? kExponentLimit
                                                   : exponent_;
    char* end = digits_ + count_;
    *end++ = 'e';
    end += core::FormatInteger(e, end);
    double v = 0;
    const auto r = std::from_chars(digits_, end, v);
    if (r.ec == std::errc::result_out_of_range) v = e + count_ > 0 ? std::numeric_limits<double>::max() : 0;
    return v;
  }

 private:
  static constexpr uint32_t kDigits = 40;
  static constexpr int64_t kExponentLimit = 100000;
  char digits_[kDigits + 2 + core::kIntegerTextSize];
  uint32_t count_ = 0;
  int64_t exponent_ = 0;
};

class Lexer {
 public:
  Lexer(TPDFLib* lib, Source& src) : lib_(lib), src_(src) {}

  void Next(CosToken* t) {
    t->Reset();
    t->from = src_.Pos();
    t->textLength = 0;
    t->text[0] = '\0';
    t->integer = 0;
    t->real = 0;
    int c;
    for (;;) {
      c = src_.Get();
      if (c < 0) {
        t->kind = kTokEnd;
        t->end = src_.Pos();
        return;
      }
      if (IsWhite(c)) continue;
      if (c == '%') {
        do c = src_.Get();
        while (c >= 0 && c != '\r' && c != '\n');
        continue;
      }
      break;
    }
    switch (c) {
      case '(':
        Literal(t);
        break;
      case ')':
      case '{':
      case '}':
        Raise(lib_, err::kIllegalCharacter);
      case '/':
        Name(t);
        break;
      case '<':
        if (src_.Peek() == '<') {
          src_.Get();
          Delimiter(t, kOpenDict);
        } else {
          Hex(t);
        }
        break;
      case '>':
        if (src_.Peek() != '>') Raise(lib_, err::kIllegalCharacter);
        src_.Get();
        Delimiter(t, kCloseDict);
        break;
      case '[':
        Delimiter(t, kOpenArray);
        break;
      case ']':
        Delimiter(t, kCloseArray);
        break;
      default:
        if (c == '-' || c == '.' || IsDigit(c))
          Number(t, c);
        else
          Keyword(t, c);
        break;
    }
    t->end = src_.Pos();
  }

 private:
  static void Delimiter(CosToken* t, uint32_t which) {
    t->kind = kTokDelimiter;
    t->integer = which;
  }

  void Number(CosToken* t, int c) {
    const bool negative = c == '-';
    int64_t whole = 0;
    Mantissa m;
    bool real = c == '.';
    if (IsDigit(c)) {
      whole = c - '0';
      m.Whole(c);
    }
    if (!real) {
      for (;;) {
        const int n = src_.Peek();
        if (IsDigit(n)) {
          src_.Get();
          m.Whole(n);
          const int d = n - '0';
          // Saturate rather than wrap on absurd digit runs (compared with
          // constants: no division per digit).
          constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
          if (whole > kMax / 10 || (whole == kMax / 10 && d > kMax % 10))
            whole = kMax;
          else
            whole = whole * 10 + d;
        } else if (n == '.') {
          src_.Get();
          real = true;
          break;
        } else {
          break;
        }
      }
    }
    if (!real) {
      t->kind = kTokInteger;
      t->integer = negative ? -whole : whole;
      // Whole numbers past 32 bits are kept as reals, by their digits
      // (the 64-bit value saturates).
      if (whole > std::numeric_limits<int32_t>::max()) t->real = negative ? -m.Value() : m.Value();
      return;
    }
    while (IsDigit(src_.Peek())) m.Fraction(src_.Get());
    const double v = m.Value();
    t->kind = kTokReal;
    t->real = negative ? -v : v;
  }

  // Most names fit the token's own text; a longer one continues in a
  // growable buffer and is handed over in one block of its own.
  void Name(CosToken* t) {
    uint32_t n = 0;
    ctx::Vector<char> spill{ctx::Allocator<char>(lib_)};
    while (IsRegular(src_.Peek())) {
      int c = src_.Get();
      if (c == '#' && HexValue(src_.Peek()) >= 0) {
        const int hi = HexValue(src_.Get());
        const int lo = HexValue(src_.Get());
        // A NUL would cut the name short where it is used as text.
        if (lo < 0 || (hi == 0 && lo == 0)) Raise(lib_, err::kIllegalHexInName);
        c = hi << 4 | lo;
      }
      if (n < kMaxTokenText) {
        t->text[n++] = static_cast<char>(c);
        continue;
      }
      if (n == kMaxNameLength) Raise(lib_, err::kNameTooLong);
      if (spill.empty()) spill.assign(t->text, t->text + n);
      spill.push_back(static_cast<char>(c));
      ++n;
    }
    t->textLength = n;
    t->kind = kTokName;
    if (spill.empty()) {
      t->text[n] = '\0';
      return;
    }
    t->text[0] = '\0';
    auto* out = static_cast<uint8_t*>(MemAlloc(lib_, static_cast<size_t>(n) + 1));
    if (out == nullptr) Raise(lib_, err::kNotEnoughMemory);
    std::memcpy(out, spill.data(), n);
    out[n] = '\0';
    t->bytes = out;
    t->owner = lib_;
  }

  void Keyword(CosToken* t, int c) {
    uint32_t n = 0;
    t->text[n++] = static_cast<char>(c);
    while (IsRegular(src_.Peek())) {
      if (n == kMaxTokenText) Raise(lib_, err::kCommandTooLong);
      t->text[n++] = static_cast<char>(src_.Get());
    }
    t->text[n] = '\0';
    t->textLength = n;
    if (n == 4 && std::memcmp(t->text, "true", 4) == 0) {
      t->kind = kTokBoolean;
      t->integer = 1;
    } else if (n == 5 && std::memcmp(t->text, "false", 5) == 0) {
      t->kind = kTokBoolean;
      t->integer = 0;
    } else if (n == 4 && std::memcmp(t->text, "null", 4) == 0) {
      t->kind = kTokNull;
    } else {
      t->kind = kTokKeyword;
    }
  }

  void Literal(CosToken* t) {
    ByteCollector out(lib_);
    uint32_t depth = 1;
    for (;;) {
      int c = src_.Get();
      if (c < 0) Raise(lib_, err::kUnterminatedString);
      if (c == '\\') {
        c = src_.Get();
        switch (c) {
          case -1:
            Raise(lib_, err::kUnterminatedString);
          case 'n':
            out.Put('\n');
            break;
          case 'r':
            out.Put('\r');
            break;
          case 't':
            out.Put('\t');
            break;
          case 'b':
            out.Put('\b');
            break;
          case 'f':
            out.Put('\f');
            break;
          case '\n':
            break;
          case '\r':
            if (src_.Peek() == '\n') src_.Get();
            break;
          default:
            if (c >= '0' && c <= '7') {
              int v = c - '0';
              for (int i = 0; i < 2 && src_.Peek() >= '0' && src_.Peek() <= '7'; ++i)
                v = v * 8 + (src_.Get() - '0');
              out.Put(static_cast<uint8_t>(v & 0xFF));
            } else {
              out.Put(static_cast<uint8_t>(c));
            }
            break;
        }
        continue;
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) break;
      }
      out.Put(static_cast<uint8_t>(c));
    }
    out.Finish(t);
    t->kind = kTokLiteral;
  }

  void Hex(CosToken* t) {
    ByteCollector out(lib_);
    int high = -1;
    for (;;) {
      const int c = src_.Get();
      if (c < 0) Raise(lib_, err::kUnterminatedString);
      if (IsWhite(c)) continue;
      if (c == '>') break;
      const int v = HexValue(c);
      if (v < 0) Raise(lib_, err::kIllegalHexString);
      if (high < 0) {
        high = v;
      } else {
        out.Put(static_cast<uint8_t>(high << 4 | v));
        high = -1;
      }
    }
    if (high >= 0) out.Put(static_cast<uint8_t>(high << 4));
    out.Finish(t);
    t->kind = kTokHex;
  }

  TPDFLib* lib_;
  Source& src_;
};

}  // namespace orvo::cos::lex
