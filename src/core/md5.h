// MD5 (RFC 1321): the file keys of the older password schemes, the
// per-object keys and the document identifier.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::core {

constexpr size_t kMd5DigestSize = 16;
constexpr size_t kMd5BlockSize = 64;

struct Md5 {
  uint32_t state[4];
  uint64_t length;  // bytes hashed so far
  uint8_t buffer[64];
  uint32_t used;  // bytes waiting in buffer
};

void Md5Init(Md5* c);
// Whole blocks of the input are compressed straight from the caller's
// buffer; only a partial block is copied.
void Md5Update(Md5* c, const void* data, size_t n);
// Pads, writes the digest and wipes the whole context (it may hold a digest
// of a password).
void Md5Final(Md5* c, uint8_t digest[16]);
void Md5Digest(const void* data, size_t n, uint8_t digest[16]);

// Compresses `blocks` 64-byte blocks into the state.
void Md5Transform(uint32_t state[4], const uint8_t* data, size_t blocks);

}  // namespace orvo::core
