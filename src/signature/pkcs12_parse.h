// Reading a signing credential out of a decoded PFX: the MAC check with the
// password, the walk over the authenticated safe (decrypting what is
// password-protected) and the choice of the key and the certificate that
// belong together.
#pragma once

#include <cstdint>

#include "signature/pkcs12_codec.h"
#include "signature/pkcs12_kdf.h"
#include "signature/rsa_key.h"

struct TPDFDigitalID;

// The parameters of the PKCS#12 password-based schemes.
struct TPKCS12PBEParam {
  TASN1String* salt;        // OCTET STRING
  TASN1String* iterations;  // INTEGER
};

namespace orvo::signature {

// An empty OCTET STRING and an empty INTEGER.
TPKCS12PBEParam* PKCS12PBEParamNew(TPDFLib* lib);
// SEQUENCE { salt OCTET STRING, iterations INTEGER }, both required.
TPKCS12PBEParam* PKCS12PBEParamDecode(TPDFLib* lib, TPKCS12PBEParam** out, const uint8_t** pos,
                                      int64_t bound);
void PKCS12PBEParamFree(TPDFLib* lib, TPKCS12PBEParam* param);

// What one walk over a PFX has taken so far.
struct TPKCS12ParseState {
  TPDFLib* lib;
  const char* password;  // the form that verified the MAC
  TRSAKey* key;
  TX509Cert* cert;
  uint8_t found;                // kFoundKey | kFoundCert
  TASN1String* localKeyId;      // copy of the first localKeyID seen
  TASN1Stack* otherCerts;       // of TX509Cert*: certificates not taken; null drops them
  uint64_t iterationsLeft = 0;  // key-derivation iterations the file may still ask for
};
constexpr uint8_t kFoundKey = 0x01;
constexpr uint8_t kFoundCert = 0x02;

// Checks the MAC, walks the authenticated safe, and stores the key in *key
// and the certificate in the credential. The MAC is checked before anything
// is decrypted: no MacData or a MAC that does not match is 0x50007, a MAC
// digest other than SHA-1 0x50006. A null password is the empty password
// (either form of it, as writers differ). The first key and certificate
// that share a localKeyID are taken; a file that yields no such pair, or
// whose key does not belong to the certificate's public key, is refused
// with 0x50002. Certificates not taken go to `otherCerts` when given. On
// error nothing is left in the outputs.
void PKCS12Parse(TPDFLib* lib, TPKCS12PFX* pfx, const char* password, TRSAKey** key, TPDFDigitalID* id,
                 TASN1Stack* otherCerts = nullptr);

// The authSafe's ContentInfos: data holds a SafeContents, encryptedData an
// encrypted one; other types are skipped.
void PKCS12ParseAuthSafe(TPDFLib* lib, TPKCS7ContentInfo* authSafe, TPKCS12ParseState* state);
void PKCS12ParseBags(TPDFLib* lib, TASN1Stack* bags, TPKCS12ParseState* state);
void PKCS12ParseBag(TPDFLib* lib, TPKCS12SafeBag* bag, TPKCS12ParseState* state);

// The first value of the first attribute with that identifier, or null.
TASN1Any* PKCS12FindAttribute(TASN1Stack* attributes, TASN1OidIndex id);

// Flags of PKCS12DecryptDecode.
constexpr int32_t kDecodeSequenceOf = 1;  // the plaintext is a SEQUENCE OF elements (a stack)
constexpr int32_t kWipePlaintext = 2;     // always done: the plaintext buffer wipes itself

// Decrypts `data` with the password under a PKCS#12 password-based scheme
// and decodes the plaintext as one element or, with kDecodeSequenceOf, as a
// stack of them. Parameters that are not a SEQUENCE raise 0x50002; schemes
// the engine lacks 0x50006 (PBES2 among them); an unknown scheme, a wrong
// password or bad padding 0x00001.
void* PKCS12DecryptDecode(TPDFLib* lib, TX509AlgorithmId* algorithm, ASN1DecodeProc decoder,
                          ASN1FreeProc destructor, const char* password, int32_t passwordLength,
                          TASN1String* data, int32_t flags);

// The PFX's MAC under the password (NUL-terminated) over the authSafe's
// data: 20 bytes into `mac`, their count into *macLength. No MacData raises
// 0x50007, a MAC digest other than SHA-1 0x50006, a null PFX or an authSafe
// without data 0x50002.
void PKCS12ComputeMac(TPDFLib* lib, TPKCS12PFX* pfx, const char* password, uint8_t mac[20],
                      int32_t* macLength);

// The cipher of a PKCS#12 password-based scheme given by its identifier and
// its encoded parameters (an ANY holding SEQUENCE { salt, iterations }),
// with key and IV derived from the password. Schemes the engine lacks
// (PBES2 among them) raise 0x50006, an unknown one 0x00001; parameters that
// are not a SEQUENCE 0x50002. The cipher holds key material: wipe it with
// PBECipherWipe.
void PBECipherSelect(TPDFLib* lib, const TASN1Object* algorithm, const char* password, int32_t passwordLength,
                     const TASN1Any* parameters, TPBECipher* cipher, int32_t direction);
// Key and IV of a selected cipher from the encoded parameters.
void PBEKeyIVGen(TPDFLib* lib, TPBECipher* cipher, const char* password, int32_t passwordLength,
                 const TASN1Any* parameters, int32_t direction);
// One-shot decryption under an AlgorithmIdentifier. The plaintext goes into
// a new buffer from the context (*output, *outputLength), which the caller
// owns and must wipe before freeing: it holds keys or the bags around them.
void PBECrypt(TPDFLib* lib, const TX509AlgorithmId* algorithm, const char* password, int32_t passwordLength,
              const uint8_t* input, size_t inputLength, uint8_t** output, size_t* outputLength);

}  // namespace orvo::signature
