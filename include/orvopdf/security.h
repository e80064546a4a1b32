#ifndef ORVOPDF_SECURITY_H
#define ORVOPDF_SECURITY_H

#include "orvopdf/cos.h"
#include "orvopdf/types.h"

ORVO_EXTERN_C_BEGIN

/* The algorithm a save encrypts with (PDFDocSetSecurity). */
typedef int32_t TPDFCryptoAlgorithm;
enum {
  PDFCryptoRC4_40 = 0,        /* V 1, R 2 */
  PDFCryptoRC4_128 = 1,       /* V 2, R 3 (V 4 with a V2 filter when metadata stays plain) */
  PDFCryptoRC4_128Filter = 2, /* V 4, R 4, crypt filter V2 */
  PDFCryptoAES_128 = 3,       /* V 4, R 4, crypt filter AESV2 */
  PDFCryptoAES_256 = 4        /* V 5, R 5, crypt filter AESV3 */
};

/* What PDFDocGetCryptoAlgorithm reports of a loaded file. */
typedef int32_t TPDFEncryptionKind;
enum {
  PDFEncryptionNone = 0, /* not encrypted, or a key length of no listed kind */
  PDFEncryptionRC4_40 = 1,
  PDFEncryptionRC4_128 = 2,
  PDFEncryptionAES_128 = 3,
  PDFEncryptionAES_256 = 4
};

/* Permission bits (PDFDocGetPermission, PDFDocSetSecurity). */
typedef uint32_t TPDFPermission;
enum {
  PDFPermissionPrint = 1u << 0,
  PDFPermissionModifyContents = 1u << 1,
  PDFPermissionCopy = 1u << 2,
  PDFPermissionAnnotations = 1u << 3,
  PDFPermissionFillForms = 1u << 4,
  PDFPermissionAccessibility = 1u << 5,
  PDFPermissionAssemble = 1u << 6,
  PDFPermissionHighQualityPrint = 1u << 7
};

/* Opens an encrypted document with its owner or user password (a
   NUL-terminated byte string; null means the empty password). Returns 2 for
   the owner password (and for a document that is not encrypted), 1 for the
   user password, 0 when neither matches (the document stays closed and the
   call may be repeated). Raises 0x20002 "Decrypted File" when the document
   is already open, 0x20007 "Corrupted File" when the password passes but
   the file's permissions entry does not match. */
ORVO_API int PDFDocCheckPassword(TPDFDoc* doc, const char* password);
/* 1 when the loaded file is encrypted (0 for null). */
ORVO_API int PDFDocIsCrypted(TPDFDoc* doc);
ORVO_API TPDFEncryptionKind PDFDocGetCryptoAlgorithm(TPDFDoc* doc);
/* TPDFPermission bits of an encrypted file, 0xFFFFFFFF when not encrypted. */
ORVO_API TPDFPermission PDFDocGetPermission(TPDFDoc* doc);
/* The next save encrypts with `algorithm` and the permission bits (low 8
   bits). An empty owner password is replaced by the user password. The
   document must be open (0x20003 "Crypted File"); an algorithm above 4
   raises 0x1001B "Unsupported encrypt Algorithm".
   Passwords are NUL-terminated bytes used as they stand, never converted,
   here and in PDFDocCheckPassword. Revisions 2 to 4 (every algorithm but
   AES-256) take their first 32 bytes, and readers turn the password a
   person types into PDFDocEncoding bytes for them (Latin-1 for accented
   letters; poppler alone compares the typed bytes): give PDFDocEncoding.
   Revision 5 (AES-256) takes the first 127 bytes, which readers take as
   UTF-8: give UTF-8. */
ORVO_API void PDFDocSetSecurity(TPDFDoc* doc, TPDFPermission permissions, TPDFCryptoAlgorithm algorithm,
                                const char* userPassword, const char* ownerPassword);
/* The next save writes no encryption. */
ORVO_API void PDFDocRemoveSecurity(TPDFDoc* doc);
/* Whether the next PDFDocSetSecurity save encrypts the metadata stream
   (documents start with 1). */
ORVO_API void PDFDocSetEncryptMetaData(TPDFDoc* doc, int encrypt);

ORVO_EXTERN_C_END

#endif
