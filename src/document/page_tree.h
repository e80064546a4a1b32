// The page list: pages by index with their inherited attributes resolved
// once, built from the page tree by one walk on first need; what the list
// and the tree do when objects are freed or deleted, and before a save.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace orvo::doc {

// Builds (or rebuilds) the page list from the catalog's page tree. On
// failure the document keeps the list it had.
void LoadPages(TPDFDoc* doc);
// Walks one Pages node and everything below it, appending a page entry per
// leaf to `pages`. `inherited` is the direct dictionary of inheritable
// attributes the node's ancestors give (not changed). The walk keeps its
// own work list, so depth costs memory, not stack; a Pages node met twice
// (a Kids loop, or a node shared by two parents) raises 0x20005.
void WalkPageTree(TPDFDoc* doc, TCosObj* node, TPDFList* pages, TCosObj* inherited);
// The page dictionary at `index` in the catalog's page tree, by the walk
// the page list is built with (and its refusals, 0x20005), without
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
// the notes end; every page of the page tree drops the Contents items
// that name no object (deleted, or never in the table), and a Contents
// that names none goes, so that no reader meets a non-stream there; and
// every Pages node gets the Count of the pages below it, so that readers
// find them all. A tree in which a Pages node is met twice (a loop, or a
// node two parents share) raises 0x20005 "Cannot Load Pages" before
// anything is written; past any other refusal of the page walk, the tree
// is left as it stands.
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
