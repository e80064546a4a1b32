// Action dictionaries of the eleven types, their chaining through Next, and
// the target lists of Hide, SubmitForm and ResetForm actions.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "orvopdf/action.h"

namespace orvo::interactive {

TCosObj* GoToAction(TPDFDoc* doc, TCosObj* destination);
TCosObj* GoToRemoteAction(TPDFDoc* doc, const void* file, int length, TCosObj* destination, bool newWindow);
TCosObj* LaunchAction(TPDFDoc* doc, const char* file, const char* directory, const char* operation,
                      const char* parameters, bool newWindow);
TCosObj* ThreadAction(TPDFDoc* doc, const void* file, int length, const TPDFThreadActionTarget* target);
TCosObj* UriAction(TPDFDoc* doc, const void* uri, int length, bool isMap);
TCosObj* HideAction(TPDFDoc* doc, bool hide);
TCosObj* NamedAction(TPDFDoc* doc, TPDFNamedAction action);
TCosObj* SubmitFormAction(TPDFDoc* doc, const void* url, int length, int32_t flags);
TCosObj* ResetFormAction(TPDFDoc* doc, bool exclude);
TCosObj* ImportDataAction(TPDFDoc* doc, const void* file, int length);
TCosObj* JavaScriptAction(TPDFDoc* doc, const void* script, int length);
TCosObj* JavaScriptStreamAction(TPDFDoc* doc, TCosObj* stream);

void SetNext(TCosObj* action, TCosObj* next);

// The action types that keep a target list.
enum class TargetList { kHide, kSubmitForm, kResetForm };
// Adds the caller's annotation or field dictionary.
void AddTarget(TCosObj* action, TargetList list, TCosObj* target);
// Adds a field name.
void AddTargetName(TCosObj* action, TargetList list, const void* name, int length);

}  // namespace orvo::interactive
