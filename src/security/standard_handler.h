// The standard security handler: file keys and the password entries of the
// Encrypt dictionary (the MD5/RC4 revisions 2 to 4 and the SHA-256/AES-256
// revision 5), password checks, per-object keys, and the encryption and
// decryption in place of every string and stream of one object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/document.h"

namespace orvo::security {

enum TPDFCryptMethod : int32_t { kMethodNone = 0, kMethodRC4 = 1, kMethodAES = 2 };

// An entry of a loaded CF dictionary.
struct TPDFCryptFilter {
  TULAtom name;
  int32_t method;  // TPDFCryptMethod
};

// Results of the password checks.
constexpr int32_t kPasswordAccepted = 0;
constexpr int32_t kPasswordWrong = 3;
constexpr int32_t kPermsMismatch = 4;

enum CryptMode : int32_t { kDecrypt = 0, kEncrypt = 1 };

// Fills the file key and O, U (and OE, UE, Perms for revision 5) of a
// record whose V, R, key length, P, EncryptMetadata and identifier are set.
// An empty owner password is replaced by the user password in every
// revision, so that no file opens as owner for anyone. Raises 0x10002 when
// the identifier is not a string (revisions 2 to 4).
void PDFSecurityCalcKeys(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* owner, size_t ownerLength,
                         const uint8_t* user, size_t userLength);
// 0 accepted (the record's key then holds the file key), 3 wrong, 4 the
// revision 5 Perms entry does not match.
int32_t PDFSecurityCheckUserPassword(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* password, size_t length);
int32_t PDFSecurityCheckOwnerPassword(TPDFLib* lib, TPDFSecurity* sec, const uint8_t* password,
                                      size_t length);

// Whether the identifier is empty, as it is for a file without ID, whose
// key is derived from an empty identifier.
bool PDFSecurityHasEmptyIdentifier(const TPDFSecurity* sec);
// The file key and U for the record's identifier (revisions 2 to 4) from
// the user password that an accepted check kept because the identifier it
// was checked with was empty; O depends on the passwords alone and stays.
// Revision 5 keys do not depend on the identifier: nothing changes.
// Raises 0x20003 when no check kept the password.
void PDFSecurityRederiveKey(TPDFLib* lib, TPDFSecurity* sec);

// RC4 in place with the per-object key.
void PDFSecurityRC4Crypt(const TPDFSecurity* sec, uint64_t keyMaterial, uint8_t* data, size_t n);
// Decrypts IV + cipher text in place and returns the plain length, which
// starts at data[0]. Short, ragged or badly padded input is handled within
// its bounds: a length below one block gives 0, a tail shorter than a
// block is dropped, and a pad byte outside 1 to 16 removes nothing.
size_t PDFSecurityAESDecrypt(TPDFLib* lib, const TPDFSecurity* sec, uint64_t keyMaterial, uint8_t* data,
                             size_t n);
// Encrypts `n` plain bytes at data[16] into data[0 .. EncryptedSize(n)):
// a fresh IV from the system, the cipher text, the padding. The buffer
// must hold EncryptedSize(n) bytes.
void PDFSecurityAESEncrypt(TPDFLib* lib, const TPDFSecurity* sec, uint64_t keyMaterial, uint8_t* data,
                           size_t n);
constexpr size_t AESEncryptedSize(size_t n) { return 16 + n + (16 - n % 16); }

// Encrypts (kEncrypt) or decrypts (kDecrypt) in place every string and
// stream of `object` (dictionary keys never) for its key material.
void PDFSecurityCryptObject(TCosObj* object, TPDFSecurity* sec, uint64_t keyMaterial, CryptMode mode);

// Whether the stream's filter chain names a Crypt filter; `name` receives
// its name (Identity when its parameters name none).
bool PDFSecurityGetStreamCryptFilter(TCosObj* stream, TULAtom* name);
// Removes the first Crypt entry of the stream's filter chain with its
// parameters.
void PDFSecurityRemoveCryptFilter(TCosObj* stream);

}  // namespace orvo::security
