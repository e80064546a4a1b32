// The body of the form-field fuzz target, shared with the test that runs it
// over generated forms: open a buffer as a PDF file, list its fields, read
// every name, value and option, set values of each kind, save, open the
// saved bytes and list them again, finding every field still there. Each
// step either works or fails with an engine error; the invariants below
// must hold.
#pragma once

#include <cstdint>
#include <string>

#include "core/memory.h"
#include "document/document.h"
#include "document/reader.h"
#include "document/save.h"
#include "document_fuzz_steps.h"
#include "interactive/field_list.h"

namespace orvo::fuzz {

namespace detail {

// Options read per field: enough to reach every kind of option entry.
constexpr uint32_t kOptionsRead = 8;

// Reads and sets the fields; false, with the reason, when an answer
// contradicts the list.
inline bool ExerciseFields(TPDFDoc* doc, uint32_t count, std::string* why) {
  for (uint32_t i = 0; i < count; ++i) {
    TPDFAcroField* entry = nullptr;
    if (!Try([&] { entry = interactive::FieldAt(doc, i); })) {
      *why = "entry " + std::to_string(i) + " of the list cannot be read";
      return false;
    }
    if ((entry->unicode ? entry->name != nullptr : entry->wideName != nullptr) ||
        (entry->nameLength != 0 && entry->name == nullptr && entry->wideName == nullptr)) {
      *why = "entry " + std::to_string(i) + " has names of both forms or a length without a name";
      return false;
    }
    Try([&] { interactive::FieldValueText(doc, i); });
    int32_t options = 0;
    Try([&] { options = interactive::FieldOptionCount(doc, i); });
    for (uint32_t o = 0; o < kOptionsRead && static_cast<int64_t>(o) < options; ++o)
      Try([&] { interactive::FieldOptionValue(doc, i, o); });
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (const char* value : {"Off", "On", "x"}) Try([&] { interactive::FieldSetValue(doc, i, value); });
    // Read the answer only when the call returned: after a raise the
    // variable is not to be trusted (GCC 12 at -O2 drops its
    // initialisation on the path that catches).
    interactive::FieldText option{nullptr, 0};
    const bool answered = Try([&] { option = interactive::FieldOptionValue(doc, i, 0); });
    if (answered && option.bytes != nullptr) {
      auto text = ctx::MakeString(doc::LibOf(doc));
      text.assign(option.bytes, option.length);
      Try([&] { interactive::FieldSetValue(doc, i, text.c_str()); });
    }
  }
  return true;
}

}  // namespace detail

// Returns false, with the reason, when an invariant is broken.
inline bool RunFields(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  if (size > UINT32_MAX) return true;
  TPDFDoc* doc = nullptr;
  if (!detail::Try([&] { doc = doc::LoadFromBuffer(lib, data, static_cast<uint32_t>(size)); })) return true;
  Owned<TPDFDoc> owner(lib, doc, [](TPDFLib*, TPDFDoc* d) { doc::Close(d); });
  uint32_t count = 0;
  if (!detail::Try([&] { count = interactive::FieldList(doc)->count; })) return true;
  if (!detail::ExerciseFields(doc, count, why)) return false;
  // Renaming changes one partial name and keeps every field.
  bool renamed = false;
  if (count > 0 && doc->fields != nullptr) {
    TPDFAcroField* first = static_cast<TPDFAcroField*>(doc->fields->items[0]);
    if (!first->unicode && first->name != nullptr) {
      auto name = ctx::MakeString(lib);
      name.assign(first->name, first->nameLength);
      detail::Try([&] { renamed = interactive::FieldChangeName(doc, name.c_str(), "renamed"); });
    }
  }
  uint32_t listed = count;
  if (renamed && !detail::Try([&] { listed = interactive::FieldList(doc)->count; })) return true;
  doc->linearized = 0;
  uint32_t saved = 0;
  void* buffer = nullptr;
  if (!detail::Try([&] { buffer = doc::SaveToBuffer(doc, &saved); })) return true;
  CtxPtr<> bytes = MakeCtxPtr(lib, buffer);
  if (!detail::Try([&] { listed = interactive::FieldList(doc)->count; })) return true;
  TPDFDoc* again = nullptr;
  if (!detail::Try([&] { again = doc::LoadFromBuffer(lib, bytes.get(), saved); })) {
    *why = "the saved form cannot be opened";
    return false;
  }
  Owned<TPDFDoc> againOwner(lib, again, [](TPDFLib*, TPDFDoc* d) { doc::Close(d); });
  uint32_t reread = 0;
  if (!detail::Try([&] { reread = interactive::FieldList(again)->count; })) {
    *why = "the saved form's fields cannot be listed";
    return false;
  }
  // A save keeps the fields as they are: an object the table cannot read
  // is written as the null it reads as, so it adds no field either.
  if (reread != listed) {
    *why = "the saved form lists " + std::to_string(reread) + " fields, not " + std::to_string(listed);
    return false;
  }
  return true;
}

}  // namespace orvo::fuzz
