// What a linearized save makes of the document before it sorts the
// objects: pages apart from the catalog's entries, outline items as
// objects of their own, beads linked to their threads and pages, and the
// inherited attributes in the pages alone. (A page object for each place
// the tree lists a page comes with the page list itself.)
#pragma once

#include "document/document.h"

namespace orvo::doc {

// A catalog entry or the Info that is a page dictionary itself: readers
// count the page among that entry's objects, for the part of the file
// the entry goes to, and then find no page object opening the page's own
// section. The entry gets a copy of the page, which reads the same; the
// page tree, and all that names the page, keep the page.
void DetachPagesFromDocumentEntries(TPDFDoc* doc);
// Makes each bead of each article thread name its thread (T) and appear in
// its page's B array. A chain of beads that loops back anywhere stops
// where it would repeat. Returns the catalog's resolved Threads value.
TCosObj* FixThreadBeads(TPDFDoc* doc);
// Outline items must be objects of their own: the outline hint table and
// the outline section count objects, and readers climb back from an item
// through Parent and fix up what they find wrong there, which a direct
// item, having no number, cannot be named by. Every direct item met along
// First and Next gets a number (staying the same object), Parent and Prev
// name its parent and the item before it, and a Last that holds a copy
// names the last item instead. Items already indirect are left as they
// are; a chain that comes back to an item ends there.
void MakeOutlineTreeIndirect(TPDFDoc* doc);
// Inheritable attributes stay only in the pages once they are copied down:
// a page tree node that still held them would make the pages' objects
// depend on the tree.
void StripInheritedFromTree(TPDFDoc* doc);

}  // namespace orvo::doc
