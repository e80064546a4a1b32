#include "interactive/field_names.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/atoms.h"
#include "core/memory.h"
#include "core/text_forms.h"
#include "interactive/field_list.h"

namespace orvo::interactive {

namespace {

using doc::LibOf;

// The first entries a name matches: among single-byte names, which match
// any lookup, and among all names, wide ones matching only a lookup that
// allows them. -1 for none.
struct Firsts {
  int32_t single = -1;
  int32_t any = -1;
};

using NameMap =
    std::unordered_map<std::string_view, Firsts, std::hash<std::string_view>, std::equal_to<std::string_view>,
                       ctx::Allocator<std::pair<const std::string_view, Firsts>>>;

struct FieldNames {
  explicit FieldNames(TPDFLib* lib)
      : bytes(ctx::MakeVector<char>(lib)),
        byName(0, std::hash<std::string_view>(), std::equal_to<std::string_view>(),
               ctx::Allocator<std::pair<const std::string_view, Firsts>>(lib)),
        byMapping(0, std::hash<std::string_view>(), std::equal_to<std::string_view>(),
                  ctx::Allocator<std::pair<const std::string_view, Firsts>>(lib)) {}
  // Keys that are not an entry's own single-byte name: wide names and
  // UTF-16 mapping names as their WinAnsi bytes, copies of single-byte
  // mapping names. Reserved whole before the first key goes in, so that
  // the keys' views stay put.
  ctx::Vector<char> bytes;
  NameMap byName;
  NameMap byMapping;
  uint64_t compared = 0;
};

FieldNames* IndexOf(TPDFDoc* doc) { return static_cast<FieldNames*>(doc->fieldNames); }

void ReleaseNames(TPDFDoc* doc, void* names) {
  auto* index = static_cast<FieldNames*>(names);
  DeleteInContext(LibOf(doc), index);
}

TCosObj* MappingName(const TPDFAcroField* entry) {
  return cos::DictValueByName(entry->field, CachedAtom(cos::LibOf(entry->field), names::TM));
}

uint16_t UnitAt(const uint8_t* bytes, uint32_t i) {
  return static_cast<uint16_t>(bytes[size_t{2} * i] << 8 | bytes[size_t{2} * i + 1]);
}

// The code units of a UTF-16 string after its mark; an odd last byte is
// no unit.
uint32_t WideUnits(const TCosObj* s) { return (s->str.length - 2) / 2; }

bool SameBytes(const void* a, uint32_t aLength, const char* b, size_t bLength) {
  return aLength == bLength && (bLength == 0 || std::memcmp(a, b, bLength) == 0);
}

bool WideMatches(const uint16_t* units, uint32_t count, const char* name, size_t length) {
  if (count != length) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (core::UnicodeToWinAnsi(units[i]) != static_cast<uint8_t>(name[i])) return false;
  return true;
}

bool WideStringMatches(const TCosObj* s, const char* name, size_t length) {
  const uint32_t count = WideUnits(s);
  if (count != length) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (core::UnicodeToWinAnsi(UnitAt(s->str.bytes + 2, i)) != static_cast<uint8_t>(name[i])) return false;
  return true;
}

// Whether the entry's full name, or its field's mapping name as it is now,
// is `name` to a lookup that allows wide names when `unicode` is set.
bool Matches(FieldNames* index, const TPDFAcroField* entry, bool mapping, const char* name, size_t length,
             bool unicode) {
  ++index->compared;
  if (!mapping) {
    return entry->unicode ? unicode && WideMatches(entry->wideName, entry->nameLength, name, length)
                          : SameBytes(entry->name, entry->nameLength, name, length);
  }
  TCosObj* tm = MappingName(entry);
  if (tm->type != CosTypeString) return false;
  return IsUtf16(tm) ? unicode && WideStringMatches(tm, name, length)
                     : SameBytes(tm->str.bytes, tm->str.length, name, length);
}

// Records entry `at` as matching `key`. A key holding a zero byte is left
// out: no name asked for (a C string) has one.
void Add(NameMap& map, std::string_view key, bool single, int32_t at) {
  if (key.find('\0') != std::string_view::npos) return;
  Firsts& firsts = map[key];
  if (single && firsts.single < 0) firsts.single = at;
  if (firsts.any < 0) firsts.any = at;
}

// Appends code units as their WinAnsi bytes to the reserved key bytes.
template <typename Unit>
std::string_view AppendWide(ctx::Vector<char>& bytes, uint32_t count, Unit unit) {
  const size_t start = bytes.size();
  for (uint32_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(core::UnicodeToWinAnsi(unit(i))));
  return {bytes.data() + start, count};
}

}  // namespace

void FieldNamesFree(TPDFDoc* doc) noexcept {
  if (doc->fieldNames != nullptr) ReleaseNames(doc, doc->fieldNames);
  doc->fieldNames = nullptr;
}

void FieldNamesBuild(TPDFDoc* doc) {
  TPDFLib* lib = LibOf(doc);
  FieldNamesFree(doc);
  doc->hooks.releaseFieldNames = ReleaseNames;
  const TPDFList* list = doc->fields;
  FieldNames* index = NewInContext<FieldNames>(lib, lib);
  doc->fieldNames = index;
  // The bytes of every key that is no entry's own single-byte name.
  size_t size = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto* entry = static_cast<const TPDFAcroField*>(list->items[i]);
    if (entry->unicode) size += entry->nameLength;
    TCosObj* tm = MappingName(entry);
    if (tm->type == CosTypeString) size += IsUtf16(tm) ? WideUnits(tm) : tm->str.length;
  }
  index->bytes.reserve(size);
  index->byName.reserve(list->count);
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto* entry = static_cast<const TPDFAcroField*>(list->items[i]);
    const auto at = static_cast<int32_t>(i);
    if (entry->unicode) {
      const uint16_t* units = entry->wideName;
      Add(index->byName, AppendWide(index->bytes, entry->nameLength, [&](uint32_t u) { return units[u]; }),
          false, at);
    } else {
      // A field without a name has the empty one.
      Add(index->byName, std::string_view(entry->name != nullptr ? entry->name : "", entry->nameLength), true,
          at);
    }
    TCosObj* tm = MappingName(entry);
    if (tm->type != CosTypeString) continue;
    if (IsUtf16(tm)) {
      const uint8_t* units = tm->str.bytes + 2;
      Add(index->byMapping,
          AppendWide(index->bytes, WideUnits(tm), [&](uint32_t u) { return UnitAt(units, u); }), false, at);
    } else {
      const size_t start = index->bytes.size();
      index->bytes.insert(index->bytes.end(), tm->str.bytes, tm->str.bytes + tm->str.length);
      Add(index->byMapping, std::string_view(index->bytes.data() + start, tm->str.length), true, at);
    }
  }
}

int32_t FieldNamesFind(TPDFDoc* doc, const char* name, bool unicode) {
  if (doc->fieldNames == nullptr) FieldNamesBuild(doc);
  FieldNames* index = IndexOf(doc);
  const TPDFList* list = doc->fields;
  const size_t length = std::strlen(name);
  const std::string_view key(name, length);
  for (const bool mapping : {false, true}) {
    const NameMap& map = mapping ? index->byMapping : index->byName;
    const auto found = map.find(key);
    if (found == map.end()) continue;
    const int32_t first = unicode ? found->second.any : found->second.single;
    if (first < 0) continue;
    const auto* entry = static_cast<const TPDFAcroField*>(list->items[first]);
    if (Matches(index, entry, mapping, name, length, unicode)) return first;
    // Full names are the list's own and always match their key.
    if (!mapping) continue;
    // The field's mapping name has changed since the list was built: the
    // fields are asked as they are now.
    for (uint32_t i = 0; i < list->count; ++i)
      if (Matches(index, static_cast<const TPDFAcroField*>(list->items[i]), true, name, length, unicode))
        return static_cast<int32_t>(i);
    return -1;
  }
  return -1;
}

uint64_t FieldNameCompares(TPDFDoc* doc) {
  const FieldNames* index = IndexOf(doc);
  return index != nullptr ? index->compared : 0;
}

}  // namespace orvo::interactive
