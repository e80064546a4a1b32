/*
 * Builds the three kinds of destination a link or outline can point to. An explicit destination is
 * an array holding a page (the page object, or its index for another document), the name of the
 * kind, then as many of a, b, c and d as that kind takes. A named destination puts such an array,
 * as D of a new dictionary, under the given key in the Dests name tree of the document's Names
 * dictionary. The C entry points pass their results out through HandOut, and they read each flag
 * from its low byte only.
 */
#include "interactive/destinations.h"

#include "core/api.h"
#include "document/name_tree.h"
#include "document/object_table.h"
#include "document/pages.h"
#include "interactive/link_objects.h"

namespace orvo::interactive {

namespace {

// What an explicit destination writes after its page for each kind.
struct DestinationForm {
  const names::StdName* name;
  // The first this many of a, b, c, d are written in that order: FitR takes all four, Fit and FitB
  // none.
  uint8_t parameters;  // how many of a, b, c, d
  bool keepsCurrent;   // -1.0 is written as null
};

DestinationForm FormOf(TPDFDestinationKind kind) {
  switch (kind) {
    case PDFDestinationXYZ:
      return {&names::XYZ, 3, true};
    case PDFDestinationFit:
      return {&names::Fit, 0, false};
    case PDFDestinationFitH:
      return {&names::FitH, 1, true};
    case PDFDestinationFitV:
      return {&names::FitV, 1, true};
    case PDFDestinationFitR:
      return {&names::FitR, 4, false};
    case PDFDestinationFitBH:
      return {&names::FitBH, 1, true};
    case PDFDestinationFitBV:
      return {&names::FitBV, 1, true};
    // Every kind not listed, FitB among them, gets FitB's form.
    default:
      return {&names::FitB, 0, false};
  }
}

void RequireDest(TPDFDoc* doc, const TPDFExplicitDest* dest) {
  if (dest == nullptr) Raise(doc::LibOf(doc), err::kInvalidObject);
}

}  // namespace

TCosObj* ExplicitDestination(TPDFDoc* doc, const TPDFExplicitDest* dest, bool remote, bool indirect) {
  TPDFLib* lib = doc::LibOf(doc);
  RequireDest(doc, dest);
  if (!doc->opened) Raise(lib, err::kCryptedFile);
  // A page of another document is named by its index, which must fit the
  // integer written for it.
  if (remote && dest->page > static_cast<uint32_t>(INT32_MAX)) Raise(lib, err::kOutOfBound);
  TCosObj* page = remote ? nullptr : doc::PageEntry(doc, dest->page)->page;
  // The array is held by the CosPtr, so a raise while it is filled frees it; it is released to the
  // caller only at the end.
  cos::CosPtr array(cos::ArrayNew(doc, false, 5));
  if (remote)
    cos::Append(array.get(), cos::IntNew(doc, false, static_cast<int32_t>(dest->page)));
  else
    cos::ArrayAppend(array.get(), page);
  const DestinationForm form = FormOf(dest->kind);
  cos::Append(array.get(), cos::NameNew(doc, false, CachedAtom(lib, *form.name)));
  const double values[4] = {dest->a, dest->b, dest->c, dest->d};
  for (uint32_t i = 0; i < form.parameters; ++i) {
    // Only an exact -1.0 counts: XYZ with a=100, b=-1.0, c=0 writes [page /XYZ 100 null 0].
    if (form.keepsCurrent && values[i] == -1.0)
      cos::ArrayAppend(array.get(), doc::NullOf(doc));
    else
      cos::Append(array.get(), cos::RealNew(doc, false, values[i]));
  }
  if (indirect) doc::AddToDoc(doc, array.get());
  return array.release();
}

void NamedDestination(TPDFDoc* doc, const void* name, int length, const TPDFExplicitDest* dest) {
  TPDFLib* lib = doc::LibOf(doc);
  // The tree cannot hold an empty key (or one that is not there), so the
  // call fails before anything is made.
  if (length <= 0 || name == nullptr) Raise(lib, err::kCannotInsertName);
  // The array is made direct, so it is stored inside the entry rather than as an object of its
  // own.
  TCosObj* array = ExplicitDestination(doc, dest, false, false);
  cos::CosPtr owned(array);
  TCosObj* entry = cos::DictNew(doc, true, 1);
  cos::DictAppend(entry, CachedAtom(lib, names::D), array);
  // Once appended, the array belongs to the entry, so the guard gives it up.
  owned.release();
  TCosObj* namesDict = doc::NamesDictionary(doc);
  TCosObj* dests = cos::DictValueByName(namesDict, CachedAtom(lib, names::Dests));
  // A Dests value that is missing or not a dictionary is replaced by a new indirect dictionary.
  if (dests->type != CosTypeDictionary) {
    dests = cos::DictNew(doc, true, 5);
    cos::Put(namesDict, names::Dests, dests);
  }
  doc::NameTreeInsert(doc, dests, entry, name, static_cast<uint32_t>(length));
}

TCosObj* DestinationString(TPDFDoc* doc, const void* bytes, int length, bool indirect) {
  cos::CosPtr s(StringOf(doc, bytes, length));
  if (indirect) doc::AddToDoc(doc, s.get());
  return s.release();
}

}  // namespace orvo::interactive

using namespace orvo;

extern "C" {

// A flag of 256 has a low byte of 0, so it counts as false.
ORVO_API TCosObj* PDFDestinationFromExplit(TPDFDoc* d, TPDFExplicitDest* dest, int remote, int indirect) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, [&] {
    return cos::HandOut(
        interactive::ExplicitDestination(d, dest, (remote & 0xFF) != 0, (indirect & 0xFF) != 0));
  });
}
ORVO_API void PDFDestinationNamedNew(TPDFDoc* d, const void* name, int length, TPDFExplicitDest* dest) {
  api::CallOnVoid(d, [&] { interactive::NamedDestination(d, name, length, dest); });
}
ORVO_API TCosObj* PDFDestinationFromString(TPDFDoc* d, const void* bytes, int length, int indirect) {
  return api::CallOn<TPDFDoc, TCosObj*>(d, nullptr, [&] {
    return cos::HandOut(interactive::DestinationString(d, bytes, length, (indirect & 0xFF) != 0));
  });
}

}  // extern "C"
