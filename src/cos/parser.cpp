#include "cos/parser.h"

#include <algorithm>
#include <cstring>

#include "core/atoms.h"
#include "core/stream.h"
#include "cos/lexer.h"

namespace orvo::cos {

namespace {

using lex::ClampInt32;
using lex::ClampObjectNumber;
using lex::IsWhite;
using lex::kEndObj;
using lex::kEndObjLength;
using lex::kEndStream;
using lex::kEndStreamLength;
using lex::Lexer;
using lex::Source;

// Reads objects. Inside containers the look-ahead that recognises
// references keeps its tokens for the next item instead of reading them
// twice; at the top level the stream is set back, so callers find the
// position right after the object.
// The pairs of a dictionary being parsed, in insertion order, with an
// index from key to position once there are enough of them to matter.
class StagedPairs {
 public:
  explicit StagedPairs(TPDFLib* lib)
      : spill_(ctx::MakeVector<CosPair>(lib)), index_(ctx::MakeVector<uint32_t>(lib)) {}
  ~StagedPairs() {
    for (uint32_t i = 0; i < size_; ++i) Free(At(i).value);
  }
  StagedPairs(const StagedPairs&) = delete;
  StagedPairs& operator=(const StagedPairs&) = delete;

  // Takes ownership of `value` at once.
  void Put(TULAtom key, TCosObj* value) {
    CosPtr owned(value);
    const int64_t at = Find(key);
    const bool removal = IsNullObject(owned.get());
    if (at >= 0 && At(at).value != nullptr) {
      // Replace or remove in place; a removed slot stays as a gap so no
      // position moves.
      Free(At(at).value);
      At(at).value = removal ? nullptr : owned.release();
      live_ -= removal ? 1 : 0;
      return;
    }
    if (removal) return;
    Append(CosPair{key, nullptr});
    At(size_ - 1).value = owned.release();
    ++live_;
    Index(key, size_ - 1);
  }

  uint32_t LiveCount() const { return live_; }

  // Hands every live pair to `dict`, in order.
  void MoveInto(TCosObj* dict) {
    for (uint32_t i = 0; i < size_; ++i) {
      CosPair& p = At(i);
      if (p.value == nullptr) continue;
      DictAppendFresh(dict, p.key, p.value);
      p.value = nullptr;
    }
  }

 private:
  // Up to this many pairs a linear search is cheapest, and they are kept
  // here rather than in a block of their own: most dictionaries are small.
  static constexpr uint32_t kIndexFrom = 16;

  CosPair& At(int64_t i) { return spill_.empty() ? small_[i] : spill_[static_cast<size_t>(i)]; }
  const CosPair& At(int64_t i) const { return spill_.empty() ? small_[i] : spill_[static_cast<size_t>(i)]; }

  void Append(const CosPair& p) {
    if (spill_.empty()) {
      if (size_ < kIndexFrom) {
        small_[size_++] = p;
        return;
      }
      spill_.reserve(size_t{2} * kIndexFrom);
      spill_.assign(small_, small_ + kIndexFrom);
    }
    spill_.push_back(p);
    ++size_;
  }

  int64_t Find(TULAtom key) const {
    if (index_.empty()) {
      // Newest first: a key set again after a removal has its live slot last.
      for (uint32_t i = size_; i > 0; --i)
        if (At(i - 1).key == key) return static_cast<int64_t>(i - 1);
      return -1;
    }
    const size_t mask = index_.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      const uint32_t v = index_[i];
      if (v == 0) return -1;
      if (At(v - 1).key == key) return v - 1;
    }
  }

  static size_t Hash(TULAtom key) { return static_cast<size_t>(key) * 0x9E3779B97F4A7C15ull >> 17; }

  // Points `key` at `position` (its newest slot).
  void Index(TULAtom key, uint32_t position) {
    if (index_.empty()) {
      if (size_ < kIndexFrom) return;
      Rebuild(64);
      return;
    }
    if (size_t{size_} * 2 > index_.size()) {
      Rebuild(index_.size() * 2);
      return;
    }
    const size_t mask = index_.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      uint32_t& v = index_[i];
      if (v == 0 || At(v - 1).key == key) {
        v = position + 1;
        return;
      }
    }
  }

  void Rebuild(size_t size) {
    index_.assign(size, 0);
    const size_t mask = size - 1;
    for (uint32_t p = 0; p < size_; ++p) {
      for (size_t i = Hash(At(p).key) & mask;; i = (i + 1) & mask) {
        uint32_t& v = index_[i];
        if (v == 0 || At(v - 1).key == At(p).key) {
          v = p + 1;  // later slots of the same key win
          break;
        }
      }
    }
  }

  CosPair small_[kIndexFrom];
  ctx::Vector<CosPair> spill_;  // every pair, once there are more than fit above
  ctx::Vector<uint32_t> index_;
  uint32_t size_ = 0;
  uint32_t live_ = 0;
};

class Reader {
 public:
  explicit Reader(CosParser* p) : p_(p), lib_(LibOf(p->doc)), src_(p->stream, p->end), lex_(lib_, src_) {}

  TCosObj* Top() {
    CosToken t;
    Next(&t);
    if (t.kind == kTokEnd) {
      if (p_->eofIsError) Raise(lib_, err::kEofFound);
      return MarkerNew(p_->doc, kMarkerEnd, 0);
    }
    TCosObj* o = Value(&t, 0);
    SetBack();
    return o;
  }

  // Returns the stream to where the first unused look-ahead token began.
  void SetBack() {
    if (pending_ == 0) return;
    src_.Seek(queue_[0].from);
    for (uint32_t i = 0; i < pending_; ++i) queue_[i].Reset();
    pending_ = 0;
  }

 private:
  void Next(CosToken* t) {
    if (pending_ > 0) {
      *t = std::move(queue_[0]);
      if (pending_ == 2) queue_[0] = std::move(queue_[1]);
      --pending_;
      return;
    }
    lex_.Next(t);
  }
  void PushFront(CosToken* t) {
    if (pending_ == 1) queue_[1] = std::move(queue_[0]);
    queue_[0] = std::move(*t);
    ++pending_;
  }

  TCosObj* Value(CosToken* t, uint32_t depth) {
    TPDFDoc* doc = p_->doc;
    if (uint64_t* left = p_->objectsLeft) {
      if (*left == 0) Raise(lib_, err::kCorruptedFile);
      --*left;
    }
    switch (t->kind) {
      case kTokInteger: {
        CosToken second, third;
        Next(&second);
        if (second.kind == kTokInteger) {
          Next(&third);
          if (third.IsKeyword("R")) {
            uint32_t number = ClampObjectNumber(t->integer);
            if (p_->referenceLimit != 0 && number >= p_->referenceLimit) number = kNoObjectNumber;
            return RefNew(doc, number, static_cast<uint16_t>(second.integer));
          }
          PushFront(&third);
        }
        PushFront(&second);
        // Integers beyond 32 bits (the writer spells large reals so) keep
        // their value as reals.
        if (t->integer != ClampInt32(t->integer)) return RealNew(doc, false, t->real);
        return IntNew(doc, false, static_cast<int32_t>(t->integer));
      }
      case kTokReal:
        return RealNew(doc, false, t->real);
      case kTokBoolean:
        return BoolNew(doc, false, t->integer != 0);
      case kTokNull:
        return NullOf(doc);
      case kTokName:
        return NameNew(doc, false, core::StringToAtom(lib_, t->NameText(), t->textLength));
      case kTokLiteral:
      case kTokHex: {
        const auto length = static_cast<uint32_t>(t->integer);
        return StringAdopt(doc, t->TakeBytes(), length, t->kind == kTokHex);
      }
      case kTokKeyword:
        return KeywordNew(doc, t->text, t->textLength);
      case kTokDelimiter:
        if (t->integer == kOpenArray) return Array(depth);
        if (t->integer == kOpenDict) return Dictionary(depth);
        return MarkerNew(doc, kMarkerClose, static_cast<uint32_t>(t->integer));
      default:
        Raise(lib_, err::kEofFound);
    }
  }

  void CheckDepth(uint32_t depth) {
    if (depth >= kMaxNesting) Raise(lib_, err::kIllegalCosObject);
  }

  // An object's own keywords inside a container: the container was left
  // open, and what follows belongs to other objects.
  void CheckInside(const CosToken& t) {
    if (p_->lenient && t.kind == kTokKeyword && (t.IsKeyword("endobj") || t.IsKeyword("obj")))
      Raise(lib_, err::kUnknownToken);
  }

  TCosObj* Array(uint32_t depth) {
    CheckDepth(depth);
    CosPtr array(ArrayNew(p_->doc, false, 0));
    CosToken t;
    for (;;) {
      Next(&t);
      if (t.IsDelimiter(kCloseArray)) break;
      if (t.IsDelimiter(kCloseDict)) Raise(lib_, err::kUnknownToken);
      if (t.kind == kTokEnd) Raise(lib_, err::kEofFound);
      CheckInside(t);
      CosPtr item(Value(&t, depth + 1));
      ArrayAppend(array.get(), item.get());
      item.release();
    }
    return array.release();
  }

  TCosObj* Dictionary(uint32_t depth) {
    CheckDepth(depth);
    // Pairs are staged first and indexed by key, so a dictionary with a
    // great many keys (or the same key over and over) costs linear time;
    // a later value for a key replaces the earlier one, and a null value
    // removes it, as dictionary insertion does.
    StagedPairs staged(lib_);
    CosToken t;
    for (;;) {
      Next(&t);
      if (t.IsDelimiter(kCloseDict)) break;
      if (t.IsDelimiter(kCloseArray)) Raise(lib_, err::kUnknownToken);
      if (t.kind == kTokEnd) Raise(lib_, err::kEofFound);
      if (t.kind != kTokName) Raise(lib_, err::kDictKeyNotName);
      const TULAtom key = core::StringToAtom(lib_, t.NameText(), t.textLength);
      Next(&t);
      // "<< /A >>": a key without a value.
      if (t.IsDelimiter(kCloseDict) || t.IsDelimiter(kCloseArray)) Raise(lib_, err::kUnknownToken);
      if (t.kind == kTokEnd) Raise(lib_, err::kEofFound);
      CheckInside(t);
      staged.Put(key, Value(&t, depth + 1));
    }
    CosPtr dict(DictNew(p_->doc, false, staged.LiveCount()));
    staged.MoveInto(dict.get());
    Next(&t);
    if (!t.IsKeyword("stream")) {
      PushFront(&t);
      return dict.release();
    }
    return Stream(dict);
  }

  // The declared length, or -1 when it cannot be used. A reference is
  // resolved through the table; when its object cannot be read (a cycle,
  // a chain of such lengths too deep, a broken object) or is no integer,
  // the data are found by the search for "endstream" instead: the failure
  // stops here rather than failing every stream that needed this one.
  // Objects of a file are searched for likewise when they have no length
  // that can be read.
  int64_t StreamLength(TCosObj* stream) {
    TCosObj* length = DictValueByNameRaw(stream, CachedAtom(lib_, names::Length));
    if (length->type == CosTypeReference) {
      TPDFDoc* doc = p_->doc;
      if (Head(doc)->ops->tableIsEmpty(doc)) {
        if (p_->lenient) return -1;
        Raise(lib_, err::kUnknownStreamLength);
      }
      // The object table reads from this same stream: hand it the position
      // and take ours back after.
      const uint32_t here = src_.Pos();
      src_.Sync();
      TCosObj* target = nullptr;
      api::KeepLastError keep(lib_);
      try {
        target = Head(doc)->ops->getFromDoc(doc, length->ref.number);
      } catch (const EngineError& e) {
        src_.Seek(here);
        if (e.code == err::kNotEnoughMemory) throw;
        return -1;  // unreadable: searched for instead (see above)
      }
      src_.Seek(here);
      return target->type == CosTypeInteger ? target->intValue : -1;
    }
    if (length->type != CosTypeInteger) {
      if (p_->lenient) return -1;
      Raise(lib_, err::kUnknownStreamLength);
    }
    return length->intValue;
  }

  // True when white space and then "endstream" follow `at`.
  bool EndStreamAt(uint32_t at) {
    const uint32_t size = src_.Size();
    const uint8_t* buf = src_.Buffer();
    if (buf != nullptr) {
      while (at < size && IsWhite(buf[at])) ++at;
      return size - at >= kEndStreamLength && std::memcmp(buf + at, kEndStream, kEndStreamLength) == 0;
    }
    const uint32_t here = src_.Pos();
    src_.Seek(at);
    int c = src_.Get();
    while (IsWhite(c)) c = src_.Get();
    bool match = true;
    for (uint32_t i = 0; i < kEndStreamLength && match; ++i) {
      match = c == static_cast<uint8_t>(kEndStream[i]);
      if (i + 1 < kEndStreamLength) c = src_.Get();
    }
    src_.Seek(here);
    return match;
  }

  // Position of the first "endstream" at or after `from`, or -1. In the
  // document's own source the table answers, bounded by the next object
  // it knows of; elsewhere the content is searched.
  int64_t FindEndStream(uint32_t from) {
    TPDFDoc* doc = p_->doc;
    const int64_t known = Head(doc)->ops->findEndStream(doc, src_.stream(), from);
    if (known != kNotTheSource) return known + kEndStreamLength <= src_.Size() ? known : -1;
    return Find(from, kEndStream, kEndStreamLength);
  }

  // Where the data of a stream without "endstream" end: at the first
  // "endobj" at or after `from` before the input ends (where the object
  // must end, when that is known), else there.
  uint32_t FindObjectEnd(uint32_t from) {
    const int64_t hit = Find(from, kEndObj, kEndObjLength);
    return hit < 0 ? std::max(from, src_.Size()) : static_cast<uint32_t>(hit);
  }

  // Position of the first `text` at or after `from` before the input ends,
  // or -1: in place when the content is in memory, else in blocks.
  int64_t Find(uint32_t from, const char* text, uint32_t length) {
    const uint32_t size = src_.Size();
    if (from >= size) return -1;
    if (const uint8_t* buf = src_.Buffer()) {
      const void* hit = memmem(buf + from, size - from, text, length);
      return hit == nullptr ? -1 : static_cast<const uint8_t*>(hit) - buf;
    }
    constexpr uint32_t kBlock = 65536;
    auto block = ctx::MakeVector<uint8_t>(lib_, kBlock);
    uint32_t at = from;
    while (at < size) {
      src_.Seek(at);
      const uint32_t got = core::StreamReadFully(src_.stream(), block.data(), std::min(kBlock, size - at));
      if (got < length) return -1;
      if (const void* hit = memmem(block.data(), got, text, length))
        return at + (static_cast<const uint8_t*>(hit) - block.data());
      if (got < kBlock) return -1;
      at += got - (length - 1);
    }
    return -1;
  }

  void CopyData(TULStream* data, uint32_t from, uint32_t length) {
    if (length == 0) return;
    if (const uint8_t* buf = src_.Buffer()) {
      // Bytes that stay put while the document lives are shown, not copied.
      if (p_->borrowData) {
        core::StreamBorrow(data, buf + from, length);
        return;
      }
      core::StreamWrite(data, buf + from, length);
      return;
    }
    core::StreamSetSize(data, length);
    src_.Seek(from);
    if (core::StreamReadFully(src_.stream(), data->buffer, length) != length) Raise(lib_, err::kDataRead);
    data->position = length;
  }

  TCosObj* Stream(CosPtr& dict) {
    SetBack();  // nothing is pending after "stream"; stay exact regardless
    CosPtr stream(StreamFromDict(dict.get()));
    dict.release();
    SkipLine();
    const uint32_t start = src_.Pos();
    const int64_t length = StreamLength(stream.get());
    TULStream* data = stream->stm.data;
    const uint64_t size = src_.Size();
    // A declared length is trusted only when "endstream" follows it;
    // otherwise (unusable, past the end, or simply wrong) the data run up
    // to the first "endstream", less the end of line before it.
    if (length >= 0 && start + static_cast<uint64_t>(length) < size &&
        EndStreamAt(start + static_cast<uint32_t>(length))) {
      CopyData(data, start, static_cast<uint32_t>(length));
      src_.Seek(start + static_cast<uint32_t>(length));
    } else {
      int64_t hit = FindEndStream(start);
      if (hit < 0) {
        if (!p_->lenient) Raise(lib_, err::kCannotFindEndOfStream);
        hit = FindObjectEnd(start);
      }
      const uint32_t end = DropEndOfLine(start, static_cast<uint32_t>(hit));
      CopyData(data, start, end - start);
      src_.Seek(static_cast<uint32_t>(hit));
    }
    core::StreamSetPosition(data, 0);
    StreamUpdateFiltered(stream.get());
    return stream.release();
  }

  void SkipLine() {
    for (;;) {
      const int c = src_.Get();
      if (c < 0 || c == '\n') return;
      if (c == '\r') {
        if (src_.Peek() == '\n') src_.Get();
        return;
      }
    }
  }

  uint32_t ByteAt(uint32_t at) {
    if (const uint8_t* buf = src_.Buffer()) return buf[at];
    const uint32_t here = src_.Pos();
    src_.Seek(at);
    const int c = src_.Get();
    src_.Seek(here);
    return static_cast<uint32_t>(c);
  }

  uint32_t DropEndOfLine(uint32_t start, uint32_t end) {
    if (end > start && ByteAt(end - 1) == '\n') --end;
    if (end > start && ByteAt(end - 1) == '\r') --end;
    return end;
  }

  CosParser* p_;
  TPDFLib* lib_;
  Source src_;
  Lexer lex_;
  CosToken queue_[2];
  uint32_t pending_ = 0;
};

}  // namespace

CosToken& CosToken::operator=(CosToken&& other) noexcept {
  if (this == &other) return *this;
  Reset();
  kind = other.kind;
  textLength = other.textLength;
  // A long name's bytes move with `bytes`; its text holds nothing.
  std::memcpy(text, other.text, static_cast<size_t>(std::min(textLength, kMaxTokenText)) + 1);
  bytes = other.TakeBytes();
  owner = other.owner;
  integer = other.integer;
  real = other.real;
  from = other.from;
  end = other.end;
  return *this;
}

void CosToken::Reset() noexcept {
  if (bytes != nullptr) MemFree(owner, bytes);
  bytes = nullptr;
}

bool CosToken::IsKeyword(const char* word) const {
  return kind == kTokKeyword && std::strcmp(text, word) == 0;
}

bool IsSyntaxError(TPDFErrorCode code) {
  switch (code) {
    case err::kUnterminatedString:
    case err::kIllegalHexInName:
    case err::kNameTooLong:
    case err::kIllegalCharacter:
    case err::kIllegalHexString:
    case err::kCommandTooLong:
    case err::kEofFound:
    case err::kUnknownToken:
    case err::kDictKeyNotName:
    case err::kUnknownStreamLength:
    case err::kCannotFindEndOfStream:
    case err::kIllegalCosObject:  // nested too deep
    case err::kInvalidObject:     // a stream inside a container
      return true;
    default:
      return false;
  }
}

void ParserNextToken(CosParser* p, CosToken* token) {
  Source src(p->stream, p->end);
  Lexer lex(LibOf(p->doc), src);
  lex.Next(token);
}

TCosObj* ParseObject(CosParser* p) {
  Reader r(p);
  return r.Top();
}

void ParserSkipLine(CosParser* p) {
  Source src(p->stream, p->end);
  for (;;) {
    const int c = src.Get();
    if (c < 0 || c == '\n') return;
    if (c == '\r') {
      if (src.Peek() == '\n') src.Get();
      return;
    }
  }
}

}  // namespace orvo::cos
