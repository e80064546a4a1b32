// What the document asks of the layers above it (content, resources,
// interactive, security, signature). Each of those comes after the
// document in the build order, so the document knows it only through this
// table, one per document, which the layer fills when it first attaches to
// the document. A null entry means the layer has nothing here for this
// document. None of these entries is the security handler's save and load
// work, which is resolved at link time (security_hooks.h).
#pragma once

#include <cstdint>

#include "orvopdf/cos.h"

namespace orvo::doc {

// Frees one item of a document list.
using ItemReleaser = void (*)(TPDFDoc* doc, void* item);
// Decrypts, in place, every string and stream of an object read from an
// encrypted file; `key` is (generation << 32) | number.
using ObjectDecrypter = void (*)(TPDFDoc* doc, TCosObj* object, uint64_t key);
// Writes into the document's objects what a layer still holds back.
using SaveStep = void (*)(TPDFDoc* doc);
// Told, before an object of the table is freed by a deletion, purge or
// sweep, or before a direct object a record marked as held (cos::MarkHeld)
// is freed by its container or by CosFree, so that a later subsystem's
// records let go of it (or of what lies inside it). The object is still
// whole. Never raises and never allocates.
using ObjectForgetter = void (*)(TPDFDoc* doc, const TCosObj* object);
// Hands `take` one name at a time; `take` may raise.
using NameSink = void (*)(void* user, const char* name);
using NameSource = void (*)(TPDFDoc* doc, NameSink take, void* user);
// How a save writes a pending signature (document/writer.h).
struct SaveSignatureOps;

}  // namespace orvo::doc

namespace orvo::content {
// How text output reaches the document's fonts (content/text_font.h).
struct FontOps;
}  // namespace orvo::content

namespace orvo::doc {

struct DocumentHooks {
  // Run, in this order, by CompletePending: before a save writes anything
  // (save.cpp), and on the source before a page copy reads it
  // (page_copy.cpp), so that the objects are complete. Each may raise.
  SaveStep syncPaintBoxes;   // content: each open paint box's stream Length
  SaveStep realizeControls;  // interactive: the pending form controls
  SaveStep flushFonts;       // resources: the used fonts' subsets and widths
  // Interactive: after a save added the redraw script, the field list is
  // read again. May raise.
  SaveStep rebuildFieldList;
  // Interactive: the names of the top-level fields that the pending form
  // controls will add at their realisation, which a page copy must not
  // give a copied field (page_copy.cpp).
  NameSource pendingFieldNames;

  // Signature: how a save writes a pending signature; null, a pending
  // signature cannot be written (nothing attached one).
  const SaveSignatureOps* saveSignature;
  // Security: set when an encrypted file's Encrypt dictionary is read;
  // called on each object the table then reads from the file, as it is
  // read (object_loading.cpp).
  ObjectDecrypter decryptLoaded;
  // Resources: set with the first font. The document never calls it; it
  // lets the content and interactive layers reach the fonts.
  const content::FontOps* fontOps;

  // Called by Close (document.cpp) on each item of the matching list of
  // the record, on the signature request and on the content counts; never
  // raise. A null one frees the item with the context's allocator (the
  // content counts are set only with their releaser).
  ItemReleaser releaseFont;
  ItemReleaser releaseControl;
  ItemReleaser releaseFaceEntry;
  ItemReleaser releaseField;
  ItemReleaser releaseSignRequest;
  // Content: the counts page paint boxes keep (TPDFDoc::contentCounts).
  ItemReleaser releaseContentCounts;
  // Interactive: the index of the field list's names (TPDFDoc::fieldNames).
  ItemReleaser releaseFieldNames;

  // How each later layer's records let go of an object of the table that
  // is freed (CosDeleteFromDoc, CosPurgeFromDoc, PDFThreadDelete, a save's
  // sweep), so that none names freed memory and a later call on what was
  // forgotten works on what is left or raises. Set by the layer when its
  // records first hold objects. The object table calls the object
  // forgetters in this order on each object before it frees it, then lets
  // the document's own records go (object_deletion.cpp: Root, Info, the
  // signature appearance, the image list, and last the page list, see
  // page_tree.h). A record that keeps a direct object marks it held; when its
  // container drops it (CosDictRemoveKey, CosDictAppend over it,
  // CosDictClear, CosArrayRemove, CosArrayClear, the freeing of what holds
  // it) or CosFree frees it, the same forgetters are called on it, and
  // only they (the document's own records keep objects of the table only).
  // A document being closed calls none. Records that name a page keep its dictionary rather than an
  // index, which a page leaving the list would shift. What each forgetter
  // does is described where it is defined.
  ObjectForgetter forgetPaintBoxes;     // content: the open paint boxes (paint_box.h)
  ObjectForgetter forgetGraphicStates;  // content: the graphics-state list (ext_gstate.h)
  ObjectForgetter forgetFonts;          // resources: the font records (font_text.h)
  ObjectForgetter forgetControls;       // interactive: the pending controls (form_controls.cpp)
  ObjectForgetter forgetFields;         // interactive: the field list (field_list.cpp)
  ObjectForgetter forgetSignRequest;    // signature: the request (signature_request.h)
};

// Runs the steps that complete what the layers hold back (see above).
void CompletePending(TPDFDoc* doc);

}  // namespace orvo::doc
