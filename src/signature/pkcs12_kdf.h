// The password machinery of PKCS#12 (RFC 7292): the SHA-1 key derivation of
// appendix B, the HMAC-SHA1 integrity MAC, and the password-based ciphers
// pbeWithSHAAnd3-KeyTripleDES-CBC and pbeWithSHAAnd40BitRC2-CBC, used to
// decrypt the protected parts of a PFX file. Everything here works on plain
// bytes: the DER structures that carry salts, counts and MACs are decoded
// by the PKCS#12 codec and their contents handed in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "orvopdf/types.h"
#include "signature/cipher_des.h"
#include "signature/cipher_rc2.h"

namespace orvo::signature {

// Purpose ids of the key derivation.
constexpr int32_t kPKCS12KeyId = 1;
constexpr int32_t kPKCS12IvId = 2;
constexpr int32_t kPKCS12MacId = 3;

// A count above this from a file is refused, so that a crafted file cannot
// stall the process in the derivation.
constexpr uint32_t kPKCS12MaxIterations = 10000000;
// The iterations of every derivation one file asks for (its MAC, each
// encrypted bag), together: past this the file is refused before the next
// derivation runs.
constexpr uint64_t kPKCS12MaxTotalIterations = 10000000;

// Object-identifier indexes of the password-based schemes.
constexpr int32_t kOidPbeWithMD2AndDESCBC = 41;
constexpr int32_t kOidPbeWithSHA1AndRC2CBC = 46;
constexpr int32_t kOidPbeWithSHAAnd128BitRC4 = 101;
constexpr int32_t kOidPbeWithSHAAnd40BitRC4 = 102;
constexpr int32_t kOidPbeWithSHAAnd3KeyTripleDESCBC = 103;
constexpr int32_t kOidPbeWithSHAAnd2KeyTripleDESCBC = 104;
constexpr int32_t kOidPbeWithSHAAnd128BitRC2CBC = 105;
constexpr int32_t kOidPbeWithSHAAnd40BitRC2CBC = 106;

// RFC 7292 B.2 with SHA-1 (u = 20, v = 64) over a password already in its
// BMPString form. A zero-length password gives an empty P.
void PKCS12KeyDerive(TPDFLib* lib, const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                     size_t saltLength, int32_t id, uint32_t iterations, uint8_t* output,
                     size_t outputLength);

// The same from a byte password (length -1: NUL-terminated): each byte b
// becomes 00 b, followed by 00 00, so "" derives from the two bytes 00 00.
// A null password has no BMPString form and derives from an empty P, as
// RFC 7292 does for an absent password.
void PKCS12PasswordKeyDerive(TPDFLib* lib, const char* password, int32_t passwordLength, const uint8_t* salt,
                             size_t saltLength, int32_t id, uint32_t iterations, uint8_t* output,
                             size_t outputLength);

// The iteration count of a PBE parameter or MacData from its INTEGER's
// content octets (unsigned, big-endian): absent (null), longer than 8
// octets, or below 2 all mean one hash. A count above
// kPKCS12MaxIterations raises 0x50001.
uint32_t PKCS12IterationCount(TPDFLib* lib, const uint8_t* integer, size_t length);

// HMAC-SHA1 over the authSafe's data octets under the purpose-3 key from the
// password and the MAC salt.
void PKCS12ComputeMac(TPDFLib* lib, const char* password, int32_t passwordLength, const uint8_t* salt,
                      size_t saltLength, uint32_t iterations, const uint8_t* data, size_t dataLength,
                      uint8_t mac[20]);

// True when the computed MAC has the stored digest's length and bytes,
// compared in constant time. A null password is tried as the absent
// password and then as "", since writers differ on which one they mean.
bool PKCS12VerifyMac(TPDFLib* lib, const char* password, int32_t passwordLength, const uint8_t* salt,
                     size_t saltLength, uint32_t iterations, const uint8_t* data, size_t dataLength,
                     const uint8_t* expected, size_t expectedLength);

struct TPBECipher {
  TPDFLib* lib;
  int32_t algorithm;  // object-identifier index; 0 when none was chosen
  int32_t direction;  // 1 encrypt, 0 decrypt
  int32_t buffered;
  int32_t blockSize;
  int32_t keyLength;
  int32_t ivLength;
  uint8_t iv[8];
  uint8_t runningIv[8];
  uint8_t partial[8];
  TDESKeySchedule des[3];
  int32_t rc2EffectiveBits;
  TRC2Key rc2;
};

// Chooses the cipher by its scheme's object-identifier index: 103 and 106
// are supported; the other PKCS#12 and PKCS#5 v1 schemes raise 0x50006;
// anything else chooses none (set-up then fails with 0x00001). Then derives
// key and IV from the password, salt and count and sets the cipher up.
void PBECipherSelect(TPDFLib* lib, int32_t algorithm, const char* password, int32_t passwordLength,
                     const uint8_t* salt, size_t saltLength, uint32_t iterations, TPBECipher* cipher,
                     int32_t direction);
// Derives key (purpose 1) and IV (purpose 2) for the chosen cipher.
void PBEKeyIVGen(TPDFLib* lib, TPBECipher* cipher, const char* password, int32_t passwordLength,
                 const uint8_t* salt, size_t saltLength, uint32_t iterations, int32_t direction);
// A null cipher raises 0x50002; an unknown algorithm or a null key 0x00001.
// Direction -1 keeps the previous one.
void PBECipherInit(TPDFLib* lib, TPBECipher* cipher, const uint8_t* key, const uint8_t* iv,
                   int32_t direction);
// Runs whole blocks through the cipher, keeping a partial block buffered.
// The output has room for length + 8 bytes.
void PBECipherUpdate(TPBECipher* cipher, const uint8_t* input, size_t length, uint8_t* output,
                     size_t* produced);
// Decrypting: the buffered block must be complete and its PKCS#5 padding
// valid (1 to 8 bytes, all equal to their count), else 0x00001; the block
// without its padding is written. Encrypting: pads and writes the last block.
void PBECipherFinal(TPBECipher* cipher, uint8_t* output, size_t* produced);
// Overwrites keys, IVs and buffered data.
void PBECipherWipe(TPBECipher* cipher);

// Decrypts the whole input with a cipher set up for decryption: the last
// whole block is held back for the padding check. The plaintext's buffer
// wipes itself when released.
ctx::SecureBytes PBEDecryptAll(TPDFLib* lib, TPBECipher* cipher, const uint8_t* input, size_t inputLength);

// One-shot decryption; the plaintext's buffer wipes itself when released.
ctx::SecureBytes PBECrypt(TPDFLib* lib, int32_t algorithm, const char* password, int32_t passwordLength,
                          const uint8_t* salt, size_t saltLength, uint32_t iterations, const uint8_t* input,
                          size_t inputLength);

}  // namespace orvo::signature
