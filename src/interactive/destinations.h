// Explicit destinations (a page and a view), named destinations in the
// catalog's Dests name tree, and destination strings.
#pragma once

#include "document/document.h"
#include "orvopdf/action.h"

namespace orvo::interactive {

TCosObj* ExplicitDestination(TPDFDoc* doc, const TPDFExplicitDest* dest, bool remote, bool indirect);
void NamedDestination(TPDFDoc* doc, const void* name, int length, const TPDFExplicitDest* dest);
TCosObj* DestinationString(TPDFDoc* doc, const void* bytes, int length, bool indirect);

}  // namespace orvo::interactive
