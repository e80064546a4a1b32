// The form side of a page copy: the source's top-level fields that came
// with the pages are listed in the destination's AcroForm, each under a
// name no other top-level field there has, with what the form needs to
// draw them.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"
#include "document/document.h"
#include "document/page_copy.h"

namespace orvo::doc {

// A source object's copy in the destination.
struct NewRef {
  uint32_t number;
  uint16_t generation;
};

// What the form side asks of the copy run about source objects.
class CopyLookup {
 public:
  // Whether the source object was copied in this run; answered while the
  // run is still copying.
  virtual bool Copied(uint32_t oldNumber) const = 0;
  // Its copy once every object is copied; number 0 when it was not.
  virtual NewRef Find(uint32_t oldNumber) const = 0;

 protected:
  ~CopyLookup() = default;
};

// What carrying the fields changed in the destination's form, for the run
// to undo when it does not complete.
class FormChanges {
 public:
  explicit FormChanges(TPDFDoc* dst) : dst_(dst) {}
  FormChanges(const FormChanges&) = delete;
  FormChanges& operator=(const FormChanges&) = delete;

  void FieldsArray(TCosObj* fields) { fields_ = fields; }
  void FieldAppended() { ++fieldRefs_; }
  // The Fields key made in an AcroForm that had none of the right form.
  void MadeFieldsKey(TCosObj* acroForm) { fieldsOwner_ = acroForm; }
  void MadeAcroForm() { madeAcroForm_ = true; }
  // A key given to an AcroForm that was there before the run.
  void AddedFormKey(TCosObj* acroForm, TULAtom key) {
    formKeysOwner_ = acroForm;
    formKeys_[formKeyCount_++] = key;
  }
  void Undo() noexcept;

 private:
  TPDFDoc* dst_;
  TCosObj* fields_ = nullptr;
  uint32_t fieldRefs_ = 0;
  TCosObj* fieldsOwner_ = nullptr;
  bool madeAcroForm_ = false;
  TCosObj* formKeysOwner_ = nullptr;
  TULAtom formKeys_[3] = {};
  uint32_t formKeyCount_ = 0;
};

// The source form's default resources, when the copied fields need them
// in a destination that has none; else null.
TCosObj* FormResourcesToCarry(TPDFDoc* src, TPDFDoc* dst, const CopyLookup& copies);

// Lists in the destination's AcroForm, once each, the source's top-level
// fields that were copied with the pages, each under a name no other
// top-level field there has, and gives the form what those fields draw
// with when it has none of its own: the default resources (`resources`,
// copied already), the default appearance and whether viewers must make
// the appearances. True when a field was listed.
bool CarryFormFields(TPDFDocumentConnection* c, const CopyLookup& copies, FormChanges& changes,
                     cos::CosPtr& resources);

}  // namespace orvo::doc
