/*
 * Implements the standard password security handler: deriving file keys from passwords, checking
 * user and owner passwords, building the O, U, UE, OE and Perms entries for a save, and encrypting
 * or decrypting the strings and streams inside an object. The password checks use SHA-256 hashes
 * and AES-256 key wrapping when both R and V are 5 or more, and the MD5 and RC4 scheme with padded
 * passwords otherwise. The check and calc functions fill sec->key, which PDFSecurityCryptObject
 * and the RC4 and AES helpers then read for each object, mixing in the object number and
 * generation packed into keyMaterial. Secret and AesKey wipe temporary keys when their scope ends.
 */
#include "security/standard_handler.h"

#include <algorithm>
#include <cstring>

#include "core/atoms.h"
#include "core/md5.h"
#include "core/memory.h"
#include "core/stream.h"
#include "cos/cos_build.h"
#include "cos/cos_object.h"
#include "platform/random.h"
#include "security/aes.h"
#include "security/rc4.h"
#include "security/sha256.h"

namespace orvo::security {

using core::Md5;
using core::Md5Digest;
using core::Md5Final;
using core::Md5Init;
using core::Md5Update;

namespace {

// The padding string of the MD5 password scheme.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
// Appended after the object bytes when ObjectAesKey derives a per-object AES-128 key.
constexpr uint8_t kAesSalt[4] = {'s', 'A', 'l', 'T'};
// Passwords are cut to 32 bytes before padding in the MD5 scheme and to 127 bytes before hashing
// in the SHA-256 scheme.
constexpr size_t kMaxPasswordMd5 = 32;
constexpr size_t kMaxPasswordSha = 127;

// Wipes a fixed-size secret when it goes out of scope.
template <size_t N>
struct Secret {
  uint8_t b[N];
  Secret() { std::memset(b, 0, N); }
  ~Secret() { Wipe(b, N); }
  // Copying is deleted so the bytes cannot be duplicated into an object that the destructor does
  // not wipe.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
};

// Holds an expanded AES key and wipes it with AESWipe when the scope ends.
struct AesKey {
  TAESContext c;
  ~AesKey() { AESWipe(&c); }
};

// Compares without stopping at the first difference.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  // OR-ing every XOR makes the loop run over all n bytes wherever the first mismatch is.
  uint8_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Takes at most 32 password bytes and fills the rest from kPadding. Example: a 5-byte password
// keeps its 5 bytes followed by the first 27 padding bytes; an empty one yields kPadding itself.
void PadPassword(const uint8_t* pw, size_t n, uint8_t out[32]) {
  n = std::min(n, kMaxPasswordMd5);
  if (n > 0) std::memcpy(out, pw, n);
  std::memcpy(out + n, kPadding, 32 - n);
}

// The identifier feeds the MD5 key derivation; a missing identifier or one that is not a string
// raises kInvalidObject.
TCosObj* RequireId(TPDFLib* lib, const TPDFSecurity* sec) {
  TCosObj* id = sec->id;
  if (id == nullptr || id->type != CosTypeString) Raise(lib, err::kInvalidObject);
  return id;
}

size_t Md5KeyLength(const TPDFSecurity* sec) {
  // Key length in bytes clamped to 5..16, so an oversized or tiny Length cannot reach past the
  // 16-byte digests.
  return static_cast<size_t>(std::clamp<int32_t>(sec->keyLength, 5, 16));
}

// The file key of revisions 2 to 4 from a padded user password.
void FileKeyMd5(TPDFLib* lib, TPDFSecurity* sec, const uint8_t padded[32]) {
  TCosObj* id = RequireId(lib, sec);
  const size_t n = Md5KeyLength(sec);
  Secret<16> digest;
  Md5 c;
  Md5Init(&c);
  Md5Update(&c, padded, 32);
  Md5Update(&c, sec->o, 32);
  uint8_t p[4];
  // P goes in as the four little-endian bytes of its bit pattern, so a negative P hashes as its
  // two's-complement form.
  StoreLE32(p, static_cast<uint32_t>(sec->p));
  Md5Update(&c, p, 4);
  Md5Update(&c, id->str.bytes, id->str.length);
  // With revision 4 or above and unencrypted metadata, four 0xFF bytes are appended, so the key
  // differs from the encrypted-metadata case.
  if (sec->r >= 4 && !sec->encryptMetadata) {
    constexpr uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Md5Update(&c, kNoMetadata, 4);
  }
  Md5Final(&c, digest.b);
  // Revision 3 and above rehashes the first n bytes 50 times.
  if (sec->r >= 3)
    for (int i = 0; i < 50; ++i) Md5Digest(digest.b, n, digest.b);
  // The key is zeroed first so bytes past n never keep an earlier key.
  std::memset(sec->key, 0, sizeof sec->key);
  std::memcpy(sec->key, digest.b, n);
}

// U of revisions 2 to 4 (the first 16 bytes for revisions 3 and 4) from
// the record's file key.
void UserEntryMd5(TPDFLib* lib, const TPDFSecurity* sec, uint8_t out[32]) {
  const size_t n = Md5KeyLength(sec);
  // Revision 2: U is the padding string RC4-encrypted with the file key, and all 32 bytes are
  // compared.
  if (sec->r == 2) {
    std::memcpy(out, kPadding, 32);
    Rc4Once(sec->key, n, out, 32);
    return;
  }
  TCosObj* id = RequireId(lib, sec);
  Md5 c;
  Md5Init(&c);
  Md5Update(&c, kPadding, 32);
  Md5Update(&c, id->str.bytes, id->str.length);
  // Revisions 3 and 4: MD5 of the padding and identifier, then 20 RC4 passes with each key byte
  // XORed with the pass number 0..19.
  Md5Final(&c, out);
  Secret<16> k;
  for (int pass = 0; pass < 20; ++pass) {
    for (size_t i = 0; i < n; ++i) k.b[i] = static_cast<uint8_t>(sec->key[i] ^ pass);
    Rc4Once(k.b, n, out, 16);
  }
  // The last 16 bytes are filler; CheckUserMd5 compares only the first 16 for these revisions.
  std::memset(out + 16, 0x20, 16);
}

// The RC4 key that O is made with, from the owner password.
void OwnerKeyMd5(const TPDFSecurity* sec, const uint8_t* pw, size_t len, uint8_t key[16]) {
  Secret<32> padded;
  PadPassword(pw, len, padded.b);
  Md5Digest(padded.b, 32, key);
  // Revision 3 and above rehashes 50 times over the clamped key length, as FileKeyMd5 does.
  if (sec->r >= 3)
    for (int i = 0; i < 50; ++i) Md5Digest(key, Md5KeyLength(sec), key);
}

int32_t CheckUserMd5(TPDFLib* lib, TPDFSecurity* sec, const uint8_t padded[32]) {
  // Deriving the key writes sec->key even when the password turns out to be wrong.
  FileKeyMd5(lib, sec, padded);
  uint8_t u[32];
  UserEntryMd5(lib, sec, u);
  const size_t compared = sec->r == 2 ? 32 : 16;
  if (!SameBytes(u, sec->u, compared)) return kPasswordWrong;
  // With an empty identifier the padded password is kept so PDFSecurityRederiveKey can later
  // recompute the key and U against whatever identifier sec then holds.
  if (PDFSecurityHasEmptyIdentifier(sec)) {
    std::memcpy(sec->paddedUser, padded, 32);
    sec->hasPaddedUser = 1;
  }
  return kPasswordAccepted;
}

// Decrypts Perms with the file key and checks bytes 0-3 against P little-endian, byte 8 against
// encryptMetadata ('T' or 'F') and bytes 9-11 against "adb"; bytes 4-7 are not checked. A correct
// password with a mismatch here yields kPermsMismatch, not kPasswordWrong.
int32_t CheckPerms(TPDFSecurity* sec) {
  AesKey aes;
  AESSetKey(nullptr, &aes.c, sec->key, 256);
  Secret<16> block;
  AESDecryptBlock(&aes.c, sec->perms, block.b);
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) p |= uint32_t(block.b[i]) << (8 * i);
  const bool ok = p == static_cast<uint32_t>(sec->p) && std::memcmp(block.b + 9, "adb", 3) == 0 &&
                  block.b[8] == static_cast<uint8_t>(sec->encryptMetadata ? 'T' : 'F');
  return ok ? kPasswordAccepted : kPermsMismatch;
}

// Decrypts a 32-byte entry (UE or OE) with a derived key and zero IV.
void DecryptKeyEntry(const uint8_t derived[32], const uint8_t entry[32], uint8_t out[32]) {
  AesKey aes;
  AESSetKey(nullptr, &aes.c, derived, 256);
  uint8_t iv[16] = {0};
  AESCBCDecrypt(&aes.c, iv, entry, out, 32);
}

// The AES-256 scheme's test of a password against a hash entry (U or O:
// the hash, then the validation and the key salts), with `extra` hashed
// after the salt (the U entry for the owner password). On a match the file
// key comes from `keyEntry` (UE or OE) and the Perms entry is checked.
int32_t CheckPasswordSha(TPDFSecurity* sec, const uint8_t* password, size_t length, const uint8_t* entry,
                         const uint8_t* extra, size_t extraLength, const uint8_t* keyEntry) {
  // The hash of password, the 8-byte validation salt (entry bytes 32-39) and extra must equal the
  // entry's first 32 bytes.
  length = std::min(length, kMaxPasswordSha);
  uint8_t hash[32];
  SHA256(password, length, entry + 32, 8, extra, extraLength, hash);
  if (!SameBytes(hash, entry, 32)) return kPasswordWrong;
  Secret<32> derived;
  // The key salt (entry bytes 40-47) gives the AES-256 key that unwraps keyEntry into sec->key.
  SHA256(password, length, entry + 40, 8, extra, extraLength, derived.b);
  DecryptKeyEntry(derived.b, keyEntry, sec->key);
  sec->keyLength = 32;
  return CheckPerms(sec);
}

void EncryptKeyEntry(const uint8_t derived[32], const uint8_t key[32], uint8_t out[32]) {
  AesKey aes;
  AESSetKey(nullptr, &aes.c, derived, 256);
  uint8_t iv[16] = {0};
  AESCBCEncrypt(&aes.c, iv, key, out, 32);
}

// Picks a random 32-byte file key and four 8-byte salts, then builds U (hash, validation salt, key
// salt: 48 bytes), UE, O, OE and Perms. U must be complete before O, because O's hashes include
// all 48 bytes of U.
void CalcKeysSha(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* owner, size_t ownerLength,
                 const uint8_t* user, size_t userLength) {
  userLength = std::min(userLength, kMaxPasswordSha);
  ownerLength = std::min(ownerLength, kMaxPasswordSha);
  sec->keyLength = 32;
  platform::RandomBytes(lib, sec->key, 32);
  uint8_t salts[32];  // user validation, user key, owner validation, owner key
  platform::RandomBytes(lib, salts, sizeof salts);
  Secret<32> derived;
  SHA256(user, userLength, salts, 8, nullptr, 0, sec->u);
  std::memcpy(sec->u + 32, salts, 16);
  SHA256(user, userLength, salts + 8, 8, nullptr, 0, derived.b);
  EncryptKeyEntry(derived.b, sec->key, sec->ue);
  SHA256(owner, ownerLength, salts + 16, 8, sec->u, 48, sec->o);
  std::memcpy(sec->o + 32, salts + 16, 16);
  SHA256(owner, ownerLength, salts + 24, 8, sec->u, 48, derived.b);
  EncryptKeyEntry(derived.b, sec->key, sec->oe);
  // Perms plaintext: P little-endian, four 0xFF bytes, 'T' or 'F' for metadata, then "adb", with
  // the last four bytes left zero; CheckPerms reads back these positions.
  uint8_t block[16] = {0};
  StoreLE32(block, static_cast<uint32_t>(sec->p));
  std::memset(block + 4, 0xFF, 4);
  block[8] = sec->encryptMetadata ? 'T' : 'F';
  std::memcpy(block + 9, "adb", 3);
  AesKey aes;
  AESSetKey(nullptr, &aes.c, sec->key, 256);
  AESEncryptBlock(&aes.c, block, sec->perms);
}

void CalcKeysMd5(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* owner, size_t ownerLength,
                 const uint8_t* user, size_t userLength) {
  // Revision 2 uses a 5-byte key whatever Length was set.
  if (sec->r == 2) sec->keyLength = 5;
  const size_t n = Md5KeyLength(sec);
  Secret<16> ownerKey;
  OwnerKeyMd5(sec, owner, ownerLength, ownerKey.b);
  Secret<32> padded;
  PadPassword(user, userLength, padded.b);
  // O starts as the padded user password RC4-encrypted with the owner key; revision 3 and above
  // adds passes 1..19 with each key byte XORed by the pass number.
  std::memcpy(sec->o, padded.b, 32);
  Rc4Once(ownerKey.b, n, sec->o, 32);
  if (sec->r >= 3) {
    Secret<16> k;
    for (int pass = 1; pass <= 19; ++pass) {
      for (size_t i = 0; i < n; ++i) k.b[i] = static_cast<uint8_t>(ownerKey.b[i] ^ pass);
      Rc4Once(k.b, n, sec->o, 32);
    }
  }
  // The file key hashes the finished O, so it is derived only after O is built, and U is then made
  // from that key.
  FileKeyMd5(lib, sec, padded.b);
  UserEntryMd5(lib, sec, sec->u);
}

// The object number's three low bytes and the generation's two, least
// significant first.
void ObjectBytes(uint64_t keyMaterial, uint8_t out[5]) {
  // keyMaterial holds the object number in its low 32 bits and the generation in the high 32.
  // Example: object 0x012345 with generation 2 gives the bytes 45 23 01 02 00.
  const auto number = static_cast<uint32_t>(keyMaterial);
  const auto generation = static_cast<uint32_t>(keyMaterial >> 32);
  out[0] = static_cast<uint8_t>(number);
  out[1] = static_cast<uint8_t>(number >> 8);
  out[2] = static_cast<uint8_t>(number >> 16);
  out[3] = static_cast<uint8_t>(generation);
  out[4] = static_cast<uint8_t>(generation >> 8);
}

void ObjectAesKey(TPDFLib* lib, const TPDFSecurity* sec, uint64_t keyMaterial, AesKey* out) {
  // With V 5 and above the file key is used directly for every object. Lower versions derive an
  // AES-128 key per object from MD5 of the first 16 key bytes, the object bytes and kAesSalt.
  if (sec->v >= 5) {
    AESSetKey(lib, &out->c, sec->key, 256);
    return;
  }
  Secret<16> k;
  uint8_t obj[5];
  ObjectBytes(keyMaterial, obj);
  Md5 c;
  Md5Init(&c);
  Md5Update(&c, sec->key, 16);
  Md5Update(&c, obj, 5);
  Md5Update(&c, kAesSalt, 4);
  Md5Final(&c, k.b);
  AESSetKey(lib, &out->c, k.b, 128);
}

bool IsName(TCosObj* o, TULAtom atom) { return o->type == CosTypeName && o->atom == atom; }

// Looks up the full key and falls back to the abbreviated one only when the full one is absent,
// which reads as null.
TCosObj* KeyOrShort(TCosObj* dict, const names::StdName& key, const names::StdName& shortKey) {
  TPDFLib* lib = cos::LibOf(dict);
  TCosObj* v = cos::DictValueByNameRaw(dict, CachedAtom(lib, key));
  if (v->type == CosTypeNull) v = cos::DictValueByNameRaw(dict, CachedAtom(lib, shortKey));
  return v;
}

// Parameters that are not a dictionary, or a dictionary without a Name, mean the Identity filter.
TULAtom CryptFilterName(TPDFLib* lib, TCosObj* params) {
  if (params->type == CosTypeDictionary) {
    TCosObj* name = cos::DictValueByNameRaw(params, CachedAtom(lib, names::Name));
    if (name->type == CosTypeName) return name->atom;
  }
  return CachedAtom(lib, names::Identity);
}

// Linear search of the crypt filters read from the file; an unknown name yields kMethodNone, which
// leaves the data as it is.
int32_t LookupFilter(const TPDFSecurity* sec, TULAtom name) {
  const auto* filters = static_cast<const TPDFCryptFilter*>(sec->cryptFilters);
  for (uint32_t i = 0; i < sec->cryptFilterCount; ++i)
    if (filters[i].name == name) return filters[i].method;
  return kMethodNone;
}

bool HasType(TCosObj* stream, const names::StdName& type) {
  TPDFLib* lib = cos::LibOf(stream);
  return IsName(cos::DictValueByNameRaw(stream->stm.dict, CachedAtom(lib, names::Type)),
                CachedAtom(lib, type));
}

// The method for one stream or string in a file of revision 4 or above.
int32_t MethodOf(TCosObj* o, const TPDFSecurity* sec, CryptMode mode) {
  TPDFLib* lib = cos::LibOf(o);
  // When saving with new parameters every string and stream takes the method of writeAlgorithm (2
  // selects RC4, any other value AES), whatever filters the file named.
  const bool fresh = mode == kEncrypt && sec->newParameters;
  const int32_t freshMethod = sec->writeAlgorithm == 2 ? kMethodRC4 : kMethodAES;
  if (o->type == CosTypeString) return fresh ? freshMethod : static_cast<int32_t>(sec->stringMethod);
  // The old Crypt filter is dropped from the stream dictionary, because the new parameters replace
  // it.
  if (fresh) PDFSecurityRemoveCryptFilter(o);
  // Metadata streams stay plain when encryptMetadata is off; the test comes before the fresh
  // method so they are skipped on save as well.
  if (!sec->encryptMetadata && HasType(o, names::Metadata)) return kMethodNone;
  if (fresh) return freshMethod;
  TULAtom name = 0;
  // A stream's own Crypt filter overrides the default stream method, and Identity means no
  // encryption.
  if (PDFSecurityGetStreamCryptFilter(o, &name)) {
    if (name == CachedAtom(lib, names::Identity)) return kMethodNone;
    return LookupFilter(sec, name);
  }
  return static_cast<int32_t>(sec->streamMethod);
}

void SetStreamLength(TCosObj* stream, size_t length) {
  cos::PutInt(stream->stm.dict, names::Length, static_cast<int32_t>(length));
}

void CryptBytesRc4(const TPDFSecurity* sec, uint64_t km, uint8_t* data, size_t n) {
  PDFSecurityRC4Crypt(sec, km, data, n);
}

void CryptString(TCosObj* s, TPDFSecurity* sec, uint64_t km, int32_t method, CryptMode mode) {
  TPDFLib* lib = cos::LibOf(s);
  const size_t n = s->str.length;
  if (method == kMethodRC4) {
    CryptBytesRc4(sec, km, s->str.bytes, n);
    return;
  }
  if (method != kMethodAES) return;
  if (mode == kDecrypt) {
    // Decryption shrinks the string in place to the plaintext length; a string shorter than 32
    // bytes becomes empty.
    s->str.length = static_cast<uint32_t>(PDFSecurityAESDecrypt(lib, sec, km, s->str.bytes, n));
    return;
  }
  // Encryption needs a larger buffer: the 16-byte IV, the data, then the padding. The plaintext is
  // copied in at offset 16 and PDFSecurityAESEncrypt fills both ends.
  const size_t size = AESEncryptedSize(n);
  if (size > kMaxBlock) Raise(lib, err::kNotEnoughMemory);
  auto* bytes = static_cast<uint8_t*>(MemAlloc(lib, size));
  if (bytes == nullptr) Raise(lib, err::kNotEnoughMemory);
  CtxPtr<uint8_t> owner = MakeCtxPtr(lib, bytes);
  if (n > 0) std::memcpy(bytes + 16, s->str.bytes, n);
  PDFSecurityAESEncrypt(lib, sec, km, bytes, n);
  MemFree(lib, s->str.bytes);
  s->str.bytes = owner.release();
  s->str.length = static_cast<uint32_t>(size);
}

void CryptStreamData(TCosObj* stream, TPDFSecurity* sec, uint64_t km, int32_t method, CryptMode mode) {
  TPDFLib* lib = cos::LibOf(stream);
  if (method == kMethodNone) return;
  TULStream* data = stream->stm.data;
  // Crypting works only on data held in a writable memory stream; anything else raises
  // kInvalidObject.
  if (data == nullptr || !core::IsWritableMemory(data)) Raise(lib, err::kInvalidObject);
  const size_t n = data->size;
  if (method == kMethodRC4) {
    CryptBytesRc4(sec, km, data->buffer, n);
  } else if (mode == kDecrypt) {
    // After decryption both the stream's size and the dictionary's Length follow the shorter
    // plaintext.
    const size_t plain = PDFSecurityAESDecrypt(lib, sec, km, data->buffer, n);
    core::StreamSetSize(data, static_cast<uint32_t>(plain));
    SetStreamLength(stream, plain);
  } else {
    const size_t size = AESEncryptedSize(n);
    if (size > 0x7FFFFFFFu) Raise(lib, err::kNotEnoughMemory);
    // The stream grows first; the data is then shifted right by 16 to leave room for the IV in
    // front.
    core::StreamSetSize(data, static_cast<uint32_t>(size));
    std::memmove(data->buffer + 16, data->buffer, n);
    PDFSecurityAESEncrypt(lib, sec, km, data->buffer, n);
    SetStreamLength(stream, size);
  }
  // Rewinds so later readers start at the beginning of the new data.
  core::StreamSetPosition(data, 0);
}

}  // namespace

// A null user password counts as empty, and a missing or empty owner password falls back to the
// user password, so O is then built from the same bytes as U.
void PDFSecurityCalcKeys(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* owner, size_t ownerLength,
                         const uint8_t* user, size_t userLength) {
  if (user == nullptr) userLength = 0;
  if (owner == nullptr || ownerLength == 0) {
    owner = user;
    ownerLength = userLength;
  }
  if (sec->v >= 5)
    CalcKeysSha(lib, sec, owner, ownerLength, user, userLength);
  else
    CalcKeysMd5(lib, sec, owner, ownerLength, user, userLength);
}

int32_t PDFSecurityCheckUserPassword(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* password,
                                     size_t length) {
  if (password == nullptr) length = 0;
  // The SHA-256 check runs only when both R and V are 5 or more; any other mix goes to the MD5
  // scheme.
  if (sec->r >= 5 && sec->v >= 5) return CheckPasswordSha(sec, password, length, sec->u, nullptr, 0, sec->ue);
  Secret<32> padded;
  PadPassword(password, length, padded.b);
  return CheckUserMd5(lib, sec, padded.b);
}

int32_t PDFSecurityCheckOwnerPassword(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* password,
                                      size_t length) {
  if (password == nullptr) length = 0;
  // The owner password is hashed with the 48-byte U appended, and its file key comes from OE.
  if (sec->r >= 5 && sec->v >= 5) return CheckPasswordSha(sec, password, length, sec->o, sec->u, 48, sec->oe);
  const size_t n = Md5KeyLength(sec);
  Secret<16> ownerKey;
  // Undoes the encryption of O to recover the padded user password, then checks that as a user
  // password.
  OwnerKeyMd5(sec, password, length, ownerKey.b);
  Secret<32> user;
  std::memcpy(user.b, sec->o, 32);
  if (sec->r == 2) {
    // Revision 2 always has a 5-byte key, as CalcKeysMd5 sets it.
    Rc4Once(ownerKey.b, 5, user.b, 32);
  } else {
    Secret<16> k;
    // Passes run in reverse, 19 down to 0, undoing the order that CalcKeysMd5 and the single first
    // pass applied.
    for (int pass = 19; pass >= 0; --pass) {
      for (size_t i = 0; i < n; ++i) k.b[i] = static_cast<uint8_t>(ownerKey.b[i] ^ pass);
      Rc4Once(k.b, n, user.b, 32);
    }
  }
  return CheckUserMd5(lib, sec, user.b);
}

bool PDFSecurityHasEmptyIdentifier(const TPDFSecurity* sec) {
  return sec->id != nullptr && sec->id->type == CosTypeString && sec->id->str.length == 0;
}

// Recomputes the MD5-scheme key and U from the stored padded user password, raising kCryptedFile
// if none was kept. Returns at once for the SHA-256 scheme, whose key does not depend on the
// identifier.
void PDFSecurityRederiveKey(TPDFLib* lib, TPDFSecurity* sec) {
  if (sec->r >= 5 && sec->v >= 5) return;
  if (!sec->hasPaddedUser) Raise(lib, err::kCryptedFile);
  FileKeyMd5(lib, sec, sec->paddedUser);
  UserEntryMd5(lib, sec, sec->u);
}

// Per-object RC4 key: MD5 of the file key and the five object bytes, truncated to the key length
// plus 5 and capped at 16. Example: a 5-byte file key gives a 10-byte RC4 key. Empty data returns
// before any hashing.
void PDFSecurityRC4Crypt(const TPDFSecurity* sec, uint64_t keyMaterial, uint8_t* data, size_t n) {
  if (n == 0) return;
  const size_t keyLength = Md5KeyLength(sec);
  Secret<16> digest;
  uint8_t obj[5];
  ObjectBytes(keyMaterial, obj);
  Md5 c;
  Md5Init(&c);
  Md5Update(&c, sec->key, keyLength);
  Md5Update(&c, obj, 5);
  Md5Final(&c, digest.b);
  Rc4Once(digest.b, std::min<size_t>(keyLength + 5, 16), data, n);
}

size_t PDFSecurityAESDecrypt(TPDFLib* lib, const TPDFSecurity* sec, uint64_t keyMaterial, uint8_t* data,
                             size_t n) {
  // Data is the IV followed by whole blocks; body is rounded down so a trailing partial block is
  // ignored. Example: n = 50 gives a body of 32.
  if (n < 2 * kAesBlockSize) return 0;  // no room for one block after the IV
  const size_t body = (n - kAesBlockSize) & ~(kAesBlockSize - 1);
  AesKey aes;
  ObjectAesKey(lib, sec, keyMaterial, &aes);
  uint8_t iv[16];
  std::memcpy(iv, data, 16);
  AESCBCDecrypt(&aes.c, iv, data + 16, data + 16, body);
  const uint8_t pad = data[16 + body - 1];
  // The last byte, if between 1 and 16, is taken as the padding length; any other value keeps the
  // whole body.
  const size_t plain = (pad >= 1 && pad <= 16) ? body - pad : body;
  // The plaintext moves to the start of the buffer, dropping the IV.
  std::memmove(data, data + 16, plain);
  return plain;
}

void PDFSecurityAESEncrypt(TPDFLib* lib, const TPDFSecurity* sec, uint64_t keyMaterial, uint8_t* data,
                           size_t n) {
  // Always adds 1 to 16 padding bytes, a full block when n is a multiple of 16, so the buffer
  // needs room for 16 + n + pad bytes. Example: n = 20 gives pad 12 and 48 bytes in all.
  const size_t pad = 16 - n % 16;
  std::memset(data + 16 + n, static_cast<int>(pad), pad);
  uint8_t iv[16];
  // Each string or stream gets a fresh random IV, stored in front of its ciphertext.
  platform::RandomBytes(lib, iv, 16);
  std::memcpy(data, iv, 16);
  AesKey aes;
  ObjectAesKey(lib, sec, keyMaterial, &aes);
  AESCBCEncrypt(&aes.c, iv, data + 16, data + 16, n + pad);
}

// A lone Crypt filter takes its parameters from DecodeParms or from the first element of a
// DecodeParms array; in a filter array the parameters at the same index are used, and a lone
// dictionary counts only for index 0.
bool PDFSecurityGetStreamCryptFilter(TCosObj* stream, TULAtom* name) {
  TPDFLib* lib = cos::LibOf(stream);
  TCosObj* dict = stream->stm.dict;
  TCosObj* filter = KeyOrShort(dict, names::Filter, names::F);
  TCosObj* params = KeyOrShort(dict, names::DecodeParms, names::DP);
  const TULAtom crypt = CachedAtom(lib, names::Crypt);
  if (IsName(filter, crypt)) {
    TCosObj* p = params->type == CosTypeArray ? cos::ArrayItemRaw(params, 0) : params;
    *name = CryptFilterName(lib, p);
    return true;
  }
  if (filter->type != CosTypeArray) return false;
  for (uint32_t i = 0; i < filter->arr.count; ++i) {
    if (!IsName(filter->arr.items[i], crypt)) continue;
    TCosObj* p = cos::NullOf(stream->doc);
    if (params->type == CosTypeArray)
      p = cos::ArrayItemRaw(params, i);
    else if (params->type == CosTypeDictionary && i == 0)
      p = params;
    *name = CryptFilterName(lib, p);
    return true;
  }
  return false;
}

// Only the full Filter and DecodeParms keys are edited here, unlike the lookup that also accepts F
// and DP, and only the first Crypt in an array is removed.
void PDFSecurityRemoveCryptFilter(TCosObj* stream) {
  TPDFLib* lib = cos::LibOf(stream);
  TCosObj* dict = stream->stm.dict;
  const TULAtom crypt = CachedAtom(lib, names::Crypt);
  const TULAtom filterKey = CachedAtom(lib, names::Filter);
  const TULAtom paramsKey = CachedAtom(lib, names::DecodeParms);
  TCosObj* filter = cos::DictValueByNameRaw(dict, filterKey);
  if (IsName(filter, crypt)) {
    cos::DictRemoveKey(dict, filterKey);
    cos::DictRemoveKey(dict, paramsKey);
    return;
  }
  if (filter->type != CosTypeArray) return;
  for (uint32_t i = 0; i < filter->arr.count; ++i) {
    if (!IsName(filter->arr.items[i], crypt)) continue;
    cos::ArrayRemove(filter, i);
    TCosObj* params = cos::DictValueByNameRaw(dict, paramsKey);
    if (params->type == CosTypeArray && i < params->arr.count)
      cos::ArrayRemove(params, i);
    else if (params->type == CosTypeDictionary && i == 0)
      cos::DictRemoveKey(dict, paramsKey);
    return;
  }
}

void PDFSecurityCryptObject(TCosObj* object, TPDFSecurity* sec, uint64_t keyMaterial, CryptMode mode) {
  TPDFLib* lib = cos::LibOf(object);
  // A walk with its own stack: objects built through the interface may be
  // nested deeper than the parser allows.
  auto pending = ctx::MakeVector<TCosObj*>(lib);
  pending.push_back(object);
  while (!pending.empty()) {
    TCosObj* o = pending.back();
    pending.pop_back();
    switch (o->type) {
      case CosTypeString: {
        // Revisions below 4 use RC4 for every string and stream.
        const int32_t method = sec->r < 4 ? kMethodRC4 : MethodOf(o, sec, mode);
        CryptString(o, sec, keyMaterial, method, mode);
        break;
      }
      case CosTypeArray:
        for (uint32_t i = 0; i < o->arr.count; ++i) pending.push_back(o->arr.items[i]);
        break;
      case CosTypeDictionary:
        for (uint32_t i = 0; i < o->dict.count; ++i) pending.push_back(o->dict.pairs[i].value);
        break;
      case CosTypeStream: {
        // Cross-reference streams, with the trailer keys in their
        // dictionary, are never encrypted.
        if (HasType(o, names::XRef)) break;
        const int32_t method = sec->r < 4 ? kMethodRC4 : MethodOf(o, sec, mode);
        CryptStreamData(o, sec, keyMaterial, method, mode);
        // After the data: a new Length replaces a value of the dictionary.
        pending.push_back(o->stm.dict);
        break;
      }
      // Other types, such as numbers and names, hold nothing to crypt and are left alone.
      default:
        break;
    }
  }
}

}  // namespace orvo::security
