#include "content/save_balance.h"

#include "cos/lexer.h"

namespace orvo::content {

namespace {

// Bytes read at once from a stream that does not hold its data in one block.
constexpr uint32_t kFeedPiece = 4096;

}  // namespace

void SaveCounter::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    switch (mode_) {
      case Mode::kCode:
        Code(c);
        break;
      case Mode::kComment:
        if (c == '\r' || c == '\n') mode_ = Mode::kCode;
        break;
      case Mode::kString:
        if (c == '\\')
          mode_ = Mode::kStringEscape;
        else if (c == '(')
          ++stringDepth_;
        else if (c == ')' && --stringDepth_ == 0)
          mode_ = Mode::kCode;
        break;
      case Mode::kStringEscape:
        mode_ = Mode::kString;
        break;
      case Mode::kAngle:
        // "<<" opens a dictionary; anything else is the first digit of a
        // hex string (or its end).
        mode_ = c == '<' || c == '>' ? Mode::kCode : Mode::kHex;
        break;
      case Mode::kHex:
        if (c == '>') mode_ = Mode::kCode;
        break;
      case Mode::kImageData:
        ImageData(c);
        break;
    }
  }
}

void SaveCounter::EndStream() {
  static const uint8_t kBreak = '\n';
  Feed(&kBreak, 1);
}

void SaveCounter::Code(uint8_t c) {
  if (cos::lex::IsRegular(c)) {
    if (!inToken_) {
      inToken_ = true;
      tokenIsName_ = false;
      tokenLength_ = 0;
    }
    if (tokenLength_ < sizeof token_) token_[tokenLength_] = static_cast<char>(c);
    if (tokenLength_ <= sizeof token_) ++tokenLength_;
    return;
  }
  EndToken();
  // The one blank after ID belongs to the operator, not to the data.
  if (mode_ == Mode::kImageData || cos::lex::IsWhite(c)) return;
  switch (c) {
    case '%':
      mode_ = Mode::kComment;
      break;
    case '(':
      mode_ = Mode::kString;
      stringDepth_ = 1;
      break;
    case '<':
      mode_ = Mode::kAngle;
      break;
    case '/':
      inToken_ = true;
      tokenIsName_ = true;
      tokenLength_ = 0;
      break;
    default:  // ) > [ ] { } end what they follow and mean nothing here
      break;
  }
}

void SaveCounter::EndToken() {
  if (!inToken_) return;
  inToken_ = false;
  if (tokenIsName_) return;
  if (tokenLength_ == 1 && token_[0] == 'q') {
    ++depth_;
  } else if (tokenLength_ == 1 && token_[0] == 'Q') {
    if (depth_ > 0)
      --depth_;
    else
      ++unmatched_;
  } else if (tokenLength_ == 2 && token_[0] == 'B' && token_[1] == 'I') {
    imageDict_ = true;
  } else if (tokenLength_ == 2 && token_[0] == 'I' && token_[1] == 'D' && imageDict_) {
    imageDict_ = false;
    mode_ = Mode::kImageData;
    endMatch_ = 1;  // the blank that ended ID counts as the one before EI
  } else if (tokenLength_ == 2 && token_[0] == 'E' && token_[1] == 'I') {
    imageDict_ = false;
  }
}

// Image data ends at EI after a blank (or the ">" that ends ASCII hex and
// ASCII85 data) and before a blank or delimiter, as readers find the end
// of data whose length they do not know.
void SaveCounter::ImageData(uint8_t c) {
  if (endMatch_ == 3 && !cos::lex::IsRegular(c)) {
    mode_ = Mode::kCode;
    endMatch_ = 0;
    Code(c);
    return;
  }
  if (endMatch_ == 1 && c == 'E')
    endMatch_ = 2;
  else if (endMatch_ == 2 && c == 'I')
    endMatch_ = 3;
  else
    endMatch_ = cos::lex::IsWhite(c) || c == '>' ? 1 : 0;
}

void FeedStream(SaveCounter& counter, TULStream* s) {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (core::StreamContiguousView(s, &data, &size)) {
    counter.Feed(data, static_cast<size_t>(size));
  } else {
    const uint32_t at = core::StreamGetPosition(s);
    struct Restore {
      TULStream* s;
      uint32_t at;
      ~Restore() {
        try {
          core::StreamSetPosition(s, at);
        } catch (const EngineError&) {  // the read that failed already raises
        }
      }
    } restore{s, at};
    core::StreamSetPosition(s, 0);
    uint8_t piece[kFeedPiece];
    for (;;) {
      const uint32_t got = core::StreamReadFully(s, piece, sizeof piece);
      counter.Feed(piece, got);
      if (got < sizeof piece) break;
    }
  }
  counter.EndStream();
}

}  // namespace orvo::content
