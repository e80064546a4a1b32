#include "document/page_copy_form.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/atoms.h"
#include "core/text_forms.h"
#include "cos/cos_build.h"
#include "document/object_table.h"

namespace orvo::doc {

namespace {

constexpr char kNeedAppearances[] = "NeedAppearances";

// The source's AcroForm Fields, when it has any; else null.
TCosObj* SourceFields(TPDFDoc* src) {
  if (src->root->type != CosTypeDictionary) return nullptr;
  TCosObj* form = cos::DictValueByName(src->root, cos::KeyAtom(src, names::AcroForm));
  if (form->type != CosTypeDictionary) return nullptr;
  TCosObj* fields = cos::DictValueByName(form, cos::KeyAtom(src, names::Fields));
  return fields->type == CosTypeArray && fields->arr.count > 0 ? fields : nullptr;
}

bool CarriesFields(TPDFDoc* src, const CopyLookup& copies) {
  TCosObj* fields = SourceFields(src);
  if (fields == nullptr) return false;
  for (uint32_t i = 0; i < fields->arr.count; ++i) {
    TCosObj* item = cos::ArrayItemRaw(fields, i);
    if (item->type == CosTypeReference && copies.Copied(item->ref.number)) return true;
  }
  return false;
}

// The partial names of a form's top-level fields. Readers take two
// top-level fields of one name for one field (filling one fills both), so
// a copied field whose name is taken is given a free one. Names compare as
// text, whatever form their strings have: each is held as UTF-16 code
// units, high byte first.
class TopLevelNames {
 public:
  explicit TopLevelNames(TPDFLib* lib)
      : lib_(lib),
        taken_(0, Hash(), std::equal_to<ctx::String>(), ctx::Allocator<ctx::String>(lib)),
        next_(0, Hash(), std::equal_to<ctx::String>(),
              ctx::Allocator<std::pair<const ctx::String, uint32_t>>(lib)) {}

  // Notes the name of a field the form holds.
  void Take(TCosObj* field) {
    TCosObj* t = NameOf(field);
    if (t != nullptr) taken_.insert(Key(t));
  }

  // Notes a name that a field will have: the bytes of its T.
  void TakeText(const char* name) {
    const size_t length = std::strlen(name);
    if (length > UINT32_MAX) Raise(lib_, err::kOutOfBound);
    taken_.insert(Key(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(length)));
  }

  // Takes the name of `field`, a copy made in `dst`, when it is free; else
  // gives the copy the first free name "name+k" and takes that.
  void Settle(TPDFDoc* dst, TCosObj* field) {
    TCosObj* t = NameOf(field);
    if (t == nullptr) return;
    ctx::String key = Key(t);
    if (taken_.count(key) == 0) {
      taken_.insert(std::move(key));
      return;
    }
    // The suffixes of one name are given in increasing order and names are
    // never given back, so the search goes on where the last one ended:
    // a form that holds "a", "a+1", ... costs each copy one look.
    uint32_t& k = next_.try_emplace(key, 1).first->second;
    ctx::String name{ctx::Allocator<char>(lib_)};
    for (;; ++k) {
      name = key;
      AppendUnits(name, k);
      if (taken_.count(name) == 0) break;
    }
    const bool wide = IsUtf16(t);
    ctx::String bytes{ctx::Allocator<char>(lib_)};
    if (wide) {
      bytes.assign("\xFE\xFF", 2);
      bytes += name;
    } else {
      bytes.assign(reinterpret_cast<const char*>(t->str.bytes), t->str.length);
      const std::string_view suffix = Suffix(k);
      bytes.append(suffix.data(), suffix.size());
    }
    if (bytes.size() > kMaxBlock) Raise(lib_, err::kNotEnoughMemory);
    TCosObj* made = cos::StringNew(dst, false, bytes.data(), static_cast<uint32_t>(bytes.size()));
    made->str.hex = t->str.hex;
    cos::Put(field, names::T, made);
    taken_.insert(std::move(name));
    ++k;
  }

 private:
  struct Hash {
    size_t operator()(const ctx::String& s) const noexcept {
      return std::hash<std::string_view>()(std::string_view(s.data(), s.size()));
    }
  };

  static bool IsUtf16(const TCosObj* t) {
    return t->str.length >= 2 && t->str.bytes[0] == 0xFE && t->str.bytes[1] == 0xFF;
  }

  TCosObj* NameOf(TCosObj* field) const {
    if (field->type != CosTypeDictionary) return nullptr;
    TCosObj* t = cos::DictValueByName(field, CachedAtom(cos::LibOf(field), names::T));
    return t->type == CosTypeString ? t : nullptr;
  }

  // "+k" in the form of the name's bytes.
  std::string_view Suffix(uint32_t k) {
    char* end = suffix_ + sizeof suffix_;
    char* at = end;
    do {
      *--at = static_cast<char>('0' + k % 10);
      k /= 10;
    } while (k != 0);
    *--at = '+';
    return std::string_view(at, static_cast<size_t>(end - at));
  }

  void AppendUnits(ctx::String& key, uint32_t k) {
    for (const char c : Suffix(k)) {
      key.push_back('\0');
      key.push_back(c);
    }
  }

  ctx::String Key(const TCosObj* t) const { return Key(t->str.bytes, t->str.length); }

  // The characters of a PDF text string: UTF-16 after its mark, else
  // PDFDocEncoding.
  ctx::String Key(const uint8_t* bytes, uint32_t length) const {
    ctx::String key{ctx::Allocator<char>(lib_)};
    key.reserve(2 * static_cast<size_t>(length));
    core::PdfTextUnits units(bytes, length);
    for (uint16_t unit = 0; units.Next(&unit);) {
      key.push_back(static_cast<char>(unit >> 8));
      key.push_back(static_cast<char>(unit & 0xFF));
    }
    return key;
  }

  TPDFLib* lib_;
  std::unordered_set<ctx::String, Hash, std::equal_to<ctx::String>, ctx::Allocator<ctx::String>> taken_;
  std::unordered_map<ctx::String, uint32_t, Hash, std::equal_to<ctx::String>,
                     ctx::Allocator<std::pair<const ctx::String, uint32_t>>>
      next_;
  char suffix_[12];
};

}  // namespace

void FormChanges::Undo() noexcept {
  if (fields_ != nullptr)
    for (; fieldRefs_ > 0; --fieldRefs_) cos::ArrayRemove(fields_, fields_->arr.count - 1);
  if (fieldsOwner_ != nullptr) cos::DictRemoveKey(fieldsOwner_, cos::KeyAtom(dst_, names::Fields));
  for (; formKeyCount_ > 0; --formKeyCount_) cos::DictRemoveKey(formKeysOwner_, formKeys_[formKeyCount_ - 1]);
  if (madeAcroForm_) cos::DictRemoveKey(dst_->root, cos::KeyAtom(dst_, names::AcroForm));
}

TCosObj* FormResourcesToCarry(TPDFDoc* src, TPDFDoc* dst, const CopyLookup& copies) {
  if (!CarriesFields(src, copies)) return nullptr;
  TCosObj* dstForm = cos::DictValueByName(dst->root, cos::KeyAtom(dst, names::AcroForm));
  if (dstForm->type == CosTypeDictionary &&
      cos::DictValueByName(dstForm, cos::KeyAtom(dst, names::DR))->type != CosTypeNull)
    return nullptr;
  TCosObj* resources = cos::DictValueByName(
      cos::DictValueByName(src->root, cos::KeyAtom(src, names::AcroForm)), cos::KeyAtom(src, names::DR));
  return resources->type == CosTypeDictionary ? resources : nullptr;
}

bool CarryFormFields(TPDFDocumentConnection* c, const CopyLookup& copies, FormChanges& changes,
                     cos::CosPtr& resources) {
  TPDFDoc* src = c->source;
  TPDFDoc* dst = c->destination;
  TCosObj* fields = SourceFields(src);
  if (fields == nullptr) return false;
  const TULAtom fieldsKey = cos::KeyAtom(dst, names::Fields);
  TCosObj* target = nullptr;
  TopLevelNames taken(LibOf(dst));
  EntryMarks<uint8_t> listed(src, MarkHolding::kSparse);
  // Fixed first: in a copy into the same document, the references added
  // go into this very array.
  const uint32_t n = fields->arr.count;
  for (uint32_t i = 0; i < n; ++i) {
    TCosObj* item = cos::ArrayItemRaw(fields, i);
    if (item->type != CosTypeReference) continue;
    const NewRef to = copies.Find(item->ref.number);
    if (to.number == 0 || listed.Get(item->ref.number)) continue;
    listed[item->ref.number] = 1;
    if (target == nullptr) {
      TCosObj* dstForm = cos::DictValueByName(dst->root, cos::KeyAtom(dst, names::AcroForm));
      const bool made = dstForm->type != CosTypeDictionary;
      if (made) {
        dstForm = cos::DictNew(dst, true, 5);
        cos::Put(dst->root, names::AcroForm, dstForm);
        changes.MadeAcroForm();
      }
      target = cos::DictValueByName(dstForm, fieldsKey);
      if (target->type != CosTypeArray) {
        target = cos::ArrayNew(dst, false, 5);
        cos::Put(dstForm, fieldsKey, target);
        changes.MadeFieldsKey(dstForm);
      }
      changes.FieldsArray(target);
      TCosObj* srcForm = cos::DictValueByName(src->root, cos::KeyAtom(src, names::AcroForm));
      const auto give = [&](TULAtom key, cos::CosPtr value) {
        if (!value || cos::DictValueByName(dstForm, key)->type != CosTypeNull) return;
        cos::Put(dstForm, key, value.release());
        if (!made) changes.AddedFormKey(dstForm, key);
      };
      give(cos::KeyAtom(dst, names::DR), std::move(resources));
      TCosObj* da = cos::DictValueByName(srcForm, cos::KeyAtom(src, names::DA));
      give(cos::KeyAtom(dst, names::DA),
           cos::CosPtr(da->type == CosTypeString ? cos::Copy(dst, da) : nullptr));
      TCosObj* need = cos::DictValueByName(srcForm, core::StringToAtom(LibOf(src), kNeedAppearances));
      give(core::StringToAtom(LibOf(dst), kNeedAppearances),
           cos::CosPtr(need->type == CosTypeBoolean ? cos::Copy(dst, need) : nullptr));
      for (uint32_t k = 0; k < target->arr.count; ++k) taken.Take(cos::ArrayItem(target, k));
      if (dst->hooks.pendingFieldNames != nullptr)
        dst->hooks.pendingFieldNames(
            dst, [](void* user, const char* name) { static_cast<TopLevelNames*>(user)->TakeText(name); },
            &taken);
    }
    // The copy is the destination's own object: a new name leaves the
    // source's field as it was, also in a copy into the same document.
    taken.Settle(dst, GetFromDoc(dst, to.number));
    cos::Append(target, cos::RefNew(dst, to.number, to.generation));
    changes.FieldAppended();
  }
  return target != nullptr;
}

}  // namespace orvo::doc
