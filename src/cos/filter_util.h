// Byte sources and bounded sinks shared by the decoding steps.
#pragma once

#include <algorithm>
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
    end_ = core::StreamReadFully(stream_, buffer_, sizeof buffer_);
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

// The output one decode may still make. One budget spans every step of a
// filter chain, and a step's input is handed back to it once the step is
// done, so that at most one limit's worth of output is alive at a time.
struct DecodeBudget {
  uint64_t left;
  // Flate data that is damaged or cut short ends the output where the
  // damage starts, as readers draw it, rather than failing the step.
  bool keepHead = false;
};

class RowPredictor;  // filter_predictor.h

// Writes decoded bytes to a stream, buffered, and refuses to let them pass
// the decode budget (by default the context's decodeLimit): a few bytes of
// crafted input can otherwise expand to gigabytes. `code` is the failing
// step's own error. With a predictor set, the bytes put are rows of
// samples and only each complete row's decoded samples are written.
// Flush() must be called once the step is done; the destructor does not
// write, since it may run during unwinding.
class DecodeSink {
 public:
  DecodeSink(TULStream* out, TPDFErrorCode code, DecodeBudget* budget = nullptr)
      : out_(out), code_(code), own_{out->lib->decodeLimit}, budget_(budget != nullptr ? budget : &own_) {}
  DecodeSink(const DecodeSink&) = delete;
  DecodeSink& operator=(const DecodeSink&) = delete;

  void SetPredictor(RowPredictor* rows) { rows_ = rows; }

  void Put(uint8_t byte) {
    if (rows_ != nullptr) {
      Feed(&byte, 1);
      return;
    }
    if (used_ == sizeof buffer_) Flush();
    Count(1);
    buffer_[used_++] = byte;
  }

  void Write(const uint8_t* bytes, uint32_t length) {
    if (rows_ != nullptr) {
      Feed(bytes, length);
      return;
    }
    Emit(bytes, length);
  }

  // Writes decoded bytes past any predictor.
  void Emit(const uint8_t* bytes, uint32_t length) {
    if (length <= sizeof buffer_ - used_) {
      Count(length);
      for (uint32_t i = 0; i < length; ++i) buffer_[used_ + i] = bytes[i];
      used_ += length;
      return;
    }
    Flush();
    Count(length);
    Grow(length);
    core::StreamWrite(out_, bytes, length);
  }

  void Flush() {
    if (used_ == 0) return;
    const uint32_t n = used_;
    used_ = 0;
    Grow(n);
    core::StreamWrite(out_, buffer_, n);
  }

  // Room to decode into in place: a window onto the output's own memory,
  // or null (an output that is no memory stream written at its end, or a
  // predictor in between). Commit() then takes the bytes that were written
  // there. Room already reserved is used as it is, down to a small rest;
  // only then does the output grow, to at least `want` bytes of room, so a
  // well-reserved output is never moved.
  uint8_t* Window(uint32_t want, uint32_t* size) {
    if (rows_ != nullptr || !core::IsWritableMemory(out_) || out_->borrowed || out_->position != out_->size)
      return nullptr;
    Flush();
    core::StreamTouch(out_);
    if (out_->capacity - out_->size < kSmallestWindow) Grow(want);
    *size = out_->capacity - out_->size;
    return out_->buffer + out_->size;
  }
  void Commit(uint32_t length) {
    Count(length);
    out_->size += length;
    out_->position = out_->size;
  }

  // Makes room for about `bytes` more in a memory output at once, within
  // what the budget still allows, so that large outputs grow in few steps.
  void Reserve(uint64_t bytes) {
    if (!core::IsWritableMemory(out_) || out_->position != out_->size) return;
    bytes = std::min<uint64_t>(bytes, budget_->left);
    const uint64_t want = static_cast<uint64_t>(out_->size) + bytes;
    if (want > out_->capacity && want <= kMaxBlock)
      core::StreamSetCapacity(out_, static_cast<uint32_t>(want));
  }

  TPDFLib* lib() const { return out_->lib; }
  TPDFErrorCode code() const { return code_; }
  uint64_t left() const { return budget_->left; }

 private:
  void Feed(const uint8_t* bytes, uint32_t length);  // filter_predictor.cpp

  // Grows a memory output in doubling steps, but never past what the
  // budget still allows: its capacity, not only its content, stays within.
  void Grow(uint32_t length) {
    if (!core::IsWritableMemory(out_) || out_->borrowed) return;
    const uint64_t end = static_cast<uint64_t>(out_->position) + length;
    if (end <= out_->capacity) return;
    uint64_t want = std::max<uint64_t>(end, static_cast<uint64_t>(out_->capacity) * 2);
    want = std::min<uint64_t>(want, end + budget_->left);
    if (want > kMaxBlock) want = kMaxBlock;
    core::StreamSetCapacity(out_, static_cast<uint32_t>(want));
  }

  void Count(uint32_t length) {
    if (length > budget_->left) Raise(out_->lib, code_);
    budget_->left -= length;
  }

  static constexpr uint32_t kSmallestWindow = 1024;

  TULStream* out_;
  TPDFErrorCode code_;
  DecodeBudget own_;
  DecodeBudget* budget_;
  RowPredictor* rows_ = nullptr;
  uint32_t used_ = 0;
  uint8_t buffer_[4096];
};

}  // namespace orvo::cos
