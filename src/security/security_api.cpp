/*
 * Reads the standard security handler's encryption dictionary into doc->security, checks passwords
 * against it, reports the algorithm and permissions, and prepares the security that a save writes.
 * PDFDocReadEncryptDict sets doc->encrypted and clears doc->opened. CheckPassword must then accept
 * a password before the root and info are fetched, and before SetSecurity is allowed. At save time
 * the writer reaches this file through kSecurityOps in this order: PrepareSave chooses a record,
 * PDFSecurityCreateEncryptDict writes it, EncryptCopy encrypts each object copy, and ReleaseSave
 * frees a scratch record. The record is either the loaded one (copied and re-keyed when its
 * identifier is empty) or a new set-up built from SetSecurity's passwords and algorithm.
 */
#include "security/security_api.h"

#include <cmath>
#include <cstring>

#include "core/atoms.h"
#include "core/memory.h"
#include "cos/cos_build.h"
#include "cos/cos_object.h"
#include "document/object_table.h"
#include "document/save.h"
#include "orvopdf/security.h"
#include "platform/random.h"
#include "security/standard_handler.h"

namespace orvo::security {

using core::StringToAtom;
using doc::LibOf;
using doc::NullOf;

namespace {

// The P bit each permission bit stands for.
constexpr uint32_t kPermissionBits[8] = {0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400, 0x800};
// Base P values with every permission bit clear: for revision 2 only 0x4 to 0x20 are clear;
// otherwise 0x100 to 0x800 are clear as well. Bits set from kPermissionBits are ORed in later.
constexpr uint32_t kBasePRevision2 = 0xFFFFFFC0u;
constexpr uint32_t kBaseP = 0xFFFFF0C0u;
// Second member of the version VersionFor returns for revision 5.
constexpr int32_t kAes256ExtensionLevel = 3;

TCosObj* Value(TCosObj* dict, const names::StdName& key) {
  return cos::DictValueByName(dict, CachedAtom(cos::LibOf(dict), key));
}

// Never returns, so callers use it in place of a throw.
[[noreturn]] void Invalid(TPDFLib* lib) { Raise(lib, err::kInvalidEncrypt); }

int32_t RequireInt(TPDFLib* lib, TCosObj* o) {
  if (o->type != CosTypeInteger) Invalid(lib);
  return o->intValue;
}

// P is a 32-bit field of flags. Some producers write it unsigned, as
// 4294967292 for -4, which reads as a whole number beyond 32 bits: taken
// modulo 2^32, as other readers take it, so that the key derivation sees
// the same 32 bits. Anything outside [-2^31, 2^32), or with a fraction,
// is not such a field.
int32_t RequirePermissions(TPDFLib* lib, TCosObj* o) {
  if (o->type == CosTypeInteger) return o->intValue;
  if (o->type != CosTypeReal) Invalid(lib);
  const double v = o->realValue;
  // The negated range test also rejects NaN. Example: 4294967292.0 becomes int64 4294967292, then
  // uint32 0xFFFFFFFC, then int32 -4.
  if (!(v >= -2147483648.0 && v < 4294967296.0) || v != std::trunc(v)) Invalid(lib);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// Copies an entry of at least `need` bytes; shorter or missing entries are
// refused rather than read past their end.
void CopyEntry(TPDFLib* lib, TCosObj* o, size_t need, uint8_t* out) {
  // Only the first need bytes are copied; a longer string is accepted and its extra bytes ignored.
  if (o->type != CosTypeString || o->str.length < need) Invalid(lib);
  std::memcpy(out, o->str.bytes, need);
}

bool ValidPair(int32_t v, int32_t r) {
  // V 1 to 3 pair with R 2 or 3; V 4 and 5 need R equal to V. Example: V 2 with R 4 is refused as
  // invalid.
  if (v <= 3) return r == 2 || r == 3;
  return v == r;  // 4 with 4, 5 with 5
}

int32_t KeyLengthFor(TPDFLib* lib, int32_t v, TCosObj* length) {
  // Returns bytes, not bits. Length is in bits, default 40, and counts only for V 2 and 3, where
  // it must be 40 to 128 in steps of 8. Example: 128 gives 16 and 44 is refused. V 1 is always 5,
  // V 4 is 16 and V 5 is 32.
  int32_t bits = 40;
  if (length->type != CosTypeNull) bits = RequireInt(lib, length);
  switch (v) {
    case 1:
      return 5;
    case 2:
    case 3:
      if (bits < 40 || bits > 128 || bits % 8 != 0) Invalid(lib);
      return bits / 8;
    case 4:
      return 16;
    default:
      return 32;
  }
}

int32_t MethodOfFilter(TPDFLib* lib, TCosObj* filter) {
  if (filter->type != CosTypeDictionary) Invalid(lib);
  TCosObj* cfm = Value(filter, names::CFM);
  // A missing or non-name CFM means no method. V2 maps to RC4, AESV2 and AESV3 to AES, None to
  // none, and any other name is invalid.
  if (cfm->type != CosTypeName) return kMethodNone;
  if (cfm->atom == CachedAtom(lib, names::V2)) return kMethodRC4;
  if (cfm->atom == StringToAtom(lib, "AESV2") || cfm->atom == CachedAtom(lib, names::AESV3))
    return kMethodAES;
  if (cfm->atom == CachedAtom(lib, names::None)) return kMethodNone;
  Invalid(lib);
}

void ReadCryptFilters(TPDFDoc* doc, TCosObj* encrypt, TPDFSecurity* sec) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* cf = Value(encrypt, names::CF);
  TCosObj* strF = Value(encrypt, names::StrF);
  TCosObj* stmF = Value(encrypt, names::StmF);
  if (cf->type != CosTypeNull && cf->type != CosTypeDictionary) Invalid(lib);
  if (strF->type != CosTypeNull && strF->type != CosTypeName) Invalid(lib);
  if (stmF->type != CosTypeNull && stmF->type != CosTypeName) Invalid(lib);
  TCosObj* em = Value(encrypt, names::EncryptMetadata);
  // EncryptMetadata counts as true unless it is an actual boolean false.
  sec->encryptMetadata = em->type == CosTypeBoolean ? (em->boolValue != 0) : 1;
  sec->stringMethod = sec->streamMethod = kMethodNone;
  sec->newParameters = 0;
  // StrF and StmF default to Identity. A method is assigned only when a CF entry bears the same
  // name, so otherwise it stays kMethodNone.
  sec->stringFilterName = strF->type == CosTypeName ? strF->atom : CachedAtom(lib, names::Identity);
  sec->streamFilterName = stmF->type == CosTypeName ? stmF->atom : CachedAtom(lib, names::Identity);
  if (cf->type != CosTypeDictionary) return;
  // Kept so that a save which keeps the loaded security can write the same CF back.
  sec->cryptFilterDict = cos::Copy(doc, cf);
  const uint32_t count = cf->dict.count;
  if (count == 0) return;
  auto* filters =
      static_cast<TPDFCryptFilter*>(MemAlloc(lib, CheckedMul(lib, count, sizeof(TPDFCryptFilter))));
  if (filters == nullptr) Raise(lib, err::kNotEnoughMemory);
  // The count grows with each filled entry, so if MethodOfFilter raises partway, cryptFilterCount
  // covers only initialised entries.
  sec->cryptFilters = filters;
  for (uint32_t i = 0; i < count; ++i) {
    TULAtom name = 0;
    TCosObj* value = nullptr;
    cos::DictGetPair(cf, i, &name, &value);
    const int32_t method = MethodOfFilter(lib, cos::Resolve(value));
    filters[i] = TPDFCryptFilter{name, method};
    sec->cryptFilterCount = i + 1;
    if (name == sec->stringFilterName) sec->stringMethod = static_cast<uint32_t>(method);
    if (name == sec->streamFilterName) sec->streamMethod = static_cast<uint32_t>(method);
  }
}

void DecryptLoaded(TPDFDoc* doc, TCosObj* object, uint64_t keyMaterial) {
  // Called as the loader's hook for each object; does nothing once the document is no longer
  // marked encrypted.
  if (!doc->encrypted) return;
  PDFSecurityCryptObject(object, &doc->security, keyMaterial, kDecrypt);
}

// Overwrites the secret before freeing and nulls the pointer. It is noexcept so the catch handlers
// in SetSecurity can call it.
void FreeSecretCopy(TPDFLib* lib, char*& text) noexcept {
  if (text == nullptr) return;
  Wipe(text, std::strlen(text));
  MemFree(lib, text);
  text = nullptr;
}

// Null stays null. The copy includes the terminator, and CheckedAdd guards n + 1.
char* SecretCopy(TPDFLib* lib, const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(MemAlloc(lib, CheckedAdd(lib, n, 1)));
  if (copy == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memcpy(copy, text, n + 1);
  return copy;
}

// A null password counts as an empty one.
size_t Length(const char* s) { return s == nullptr ? 0 : std::strlen(s); }
const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TCosObj* NewCryptFilters(TPDFDoc* doc, const TPDFSecurity* sec) {
  TPDFLib* lib = LibOf(doc);
  // cf is owned by the CosPtr until returned, so the Raise in the default branch does not leak it.
  cos::CosPtr cf(cos::DictNew(doc, false, 1));
  TCosObj* stdcf = cos::DictNew(doc, false, 3);
  cos::Put(cf.get(), names::StdCF, stdcf);
  switch (sec->writeAlgorithm) {
    // PDFSecuritySetup chooses this value for RC4-128 when metadata is left unencrypted.
    case PDFCryptoRC4_128Filter:
      cos::PutName(stdcf, names::CFM, names::V2);
      cos::PutInt(stdcf, names::Length, 16);
      break;
    case PDFCryptoAES_128:
      cos::PutName(stdcf, names::CFM, "AESV2");
      cos::PutInt(stdcf, names::Length, 16);
      break;
    case PDFCryptoAES_256:
      cos::PutName(stdcf, names::CFM, names::AESV3);
      cos::PutInt(stdcf, names::Length, 32);
      break;
    default:
      // The set-up refuses every other algorithm for crypt filters: a filter
      // without CFM would leave the data unencrypted in a file that says
      // it is encrypted.
      Raise(lib, err::kUnsupportedEncrypt);
  }
  cos::PutName(stdcf, names::AuthEvent, names::DocOpen);
  return cf.release();
}

}  // namespace

// encryptNumber 0 means the trailer holds Encrypt directly, or not at all.
void PDFDocReadEncryptDict(TPDFDoc* doc, uint32_t encryptNumber, TCosObj* trailer) {
  TPDFLib* lib = LibOf(doc);
  TPDFSecurity* sec = &doc->security;
  // The trailer is never encrypted: a dictionary it holds directly is read
  // as it stands, as an indirect one is.
  TCosObj* encrypt = encryptNumber != 0 ? doc::GetFromDoc(doc, encryptNumber)
                                        : cos::DictValueByNameRaw(trailer, CachedAtom(lib, names::Encrypt));
  // A trailer without Encrypt leaves the document unencrypted and the record untouched.
  if (encryptNumber == 0 && encrypt->type == CosTypeNull) return;
  if (encrypt->type != CosTypeDictionary) Invalid(lib);
  TCosObj* filter = Value(encrypt, names::Filter);
  if (filter->type != CosTypeName) Invalid(lib);
  // A non-Standard filter is reported as unsupported, distinct from a malformed dictionary.
  if (filter->atom != CachedAtom(lib, names::Standard)) Raise(lib, err::kUnsupportedEncrypt);
  const int32_t v = RequireInt(lib, Value(encrypt, names::V));
  const int32_t r = RequireInt(lib, Value(encrypt, names::R));
  const int32_t p = RequirePermissions(lib, Value(encrypt, names::P));
  TCosObj* length = Value(encrypt, names::Length);
  if (length->type != CosTypeNull && length->type != CosTypeInteger) Invalid(lib);
  // Versions outside the known range are unsupported; known versions that do not pair are invalid.
  if (v < 1 || v > 5 || r < 2 || r > 5) Raise(lib, err::kUnsupportedEncrypt);
  if (!ValidPair(v, r)) Invalid(lib);
  if (r >= 4 && Value(encrypt, names::SubFilter)->type != CosTypeNull) Raise(lib, err::kUnsupportedEncrypt);
  sec->v = v;
  sec->r = r;
  sec->p = p;
  sec->keyLength = KeyLengthFor(lib, v, length);
  // Revision 5 O and U entries are 48 bytes; earlier revisions use 32.
  const size_t entry = r >= 5 ? 48 : 32;
  CopyEntry(lib, Value(encrypt, names::O), entry, sec->o);
  CopyEntry(lib, Value(encrypt, names::U), entry, sec->u);
  if (r >= 5) {
    CopyEntry(lib, Value(encrypt, names::OE), 32, sec->oe);
    CopyEntry(lib, Value(encrypt, names::UE), 32, sec->ue);
    CopyEntry(lib, Value(encrypt, names::Perms), 16, sec->perms);
  }
  TCosObj* ids = Value(trailer, names::ID);
  TCosObj* first = ids->type == CosTypeArray ? cos::ArrayItem(ids, 0) : nullptr;
  // Without a first identifier string (no ID, or one that is not an array
  // beginning with a string) the key is derived from an empty identifier,
  // as other readers derive it.
  sec->id = first != nullptr && first->type == CosTypeString ? cos::Copy(doc, first)
                                                             : cos::StringNew(doc, false, "", 0);
  // Defaults for V below 4, where no crypt filters exist; ReadCryptFilters overrides them for V 4
  // and 5.
  sec->encryptMetadata = 1;
  sec->stringFilterName = sec->streamFilterName = CachedAtom(lib, names::Identity);
  if (v >= 4) ReadCryptFilters(doc, encrypt, sec);
  doc->encrypted = 1;
  // With opened cleared, CheckPassword must accept a password before root and info are loaded and
  // before SetSecurity is allowed.
  doc->opened = 0;
  doc->hooks.decryptLoaded = DecryptLoaded;
  // The indirect Encrypt object is deleted from the document once its contents are held in
  // doc->security.
  if (encryptNumber != 0) doc::DeleteFromDoc(doc, encryptNumber);
}

int32_t CheckPassword(TPDFDoc* doc, const char* password) {
  TPDFLib* lib = LibOf(doc);
  // Returns 2 for the owner password and for unencrypted documents, 1 for the user password, and 0
  // when both checks fail. The owner check runs first, so a password valid as both gives 2. A
  // second call after success raises kDecryptedFile.
  if (!doc->encrypted) return 2;
  if (doc->opened) Raise(lib, err::kDecryptedFile);
  TPDFSecurity* sec = &doc->security;
  int32_t result = 0;
  const int32_t owner = PDFSecurityCheckOwnerPassword(lib, sec, Bytes(password), Length(password));
  if (owner == kPermsMismatch) Raise(lib, err::kCorruptedFile);
  if (owner == kPasswordAccepted) {
    result = 2;
  } else {
    const int32_t user = PDFSecurityCheckUserPassword(lib, sec, Bytes(password), Length(password));
    if (user == kPermsMismatch) Raise(lib, err::kCorruptedFile);
    if (user != kPasswordAccepted) return 0;
    result = 1;
  }
  doc->opened = 1;
  // opened is already set here, so a root that is not a dictionary raises with the document left
  // opened.
  TCosObj* root = doc::GetFromDoc(doc, static_cast<uint32_t>(doc->rootNumber));
  if (root->type != CosTypeDictionary) Raise(lib, err::kCorruptedTrailer);
  doc->root = root;
  if (doc->infoNumber != 0) {
    TCosObj* info = doc::GetFromDoc(doc, static_cast<uint32_t>(doc->infoNumber));
    // An info object that is not a dictionary is ignored rather than refused.
    if (info->type == CosTypeDictionary) doc->info = info;
  }
  return result;
}

int32_t GetCryptoAlgorithm(TPDFDoc* doc) {
  const TPDFSecurity* sec = &doc->security;
  if (!doc->encrypted) return PDFEncryptionNone;
  if (sec->v >= 5) return PDFEncryptionAES_256;
  // V 4 reports RC4-128 only when the stream method is RC4; AES or none reports AES-128. For V 2
  // and 3, key lengths other than 16 and 5 (say 12 bytes) report none.
  if (sec->v == 4) return sec->streamMethod == kMethodRC4 ? PDFEncryptionRC4_128 : PDFEncryptionAES_128;
  if (sec->keyLength == 16) return PDFEncryptionRC4_128;
  if (sec->keyLength == 5) return PDFEncryptionRC4_40;
  return PDFEncryptionNone;
}

uint32_t GetPermission(TPDFDoc* doc) {
  if (!doc->encrypted) return 0xFFFFFFFFu;
  const auto p = static_cast<uint32_t>(doc->security.p);
  const int bits = doc->security.r >= 3 ? 8 : 4;
  uint32_t result = 0;
  // Bit i of the result is set when P has kPermissionBits[i]. Revision 2 maps only four bits.
  // Example: P = -4 (0xFFFFFFFC) at revision 3 gives 0xFF.
  for (int i = 0; i < bits; ++i)
    if (p & kPermissionBits[i]) result |= 1u << i;
  return result;
}

void SetSecurity(TPDFDoc* doc, uint32_t permissions, int32_t algorithm, const char* user, const char* owner) {
  TPDFLib* lib = LibOf(doc);
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  // Every algorithm outside the table would be written as a crypt filter
  // without CFM, which no reader can open.
  if (algorithm < PDFCryptoRC4_40 || algorithm > PDFCryptoAES_256) Raise(lib, err::kUnsupportedEncrypt);
  // Both copies are made before the old passwords are freed, so a failed allocation leaves the
  // previous passwords and flags in place.
  char* userCopy = SecretCopy(lib, user);
  char* ownerCopy = nullptr;
  try {
    ownerCopy = SecretCopy(lib, owner);
  } catch (...) {
    FreeSecretCopy(lib, userCopy);
    throw;
  }
  FreeSecretCopy(lib, doc->userPassword);
  FreeSecretCopy(lib, doc->ownerPassword);
  doc->userPassword = userCopy;
  doc->ownerPassword = ownerCopy;
  // Only the low eight permission bits are kept, one per entry of kPermissionBits.
  doc->permissions = static_cast<int32_t>(permissions & 0xFF);
  doc->cryptoAlgorithm = algorithm;
  // Switches the next save from the loaded security to a new set-up.
  doc->keepLoadedSecurity = 0;
  doc->newSecurity = 1;
}

void RemoveSecurity(TPDFDoc* doc) {
  // With both flags cleared, PrepareSave returns null and the save is unencrypted; doc->encrypted
  // is not changed.
  doc->keepLoadedSecurity = 0;
  doc->newSecurity = 0;
  FreeSecretCopy(LibOf(doc), doc->userPassword);
  FreeSecretCopy(LibOf(doc), doc->ownerPassword);
}

// One identifier maker for plain and encrypted saves alike.
TCosObj* PDFDocNewID(TPDFDoc* doc) { return doc::NewID(doc); }

doc::SecurityVersion VersionFor(TPDFDoc* /*doc*/, const TPDFSecurity* sec) {
  // Revision 5 gives {7, extension level}. Below revision 4, a 5-byte key gives 2 and others 4.
  // Revision 4 gives 7 when AES is in use and 5 otherwise, judged by the write algorithm for a new
  // set-up and by the loaded methods for a kept one.
  if (sec->r >= 5) return {7, kAes256ExtensionLevel};
  if (sec->r < 4) return {sec->keyLength == 5 ? 2 : 4, 0};
  const bool aes = sec->newParameters ? sec->writeAlgorithm == PDFCryptoAES_128
                                      : (sec->streamMethod == kMethodAES || sec->stringMethod == kMethodAES);
  return {aes ? 7 : 5, 0};
}

doc::SecurityVersion PDFSecuritySetup(TPDFDoc* doc, TPDFSecurity* sec) {
  TPDFLib* lib = LibOf(doc);
  // The record is zeroed and its object fields set to the null object first, so ReleaseSecurity
  // can run on it after any failure below.
  std::memset(sec, 0, sizeof *sec);
  sec->id = NullOf(doc);
  sec->cryptFilterDict = NullOf(doc);
  const int32_t algorithm = doc->cryptoAlgorithm;
  if (algorithm < PDFCryptoRC4_40 || algorithm > PDFCryptoAES_256) Raise(lib, err::kUnsupportedEncrypt);
  const auto permissions = static_cast<uint32_t>(doc->permissions);
  sec->writeAlgorithm = algorithm;
  uint32_t p = algorithm == PDFCryptoRC4_40 ? kBasePRevision2 : kBaseP;
  const int bits = algorithm == PDFCryptoRC4_40 ? 4 : 8;
  // Example: permissions 0x05 with AES-128 sets kPermissionBits[0] and [2], so P = 0xFFFFF0C0 |
  // 0x4 | 0x10 = 0xFFFFF0D4.
  for (int i = 0; i < bits; ++i)
    if (permissions & (1u << i)) p |= kPermissionBits[i];
  sec->p = static_cast<int32_t>(p);
  // RC4-128 with metadata left unencrypted falls to the revision 4 branch with an RC4 crypt
  // filter, since below revision 4 metadata is always encrypted. AES-128 also takes that branch.
  if (algorithm == PDFCryptoRC4_40) {
    sec->v = 1, sec->r = 2, sec->keyLength = 5;
  } else if (algorithm == PDFCryptoRC4_128 && doc->encryptMetadata) {
    sec->v = 2, sec->r = 3, sec->keyLength = 16;
  } else if (algorithm == PDFCryptoAES_256) {
    sec->v = 5, sec->r = 5, sec->keyLength = 32;
  } else {
    sec->v = 4, sec->r = 4, sec->keyLength = 16;
    if (algorithm == PDFCryptoRC4_128) sec->writeAlgorithm = PDFCryptoRC4_128Filter;
  }
  // Below revision 4 the metadata is always encrypted.
  sec->encryptMetadata = sec->r >= 4 ? (doc->encryptMetadata != 0) : 1;
  sec->newParameters = 1;
  sec->stringFilterName = sec->streamFilterName =
      CachedAtom(lib, sec->r >= 4 ? names::StdCF : names::Identity);
  // Revision 4 and above name StdCF for strings and streams alike, with RC4 only for the RC4
  // filter variant.
  sec->stringMethod = sec->streamMethod =
      sec->r < 4 ? kMethodRC4 : (sec->writeAlgorithm == PDFCryptoRC4_128Filter ? kMethodRC4 : kMethodAES);
  try {
    sec->id = PDFDocNewID(doc);
    PDFSecurityCalcKeys(lib, sec, Bytes(doc->ownerPassword), Length(doc->ownerPassword),
                        Bytes(doc->userPassword), Length(doc->userPassword));
  } catch (...) {
    // Releases the scratch record. ReleaseSecurity skips only doc->security, so this frees the new
    // identifier if key derivation fails.
    ReleaseSecurity(doc, sec);
    throw;
  }
  return VersionFor(doc, sec);
}

// Length is always written as key bytes times 8. From revision 4 on, CF, StmF and StrF are either
// built new or carried over from the loaded dictionary with its own filter names.
TCosObj* PDFSecurityCreateEncryptDict(TPDFDoc* doc, TPDFSecurity* sec) {
  cos::CosPtr dict(cos::DictNew(doc, false, 12));
  TCosObj* d = dict.get();
  cos::PutName(d, names::Filter, names::Standard);
  cos::PutInt(d, names::V, sec->v);
  cos::PutInt(d, names::Length, sec->keyLength * 8);
  cos::PutInt(d, names::R, sec->r);
  cos::PutInt(d, names::P, sec->p);
  if (sec->r < 4) {
    cos::Put(d, names::U, cos::StringNew(doc, false, sec->u, 32));
    cos::Put(d, names::O, cos::StringNew(doc, false, sec->o, 32));
  } else {
    if (sec->r >= 5) {
      cos::Put(d, names::UE, cos::StringNew(doc, false, sec->ue, 32));
      cos::Put(d, names::OE, cos::StringNew(doc, false, sec->oe, 32));
      cos::Put(d, names::U, cos::StringNew(doc, false, sec->u, 48));
      cos::Put(d, names::O, cos::StringNew(doc, false, sec->o, 48));
      cos::Put(d, names::Perms, cos::StringNew(doc, false, sec->perms, 16));
    } else {
      cos::Put(d, names::U, cos::StringNew(doc, false, sec->u, 32));
      cos::Put(d, names::O, cos::StringNew(doc, false, sec->o, 32));
    }
    if (!sec->encryptMetadata) cos::PutBool(d, names::EncryptMetadata, false);
    if (sec->newParameters) {
      cos::Put(d, names::CF, NewCryptFilters(doc, sec));
      cos::PutName(d, names::StmF, names::StdCF);
      cos::PutName(d, names::StrF, names::StdCF);
    } else {
      if (sec->cryptFilterDict != nullptr && sec->cryptFilterDict->type == CosTypeDictionary)
        cos::Put(d, names::CF, cos::Copy(doc, sec->cryptFilterDict));
      cos::PutName(d, names::StmF, sec->streamFilterName);
      cos::PutName(d, names::StrF, sec->stringFilterName);
    }
  }
  // The dictionary is added to the document before the CosPtr lets go of it.
  doc::AddToDoc(doc, d);
  return dict.release();
}

void ReleaseSecurity(TPDFDoc* doc, TPDFSecurity* sec) noexcept {
  // doc->security belongs to the document and is never released here; only indirect objects are
  // left for the document to keep.
  if (sec == nullptr || sec == &doc->security) return;
  if (sec->id != nullptr && !sec->id->indirect) cos::Free(sec->id);
  MemFree(LibOf(doc), sec->cryptFilters);
  if (sec->cryptFilterDict != nullptr && !sec->cryptFilterDict->indirect) cos::Free(sec->cryptFilterDict);
  Wipe(sec, sizeof *sec);
  // After the wipe, the object fields are pointed back at the null object, as PDFSecuritySetup
  // leaves them.
  sec->id = NullOf(doc);
  sec->cryptFilterDict = NullOf(doc);
}

namespace {

// Fills `sec` with the loaded security under a new identifier, with the
// file key for it: readers take the identifier the key was derived from
// out of the file, and an empty one (a file without ID) is no identifier
// to write. The copy owns what it holds, as a record of PDFSecuritySetup.
void KeepLoadedUnderNewIdentifier(TPDFDoc* doc, TPDFSecurity* sec) {
  TPDFLib* lib = LibOf(doc);
  const TPDFSecurity& loaded = doc->security;
  *sec = loaded;
  // Owned fields are cleared right after the shallow copy, so the catch releases only what this
  // copy allocated and never the loaded record's objects.
  sec->id = NullOf(doc);
  sec->cryptFilters = nullptr;
  sec->cryptFilterCount = 0;
  sec->cryptFilterDict = NullOf(doc);
  try {
    if (loaded.cryptFilterCount > 0) {
      const size_t bytes = CheckedMul(lib, loaded.cryptFilterCount, sizeof(TPDFCryptFilter));
      sec->cryptFilters = MemAlloc(lib, bytes);
      if (sec->cryptFilters == nullptr) Raise(lib, err::kNotEnoughMemory);
      std::memcpy(sec->cryptFilters, loaded.cryptFilters, bytes);
      sec->cryptFilterCount = loaded.cryptFilterCount;
    }
    if (loaded.cryptFilterDict != nullptr && loaded.cryptFilterDict->type == CosTypeDictionary)
      sec->cryptFilterDict = cos::Copy(doc, loaded.cryptFilterDict);
    sec->id = PDFDocNewID(doc);
    // The file key depends on the identifier, so it is derived again for the new one.
    PDFSecurityRederiveKey(lib, sec);
  } catch (...) {
    ReleaseSecurity(doc, sec);
    throw;
  }
}

// Yields doc->security itself when the loaded security is kept under a non-empty identifier,
// scratch when it needs a new identifier or a new set-up, and null with version {0, 0} for a plain
// save.
TPDFSecurity* PrepareSave(TPDFDoc* doc, TPDFSecurity* scratch, doc::SecurityVersion* version) {
  *version = doc::SecurityVersion{0, 0};
  if (doc->keepLoadedSecurity && doc->encrypted) {
    if (!PDFSecurityHasEmptyIdentifier(&doc->security)) {
      *version = VersionFor(doc, &doc->security);
      return &doc->security;
    }
    KeepLoadedUnderNewIdentifier(doc, scratch);
    *version = VersionFor(doc, scratch);
    return scratch;
  }
  // keepLoadedSecurity on an unencrypted document falls through to this check.
  if (!doc->newSecurity) return nullptr;
  *version = PDFSecuritySetup(doc, scratch);
  return scratch;
}

TCosObj* EncryptCopy(TPDFDoc* doc, TPDFSecurity* sec, TCosObj* object, uint64_t keyMaterial) {
  cos::CosPtr copy(cos::Copy(doc, object));
  // A null copy is returned as it is, without passing through the cipher.
  if (cos::IsNullObject(copy.get())) return copy.release();
  PDFSecurityCryptObject(copy.get(), sec, keyMaterial, kEncrypt);
  return copy.release();
}

// Has no effect when PrepareSave returned &doc->security, so the writer can call it on whatever
// PrepareSave gave.
void ReleaseSave(TPDFDoc* doc, TPDFSecurity* sec) { ReleaseSecurity(doc, sec); }

}  // namespace

}  // namespace orvo::security

namespace orvo::doc {
// The order here is the order the save path uses them: read, prepare, write the dictionary,
// encrypt copies, release.
const SecurityOps kSecurityOps = {security::PDFDocReadEncryptDict, security::PrepareSave,
                                  security::PDFSecurityCreateEncryptDict, security::EncryptCopy,
                                  security::ReleaseSave};
}  // namespace orvo::doc

using namespace orvo;

extern "C" {

ORVO_API int PDFDocCheckPassword(TPDFDoc* doc, const char* password) {
  return api::CallOn<TPDFDoc, int>(doc, 0, [&] { return security::CheckPassword(doc, password); });
}
ORVO_API int PDFDocIsCrypted(TPDFDoc* doc) {
  return api::CallOn<TPDFDoc, int>(doc, 0, [&] { return doc->encrypted ? 1 : 0; });
}
ORVO_API TPDFEncryptionKind PDFDocGetCryptoAlgorithm(TPDFDoc* doc) {
  return api::CallOn<TPDFDoc, TPDFEncryptionKind>(doc, 0, [&] { return security::GetCryptoAlgorithm(doc); });
}
ORVO_API TPDFPermission PDFDocGetPermission(TPDFDoc* doc) {
  return api::CallOn<TPDFDoc, TPDFPermission>(doc, 0, [&] { return security::GetPermission(doc); });
}
ORVO_API void PDFDocSetSecurity(TPDFDoc* doc, TPDFPermission permissions, TPDFCryptoAlgorithm algorithm,
                                const char* userPassword, const char* ownerPassword) {
  api::CallOnVoid(doc,
                  [&] { security::SetSecurity(doc, permissions, algorithm, userPassword, ownerPassword); });
}
ORVO_API void PDFDocRemoveSecurity(TPDFDoc* doc) {
  api::CallOnVoid(doc, [&] { security::RemoveSecurity(doc); });
}
ORVO_API void PDFDocSetEncryptMetaData(TPDFDoc* doc, int encrypt) {
  // Read only by PDFSecuritySetup at the next save with new security, and ignored there below
  // revision 4.
  api::CallOnVoid(doc, [&] { doc->encryptMetadata = encrypt != 0 ? 1 : 0; });
}

}  // extern "C"
