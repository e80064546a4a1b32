// Pointer lists and record lists, grown by the engine's growth rule.
#pragma once

#include "core/api.h"
#include "orvopdf/types.h"

namespace orvo::core {

TPDFList* ListNew(TPDFLib* lib, uint32_t capacity);
void ListSetCapacity(TPDFList* list, uint32_t capacity);
uint32_t ListAppend(TPDFList* list, void* item);
// Frees the storage and the record, not the items.
void ListFree(TPDFList* list);

TPDFRecordList* RecordListNew(TPDFLib* lib, uint32_t itemSize, uint32_t capacity);
void RecordListSetCapacity(TPDFRecordList* list, uint32_t capacity);
uint32_t RecordListAppend(TPDFRecordList* list, const void* record);
void* RecordListAt(TPDFRecordList* list, uint32_t index);
void RecordListFree(TPDFRecordList* list);

}  // namespace orvo::core

template <>
struct orvo::api::Handle<TPDFList> {
  static TPDFLib* Lib(TPDFList* l) { return l->lib; }
};
template <>
struct orvo::api::Handle<TPDFRecordList> {
  static TPDFLib* Lib(TPDFRecordList* l) { return l->lib; }
};
