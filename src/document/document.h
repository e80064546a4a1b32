// The document record. Later subsystems own some of its fields (fonts,
// images, graphics states, form controls, fields, security, signature);
// they keep their items in the lists here and set the matching releaser
// among the hooks (document_hooks.h), so that closing a document frees
// everything without this folder knowing their records.
#pragma once

#include <cstdint>

#include "cos/cos_object.h"
#include "document/document_hooks.h"
#include "orvopdf/doc.h"

namespace orvo::doc {

struct TableIndex;
struct DeletedContents;
struct SparseEntries;
struct ListIndexes;
struct NameTreeRecords;

enum XRefEntryKind : uint32_t { kEntryFree = 0, kEntryInUse = 1, kEntryCompressed = 2 };

constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr uint16_t kPurgedGeneration = 65535;
// The number renumbering gives free entries, which no object carries.
constexpr uint32_t kFreeNewNumber = 0x7FFFFFFF;

}  // namespace orvo::doc

struct TXRefEntry {
  uint32_t offset;
  uint16_t generation;
  uint32_t kind;  // XRefEntryKind
  uint8_t loaded;
  // An object stream whose unpacking failed: asking again fails at once
  // with the same error (kept by the table) instead of decoding again.
  uint8_t unpackFailed;
  // Set while the entry's object is being read, so that an object reached
  // again from its own loading (a Length referring to its own stream, an
  // object stream inside itself) is refused instead of recursing.
  uint8_t loading;
  TCosObj* object;
  int32_t saveMark;
  uint32_t newNumber;
  int32_t streamIndex;
  uint32_t streamNumber;
};

// An item of the page list: the page, the inherited attributes it lacks
// (or the null object), the document.
struct TPDFPageEntry {
  TCosObj* page;
  TCosObj* inherited;
  TPDFDoc* doc;
};

// An item of the image list: the image XObject stream (an object of the
// table) and whether it was added as a stencil mask. The index of the item
// is the image's handle.
struct TPDFImageEntry {
  TCosObj* xobject;
  uint8_t isMask;
};

// Security handler state; filled by the security subsystem (which also
// builds one afresh for a save with new settings). The key and the entries
// are binary; the record is wiped when the document closes.
struct TPDFSecurity {
  int32_t keyLength;  // file key bytes: 5 to 16, or 32
  uint8_t key[32];
  uint8_t o[48];  // below revision 5 only the first 32 bytes are used
  uint8_t u[48];
  uint8_t oe[32];
  uint8_t ue[32];
  uint8_t perms[16];
  int32_t p;
  int32_t v;
  int32_t r;
  TCosObj* id;         // identifier string object, or the null object
  void* cryptFilters;  // crypt-filter array (context memory), or null
  uint32_t cryptFilterCount;
  TCosObj* cryptFilterDict;  // copied crypt-filter dictionary, or the null object
  uint32_t stringMethod;
  uint32_t streamMethod;
  TULAtom stringFilterName;
  TULAtom streamFilterName;
  uint8_t encryptMetadata;
  uint8_t newParameters;  // made for one save by the security set-up
  int32_t writeAlgorithm;
  // The padded user password an accepted check recovered, kept only when
  // the identifier is empty (a file without ID): readers take the key's
  // identifier from the file, so a save writes a new one and needs the
  // password to derive the key for it.
  uint8_t paddedUser[32];
  uint8_t hasPaddedUser;
};

struct TPDFDoc {
  orvo::cos::DocHead head;  // context, null object, object-table operations
  uint32_t headerOffset;
  // One above the highest number the table holds (the Size a file states).
  uint32_t entryCount;
  uint32_t entryCapacity;  // of `entries`
  // The entries the loaded file's table holds: a reference the file makes
  // to a higher number names no object, whatever is added later.
  uint32_t fileEntryCount;
  // No object made from now on takes a number below this one: a number
  // whose object was deleted or purged is never handed out again, so that
  // every reference still naming it keeps naming nothing. A renumbering
  // save, which rewrites every such reference to a number no object has,
  // lowers it to the end of the table it leaves.
  uint32_t numberFloor;
  TCosObj* root;
  TCosObj* info;
  int64_t rootNumber;
  int64_t infoNumber;
  uint8_t encrypted;
  uint8_t opened;
  uint8_t loadFinished;
  // Objects being read on demand right now, one inside another.
  uint32_t loadDepth;
  // While the file is being opened: the bytes the reader may still decode
  // for itself (cross-reference and object streams), so that opening
  // costs what the file's size allows.
  uint64_t loadDecodeLeft;
  // The objects the reader may still parse while opening (trailers, the
  // catalog, Info and the object streams holding them).
  uint64_t loadObjectsLeft;
  uint8_t loadBounded;  // the allowances apply (a reader is opening the file)
  uint8_t keepLoadedSecurity;
  uint8_t newSecurity;
  char* userPassword;
  char* ownerPassword;
  int32_t permissions;
  int32_t cryptoAlgorithm;
  uint8_t linearized;
  uint8_t removeUnused;
  uint8_t packed;
  uint8_t encryptMetadata;
  // The object table, reached through object_table.h: numbers below
  // `denseCount` by place in `entries`, the numbers a file uses sparsely
  // above them in `sparse` (null when there are none), so that the table
  // costs what its entries do, not what its highest number does.
  TXRefEntry* entries;
  uint32_t denseCount;
  // Entries made so far, which the dense part may be at most about twice.
  uint32_t entriesMade;
  orvo::doc::SparseEntries* sparse;
  int32_t minorVersion;
  TPDFSecurity security;
  // What the document asks of the layers above it, which they install.
  orvo::doc::DocumentHooks hooks;
  TULStream* source;
  uint8_t ownsSource;
  // The source's bytes are in memory, never change and outlive every
  // object of the document: stream data may point into them.
  uint8_t stableSource;
  // Indexes the object table makes when it needs them (table_index.h).
  orvo::doc::TableIndex* tableIndex;
  TPDFList* pages;  // of TPDFPageEntry*
  // Pages the list has let go of because their dictionaries were freed:
  // a page index taken before it grew may name another page now.
  uint32_t pagesDropped;
  // Deleted objects that pages may still list as content (pages.h), or
  // null.
  orvo::doc::DeletedContents* deletedContents;
  // Pages whose Contents were looked at to drop items naming a deleted
  // object: the work deletions cause among the pages, which tests count.
  uint64_t contentPagesVisited;
  // Where objects stand in the page and image lists (list_index.h), or
  // null until first needed.
  orvo::doc::ListIndexes* listIndexes;
  // Items of the page and image lists read to find an object in them, to
  // let go of one or to complete the pages' attributes: the work that
  // deletions, page lookups and page copies cause among the lists, which
  // tests count.
  uint64_t listItemsVisited;
  // Entries visited by walks over the whole object table (ForEachEntry),
  // which tests count: a call whose work should follow what it touches
  // makes none.
  uint64_t entriesVisited;
  // Places of the page tree walked (kids looked at), which tests count.
  uint64_t pageTreePlacesWalked;
  // Values the linearized writer's walks took up to sort the objects by
  // who uses them: the work its partition costs, which tests count.
  uint64_t linearizedWalkSteps;
  TPDFList* fonts;
  TPDFList* images;
  uint8_t jpegQuality;
  TPDFRecordList* graphicStates;
  TPDFList* pendingControls;
  uint8_t signaturePending;
  void* signRequest;
  // The signature appearance the request holds, kept reachable by a save.
  TCosObj* signAppearance;
  // 0 also when a built list no longer shows the form (a page copy added
  // fields to it): its next use builds it again.
  uint8_t fieldListLoaded;
  TPDFList* fields;
  // The index of the list's names, made and freed with it (the
  // interactive layer's; released through the hooks).
  void* fieldNames;
  uint8_t dropXfa;
  uint8_t appendRedrawScript;
  TPDFList* faceCache;
  uint8_t autoLaunch;
  uint8_t emfColorImagesAsJpeg;
  HDC referenceDC;
  uint8_t emfBWImagesAsJbig2;
  uint8_t dcFromGetDC;
  // Paint boxes made on this document and not yet closed (records their
  // callers hold; those left open are freed with the document). A save
  // first brings each one's stream Length up to date (the hooks).
  TPDFList* openPaintBoxes;
  // What page paint boxes have read of the content before them, kept while
  // it stays true (the content layer's; released through the hooks).
  void* contentCounts;
  // The name trees found in order (name_tree_order.cpp), or null.
  orvo::doc::NameTreeRecords* nameTrees;
};

namespace orvo::doc {

inline TPDFLib* LibOf(TPDFDoc* doc) { return doc->head.lib; }
inline TCosObj* NullOf(TPDFDoc* doc) { return &doc->head.nullObject; }

// True when `inner` is `outer` or lies inside it (a direct value of it,
// at any depth).
bool IsWithin(const TCosObj* inner, const TCosObj* outer) noexcept;

// Sets every field to its new-document value (no allocation) except the
// reference context; shared by the constructors.
void InitRecord(TPDFDoc* doc, TPDFLib* lib);
TPDFDoc* Create(TPDFLib* lib);
void Close(TPDFDoc* doc) noexcept;
TCosObj* GetRoot(TPDFDoc* doc);
int32_t SetVersion(TPDFDoc* doc, int32_t version);
void SetPacked(TPDFDoc* doc, bool packed);
HDC SetUsedDC(TPDFDoc* doc, HDC dc);

}  // namespace orvo::doc
