#include "interactive/radio_groups.h"

#include "cos/cos_build.h"

namespace orvo::interactive {

namespace {

// The T of a field that can gather radio buttons (FT Btn, and an integer
// Ff without Pushbutton or with Radio), or an empty view for any other.
std::string_view GroupFieldName(TPDFDoc* doc, TCosObj* field) {
  if (field->type != CosTypeDictionary) return {};
  TCosObj* t = cos::DictValueByName(field, cos::KeyAtom(doc, names::T));
  if (t->type != CosTypeString) return {};
  TCosObj* ft = cos::DictValueByName(field, cos::KeyAtom(doc, names::FT));
  if (ft->type != CosTypeName || ft->atom != cos::KeyAtom(doc, names::Btn)) return {};
  TCosObj* ff = cos::DictValueByName(field, cos::KeyAtom(doc, names::Ff));
  if (ff->type != CosTypeInteger) return {};
  const auto flags = static_cast<uint32_t>(ff->intValue);
  if ((flags & field_flags::kPushButton) && !(flags & field_flags::kRadio)) return {};
  // A non-empty view even for an empty T: data() marks it as a match.
  return std::string_view(t->str.length != 0 ? reinterpret_cast<const char*>(t->str.bytes) : "",
                          t->str.length);
}

}  // namespace

GroupIndex::GroupIndex(TPDFLib* lib) : first_(0, Hash{}, std::equal_to<>{}, Allocator(lib)) {}

TCosObj* GroupIndex::Find(TPDFDoc* doc, TCosObj* fields, const char* group) {
  if (fields != fields_) {
    first_.clear();
    scanned_ = 0;
    fields_ = fields;
  }
  for (; scanned_ < cos::ArrayCount(fields); ++scanned_) {
    TCosObj* field = cos::ArrayItem(fields, scanned_);
    const std::string_view name = GroupFieldName(doc, field);
    if (name.data() != nullptr) first_.emplace(name, field);
  }
  const auto found = first_.find(std::string_view(group));
  return found != first_.end() ? found->second : nullptr;
}

TCosObj* GroupParent(TPDFDoc* doc, TCosObj* fields, const char* group, GroupIndex& index) {
  if (TCosObj* field = index.Find(doc, fields, group); field != nullptr) {
    cos::EnsureArray(field, names::Kids, 1);
    return field;
  }
  TCosObj* parent = cos::DictNew(doc, true, 5);
  cos::Put(parent, names::T, cos::TextString(doc, group));
  cos::PutName(parent, names::FT, names::Btn);
  cos::PutInt(parent, names::Ff, static_cast<int32_t>(kRadioFieldFlags));
  cos::Put(parent, names::Kids, cos::ArrayNew(doc, false, 1));
  cos::Append(fields, parent);
  return parent;
}

}  // namespace orvo::interactive
