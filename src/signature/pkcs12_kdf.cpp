/*
 * Derives keys, IVs and MAC keys from a password and salt with SHA-1, computes and checks an
 * HMAC-SHA1 over data, and runs two 8-byte-block CBC ciphers with block padding. PKCS12KeyDerive
 * does the core derivation; PKCS12PasswordKeyDerive first turns a byte password into its
 * two-bytes-per-character form; the MAC code and the key/IV set-up call it with different purpose
 * ids. Cipher set-up runs PBECipherSelect, then PBEKeyIVGen, then PBECipherInit. PBECipherUpdate
 * keeps an incomplete block in the cipher's partial buffer between calls, and PBECipherFinal pads
 * or strips padding. Stack buffers holding key material are overwritten by WipeGuard when their
 * scope ends.
 */
#include "signature/pkcs12_kdf.h"

#include <cstring>

#include "core/error.h"
#include "signature/hmac_sha1.h"
#include "signature/sha1.h"

namespace orvo::signature {
namespace {

constexpr size_t kU = 20;  // SHA-1 output
constexpr size_t kV = 64;  // SHA-1 block

size_t RoundUpToBlock(TPDFLib* lib, size_t n) {
  // Rounds up to a multiple of 64: 20 gives (20 + 63) / 64 * 64 = 64, 64 stays 64, and 0 stays 0.
  return CheckedMul(lib, (CheckedAdd(lib, n, kV - 1)) / kV, kV);
}

// Fills `dst` with repeated copies of `src` (nothing when src is empty).
void Repeat(uint8_t* dst, size_t dstLength, const uint8_t* src, size_t srcLength) {
  // An empty source only meets an empty destination here, since a zero length rounds up to zero.
  if (srcLength == 0) return;
  for (size_t i = 0; i < dstLength; ++i) dst[i] = src[i % srcLength];
}

// The BMPString form of a byte password: 00 b per byte, then 00 00.
ctx::SecureBytes BmpPassword(TPDFLib* lib, const char* password, int32_t passwordLength) {
  // A negative length means the password is NUL-terminated.
  const size_t n = passwordLength < 0 ? std::strlen(password) : size_t(passwordLength);
  // For "ab", n = 2 gives 6 bytes. Only the odd offsets are written below, so the zero high bytes
  // and the closing 00 00 are whatever MakeSecureBytes starts the buffer with.
  ctx::SecureBytes bmp = ctx::MakeSecureBytes(lib, CheckedAdd(lib, CheckedMul(lib, n, 2), 2));
  for (size_t i = 0; i < n; ++i) bmp[2 * i + 1] = static_cast<uint8_t>(password[i]);
  return bmp;
}

// Overwrites the n bytes at p when the scope ends, so secrets on the stack are wiped on every
// return path.
struct WipeGuard {
  void* p;
  size_t n;
  ~WipeGuard() { Wipe(p, n); }
};

// True for 101, 102, 104 and 105, and for the index range 41 to 46. The supported 103 and 106
// reach the default case and fall outside that range.
bool IsUnsupportedScheme(int32_t algorithm) {
  switch (algorithm) {
    case kOidPbeWithSHAAnd128BitRC4:
    case kOidPbeWithSHAAnd40BitRC4:
    case kOidPbeWithSHAAnd2KeyTripleDESCBC:
    case kOidPbeWithSHAAnd128BitRC2CBC:
      return true;
    default:
      return algorithm >= kOidPbeWithMD2AndDESCBC && algorithm <= kOidPbeWithSHA1AndRC2CBC;
  }
}

// Index 103 selects triple DES; every other algorithm goes to RC2, so only a cipher Init has
// accepted should reach here.
void RunBlocks(TPBECipher* c, const uint8_t* in, uint8_t* out, size_t length) {
  if (c->algorithm == kOidPbeWithSHAAnd3KeyTripleDESCBC) {
    DES3CBC(in, out, length, &c->des[0], &c->des[1], &c->des[2], c->runningIv, c->direction);
  } else {
    RC2CBC(in, out, length, &c->rc2, c->runningIv, c->direction);
  }
}

}  // namespace

void PKCS12KeyDerive(TPDFLib* lib, const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                     size_t saltLength, int32_t id, uint32_t iterations, uint8_t* output,
                     size_t outputLength) {
  // A null pointer counts as empty, whatever length is passed.
  if (password == nullptr) passwordLength = 0;
  if (salt == nullptr) saltLength = 0;
  // An 8-byte salt fills S with eight copies. A 20-byte password fills P with three copies and the
  // first 4 bytes of a fourth.
  const size_t sLength = RoundUpToBlock(lib, saltLength);
  const size_t pLength = RoundUpToBlock(lib, passwordLength);
  ctx::SecureBytes input = ctx::MakeSecureBytes(lib, CheckedAdd(lib, sLength, pLength));
  Repeat(input.data(), sLength, salt, saltLength);
  Repeat(input.data() + sLength, pLength, password, passwordLength);

  uint8_t a[kU];
  uint8_t b[kV];
  TSHA1Context sha;
  WipeGuard guardA{a, sizeof(a)}, guardB{b, sizeof(b)}, guardSha{&sha, sizeof(sha)};
  // Zero is raised to one so that iterations - 1 below cannot wrap around to 4294967295.
  if (iterations < 1) iterations = 1;
  // D is one whole block of the id byte, the same for every output block:
  // its compression is done once, and each block's hash starts from there.
  TSHA1Context afterD;
  WipeGuard guardD{&afterD, sizeof(afterD)};
  {
    uint8_t d[kV];
    std::memset(d, static_cast<uint8_t>(id), sizeof(d));
    SHA1Init(&afterD);
    SHA1Update(&afterD, d, sizeof(d));
  }

  size_t done = 0;
  while (done < outputLength) {
    // Starts from the saved state after D instead of hashing D again for each block.
    sha = afterD;
    SHA1Update(&sha, input.data(), input.size());
    SHA1Final(&sha, a);
    // The first hash was done above, so iterations - 1 is what remains for SHA1Iterate.
    SHA1Iterate(a, iterations - 1);
    // For a 24-byte output the first pass takes 20 bytes and the second takes 4.
    const size_t take = outputLength - done < kU ? outputLength - done : kU;
    std::memcpy(output + done, a, take);
    done += take;
    if (done >= outputLength) break;
    // Every 64-byte block of I becomes (block + B + 1) mod 2^512.
    Repeat(b, sizeof(b), a, sizeof(a));
    for (size_t off = 0; off < input.size(); off += kV) {
      // Starting the carry at 1 supplies the +1. The bytes are added from the last one, as a
      // big-endian number, and a carry out of byte 0 is dropped, which gives the mod 2^512. For
      // example, FF + 01 + 1 = 0x101 stores 01 and carries 1.
      unsigned carry = 1;
      for (size_t k = kV; k-- > 0;) {
        carry += unsigned(input[off + k]) + b[k];
        input[off + k] = static_cast<uint8_t>(carry);
        carry >>= 8;
      }
    }
  }
}

void PKCS12PasswordKeyDerive(TPDFLib* lib, const char* password, int32_t passwordLength, const uint8_t* salt,
                             size_t saltLength, int32_t id, uint32_t iterations, uint8_t* output,
                             size_t outputLength) {
  if (password == nullptr) {
    // A null password gives an empty P, which differs from the 00 00 that "" gives.
    PKCS12KeyDerive(lib, nullptr, 0, salt, saltLength, id, iterations, output, outputLength);
    return;
  }
  ctx::SecureBytes bmp = BmpPassword(lib, password, passwordLength);
  PKCS12KeyDerive(lib, bmp.data(), bmp.size(), salt, saltLength, id, iterations, output, outputLength);
}

uint32_t PKCS12IterationCount(TPDFLib* lib, const uint8_t* integer, size_t length) {
  if (integer == nullptr || length > 8) return 1;
  uint64_t value = 0;
  // Folds the bytes big-endian: 01 00 gives 256. At most 8 bytes are read, so the value fits in 64
  // bits. A zero length gives 0, which returns 1 below.
  for (size_t i = 0; i < length; ++i) value = (value << 8) | integer[i];
  if (value < 2) return 1;
  if (value > kPKCS12MaxIterations) Raise(lib, err::kSigOtherError);
  return static_cast<uint32_t>(value);
}

void PKCS12ComputeMac(TPDFLib* lib, const char* password, int32_t passwordLength, const uint8_t* salt,
                      size_t saltLength, uint32_t iterations, const uint8_t* data, size_t dataLength,
                      uint8_t mac[20]) {
  uint8_t key[kU];
  WipeGuard guardKey{key, sizeof(key)};
  // The key is one SHA-1 output long and uses the MAC purpose id.
  PKCS12PasswordKeyDerive(lib, password, passwordLength, salt, saltLength, kPKCS12MacId, iterations, key,
                          sizeof(key));
  THMACSHA1Context hmac;
  WipeGuard guardHmac{&hmac, sizeof(hmac)};
  HMACSHA1Init(&hmac, key, sizeof(key));
  HMACSHA1Update(&hmac, data, dataLength);
  HMACSHA1Final(&hmac, mac);
}

bool PKCS12VerifyMac(TPDFLib* lib, const char* password, int32_t passwordLength, const uint8_t* salt,
                     size_t saltLength, uint32_t iterations, const uint8_t* data, size_t dataLength,
                     const uint8_t* expected, size_t expectedLength) {
  // A stored digest of any length other than 20 fails without hashing anything.
  if (expected == nullptr || expectedLength != kU) return false;
  uint8_t mac[kU];
  WipeGuard guardMac{mac, sizeof(mac)};
  PKCS12ComputeMac(lib, password, passwordLength, salt, saltLength, iterations, data, dataLength, mac);
  if (ConstantTimeEqual(mac, expected, kU)) return true;
  if (password != nullptr) return false;
  // A null password is tried again as "", whose length 0 derives from 00 00.
  PKCS12ComputeMac(lib, "", 0, salt, saltLength, iterations, data, dataLength, mac);
  return ConstantTimeEqual(mac, expected, kU);
}

void PBECipherSelect(TPDFLib* lib, int32_t algorithm, const char* password, int32_t passwordLength,
                     const uint8_t* salt, size_t saltLength, uint32_t iterations, TPBECipher* cipher,
                     int32_t direction) {
  if (cipher == nullptr) Raise(lib, err::kSigInvalidObject);
  // Clearing the struct leaves the algorithm at 0 and the IVs at zero unless set later.
  std::memset(cipher, 0, sizeof(*cipher));
  cipher->lib = lib;
  cipher->blockSize = 8;
  cipher->ivLength = 8;
  if (algorithm == kOidPbeWithSHAAnd3KeyTripleDESCBC) {
    cipher->algorithm = algorithm;
    // 24 bytes for three 8-byte DES keys; for RC2, 5 bytes is 40 bits.
    cipher->keyLength = 24;
  } else if (algorithm == kOidPbeWithSHAAnd40BitRC2CBC) {
    cipher->algorithm = algorithm;
    cipher->keyLength = 5;
  } else if (IsUnsupportedScheme(algorithm)) {
    Raise(lib, err::kNotImplemented);
  } else {
    Raise(lib, err::kOtherError);  // no cipher: set-up cannot proceed
  }
  PBEKeyIVGen(lib, cipher, password, passwordLength, salt, saltLength, iterations, direction);
}

void PBEKeyIVGen(TPDFLib* lib, TPBECipher* cipher, const char* password, int32_t passwordLength,
                 const uint8_t* salt, size_t saltLength, uint32_t iterations, int32_t direction) {
  if (cipher == nullptr) Raise(lib, err::kSigInvalidObject);
  uint8_t key[24];
  uint8_t iv[8];
  WipeGuard guardKey{key, sizeof(key)}, guardIv{iv, sizeof(iv)};
  // A key length outside 1 to 24 becomes 0 and is refused. This keeps the derivation inside the
  // 24-byte key buffer.
  const size_t keyLength = cipher->keyLength > 0 && cipher->keyLength <= 24 ? size_t(cipher->keyLength) : 0;
  if (keyLength == 0) Raise(lib, err::kOtherError);
  PKCS12PasswordKeyDerive(lib, password, passwordLength, salt, saltLength, kPKCS12KeyId, iterations, key,
                          keyLength);
  // The IV is always 8 bytes and uses its own purpose id, so it differs from the key.
  PKCS12PasswordKeyDerive(lib, password, passwordLength, salt, saltLength, kPKCS12IvId, iterations, iv,
                          sizeof(iv));
  PBECipherInit(lib, cipher, key, iv, direction);
}

void PBECipherInit(TPDFLib* lib, TPBECipher* cipher, const uint8_t* key, const uint8_t* iv,
                   int32_t direction) {
  if (cipher == nullptr) Raise(lib, err::kSigInvalidObject);
  cipher->lib = lib;
  // RC2's effective bits follow the key length: 5 bytes give 40.
  cipher->rc2EffectiveBits = cipher->keyLength * 8;
  // A null IV leaves both IVs as they were, which is zero after Select.
  if (iv != nullptr) {
    std::memcpy(cipher->iv, iv, sizeof(cipher->iv));
    std::memcpy(cipher->runningIv, iv, sizeof(cipher->runningIv));
  }
  if (key == nullptr) Raise(lib, err::kOtherError);
  // The 24-byte key splits into three 8-byte DES keys at offsets 0, 8 and 16.
  if (cipher->algorithm == kOidPbeWithSHAAnd3KeyTripleDESCBC && cipher->keyLength == 24) {
    DESSetKey(key, &cipher->des[0]);
    DESSetKey(key + 8, &cipher->des[1]);
    DESSetKey(key + 16, &cipher->des[2]);
  } else if (cipher->algorithm == kOidPbeWithSHAAnd40BitRC2CBC && cipher->keyLength > 0) {
    RC2SetKey(&cipher->rc2, size_t(cipher->keyLength), key, cipher->rc2EffectiveBits);
  } else {
    Raise(lib, err::kOtherError);
  }
  // -1 keeps the previous direction; any other nonzero value means encrypt (1).
  if (direction != -1) cipher->direction = direction != 0 ? 1 : 0;
  cipher->buffered = 0;
}

void PBECipherUpdate(TPBECipher* cipher, const uint8_t* input, size_t length, uint8_t* output,
                     size_t* produced) {
  size_t written = 0;
  // A previous partial block is topped up first. With 5 bytes buffered and length 10, 3 bytes
  // complete a block and 8 bytes are written; the remaining 7 are whole = 0 and are buffered
  // below.
  if (cipher->buffered > 0 && length > 0) {
    const size_t room = size_t(8 - cipher->buffered);
    const size_t take = length < room ? length : room;
    std::memcpy(cipher->partial + cipher->buffered, input, take);
    cipher->buffered += int32_t(take);
    input += take;
    length -= take;
    if (cipher->buffered == 8) {
      RunBlocks(cipher, cipher->partial, output, 8);
      written = 8;
      cipher->buffered = 0;
    }
  }
  const size_t whole = length / 8 * 8;
  if (whole > 0) {
    RunBlocks(cipher, input, output + written, whole);
    written += whole;
  }
  if (length > whole) {
    std::memcpy(cipher->partial, input + whole, length - whole);
    cipher->buffered = int32_t(length - whole);
  }
  *produced = written;
}

void PBECipherFinal(TPBECipher* cipher, uint8_t* output, size_t* produced) {
  *produced = 0;
  uint8_t block[8];
  WipeGuard guard{block, sizeof(block)};
  if (cipher->direction) {
    // The pad runs from 1 to 8: with 3 bytes buffered, five bytes of 05 are added; with none
    // buffered, a whole block of 08.
    const uint8_t pad = static_cast<uint8_t>(8 - cipher->buffered);
    std::memcpy(block, cipher->partial, size_t(cipher->buffered));
    std::memset(block + cipher->buffered, pad, pad);
    RunBlocks(cipher, block, output, 8);
    cipher->buffered = 0;
    *produced = 8;
    return;
  }
  // Decryption needs exactly one full held block, which PBEDecryptAll places in partial.
  if (cipher->buffered != 8) Raise(cipher->lib, err::kOtherError);
  RunBlocks(cipher, cipher->partial, block, 8);
  cipher->buffered = 0;
  const uint8_t n = block[7];
  // A pad byte of 0 is no padding at all and is refused like any other bad
  // value; the pad bytes are checked without an early exit.
  unsigned bad = (n == 0) | (n > 8);
  // Byte i is a pad byte when i >= 8 - n, so n = 3 checks bytes 5, 6 and 7.
  for (int i = 0; i < 8; ++i) bad |= unsigned(i >= 8 - n) & unsigned(block[i] != n);
  if (bad) Raise(cipher->lib, err::kOtherError);
  // Between 0 and 7 plaintext bytes remain in the final block.
  std::memcpy(output, block, size_t(8 - n));
  *produced = size_t(8 - n);
}

// Overwrites the whole struct, the lib pointer included.
void PBECipherWipe(TPBECipher* cipher) { Wipe(cipher, sizeof(*cipher)); }

ctx::SecureBytes PBECrypt(TPDFLib* lib, int32_t algorithm, const char* password, int32_t passwordLength,
                          const uint8_t* salt, size_t saltLength, uint32_t iterations, const uint8_t* input,
                          size_t inputLength) {
  TPBECipher cipher;
  WipeGuard guard{&cipher, sizeof(cipher)};
  // Direction 0 sets the cipher up for decryption.
  PBECipherSelect(lib, algorithm, password, passwordLength, salt, saltLength, iterations, &cipher, 0);
  return PBEDecryptAll(lib, &cipher, input, inputLength);
}

ctx::SecureBytes PBEDecryptAll(TPDFLib* lib, TPBECipher* cipher, const uint8_t* input, size_t inputLength) {
  if (cipher == nullptr) Raise(lib, err::kSigInvalidObject);
  // Input plus 8 bytes bounds everything Update and Final can write.
  ctx::SecureBytes out = ctx::MakeSecureBytes(lib, CheckedAdd(lib, inputLength, 8));
  // The last whole block is held back for the padding check.
  const size_t body = (inputLength % 8 == 0 && inputLength > 0) ? inputLength - 8 : inputLength;
  size_t produced = 0;
  PBECipherUpdate(cipher, input, body, out.data(), &produced);
  size_t total = produced;
  if (body < inputLength) {
    // The body is whole blocks here, so Update left nothing buffered and this block can replace
    // the partial buffer.
    std::memcpy(cipher->partial, input + body, 8);
    cipher->buffered = 8;
  }
  PBECipherFinal(cipher, out.data() + total, &produced);
  total += produced;
  // Trims the buffer to the plaintext's length.
  out.resize(total);
  return out;
}

}  // namespace orvo::signature
