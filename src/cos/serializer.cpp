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

const core::AtomNode* NodeOf(TPDFLib* lib, TULAtom atom) {
  const core::AtomNode* node = core::AtomNodeOf(lib, atom);
  if (node == nullptr) Raise(lib, err::kOutOfBound);
  return node;
}

// The walk below writes into a sink. Writing and measuring run the same
// walk with different sinks, so the measured length is the number of
// bytes written by construction. A sink offers Put (bytes), PutChar,
// PutFormatted (text a routine formats into at most `most` bytes, NUL
// included), PutData (a stream's content of `size` bytes), Written and
// lib; both are concrete types, so nothing is dispatched per byte.

// Collects small pieces and hands them to the stream in blocks.
class StreamSink {
 public:
  StreamSink(TPDFLib* lib, TULStream* s) : lib_(lib), s_(s) {}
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
  void PutChar(char c) {
    if (used_ == sizeof buf_) Flush();
    buf_[used_++] = c;
    ++written_;
  }
  // Formats straight into the buffer.
  template <class F>
  void PutFormatted(uint32_t most, F&& format) {
    if (sizeof buf_ - used_ < most) Flush();
    const uint32_t n = format(buf_ + used_);
    used_ += n;
    written_ += n;
  }
  // A source giving less than its size would make the measured length
  // wrong, so a short copy raises like a failed write.
  void PutData(TULStream* data, uint32_t size) {
    Flush();
    if (size > 0 && core::StreamCopy(data, s_) != size) Raise(lib_, err::kCannotSaveBufferToFile);
    written_ += size;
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

// Counts what a StreamSink would write.
class CountSink {
 public:
  explicit CountSink(TPDFLib* lib) : lib_(lib) {}
  void Put(const void*, uint32_t n) { written_ += n; }
  void PutChar(char) { ++written_; }
  template <class F>
  void PutFormatted(uint32_t most, F&& format) {
    char scratch[core::kExactRealTextSize + 8];
    if (most > sizeof scratch) Raise(lib_, err::kOtherError);  // no formatter is that wide
    written_ += format(scratch);
  }
  void PutData(TULStream*, uint32_t size) { written_ += size; }
  uint64_t Written() const { return written_; }
  TPDFLib* lib() const { return lib_; }

 private:
  TPDFLib* lib_;
  uint64_t written_ = 0;
};

template <class Sink>
void PutText(Sink& w, const char* text) {
  w.Put(text, static_cast<uint32_t>(std::strlen(text)));
}

template <class Sink>
void PutInteger(Sink& w, int64_t v) {
  w.PutFormatted(core::kIntegerTextSize, [v](char* out) { return core::FormatInteger(v, out); });
}

template <class Sink>
void PutAtom(Sink& w, TULAtom atom) {
  const core::AtomNode* node = NodeOf(w.lib(), atom);
  w.PutChar('/');
  w.Put(node->escaped, node->escapedLength);
}

template <class Sink>
void PutHexString(Sink& w, const uint8_t* bytes, uint32_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[512];
  w.PutChar('<');
  for (uint32_t i = 0; i < length;) {
    uint32_t used = 0;
    for (; i < length && used < sizeof buf; ++i) {
      buf[used++] = kHex[bytes[i] >> 4];
      buf[used++] = kHex[bytes[i] & 15];
    }
    w.Put(buf, used);
  }
  w.PutChar('>');
}

// A real is written in whole-number form when it has no fraction to show,
// and so reads back as an integer. Next to a stray R keyword that changes
// more than its kind: in "[1. 0 R]" the reader keeps a real, an integer
// and a keyword, but "1 0 R" would read back as a reference to object 1.
// So a real that is one of the two numbers just before a stray R is
// written with its point.
bool IsNumber(const TCosObj* o) { return (o->type & (CosTypeInteger | CosTypeReal)) != 0; }

bool IsStrayR(const TCosObj* o) { return o->type == CosTypeKeyword && std::strcmp(o->keyword, "R") == 0; }

bool CompletesReference(const TCosObj* array, uint32_t i) {
  TCosObj* const* items = array->arr.items;
  const uint32_t count = array->arr.count;
  if (count - i > 2 && IsNumber(items[i + 1]) && IsStrayR(items[i + 2])) return true;
  return i > 0 && count - i > 1 && IsNumber(items[i - 1]) && IsStrayR(items[i + 1]);
}

template <class Sink>
void PutReal(Sink& w, double v, bool keepPoint) {
  w.PutFormatted(core::kExactRealTextSize + 2, [v, keepPoint](char* out) {
    uint32_t n = core::FormatRealExact(v, out);
    if (keepPoint && std::memchr(out, '.', n) == nullptr) {
      out[n++] = '.';
      out[n++] = '0';
      out[n] = '\0';
    }
    return n;
  });
}

// Objects built through the API may nest deeper than any parsed one; past
// this depth the walk refuses instead of exhausting the stack.
constexpr uint32_t kMaxWriteDepth = 4096;

template <class Sink>
void Write(Sink& w, TCosObj* o, uint32_t depth = 0) {
  if (depth > kMaxWriteDepth) Raise(w.lib(), err::kIllegalCosObject);
  switch (o->type) {
    case CosTypeReference:
      if (Head(o->doc)->writingFile && !Head(o->doc)->ops->holdsObject(o->doc, o->ref.number)) {
        PutText(w, "null");
        return;
      }
      PutInteger(w, o->ref.number);
      w.PutChar(' ');
      PutInteger(w, o->ref.generation);
      PutText(w, " R");
      return;
    case CosTypeNull:
      PutText(w, "null");
      return;
    case CosTypeInteger:
      PutInteger(w, o->intValue);
      return;
    case CosTypeReal:
      PutReal(w, o->realValue, false);
      return;
    case CosTypeBoolean:
      PutText(w, o->boolValue ? "true" : "false");
      return;
    case CosTypeName:
      PutAtom(w, o->atom);
      return;
    case CosTypeString:
      if (o->str.hex) {
        PutHexString(w, o->str.bytes, o->str.length);
      } else {
        w.PutChar('(');
        core::ForEachEscapedPiece(o->str.bytes, o->str.length,
                                  [&](const void* p, uint32_t n) { w.Put(p, n); });
        w.PutChar(')');
      }
      return;
    case CosTypeDictionary:
      PutText(w, "<<");
      for (uint32_t i = 0; i < o->dict.count; ++i) {
        TCosObj* v = o->dict.pairs[i].value;
        PutAtom(w, o->dict.pairs[i].key);
        if (v->type & kNeedsBlank) w.PutChar(' ');
        Write(w, v, depth + 1);
      }
      PutText(w, ">>");
      return;
    case CosTypeArray: {
      const uint64_t start = w.Written();
      PutText(w, "[ ");
      for (uint32_t i = 0; i < o->arr.count; ++i) {
        TCosObj* item = o->arr.items[i];
        if (i > 0 && (item->type & kNeedsBlank)) w.PutChar(' ');
        if (item->type == CosTypeReal && CompletesReference(o, i))
          PutReal(w, item->realValue, true);
        else
          Write(w, item, depth + 1);
      }
      w.PutChar(']');
      for (uint64_t n = w.Written() - start; n < o->arr.minWidth; ++n) w.PutChar(' ');
      return;
    }
    case CosTypeStream:
      Write(w, o->stm.dict, depth + 1);
      PutText(w, "stream\r\n");
      w.PutData(o->stm.data, core::StreamGetSize(o->stm.data));
      PutText(w, "\nendstream");
      return;
    case CosTypeKeyword:
      PutText(w, o->keyword);
      return;
    default:
      Raise(w.lib(), err::kInvalidObject);
  }
}

}  // namespace

void WriteToStream(TCosObj* o, TULStream* s) {
  TPDFLib* lib = LibOf(o);
  if (s == nullptr) Raise(lib, err::kInvalidObject);
  StreamSink w(lib, s);
  Write(w, o);
  w.Flush();
}

uint32_t SerializedLength(TCosObj* o) {
  TPDFLib* lib = LibOf(o);
  CountSink count(lib);
  Write(count, o);
  const uint64_t n = count.Written();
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
