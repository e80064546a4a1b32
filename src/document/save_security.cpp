#include "document/save_security.h"

#include <algorithm>

#include "core/atoms.h"
#include "cos/cos_build.h"
#include "document/object_table.h"
#include "document/save.h"
#include "document/security_hooks.h"

namespace orvo::doc {

namespace {

// The header carries one digit after "1.": 1.7 is the last such version,
// and what came later is declared as an extension level of 1.7.
constexpr int32_t kHighestMinorVersion = 7;
// A version above 1.8 with no level named gets the level of the AES-256
// scheme.
constexpr int32_t kDefaultExtensionLevel = 3;

// Catalog /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel n >> >>;
// other developers' entries of an existing Extensions stay.
void SetExtensionLevel(TPDFDoc* doc, int32_t level) {
  TPDFLib* lib = LibOf(doc);
  TCosObj* catalog = doc->root;
  const TULAtom extensionsKey = CachedAtom(lib, names::Extensions);
  TCosObj* extensions = cos::DictValueByName(catalog, extensionsKey);
  if (extensions->type != CosTypeDictionary) {
    extensions = cos::DictNew(doc, false, 1);
    cos::Put(catalog, extensionsKey, extensions);
  }
  const TULAtom adbeKey = CachedAtom(lib, names::ADBE);
  TCosObj* adbe = cos::DictNew(doc, false, 2);
  cos::Put(extensions, adbeKey, adbe);
  cos::PutName(adbe, names::BaseVersion, "1.7");
  cos::PutInt(adbe, names::ExtensionLevel, level);
}

// A hexadecimal copy of an identifier string.
TCosObj* HexCopy(TPDFDoc* doc, TCosObj* id) {
  TCosObj* copy = cos::Copy(doc, id);
  copy->str.hex = 1;
  return copy;
}

}  // namespace

SaveSecurity::SaveSecurity(TPDFDoc* doc) : doc_(doc), scratch_{} {
  // Undoes what the set-up made when a later step of it fails; the
  // destructor does the same once the object is complete.
  struct Undo {
    SaveSecurity* self;
    ~Undo() {
      if (self != nullptr) self->Release();
    }
  } undo{this};

  SecurityVersion version{0, 0};
  sec_ = kSecurityOps.prepareSave(doc, &scratch_, &version);
  if (sec_ != nullptr) {
    TCosObj* encrypt = kSecurityOps.createEncryptDict(doc, sec_);
    encryptNumber_ = encrypt->id.number;
  } else {
    id_.reset(NewID(doc));
  }

  const int32_t wanted = std::max(doc->minorVersion, version.minMinorVersion);
  int32_t level = version.extensionLevel;
  if (wanted > kHighestMinorVersion + 1 && level == 0) level = kDefaultExtensionLevel;
  if (level > 0) {
    SetExtensionLevel(doc, level);
    headerMinor_ = kHighestMinorVersion;
  } else {
    headerMinor_ = std::clamp(wanted, 0, kHighestMinorVersion);
  }
  // The document keeps the version its file now declares.
  doc->minorVersion = std::max(doc->minorVersion, headerMinor_);
  undo.self = nullptr;
}

SaveSecurity::~SaveSecurity() { Release(); }

void SaveSecurity::Release() noexcept {
  if (encryptNumber_ != 0) DiscardFromDoc(doc_, encryptNumber_);
  encryptNumber_ = 0;
  if (sec_ != nullptr) kSecurityOps.releaseSave(doc_, sec_);
  sec_ = nullptr;
}

TCosObj* SaveSecurity::NewIdArray() const {
  TCosObj* id = sec_ != nullptr ? sec_->id : id_.get();
  cos::CosPtr array(cos::ArrayNew(doc_, false, 2));
  for (int i = 0; i < 2; ++i) cos::Append(array.get(), HexCopy(doc_, id));
  return array.release();
}

TCosObj* SaveSecurity::ForWriting(uint32_t number, TCosObj* object, cos::CosPtr& holder,
                                  TULAtom plainKey) const {
  if (sec_ == nullptr || number == encryptNumber_) return object;
  // An object made for the file alone (an object stream) has no entry and
  // generation 0.
  const TXRefEntry* e = FindEntry(doc_, number);
  const uint16_t generation = e != nullptr ? e->generation : 0;
  const uint64_t keyMaterial = static_cast<uint64_t>(generation) << 32 | number;
  holder.reset(kSecurityOps.encryptCopy(doc_, sec_, object, keyMaterial));
  if (plainKey != 0 && object->type == CosTypeDictionary) {
    TCosObj* plain = cos::DictValueByNameRaw(object, plainKey);
    if (plain->type == CosTypeString) cos::Put(holder.get(), plainKey, cos::Copy(doc_, plain));
  }
  return holder.get();
}

}  // namespace orvo::doc
