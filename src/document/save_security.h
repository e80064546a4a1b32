// The security of one save, decided the same way by every writer: none,
// the document's loaded security (an encrypted file keeps its own unless
// the client set or removed security), or a fresh one made from the
// client's settings, with new keys, salts and identifier. Encrypting, the
// save writes the Encrypt dictionary as it stands and an encrypted copy of
// every other object.
//
// A writer makes one SaveSecurity once its objects are numbered for the
// file and before it writes the header, and keeps it for the whole save:
//
//   doc::SaveSecurity security(doc);          // may append the Encrypt dictionary
//   ... header "%PDF-1." + security.HeaderMinorVersion() ...
//   for each object n:
//     cos::CosPtr holder;
//     TCosObj* out = security.ForWriting(n, object, holder);
//     ... write `out` ...
//   trailer: /Encrypt security.EncryptNumber() 0 R when Encrypting(),
//            /ID security.NewIdArray()
//
// Leaving the scope purges the Encrypt dictionary (it exists only for the
// save) and wipes a fresh security state, on success and failure alike.
//
// Objects a writer packs into an object stream go in plain, and the object
// stream itself goes through ForWriting like any other object; a
// cross-reference stream is written as it stands, never through ForWriting.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"
#include "document/document.h"

namespace orvo::doc {

class SaveSecurity {
 public:
  // Decides the save's security. When it encrypts, the Encrypt dictionary
  // becomes a new indirect object at the end of the table. When the
  // algorithm needs a newer file version, the document's minor version is
  // raised, and the catalog gains the Extensions dictionary when it needs
  // an extension level (AES-256). Raises what the set-up raises; whatever
  // it made is undone then.
  explicit SaveSecurity(TPDFDoc* doc);
  ~SaveSecurity();
  SaveSecurity(const SaveSecurity&) = delete;
  SaveSecurity& operator=(const SaveSecurity&) = delete;

  bool Encrypting() const { return sec_ != nullptr; }
  // The number of the Encrypt dictionary, 0 when the save does not encrypt.
  uint32_t EncryptNumber() const { return encryptNumber_; }
  // The digit after "%PDF-1." (0 to 7; what lies above 1.7 is declared by
  // the catalog's Extensions instead).
  int32_t HeaderMinorVersion() const { return headerMinor_; }

  // The trailer's ID: a new direct array of two equal hexadecimal strings,
  // the security's identifier when encrypting, else an identifier drawn
  // once for this save. Every call gives the same value, so the trailers
  // of one file agree.
  TCosObj* NewIdArray() const;

  // The object to write as entry `number`: `object` itself when the save
  // does not encrypt and for the Encrypt dictionary; otherwise a copy with
  // every string and stream encrypted for the key material
  // (generation << 32) | number, owned by `holder`; a number beyond the
  // table (an object made for the file alone) has generation 0. The document's object
  // is never changed.
  //
  // Each call encrypts afresh (AES draws a new initialisation vector for
  // every string and stream), so a writer that needs an object's bytes
  // twice (to measure or hash, then to write) keeps the returned copy and
  // writes that one.
  //
  // `plainKey`, when not 0, names a key of a dictionary whose string value
  // stays unencrypted in the copy: the Contents of a signature dictionary,
  // which readers hash and verify as written.
  TCosObj* ForWriting(uint32_t number, TCosObj* object, cos::CosPtr& holder, TULAtom plainKey = 0) const;

 private:
  void Release() noexcept;

  TPDFDoc* doc_;
  TPDFSecurity scratch_;
  TPDFSecurity* sec_ = nullptr;  // &scratch_, &doc_->security or null
  uint32_t encryptNumber_ = 0;
  int32_t headerMinor_ = 0;
  cos::CosPtr id_;  // when not encrypting
};

}  // namespace orvo::doc
