// What a linearized save makes of the document before it sorts the
// objects: a page object for each place the tree lists a page, outline
// items as objects of their own, beads linked to their threads and pages,
// and the inherited attributes in the pages alone.
#pragma once

#include "document/document.h"

namespace orvo::doc {

// Readers take each place in Kids for a page of its own, so a page listed
// twice (or a catalog that the tree lists as a page) would be two pages
// sharing one object, and one object cannot open two sections. Each later
// place gets a copy of the page, under the node that lists it, as readers
// make one; the first keeps the page, and with it every link and bead that
// names it. A Kids array two nodes share is first copied into the second.
// Returns whether the tree changed.
bool SeparateRepeatedPages(TPDFDoc* doc);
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
