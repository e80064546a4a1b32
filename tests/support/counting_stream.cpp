/*
 * Builds an engine stream over a CountingSource's string. Every callback goes through Of, so calls
 * counts each one. Reads, looks and seeks share pos as their one cursor.
 */
#include "support/counting_stream.h"

#include <algorithm>
#include <cstring>

#include "core/stream.h"

namespace orvo::test {

namespace {

CountingSource* Of(void* handle) {
  auto* s = static_cast<CountingSource*>(handle);
  ++s->calls;
  return s;
}

uint32_t Left(const CountingSource* s) {
  return s->pos >= s->data.size() ? 0 : static_cast<uint32_t>(s->data.size()) - s->pos;
}

}  // namespace

TULStream* NewCountingStream(TPDFLib* lib, CountingSource* source) {
  return core::StreamCustomNew(
      lib,
      [](TPDFLib*, void* h, void* to, uint32_t n) -> uint32_t {
        CountingSource* s = Of(h);
        n = std::min(n, Left(s));
        // The request is capped first by what is left, then by mostPerRead. With 10 bytes left, a
        // limit of 4 and a request of 64, 4 bytes are copied.
        if (s->mostPerRead != 0) n = std::min(n, s->mostPerRead);
        if (n != 0) std::memcpy(to, s->data.data() + s->pos, n);
        s->pos += n;
        s->bytesRead += n;
        return n;
      },
      nullptr, [](TPDFLib*, void* h) -> uint32_t { return Of(h)->pos; },
      [](TPDFLib*, void* h, uint32_t p) -> uint32_t {
        CountingSource* s = Of(h);
        ++s->seeks;
        // Any position is taken, even one past the end, where Left then reports zero bytes left.
        return s->pos = p;
      },
      [](TPDFLib*, void* h) -> uint32_t { return static_cast<uint32_t>(Of(h)->data.size()); },
      [](TPDFLib*, void* h) -> int {
        CountingSource* s = Of(h);
        if (Left(s) == 0) return -1;
        ++s->bytesRead;
        return static_cast<uint8_t>(s->data[s->pos++]);
      },
      [](TPDFLib*, void* h) -> int {
        CountingSource* s = Of(h);
        if (Left(s) == 0) return -1;
        ++s->bytesRead;
        // Looks without advancing pos, yet still adds the byte to bytesRead.
        return static_cast<uint8_t>(s->data[s->pos]);
      },
      source);
}

}  // namespace orvo::test
