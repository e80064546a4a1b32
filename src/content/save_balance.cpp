#include "content/save_balance.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cos/lexer.h"

namespace orvo::content {

namespace {

// Bytes read at once from a stream that does not hold its data in one block.
constexpr uint32_t kFeedPiece = 4096;

// The operators of content and the keywords among operands: what may come
// next where inline image data really ends.
constexpr std::string_view kKeywords[] = {
    "b",  "B",  "b*",  "B*",  "BDC", "BI", "BMC", "BT", "BX", "c",    "cm",    "CS",   "cs", "d",  "d0", "d1",
    "Do", "DP", "EI",  "EMC", "ET",  "EX", "f",   "F",  "f*", "G",    "g",     "gs",   "h",  "i",  "ID", "j",
    "J",  "K",  "k",   "l",   "m",   "M",  "MP",  "n",  "q",  "Q",    "re",    "RG",   "rg", "ri", "s",  "S",
    "SC", "sc", "SCN", "scn", "sh",  "T*", "Tc",  "Td", "TD", "Tf",   "Tj",    "TJ",   "TL", "Tm", "Tr", "Ts",
    "Tw", "Tz", "v",   "w",   "W",   "W*", "y",   "'",  "\"", "true", "false", "null",
};

// Colour spaces an inline image may name itself, with their components;
// the indexed one only stands first in an array.
struct SpaceName {
  std::string_view name;
  uint32_t components;
};
constexpr SpaceName kSpaces[] = {
    {"G", 1}, {"DeviceGray", 1}, {"RGB", 3}, {"DeviceRGB", 3}, {"CMYK", 4}, {"DeviceCMYK", 4},
};
constexpr std::string_view kIndexed[] = {"I", "Indexed"};

bool IsPrintable(uint8_t c) { return c >= 0x21 && c <= 0x7E; }

bool IsKeyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

// A number as content writes one: a sign, digits and at most one point.
bool IsNumber(std::string_view word) {
  size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
  bool digit = false, point = false;
  for (; i < word.size(); ++i) {
    if (cos::lex::IsDigit(word[i])) {
      digit = true;
    } else if (word[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Whether the bytes after a candidate end of inline image data read as
// content: text outside strings, numbers and known keywords, strings, hex
// strings, names, arrays and dictionaries. Whatever the window cuts off at
// its end is given the benefit of the doubt, unless the content ends
// there (`atEnd`).
bool LexesAsContent(const uint8_t* b, size_t n, bool atEnd) {
  size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (cos::lex::IsWhite(c)) {
      ++i;
      continue;
    }
    if (!IsPrintable(c)) return false;
    switch (c) {
      case '%':
        for (; i < n && b[i] != '\r' && b[i] != '\n'; ++i)
          if (!IsPrintable(b[i]) && !cos::lex::IsWhite(b[i])) return false;
        break;
      case '(': {
        // A string may hold any byte.
        uint64_t depth = 1;
        for (++i; i < n && depth > 0; ++i) {
          if (b[i] == '\\')
            ++i;
          else if (b[i] == '(')
            ++depth;
          else if (b[i] == ')')
            --depth;
        }
        break;
      }
      case '<':
        if (i + 1 < n && b[i + 1] == '<') {
          i += 2;
          break;
        }
        for (++i; i < n && b[i] != '>'; ++i)
          if (!cos::lex::IsWhite(b[i]) && cos::lex::HexValue(b[i]) < 0) return false;
        ++i;
        break;
      case '>':
        if (i + 1 < n && b[i + 1] == '>') {
          i += 2;
          break;
        }
        return i + 1 == n && !atEnd;
      case ')':
        return false;
      case '[':
      case ']':
      case '{':
      case '}':
        ++i;
        break;
      case '/':
        for (++i; i < n && cos::lex::IsRegular(b[i]); ++i)
          if (!IsPrintable(b[i])) return false;
        break;
      default: {
        const size_t start = i;
        for (; i < n && cos::lex::IsRegular(b[i]); ++i)
          if (!IsPrintable(b[i])) return false;
        if (i == n && !atEnd) return true;
        const std::string_view word(reinterpret_cast<const char*>(b + start), i - start);
        if (!IsNumber(word) && !IsKeyword(word)) return false;
        break;
      }
    }
  }
  return true;
}

// An image size or a bit depth: a plain non-negative integer (held far
// above any image), else -1.
int64_t CountOf(std::string_view word) {
  size_t i = !word.empty() && word[0] == '+' ? 1 : 0;
  if (i == word.size()) return -1;
  int64_t v = 0;
  for (; i < word.size(); ++i) {
    if (!cos::lex::IsDigit(word[i])) return -1;
    v = std::min<int64_t>(v * 10 + (word[i] - '0'), int64_t{1} << 32);
  }
  return v;
}

// One closing operator: it closes what is open, else it is one too many.
void CloseOne(uint64_t& open, uint64_t& unmatched) {
  if (open > 0)
    --open;
  else
    ++unmatched;
}

uint64_t Saturated(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// An operand or an item of an inline image dictionary begins, inside the
// containers whose innermost kind is bit 0 of `dicts`: in a dictionary a
// name where a key stands is a key, which then waits for its value, and
// anything where a value stands gives it; poppler passes over what is no
// name where a key stands.
void NestedItem(uint64_t dicts, uint64_t& keysWaiting, bool isName) {
  if ((dicts & 1) == 0) return;
  if ((keysWaiting & 1) != 0)
    keysWaiting &= ~uint64_t{1};
  else if (isName)
    keysWaiting |= 1;
}

}  // namespace

SaveBalance Then(const SaveBalance& first, const SaveBalance& next) {
  SaveBalance r;
  const uint64_t restored = std::min(first.open, next.unmatched);
  r.unmatched = first.unmatched + (next.unmatched - restored);
  r.open = first.open - restored + next.open;
  const uint64_t ended = std::min(first.marked, next.unmatchedEnds);
  r.unmatchedEnds = first.unmatchedEnds + (next.unmatchedEnds - ended);
  r.marked = first.marked - ended + next.marked;
  r.text = next.text == TextObject::kAsFound ? first.text : next.text;
  r.commentCut = next.commentCut;
  r.stringDepth = next.stringDepth;
  r.hexOpen = next.hexOpen;
  r.containers = next.containers;
  r.dicts = next.dicts;
  r.keysWaiting = next.keysWaiting;
  r.image = next.image;
  r.imageContainers = next.imageContainers;
  r.imageDicts = next.imageDicts;
  r.imageKeysWaiting = next.imageKeysWaiting;
  r.imageKeyWaiting = next.imageKeyWaiting;
  r.imageBytesLeft = next.imageBytesLeft;
  return r;
}

SaveBalance SaveCounter::Result() const {
  SaveBalance b = balance_;
  const bool inString = mode_ == Mode::kString || mode_ == Mode::kStringEscape;
  b.stringDepth = inString ? stringDepth_ : 0;
  b.hexOpen = mode_ == Mode::kHex || mode_ == Mode::kAngle;
  b.containers = containers_;
  b.dicts = dicts_;
  b.keysWaiting = keysWaiting_;
  if (imageDict_) {
    b.image = ImageCut::kDictionary;
    b.imageContainers = dictDepth_;
    b.imageDicts = imageDicts_;
    b.imageKeysWaiting = imageKeysWaiting_;
    b.imageKeyWaiting = dictDepth_ == 0 && !expectKey_;
    b.imageBytesLeft = ImageDataSize(b.imageKeyWaiting);
  } else if (mode_ == Mode::kImageSized || mode_ == Mode::kImageTail) {
    b.image = ImageCut::kData;
    b.imageBytesLeft = mode_ == Mode::kImageSized ? dataLeft_ : 0;
  } else if (mode_ == Mode::kImageData || mode_ == Mode::kEndCheck) {
    b.image = ImageCut::kData;
    b.imageBytesLeft = SaveBalance::kUnknownSize;
  }
  return b;
}

void SaveCounter::Feed(const uint8_t* data, size_t size) {
  fed_ += size;
  for (size_t i = 0; i < size;) {
    if (mode_ == Mode::kImageSized) {
      // Data of a known length is passed over whole.
      const uint64_t n = std::min<uint64_t>(dataLeft_, size - i);
      i += static_cast<size_t>(n);
      dataLeft_ -= n;
      if (dataLeft_ == 0) {
        mode_ = Mode::kImageTail;
        endMatch_ = 0;
      }
      continue;
    }
    if (mode_ == Mode::kCode && !inToken_ && cos::lex::IsWhite(data[i])) {
      // Runs of blanks between tokens, much of many a stream, at once.
      closePending_ = false;
      do {
        ++i;
      } while (i < size && cos::lex::IsWhite(data[i]));
      continue;
    }
    Step(data[i++]);
  }
}

void SaveCounter::EndStream() {
  static const uint8_t kBreak = '\n';
  balance_.commentCut = mode_ == Mode::kComment;
  Feed(&kBreak, 1);
  // The check that reading on starts may find a later candidate in what it
  // read again; each one holds fewer bytes.
  while (mode_ == Mode::kEndCheck) Resolve(true);
}

void SaveCounter::ContinueWith(const SaveCounter& next) {
  const SaveBalance balance = Then(balance_, next.balance_);
  const uint64_t fed = fed_ + next.fed_;
  *this = next;
  balance_ = balance;
  fed_ = fed;
}

void SaveCounter::Step(uint8_t c) {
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
      if (c == '<') {
        mode_ = Mode::kCode;
        if (imageDict_)
          OpenContainer(false);
        else
          OpenOperand(true);
        break;
      }
      mode_ = c == '>' ? Mode::kCode : Mode::kHex;
      if (imageDict_)
        ValueTaken();
      else
        OperandItem(false);
      break;
    case Mode::kHex:
      if (c == '>') mode_ = Mode::kCode;
      break;
    case Mode::kImageSized:
      if (--dataLeft_ == 0) {
        mode_ = Mode::kImageTail;
        endMatch_ = 0;
      }
      break;
    case Mode::kImageTail:
      ImageTail(c);
      break;
    case Mode::kImageData:
      ImageData(c);
      break;
    case Mode::kEndCheck:
      look_[lookLength_++] = c;
      if (lookLength_ == kLookAhead) Resolve(false);
      break;
  }
}

void SaveCounter::Code(uint8_t c) {
  if (c != '>') closePending_ = false;
  if (cos::lex::IsRegular(c)) {
    if (!inToken_) {
      inToken_ = true;
      tokenIsName_ = false;
      tokenLength_ = 0;
      if (!imageDict_) OperandItem(false);
    }
    if (tokenLength_ < kTokenRoom) token_[tokenLength_] = static_cast<char>(c);
    if (tokenLength_ <= kTokenRoom) ++tokenLength_;
    return;
  }
  EndToken();
  // The one blank after ID belongs to the operator, not to the data.
  if (mode_ != Mode::kCode || cos::lex::IsWhite(c)) return;
  switch (c) {
    case '%':
      mode_ = Mode::kComment;
      break;
    case '(':
      mode_ = Mode::kString;
      stringDepth_ = 1;
      if (imageDict_)
        ValueTaken();
      else
        OperandItem(false);
      break;
    case '<':
      mode_ = Mode::kAngle;
      break;
    case '/':
      inToken_ = true;
      tokenIsName_ = true;
      tokenLength_ = 0;
      if (!imageDict_) OperandItem(true);
      break;
    case '[':
      if (imageDict_)
        OpenContainer(true);
      else
        OpenOperand(false);
      break;
    case ']':
      if (imageDict_)
        CloseContainer();
      else
        CloseOperand(false);
      break;
    case '>':
      if (closePending_) {
        closePending_ = false;
        if (imageDict_)
          CloseContainer();
        else
          CloseOperand(true);
      } else {
        closePending_ = true;
      }
      break;
    default:  // ) { } end what they follow and mean nothing here
      break;
  }
}

void SaveCounter::EndToken() {
  if (!inToken_) return;
  inToken_ = false;
  if (tokenIsName_) {
    if (imageDict_) DictToken(true);
    return;
  }
  Operator();
}

void SaveCounter::Operator() {
  const std::string_view op(token_, tokenLength_ <= kTokenRoom ? tokenLength_ : 0);
  if (imageDict_) {
    // Keys and values up to ID; readers run no operator in between.
    if (op == "ID")
      StartImageData();
    else if (op == "EI")
      imageDict_ = false;
    else
      DictToken(false);
    return;
  }
  SaveBalance& b = balance_;
  if (op == "q") {
    ++b.open;
  } else if (op == "Q") {
    CloseOne(b.open, b.unmatched);
  } else if (op == "BT") {
    b.text = TextObject::kOpen;
  } else if (op == "ET") {
    b.text = TextObject::kClosed;
  } else if (op == "BMC" || op == "BDC") {
    ++b.marked;
  } else if (op == "EMC") {
    CloseOne(b.marked, b.unmatchedEnds);
  } else if (op == "BI") {
    StartImage();
  }
}

void SaveCounter::StartImage() {
  imageDict_ = true;
  expectKey_ = true;
  firstInContainer_ = false;
  key_ = containerKey_ = ImageKey::kOther;
  dictDepth_ = 0;
  imageDicts_ = imageKeysWaiting_ = 0;
  width_ = height_ = bits_ = -1;
  components_ = 0;
  filtered_ = mask_ = false;
}

// A name or another token of the inline image dictionary, complete.
void SaveCounter::DictToken(bool isName) {
  const std::string_view word(token_, tokenLength_ <= kTokenRoom ? tokenLength_ : 0);
  if (dictDepth_ > 0) {
    NestedItem(imageDicts_, imageKeysWaiting_, isName);
    // Inside an array or dictionary value: an indexed space names itself
    // first; any name in a filter array names a filter.
    if (containerKey_ == ImageKey::kSpace && firstInContainer_)
      components_ =
          isName && std::find(std::begin(kIndexed), std::end(kIndexed), word) != std::end(kIndexed) ? 1 : 0;
    if (containerKey_ == ImageKey::kFilter && isName) filtered_ = true;
    firstInContainer_ = false;
    return;
  }
  if (expectKey_) {
    // A token that is no name where a key stands is passed over.
    if (!isName) return;
    constexpr struct {
      std::string_view brief, full;
      ImageKey key;
    } kKeys[] = {
        {"W", "Width", ImageKey::kWidth},
        {"H", "Height", ImageKey::kHeight},
        {"BPC", "BitsPerComponent", ImageKey::kBits},
        {"CS", "ColorSpace", ImageKey::kSpace},
        {"F", "Filter", ImageKey::kFilter},
        {"IM", "ImageMask", ImageKey::kMask},
    };
    key_ = ImageKey::kOther;
    for (const auto& k : kKeys)
      if (word == k.brief || word == k.full) key_ = k.key;
    expectKey_ = false;
    return;
  }
  expectKey_ = true;
  switch (key_) {
    case ImageKey::kWidth:
      width_ = isName ? -1 : CountOf(word);
      break;
    case ImageKey::kHeight:
      height_ = isName ? -1 : CountOf(word);
      break;
    case ImageKey::kBits:
      bits_ = isName ? -1 : CountOf(word);
      break;
    case ImageKey::kSpace:
      // A name of the page's resources says nothing here.
      components_ = 0;
      if (isName)
        for (const SpaceName& s : kSpaces)
          if (word == s.name) components_ = s.components;
      break;
    case ImageKey::kFilter:
      if (isName) filtered_ = true;
      break;
    case ImageKey::kMask:
      mask_ = !isName && word == "true";
      break;
    case ImageKey::kOther:
      break;
  }
}

void SaveCounter::OpenContainer(bool array) {
  if (dictDepth_ == 0) {
    containerKey_ = expectKey_ ? ImageKey::kOther : key_;
    expectKey_ = false;
    if (containerKey_ == ImageKey::kSpace) components_ = 0;  // unless the array names an indexed space
  } else {
    NestedItem(imageDicts_, imageKeysWaiting_, false);
  }
  if (dictDepth_ < UINT32_MAX) {
    ++dictDepth_;
    imageDicts_ = imageDicts_ << 1 | (array ? 0 : 1);
    imageKeysWaiting_ <<= 1;
  }
  firstInContainer_ = array && dictDepth_ == 1;
}

void SaveCounter::CloseContainer() {
  if (dictDepth_ == 0) return;
  imageDicts_ >>= 1;
  imageKeysWaiting_ >>= 1;
  if (--dictDepth_ == 0) expectKey_ = true;
}

void SaveCounter::OpenOperand(bool dict) {
  if (containers_ == UINT64_MAX) return;
  OperandItem(false);
  ++containers_;
  dicts_ = dicts_ << 1 | (dict ? 1 : 0);
  keysWaiting_ <<= 1;
}

// Readers end an array only at "]" and a dictionary only at ">>"; the
// other closer is swallowed as one of their items.
void SaveCounter::CloseOperand(bool dict) {
  if (containers_ == 0) return;
  if (((dicts_ & 1) != 0) != dict) {
    OperandItem(false);
    return;
  }
  --containers_;
  dicts_ >>= 1;
  keysWaiting_ >>= 1;
}

void SaveCounter::OperandItem(bool isName) {
  if (containers_ > 0) NestedItem(dicts_, keysWaiting_, isName);
}

// A string value of the dictionary, just begun.
void SaveCounter::ValueTaken() {
  if (dictDepth_ > 0) {
    NestedItem(imageDicts_, imageKeysWaiting_, false);
    if (containerKey_ == ImageKey::kSpace && firstInContainer_) components_ = 0;
    firstInContainer_ = false;
    return;
  }
  if (expectKey_) return;
  expectKey_ = true;
  if (key_ == ImageKey::kWidth) width_ = -1;
  if (key_ == ImageKey::kHeight) height_ = -1;
  if (key_ == ImageKey::kBits) bits_ = -1;
  if (key_ == ImageKey::kSpace) components_ = 0;
}

uint64_t SaveCounter::ImageDataSize(bool keyIsNull) const {
  int64_t width = width_, height = height_, bits = bits_;
  uint32_t components = components_;
  bool mask = mask_;
  if (keyIsNull) {
    if (key_ == ImageKey::kWidth) width = -1;
    if (key_ == ImageKey::kHeight) height = -1;
    if (key_ == ImageKey::kBits) bits = -1;
    if (key_ == ImageKey::kSpace) components = 0;
    if (key_ == ImageKey::kMask) mask = false;
  }
  if (mask) {
    components = 1;
    bits = 1;
  }
  const bool depth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
  if (filtered_ || width < 0 || height < 0 || components == 0 || !depth) return SaveBalance::kUnknownSize;
  const uint64_t rowBits = static_cast<uint64_t>(width) * components * static_cast<uint64_t>(bits);
  return std::min(Saturated(static_cast<uint64_t>(height), (rowBits + 7) / 8), SaveBalance::kUnknownSize - 1);
}

void SaveCounter::StartImageData() {
  imageDict_ = false;
  const uint64_t size = ImageDataSize(false);
  if (size == SaveBalance::kUnknownSize) {
    mode_ = Mode::kImageData;
    endMatch_ = 1;  // the blank that ended ID counts as the one before EI
    return;
  }
  dataLeft_ = size;
  mode_ = dataLeft_ > 0 ? Mode::kImageSized : Mode::kImageTail;
  endMatch_ = 0;
}

// Data of an unknown length ends at EI after a blank (or the ">" that ends
// ASCII hex and ASCII85 data) and before a blank, where what follows reads
// as content; such data may well hold an EI of its own.
void SaveCounter::ImageData(uint8_t c) {
  if (endMatch_ == 3) {
    if (cos::lex::IsWhite(c)) {
      mode_ = Mode::kEndCheck;
      look_[0] = c;
      lookLength_ = 1;
      return;
    }
    endMatch_ = c == '>' ? 1 : 0;
    return;
  }
  if (endMatch_ == 1 && c == 'E')
    endMatch_ = 2;
  else if (endMatch_ == 2 && c == 'I')
    endMatch_ = 3;
  else
    endMatch_ = cos::lex::IsWhite(c) || c == '>' ? 1 : 0;
}

// After data of a known length, readers pass over anything up to an EI
// that a blank or a delimiter ends.
void SaveCounter::ImageTail(uint8_t c) {
  if (endMatch_ == 2 && !cos::lex::IsRegular(c)) {
    mode_ = Mode::kCode;
    endMatch_ = 0;
    Code(c);
    return;
  }
  endMatch_ = c == 'E' ? 1 : (endMatch_ == 1 && c == 'I' ? 2 : 0);
}

void SaveCounter::Resolve(bool atEnd) {
  uint8_t bytes[kLookAhead];
  const uint32_t n = lookLength_;
  std::memcpy(bytes, look_, n);
  lookLength_ = 0;
  mode_ = LexesAsContent(bytes, n, atEnd) ? Mode::kCode : Mode::kImageData;
  endMatch_ = 0;
  // The bytes are read again in the mode now known; a later candidate
  // among them starts a check of its own.
  for (uint32_t i = 0; i < n; ++i) Step(bytes[i]);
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
