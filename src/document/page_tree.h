// The page list: pages by index with their inherited attributes resolved
// once, built from the page tree by one walk on first need; what the list
// and the tree do when objects are freed or deleted, and before a save.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// Builds (or rebuilds) the page list from the catalog's page tree. On
// failure the document keeps the list it had. The root's Count must be a
// number (0x20005), but the pages are those the walk finds.
void LoadPages(TPDFDoc* doc);
// Walks one Pages node and everything below it, appending a page entry per
// place that readers take for a page to `pages`. `inherited` is the direct
// dictionary of inheritable attributes the node's ancestors give (not
// changed). The tree is first made one that reaches each node and page
// once: a node or page that Kids list again (or a Kids array two nodes
// share) is copied for each later place, under the node that lists it
// there, so that each entry has a page dictionary of its own; Kids lose
// what names no page (null, numbers, strings, empty dictionaries, missing
// objects, dictionaries of another Type without Kids); a dictionary with
// Kids is a node and another one a page, whatever its Type said (the Type
// is set so); direct kids get numbers; and each kid's Parent names the
// node that lists it. Kids that lead back to an ancestor, or repeated
// places that ask for copies beyond what the tree's objects justify, raise
// 0x20005 before anything changes. The walks keep their own work lists,
// so depth costs memory, not stack.
void WalkPageTree(TPDFDoc* doc, TCosObj* node, TPDFList* pages, TCosObj* inherited);
// The page dictionary at `index` in the catalog's page tree, made as the
// page list's walk makes it (and with its refusals, 0x20005), without
// building the list: the walk stops at that page. A Pages node nested
// below `maxDepth` others raises 0x20005 too; 0x00007 when the tree has no
// page at `index`.
TCosObj* PageInTree(TPDFDoc* doc, uint32_t index, uint32_t maxDepth);
// What the page list does when an object is freed (object_deletion.cpp calls
// it after the other forgetters, while the object is still whole): a page
// whose dictionary is `object`, or lies below the Pages node `object`,
// leaves the list, the later pages move down (the count shrinks, and
// TPDFDoc::pagesDropped grows by the pages dropped), and `object` leaves
// its parent's Kids with the Counts above it lowered by the pages it held,
// so that the tree a save writes agrees with the list. Only objects in
// memory are read; never raises, never allocates (the keys it reads are
// interned before a deletion starts).
void ForgetPage(TPDFDoc* doc, const TCosObj* object) noexcept;
// What the pages do when object `number` is deleted or purged (the object
// table calls it before the object goes, loaded or not): the number is
// noted, and each page of the list drops the Contents items that name it
// (the key, when Contents is a reference to it; its references in a
// Contents array) when it is next used (PageEntry, the Contents calls) or
// saved, so that no page keeps an item that names nothing, at a cost that
// does not follow the page count; a page used again and again reads its
// Contents array once after each deletion. Raises 0x00002 before anything
// changes.
void NoteDeletedContent(TPDFDoc* doc, uint32_t number);
// The notes, at the close.
void FreeDeletedContents(TPDFDoc* doc) noexcept;
// True for a stored value that names no object: a null, or a reference to
// a number the table has no object under (or only the null an unreadable
// object became). Reads the table only; never loads.
bool NamesNoObject(TPDFDoc* doc, const TCosObj* value);
// Before a save: every page of the list drops what the notes name, and
// the notes end; the tree is made as WalkPageTree makes it, so that every
// layout writes one that readers take as it stands (and the page list is
// built again when that changed the tree); every page of the page tree
// drops the Contents items that name no object (deleted, or never in the
// table), and a Contents that names none goes, so that no reader meets a
// non-stream there; and every Pages node gets the Count of the pages below
// it, so that readers find them all. A tree that cannot be so made (Kids
// that lead back to an ancestor, too many places) raises 0x20005 "Cannot
// Load Pages" before anything is written.
void PrepareTreeForSave(TPDFDoc* doc);
// Writes every page's inherited attributes into its page dictionary.
void FlattenInheritedAttributes(TPDFDoc* doc);
// The same for one page of the list.
void FlattenPageAttributes(TPDFPageEntry* entry);

// The page list, built first when the document has none.
TPDFList* PageList(TPDFDoc* doc);
uint32_t PageCount(TPDFDoc* doc);
// Raises 0x00007 when `index` is not below the page count.
TPDFPageEntry* PageEntry(TPDFDoc* doc, uint32_t index);

// For the page calls (pages.cpp).

// The catalog's Pages dictionary; raises `error` when the catalog or
// its Pages is not a dictionary.
TCosObj* PageTreeRoot(TPDFDoc* doc, TPDFErrorCode error);
// The page drops the Contents items that name a noted deletion: the key,
// when Contents is a reference to one; the references to them in a
// Contents array in memory. A page called on again and again reads its
// array once after each note, however long the array. Never reads the
// file, never raises.
void DropNoted(TPDFDoc* doc, TPDFPageEntry* entry) noexcept;

}  // namespace orvo::doc
