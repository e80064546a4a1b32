// Byte sources and bounded sinks shared by the decoding steps.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/error.h"
#include "core/stream.h"
#include "cos/filters.h"

namespace orvo::cos {

// Reads a stream through a small block, so byte-at-a-time decoders do not pay
// for a stream call per byte.
class ByteSource {
 public:
  explicit ByteSource(TULStream* s) : stream_(s) {}
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next byte, or -1 at the end of the stream.
  int Next() {
    if (cur_ == end_ && !Refill()) return -1;
    return buffer_[cur_++];
  }

 private:
  bool Refill() {
    if (atEnd_) return false;
    end_ = core::StreamRead(stream_, buffer_, sizeof buffer_);
    cur_ = 0;
    if (end_ == 0) atEnd_ = true;
    return end_ != 0;
  }

  TULStream* stream_;
  uint32_t cur_ = 0;
  uint32_t end_ = 0;
  bool atEnd_ = false;
  uint8_t buffer_[4096];
};

// Writes decoded bytes to a stream, buffered, and refuses to let one step's
// output pass the context's decodeLimit: a few bytes of crafted input can
// otherwise expand to gigabytes. `code` is the failing step's own error.
// Flush() must be called once the step is done; the destructor does not
// write, since it may run during unwinding.
class DecodeSink {
 public:
  DecodeSink(TULStream* out, TPDFErrorCode code) : out_(out), code_(code), limit_(out->lib->decodeLimit) {}
  DecodeSink(const DecodeSink&) = delete;
  DecodeSink& operator=(const DecodeSink&) = delete;

  void Put(uint8_t byte) {
    if (used_ == sizeof buffer_) Flush();
    Count(1);
    buffer_[used_++] = byte;
  }

  void Write(const uint8_t* bytes, uint32_t length) {
    if (length <= sizeof buffer_ - used_) {
      Count(length);
      for (uint32_t i = 0; i < length; ++i) buffer_[used_ + i] = bytes[i];
      used_ += length;
      return;
    }
    Flush();
    Count(length);
    core::StreamWrite(out_, bytes, length);
  }

  void Flush() {
    if (used_ == 0) return;
    const uint32_t n = used_;
    used_ = 0;
    core::StreamWrite(out_, buffer_, n);
  }

  TPDFLib* lib() const { return out_->lib; }
  TPDFErrorCode code() const { return code_; }
  uint32_t limit() const { return limit_; }

 private:
  void Count(uint32_t length) {
    if (length > limit_ - written_) Raise(out_->lib, code_);
    written_ += length;
  }

  TULStream* out_;
  TPDFErrorCode code_;
  uint32_t limit_;
  uint32_t written_ = 0;  // never above limit_, so the arithmetic above cannot wrap
  uint32_t used_ = 0;
  uint8_t buffer_[4096];
};

}  // namespace orvo::cos
