/*
 * Builds action dictionaries of each kind for a document and links them together. Each builder
 * makes a new indirect dictionary carrying its S name and that kind's keys, and the extern "C"
 * entry points run the builders through OnDoc or CallOnVoid. SetNext and the target-list adders
 * later grow an action's Next entry or its target list, turning a single value into an array when
 * a second one arrives. Text passed as pointer and length becomes a string object first and is
 * held by a CosPtr until stored, so a raise in between frees it.
 */
#include "interactive/actions.h"

#include <iterator>

#include "core/api.h"
#include "interactive/link_objects.h"

namespace orvo::interactive {

namespace {

// A new indirect action of `capacity` keys with its S.
TCosObj* NewAction(TPDFDoc* doc, uint32_t capacity, const names::StdName& type) {
  // true makes the dictionary indirect; capacity only sizes it, e.g. GoToRemote asks for 4 to hold
  // S, F, D and NewWindow.
  TCosObj* action = cos::DictNew(doc, true, capacity);
  cos::PutName(action, names::S, type);
  return action;
}

}  // namespace

TCosObj* GoToAction(TPDFDoc* doc, TCosObj* destination) {
  TCosObj* action = NewAction(doc, 2, names::GoTo);
  PutCallers(action, names::D, destination);
  return action;
}

TCosObj* GoToRemoteAction(TPDFDoc* doc, const void* file, int length, TCosObj* destination, bool newWindow) {
  // The file string is made before the action, so a raise there leaves no half-built action
  // behind; f frees the string if anything raises before Put takes it.
  cos::CosPtr f(StringOf(doc, file, length));
  TCosObj* action = NewAction(doc, 4, names::GoToR);
  cos::Put(action, names::F, f.release());
  PutCallers(action, names::D, destination);
  cos::PutBool(action, names::NewWindow, newWindow);
  return action;
}

TCosObj* LaunchAction(TPDFDoc* doc, const char* file, const char* directory, const char* operation,
                      const char* parameters, bool newWindow) {
  // Only the file is required; directory, operation and parameters may be null.
  if (file == nullptr) Raise(doc::LibOf(doc), err::kInvalidObject);
  cos::CosPtr win(cos::DictNew(doc, false, 4));
  const struct {
    const names::StdName* key;
    const char* text;
  } entries[] = {{&names::F, file}, {&names::D, directory}, {&names::O, operation}, {&names::P, parameters}};
  // Only non-null texts become keys, e.g. file and parameters alone give a Win dictionary holding
  // just F and P.
  for (const auto& e : entries)
    if (e.text != nullptr) cos::Put(win.get(), *e.key, cos::TextString(doc, e.text));
  TCosObj* action = NewAction(doc, 3, names::Launch);
  cos::PutBool(action, names::NewWindow, newWindow);
  cos::Put(action, names::Win, win.release());
  return action;
}

TCosObj* ThreadAction(TPDFDoc* doc, const void* file, int length, const TPDFThreadActionTarget* target) {
  TPDFLib* lib = doc::LibOf(doc);
  if (target == nullptr) Raise(lib, err::kInvalidObject);
  // Objects of this document cannot address a thread of another file.
  if (file != nullptr &&
      (target->threadKind == PDFThreadTargetDictionary || target->beadKind == PDFBeadTargetDictionary))
    Raise(lib, err::kInvalidHandle);
  // Both strings are made before the action, so a raise in either leaves nothing behind.
  cos::CosPtr f(file != nullptr ? StringOf(doc, file, length) : nullptr);
  cos::CosPtr title(target->threadKind == PDFThreadTargetTitle
                        ? StringOf(doc, target->thread.title, target->titleLength)
                        : nullptr);
  TCosObj* action = NewAction(doc, 4, names::Thread);
  if (f) cos::Put(action, names::F, f.release());
  // An unrecognized thread kind adds no D entry, and an unrecognized bead kind adds no B entry.
  switch (target->threadKind) {
    case PDFThreadTargetDictionary:
      PutCallers(action, names::D, target->thread.dictionary);
      break;
    case PDFThreadTargetIndex:
      cos::PutInt(action, names::D, target->thread.index);
      break;
    case PDFThreadTargetTitle:
      // title is non-null only in this case, since it was built only for a title target.
      cos::Put(action, names::D, title.release());
      break;
    default:
      break;
  }
  switch (target->beadKind) {
    case PDFBeadTargetDictionary:
      PutCallers(action, names::B, target->bead.dictionary);
      break;
    case PDFBeadTargetIndex:
      cos::PutInt(action, names::B, target->bead.index);
      break;
    default:
      break;
  }
  return action;
}

TCosObj* UriAction(TPDFDoc* doc, const void* uri, int length, bool isMap) {
  cos::CosPtr u(StringOf(doc, uri, length));
  TCosObj* action = NewAction(doc, 3, names::URI);
  cos::Put(action, names::URI, u.release());
  cos::PutBool(action, names::IsMap, isMap);
  return action;
}

TCosObj* HideAction(TPDFDoc* doc, bool hide) {
  TCosObj* action = NewAction(doc, 3, names::Hide);
  // T starts as an empty array, which the AddTarget and AddTargetName entry points later fill.
  cos::Put(action, names::T, cos::ArrayNew(doc, false, 5));
  cos::PutBool(action, names::H, hide);
  return action;
}

TCosObj* NamedAction(TPDFDoc* doc, TPDFNamedAction which) {
  static constexpr const names::StdName* kNames[] = {&names::NextPage, &names::PrevPage, &names::FirstPage,
                                                     &names::LastPage};
  TCosObj* action = NewAction(doc, 3, names::Named);
  // Values index the table, e.g. 2 gives FirstPage; any value outside 0 to 3 leaves the action
  // without N.
  if (which >= 0 && which < static_cast<int32_t>(std::size(kNames)))
    cos::PutName(action, names::N, *kNames[which]);
  return action;
}

TCosObj* SubmitFormAction(TPDFDoc* doc, const void* url, int length, int32_t flags) {
  cos::CosPtr f(StringOf(doc, url, length));
  TCosObj* action = NewAction(doc, 4, names::SubmitForm);
  cos::Put(action, names::F, f.release());
  // Fields starts empty and grows through the SubmitForm add entry points.
  cos::Put(action, names::Fields, cos::ArrayNew(doc, false, 5));
  cos::PutInt(action, names::Flags, flags);
  return action;
}

TCosObj* ResetFormAction(TPDFDoc* doc, bool exclude) {
  TCosObj* action = NewAction(doc, 3, names::ResetForm);
  // Flags is written only when exclude is set, and then only as 1; otherwise the key is absent.
  if (exclude) cos::PutInt(action, names::Flags, 1);
  return action;
}

TCosObj* ImportDataAction(TPDFDoc* doc, const void* file, int length) {
  // The file specification is a direct dictionary held by spec, so a raise while making the string
  // frees it.
  cos::CosPtr spec(cos::DictNew(doc, false, 2));
  cos::PutName(spec.get(), names::Type, names::Filespec);
  cos::Put(spec.get(), names::F, StringOf(doc, file, length));
  TCosObj* action = NewAction(doc, 2, names::ImportData);
  cos::Put(action, names::F, spec.release());
  return action;
}

TCosObj* JavaScriptAction(TPDFDoc* doc, const void* script, int length) {
  cos::CosPtr js(StringOf(doc, script, length));
  TCosObj* action = NewAction(doc, 2, names::JavaScript);
  cos::Put(action, names::JS, js.release());
  return action;
}

TCosObj* JavaScriptStreamAction(TPDFDoc* doc, TCosObj* stream) {
  // Only a stream object is accepted; a string script goes through JavaScriptAction instead.
  if (stream == nullptr || stream->type != CosTypeStream) Raise(doc::LibOf(doc), err::kInvalidObject);
  TCosObj* action = NewAction(doc, 2, names::JavaScript);
  PutCallers(action, names::JS, stream);
  return action;
}

void SetNext(TCosObj* action, TCosObj* next) {
  TPDFDoc* doc = action->doc;
  // Refused before anything changes: a direct action already placed (in
  // this Next, say) would otherwise be freed with the entry it leaves and
  // then stored.
  cos::CheckInsert(action, next);
  const TULAtom key = Key(action, names::Next);
  TCosObj* current = cos::DictValueByName(action, key);
  // An existing Next array simply gets the new action appended.
  if (current->type == CosTypeArray) {
    cos::ArrayAppend(current, next);
    return;
  }
  // With no dictionary stored, next becomes the single Next value, replacing whatever else the key
  // held.
  if (current->type != CosTypeDictionary) {
    cos::DictAppend(action, key, next);
    return;
  }
  // One action so far becomes the first of a list. An indirect one stays
  // itself (by reference), so that a caller still holding it keeps
  // changing the action the file runs; a direct one is copied out of the
  // entry it is about to leave.
  cos::CosPtr list(cos::ArrayNew(doc, false, 2));
  if (current->indirect)
    cos::ArrayAppend(list.get(), current);
  else
    cos::Append(list.get(), cos::Copy(doc, current));
  // The list is stored before it gets the second action and is released only once the dictionary
  // holds it, so a raise in DictAppend frees it.
  cos::DictAppend(action, key, list.get());
  TCosObj* stored = list.release();
  cos::ArrayAppend(stored, next);
}

namespace {

// The action type a target list belongs to, and the key that holds that list.
struct ListForm {
  const names::StdName* type;
  const names::StdName* key;
};

// Any value other than kHide and kSubmitForm maps to the ResetForm form.
ListForm FormOf(TargetList list) {
  switch (list) {
    case TargetList::kHide:
      return {&names::Hide, &names::T};
    case TargetList::kSubmitForm:
      return {&names::SubmitForm, &names::Fields};
    default:
      return {&names::ResetForm, &names::Fields};
  }
}

// Adds `target` (`ours` when this file made it and frees it on failure)
// to the action's list, making the list an array when it held one target
// or none.
void AddToList(TCosObj* action, TargetList which, TCosObj* target, bool ours) {
  TPDFDoc* doc = action->doc;
  TPDFLib* lib = cos::LibOf(action);
  // owned frees a target this file made if anything below raises, and is released only once the
  // target is stored.
  cos::CosPtr owned(ours ? target : nullptr);
  // A target already placed (the list's own string, say) is refused
  // before the list it sits in is replaced and frees it.
  cos::CheckInsert(action, target);
  const ListForm form = FormOf(which);
  TCosObj* type = cos::DictValueByName(action, Key(action, names::S));
  // A target list is tied to one action type: an S that is not a name, or another type such as
  // adding a Hide target to a SubmitForm action, is refused as kNotCompatibleAction.
  if (type->type != CosTypeName || type->atom != CachedAtom(lib, *form.type))
    Raise(lib, err::kNotCompatibleAction);
  const TULAtom key = Key(action, *form.key);
  TCosObj* list = cos::DictValueByName(action, key);
  if (list->type == CosTypeArray) {
    cos::ArrayAppend(list, target);
    owned.release();
    return;
  }
  // A direct dictionary is refused; an indirect one is kept by reference as the first element, a
  // string is copied in, and any other value starts an empty array.
  if (list->type == CosTypeDictionary && !list->indirect) Raise(lib, err::kInvalidObject);
  cos::CosPtr array(cos::ArrayNew(doc, false, 2));
  if (list->type == CosTypeDictionary)
    cos::ArrayAppend(array.get(), list);
  else if (list->type == CosTypeString)
    cos::Append(array.get(), cos::Copy(doc, list));
  // As in SetNext, the array is stored before it gets the target, so a raise in DictAppend frees
  // both the array and an owned target.
  cos::DictAppend(action, key, array.get());
  TCosObj* stored = array.release();
  cos::ArrayAppend(stored, target);
  owned.release();
}

}  // namespace

void AddTarget(TCosObj* action, TargetList list, TCosObj* target) {
  // A null target is refused here; the name form always passes a string it made itself.
  if (target == nullptr) Raise(cos::LibOf(action), err::kInvalidObject);
  AddToList(action, list, target, false);
}

void AddTargetName(TCosObj* action, TargetList list, const void* name, int length) {
  AddToList(action, list, StringOf(action->doc, name, length), true);
}

}  // namespace orvo::interactive

using namespace orvo;
using interactive::Low;
using interactive::OnDoc;
using interactive::TargetList;

extern "C" {

ORVO_API TCosObj* PDFActionNewGoToDestination(TPDFDoc* d, TCosObj* destination) {
  return OnDoc(d, [&] { return interactive::GoToAction(d, destination); });
}
ORVO_API TCosObj* PDFActionNewGoToRemote(TPDFDoc* d, const void* file, int length, TCosObj* destination,
                                         int newWindow) {
  return OnDoc(d,
               [&] { return interactive::GoToRemoteAction(d, file, length, destination, Low(newWindow)); });
}
ORVO_API TCosObj* PDFActionNewLaunch(TPDFDoc* d, const char* file, const char* directory,
                                     const char* operation, const char* parameters, int newWindow) {
  return OnDoc(d, [&] {
    return interactive::LaunchAction(d, file, directory, operation, parameters, Low(newWindow));
  });
}
ORVO_API TCosObj* PDFActionNewThread(TPDFDoc* d, const void* file, int length,
                                     TPDFThreadActionTarget* target) {
  return OnDoc(d, [&] { return interactive::ThreadAction(d, file, length, target); });
}
ORVO_API TCosObj* PDFActionNewURI(TPDFDoc* d, const void* uri, int length, int isMap) {
  return OnDoc(d, [&] { return interactive::UriAction(d, uri, length, Low(isMap)); });
}
ORVO_API TCosObj* PDFActionNewHide(TPDFDoc* d, int hide) {
  return OnDoc(d, [&] { return interactive::HideAction(d, Low(hide)); });
}
ORVO_API TCosObj* PDFActionNewNamed(TPDFDoc* d, TPDFNamedAction action) {
  return OnDoc(d, [&] { return interactive::NamedAction(d, action); });
}
ORVO_API TCosObj* PDFActionNewSubmitForm(TPDFDoc* d, const void* url, int length, int flags) {
  return OnDoc(d, [&] { return interactive::SubmitFormAction(d, url, length, flags); });
}
ORVO_API TCosObj* PDFActionNewResetForm(TPDFDoc* d, int exclude) {
  return OnDoc(d, [&] { return interactive::ResetFormAction(d, Low(exclude)); });
}
ORVO_API TCosObj* PDFActionNewImportData(TPDFDoc* d, const void* file, int length) {
  return OnDoc(d, [&] { return interactive::ImportDataAction(d, file, length); });
}
ORVO_API TCosObj* PDFActionNewJavaScript(TPDFDoc* d, const void* script, int length) {
  return OnDoc(d, [&] { return interactive::JavaScriptAction(d, script, length); });
}
ORVO_API TCosObj* PDFActionNewJavaScriptStream(TPDFDoc* d, TCosObj* stream) {
  return OnDoc(d, [&] { return interactive::JavaScriptStreamAction(d, stream); });
}

// Mutators return nothing and run through CallOnVoid, keyed on the action rather than on a
// document.
ORVO_API void PDFActionSetNext(TCosObj* action, TCosObj* next) {
  api::CallOnVoid(action, [&] { interactive::SetNext(action, next); });
}

ORVO_API void PDFActionHideAddAnnotation(TCosObj* action, TCosObj* annotation) {
  api::CallOnVoid(action, [&] { interactive::AddTarget(action, TargetList::kHide, annotation); });
}
ORVO_API void PDFActionHideAddAnnotationName(TCosObj* action, const void* name, int length) {
  api::CallOnVoid(action, [&] { interactive::AddTargetName(action, TargetList::kHide, name, length); });
}
ORVO_API void PDFActionSubmitFormAddAnnotation(TCosObj* action, TCosObj* annotation) {
  api::CallOnVoid(action, [&] { interactive::AddTarget(action, TargetList::kSubmitForm, annotation); });
}
ORVO_API void PDFActionSubmitFormAddAnnotationName(TCosObj* action, const void* name, int length) {
  api::CallOnVoid(action, [&] { interactive::AddTargetName(action, TargetList::kSubmitForm, name, length); });
}
ORVO_API void PDFActionResetFormAddAnnotation(TCosObj* action, TCosObj* annotation) {
  api::CallOnVoid(action, [&] { interactive::AddTarget(action, TargetList::kResetForm, annotation); });
}
ORVO_API void PDFActionResetFormAddAnnotationName(TCosObj* action, const void* name, int length) {
  api::CallOnVoid(action, [&] { interactive::AddTargetName(action, TargetList::kResetForm, name, length); });
}

}  // extern "C"
