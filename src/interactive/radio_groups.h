// The fields that gather radio buttons of one group name.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "interactive/form_controls.h"

namespace orvo::interactive {

// The Ff a radio button's field always has: Radio, and NoToggleToOff (one
// button of the group stays on once one is).
constexpr uint32_t kRadioFieldFlags = field_flags::kRadio | field_flags::kNoToggleToOff;

// The first field of Fields that can gather each group name, indexed as
// Fields is read. Fields only grows while controls are written, and the
// entries already read keep their T, FT and Ff, so the first match found
// for a name stays the first match: each entry is read once per pass
// instead of once per radio button.
class GroupIndex {
 public:
  explicit GroupIndex(TPDFLib* lib);
  // The first field of `fields` that can gather `group`, else null.
  TCosObj* Find(TPDFDoc* doc, TCosObj* fields, const char* group);

 private:
  struct Hash {
    size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
  };
  using Allocator = ctx::Allocator<std::pair<const std::string_view, TCosObj*>>;
  std::unordered_map<std::string_view, TCosObj*, Hash, std::equal_to<>, Allocator> first_;
  TCosObj* fields_ = nullptr;
  uint32_t scanned_ = 0;
};

// The field that gathers the group's buttons: the first of Fields that
// matches (given Kids when it has none), else a new one appended to Fields
// with the flags of a radio button's field.
TCosObj* GroupParent(TPDFDoc* doc, TCosObj* fields, const char* group, GroupIndex& index);

}  // namespace orvo::interactive
