#include "cos/serializer.h"

#include <cstring>

#include "core/api.h"
#include "core/atoms.h"
#include "core/stream.h"
#include "core/text_forms.h"

namespace orvo::cos {

namespace {

// Types whose text starts with a regular character, so that a separator is
// needed after a preceding token.
constexpr uint32_t kNeedsBlank =
    CosTypeReference | CosTypeNull | CosTypeInteger | CosTypeReal | CosTypeBoolean | CosTypeKeyword;

uint32_t DigitCount(uint64_t v) {
  uint32_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

const core::AtomNode* NodeOf(TPDFLib* lib, TULAtom atom) {
  const core::AtomNode* node = core::AtomNodeOf(lib, atom);
  if (node == nullptr) Raise(lib, err::kOutOfBound);
  return node;
}

// Collects small pieces and hands them to the stream in blocks; counts
// what was written so padded arrays can measure their own width.
class Writer {
 public:
  Writer(TPDFLib* lib, TULStream* s) : lib_(lib), s_(s) {}
  ~Writer() = default;
  void Flush() {
    if (used_ > 0) core::StreamWrite(s_, buf_, used_);
    used_ = 0;
  }
  void Put(const void* p, uint32_t n) {
    if (n > sizeof buf_ - used_) {
      Flush();
      if (n > sizeof buf_) {
        core::StreamWrite(s_, p, n);
        written_ += n;
        return;
      }
    }
    std::memcpy(buf_ + used_, p, n);
    used_ += n;
    written_ += n;
  }
  void Put(const char* text) { Put(text, static_cast<uint32_t>(std::strlen(text))); }
  void PutChar(char c) {
    if (used_ == sizeof buf_) Flush();
    buf_[used_++] = c;
    ++written_;
  }
  void PutUnsigned(uint64_t v) {
    char tmp[24];
    char* p = tmp + sizeof tmp;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    Put(p, static_cast<uint32_t>(tmp + sizeof tmp - p));
  }
  void PutInt(int32_t v) {
    if (v < 0) {
      PutChar('-');
      PutUnsigned(0 - static_cast<uint64_t>(static_cast<int64_t>(v)));
    } else {
      PutUnsigned(static_cast<uint64_t>(v));
    }
  }
  void PutAtom(TULAtom atom) {
    const core::AtomNode* node = NodeOf(lib_, atom);
    PutChar('/');
    Put(node->escaped, node->escapedLength);
  }
  // Writes straight to the stream, keeping the order of buffered bytes.
  TULStream* Direct(uint64_t bytesAbout) {
    Flush();
    written_ += bytesAbout;
    return s_;
  }
  uint64_t Written() const { return written_; }
  TPDFLib* lib() const { return lib_; }

 private:
  TPDFLib* lib_;
  TULStream* s_;
  uint32_t used_ = 0;
  uint64_t written_ = 0;
  char buf_[4096];
};

// Objects built through the API may nest deeper than any parsed one; past
// this depth the walk refuses instead of exhausting the stack.
constexpr uint32_t kMaxWriteDepth = 4096;

void Write(Writer& w, TCosObj* o, uint32_t depth = 0) {
  if (depth > kMaxWriteDepth) Raise(w.lib(), err::kIllegalCosObject);
  switch (o->type) {
    case CosTypeReference:
      w.PutUnsigned(o->ref.number);
      w.PutChar(' ');
      w.PutUnsigned(o->ref.generation);
      w.Put(" R", 2);
      return;
    case CosTypeNull:
      w.Put("null", 4);
      return;
    case CosTypeInteger:
      w.PutInt(o->intValue);
      return;
    case CosTypeReal: {
      char buf[32];
      w.Put(buf, core::FormatReal(o->realValue, buf));
      return;
    }
    case CosTypeBoolean:
      if (o->boolValue)
        w.Put("true", 4);
      else
        w.Put("false", 5);
      return;
    case CosTypeName:
      w.PutAtom(o->atom);
      return;
    case CosTypeString:
      if (o->str.hex) {
        static constexpr char kHex[] = "0123456789abcdef";
        w.PutChar('<');
        for (uint32_t i = 0; i < o->str.length; ++i) {
          w.PutChar(kHex[o->str.bytes[i] >> 4]);
          w.PutChar(kHex[o->str.bytes[i] & 15]);
        }
        w.PutChar('>');
      } else {
        const uint64_t n = core::EscapedStringLength(o->str.bytes, o->str.length);
        core::StreamWriteEscapedString(w.Direct(n), o->str.bytes, o->str.length);
      }
      return;
    case CosTypeDictionary:
      w.Put("<<", 2);
      for (uint32_t i = 0; i < o->dict.count; ++i) {
        TCosObj* v = o->dict.pairs[i].value;
        w.PutAtom(o->dict.pairs[i].key);
        if (v->type & kNeedsBlank) w.PutChar(' ');
        Write(w, v, depth + 1);
      }
      w.Put(">>", 2);
      return;
    case CosTypeArray: {
      const uint64_t start = w.Written();
      w.Put("[ ", 2);
      for (uint32_t i = 0; i < o->arr.count; ++i) {
        TCosObj* item = o->arr.items[i];
        if (i > 0 && (item->type & kNeedsBlank)) w.PutChar(' ');
        Write(w, item, depth + 1);
      }
      w.PutChar(']');
      for (uint64_t n = w.Written() - start; n < o->arr.minWidth; ++n) w.PutChar(' ');
      return;
    }
    case CosTypeStream: {
      Write(w, o->stm.dict, depth + 1);
      w.Put("stream\r\n", 8);
      core::StreamCopy(o->stm.data, w.Direct(core::StreamGetSize(o->stm.data)));
      w.Put("\nendstream", 10);
      return;
    }
    case CosTypeKeyword:
      w.Put(o->keyword);
      return;
    default:
      Raise(w.lib(), err::kInvalidObject);
  }
}

uint64_t Length(TPDFLib* lib, TCosObj* o, uint32_t depth = 0) {
  if (depth > kMaxWriteDepth) Raise(lib, err::kIllegalCosObject);
  switch (o->type) {
    case CosTypeReference:
      return DigitCount(o->ref.number) + 1 + DigitCount(o->ref.generation) + 2;
    case CosTypeNull:
      return 4;
    case CosTypeInteger: {
      const int64_t v = o->intValue;
      return v < 0 ? 1 + DigitCount(static_cast<uint64_t>(-v)) : DigitCount(static_cast<uint64_t>(v));
    }
    case CosTypeReal:
      return core::RealTextLength(o->realValue);
    case CosTypeBoolean:
      return o->boolValue ? 4 : 5;
    case CosTypeName:
      return 1 + static_cast<uint64_t>(NodeOf(lib, o->atom)->escapedLength);
    case CosTypeString:
      if (o->str.hex) return 2 + 2 * static_cast<uint64_t>(o->str.length);
      return core::EscapedStringLength(o->str.bytes, o->str.length);
    case CosTypeDictionary: {
      uint64_t n = 4;
      for (uint32_t i = 0; i < o->dict.count; ++i) {
        TCosObj* v = o->dict.pairs[i].value;
        n += 1 + static_cast<uint64_t>(NodeOf(lib, o->dict.pairs[i].key)->escapedLength) +
             Length(lib, v, depth + 1);
        if (v->type & kNeedsBlank) ++n;
      }
      return n;
    }
    case CosTypeArray: {
      uint64_t n = 3;
      for (uint32_t i = 0; i < o->arr.count; ++i) {
        TCosObj* item = o->arr.items[i];
        n += Length(lib, item, depth + 1);
        if (i > 0 && (item->type & kNeedsBlank)) ++n;
      }
      return n < o->arr.minWidth ? o->arr.minWidth : n;
    }
    case CosTypeStream:
      return Length(lib, o->stm.dict, depth + 1) + core::StreamGetSize(o->stm.data) + 18;
    case CosTypeKeyword:
      return std::strlen(o->keyword);
    default:
      Raise(lib, err::kInvalidObject);
  }
}

}  // namespace

void WriteToStream(TCosObj* o, TULStream* s) {
  TPDFLib* lib = LibOf(o);
  if (s == nullptr) Raise(lib, err::kInvalidObject);
  Writer w(lib, s);
  Write(w, o);
  w.Flush();
}

uint32_t SerializedLength(TCosObj* o) {
  TPDFLib* lib = LibOf(o);
  const uint64_t n = Length(lib, o);
  if (n > UINT32_MAX) Raise(lib, err::kOutOfBound);
  return static_cast<uint32_t>(n);
}

}  // namespace orvo::cos

using namespace orvo;

extern "C" {

ORVO_API void CosWriteToStream(TCosObj* object, TULStream* stream) {
  api::CallOnVoid(object, [&] { cos::WriteToStream(object, stream); });
}

ORVO_API uint32_t CosGetSerializedLength(TCosObj* object) {
  return api::CallOn<TCosObj, uint32_t>(object, 0, [&] { return cos::SerializedLength(object); });
}

}  // extern "C"
