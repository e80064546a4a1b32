// The body of the interactive-feature fuzz target, shared with the test
// that replays its findings: a byte script of calls (threads, beads,
// destinations, actions, annotations, page copy, saves and deletions;
// paint boxes kept open across steps, fonts, images, graphics states and
// form controls, fields held directly in the form; deletions of any
// object one of the document's records holds, and keys removed, replaced
// or cleared in the containers that hold what they keep) run over a
// document, the one the rest of the input opens or a
// generated one. Each call either works or fails with an engine error;
// the handles the calls returned stay usable through saves, every save
// opens again, and nothing leaks.
//
// Input: one byte L, then L bytes of script, then the document's bytes
// (none: a new document of three pages). Each step of the script is an
// operation byte followed by the operand bytes it takes; a script that
// ends early reads zeros.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "content/paint_box.h"
#include "core/api.h"
#include "core/atoms.h"
#include "core/list.h"
#include "core/memory.h"
#include "document/document.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "document/save.h"
#include "document_fuzz_steps.h"
#include "interactive/form_controls.h"
#include "orvopdf/acro.h"
#include "orvopdf/action.h"
#include "orvopdf/annot.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/gstate.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/thread.h"
#include "resources/font.h"

namespace orvo::fuzz {

namespace detail {

// Handles the script has been given, kept so that later steps use them.
constexpr uint32_t kHandleSlots = 16;
// Steps run at most, whatever the script says.
constexpr uint32_t kMaxSteps = 64;

class Script {
 public:
  Script(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? bytes_[at_++] : 0; }
  double Coordinate() { return static_cast<double>(Byte()) * 3 - 20; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
};

// The objects handed out so far. Only what is alive is kept: a step that
// may delete objects is bracketed by Before and After, which drop every
// handle to an indirect object that is gone, without reading freed
// memory; a direct object is kept only while no container holds it.
class Handles {
 public:
  void Add(TCosObj* o) {
    if (o == nullptr) return;
    TCosObj*& slot = items_[next_ % kHandleSlots];
    if (slot != nullptr && slot != o && Unplaced(slot) && Count(slot) == 1) cos::Free(slot);
    slot = o;
    ++next_;
  }
  TCosObj* Pick(uint8_t b) const {
    const uint32_t n = next_ < kHandleSlots ? next_ : kHandleSlots;
    return n == 0 ? nullptr : items_[b % n];
  }
  void Before() {
    for (uint32_t i = 0; i < kHandleSlots; ++i) {
      holders_[i] = nullptr;
      numbers_[i] = 0;
      TCosObj* o = items_[i];
      if (o == nullptr) continue;
      while (!o->indirect && o->parent != nullptr) o = o->parent;
      holders_[i] = o;
      numbers_[i] = o->indirect ? o->id.number : 0;
    }
  }
  void After(TPDFDoc* doc) {
    for (uint32_t i = 0; i < kHandleSlots; ++i) {
      if (items_[i] == nullptr || numbers_[i] == 0) continue;
      const uint32_t n = numbers_[i];
      const TXRefEntry* e = doc::FindEntry(doc, n);
      const bool alive = e != nullptr && e->loaded && e->object == holders_[i];
      if (!alive) items_[i] = nullptr;
    }
  }
  // A direct object a container took is the container's, which may free
  // it at any later change (a replaced key): it is given up at once.
  void DropPlaced() {
    for (TCosObj*& o : items_)
      if (o != nullptr && !o->indirect && o->parent != nullptr) o = nullptr;
  }
  // Direct objects no container took are the script's to free.
  void FreeUnplaced() {
    for (TCosObj*& o : items_) {
      if (o != nullptr && Unplaced(o)) {
        cos::Free(o);
        for (TCosObj*& other : items_)
          if (&other != &o && other == o) other = nullptr;
      }
      o = nullptr;
    }
  }

 private:
  static bool Unplaced(const TCosObj* o) {
    return !o->indirect && o->parent == nullptr && !cos::IsNullObject(o);
  }
  uint32_t Count(const TCosObj* o) const {
    uint32_t n = 0;
    for (const TCosObj* item : items_) n += item == o;
    return n;
  }

  TCosObj* items_[kHandleSlots] = {};
  TCosObj* holders_[kHandleSlots] = {};
  uint32_t numbers_[kHandleSlots] = {};
  uint32_t next_ = 0;
};

inline bool IsDict(TCosObj* o) { return o != nullptr && o->type == CosTypeDictionary; }

inline uint32_t PageOf(TPDFDoc* doc, uint8_t b) {
  int pages = 0;
  Try([&] { pages = PDFDocGetPageCount(doc); });                 // a broken page tree raises
  return pages <= 0 ? b : b % static_cast<uint32_t>(pages + 1);  // one past the end now and then
}

inline TPDFRect RectFrom(Script& s) {
  const double x = s.Coordinate(), y = s.Coordinate();
  return TPDFRect{x, y, x + s.Coordinate(), y + s.Coordinate()};
}

// Saves in the layout `b` picks and opens the result again; false, with
// the reason, when a save that worked gives bytes that do not open.
inline bool SaveAndReopen(TPDFLib* lib, TPDFDoc* doc, uint8_t b, std::string* why) {
  doc->linearized = b % 3 == 0;
  doc->packed = b % 3 == 1;
  uint32_t size = 0;
  void* buffer = nullptr;
  if (!Try([&] { buffer = doc::SaveToBuffer(doc, &size); })) return true;
  CtxPtr<> bytes = MakeCtxPtr(lib, buffer);
  TPDFDoc* again = nullptr;
  if (!Try([&] { again = doc::LoadFromBuffer(lib, bytes.get(), size); })) {
    *why = "a saved document cannot be opened";
    return false;
  }
  doc::Close(again);
  return true;
}

// Steps of the script, as many as the operation byte chooses among.
constexpr uint8_t kOperations = 24;

// Fonts the drawing steps append (a missing file only makes the step fail).
constexpr const char* kTrueTypeFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kType1File = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

// The paint box the script keeps open across steps (one at a time), which
// the document frees at its close when no step closes it.
struct OpenBox {
  TPBX* box = nullptr;
};

// An object of the table that one of the document's records holds now:
// a font's dictionaries and streams, a graphics state, the open box's
// stream, an image, a page, a control's widget or page, a field, the
// catalog, Info or the page tree root. Null when the pick finds none.
inline TCosObj* HeldObject(TPDFDoc* doc, const OpenBox& open, uint8_t which, uint8_t pick) {
  switch (which % 8) {
    case 0: {
      if (doc->fonts == nullptr || doc->fonts->count == 0) return nullptr;
      const auto* f = static_cast<const TPDFFont*>(doc->fonts->items[pick % doc->fonts->count]);
      TCosObj* parts[5] = {};
      uint32_t n = 0;
      if (f->kind == PDF_FONT_KIND_STANDARD) {
        parts[n++] = f->fontDict;
      } else if (f->kind == PDF_FONT_KIND_TYPE1) {
        for (TCosObj* o : {f->type1->fontDict, f->type1->descriptor, f->type1->fontFile}) parts[n++] = o;
      } else if (pick & 0x80 && f->trueType->unicode != nullptr) {
        const TPDFFontUnicodeEmbed* e = f->trueType->unicode;
        for (TCosObj* o : {e->type0, e->cidFont, e->descriptor, e->fontFile, e->toUnicode}) parts[n++] = o;
      } else if (f->trueType->ansi != nullptr) {
        const TPDFFontAnsiEmbed* e = f->trueType->ansi;
        for (TCosObj* o : {e->fontDict, e->descriptor, e->fontFile}) parts[n++] = o;
      }
      return n == 0 ? nullptr : parts[(pick >> 3) % n];
    }
    case 1: {
      const TPDFRecordList* states = doc->graphicStates;
      if (states == nullptr || states->count == 0) return nullptr;
      return *static_cast<TCosObj**>(
          core::RecordListAt(const_cast<TPDFRecordList*>(states), pick % states->count));
    }
    case 2:
      return open.box != nullptr ? open.box->target : nullptr;
    case 3:
      if (doc->images == nullptr || doc->images->count == 0) return nullptr;
      return static_cast<TPDFImageEntry*>(doc->images->items[pick % doc->images->count])->xobject;
    case 4: {
      TCosObj* page = nullptr;
      Try([&] { page = PDFPageGetCosObject(doc, PageOf(doc, pick)); });
      return page;
    }
    case 5: {
      const TPDFList* controls = doc->pendingControls;
      if (controls == nullptr || controls->count == 0) return nullptr;
      const auto* c = static_cast<const TPDFAcroObject*>(controls->items[pick % controls->count]);
      return pick & 0x80 ? c->pageDict : c->widget;
    }
    case 6: {
      int count = 0;
      Try([&] { count = PDFAcroGetCount(doc); });
      TCosObj* field = nullptr;
      if (count > 0) Try([&] { field = PDFAcroGetObjByIndex(doc, pick % static_cast<uint32_t>(count)); });
      return field;
    }
    default: {
      if (pick % 3 == 0) return doc->root;
      if (pick % 3 == 1) return doc->info;
      TCosObj* tree = nullptr;
      Try([&] { tree = CosDictValueByName(PDFDocGetRoot(doc), CachedAtom(doc::LibOf(doc), names::Pages)); });
      return tree;
    }
  }
}

// A container that holds what a record keeps, or lies inside it: the open
// box's page or stream, their Resources and a dictionary of these, the
// catalog's AcroForm, its Fields, a field and its Kids, a page's Contents
// or Annots, an object HeldObject picks or one of its direct values. Null
// when the pick finds none.
inline TCosObj* HeldContainer(TPDFDoc* doc, const OpenBox& open, uint8_t which, uint8_t pick) {
  TPDFLib* lib = doc::LibOf(doc);
  auto value = [&](TCosObj* d, const names::StdName& key) -> TCosObj* {
    TCosObj* v = nullptr;
    if (d != nullptr && (d->type == CosTypeDictionary || d->type == CosTypeStream))
      Try([&] { v = cos::DictValueByName(d, CachedAtom(lib, key)); });
    return v != nullptr && !cos::IsNullObject(v) ? v : nullptr;
  };
  switch (which % 4) {
    case 0: {
      if (open.box == nullptr || open.box->cutOff) return nullptr;
      TCosObj* holder = cos::IsNullObject(open.box->page) ? open.box->target : open.box->page;
      if (pick % 3 == 0) return holder;
      TCosObj* resources = value(holder, names::Resources);
      if (pick % 3 == 1) return resources;
      constexpr const names::StdName* kKinds[] = {&names::Font, &names::XObject, &names::ExtGState,
                                                  &names::Pattern, &names::ProcSet};
      return value(resources, *kKinds[(pick / 3) % 5]);
    }
    case 1: {
      TCosObj* root = nullptr;
      Try([&] { root = PDFDocGetRoot(doc); });
      TCosObj* form = value(root, names::AcroForm);
      TCosObj* fields = value(form, names::Fields);
      if (pick % 4 == 0) return form;
      if (pick % 4 == 1 || fields == nullptr || fields->type != CosTypeArray || fields->arr.count == 0)
        return fields;
      TCosObj* field = nullptr;
      Try([&] { field = cos::ArrayItem(fields, (pick / 4) % fields->arr.count); });
      return pick % 4 == 2 ? field : value(field, names::Kids);
    }
    case 2: {
      TCosObj* page = nullptr;
      Try([&] { page = PDFPageGetCosObject(doc, PageOf(doc, pick)); });
      return value(page, pick & 0x80 ? names::Annots : names::Contents);
    }
    default: {
      TCosObj* held = HeldObject(doc, open, pick, pick >> 3);
      if (held == nullptr || (pick & 0x40) == 0) return held;
      if (held->type != CosTypeDictionary && held->type != CosTypeStream) return nullptr;
      TCosObj* d = cos::DictOf(held);
      if (d->dict.count == 0) return nullptr;
      TCosObj* inner = d->dict.pairs[(pick >> 1) % d->dict.count].value;
      return inner->type == CosTypeDictionary || inner->type == CosTypeArray ? inner : nullptr;
    }
  }
}

// Draws with the open box, or closes it.
inline void DrawStep(TPDFLib* lib, TPDFDoc* doc, OpenBox& open, Script& s) {
  TPBX* box = open.box;
  const uint8_t what = s.Byte();
  const uint8_t with = s.Byte();
  if (box == nullptr) return;
  switch (what % 6) {
    case 0:
      Try([&] {
        PBXRectangle(box, with, with / 2.0, 50, 50);
        PBXFill(box);
      });
      break;
    case 1: {
      uint32_t font = 0;
      if (!Try([&] {
            font = with % 3 == 0   ? PDFFontStandardAppend(doc, PDF_STD_HELVETICA, PDF_ENC_WINANSI)
                   : with % 3 == 1 ? PDFFontTrueTypeAppendFromFile(doc, kTrueTypeFile)
                                   : PDFFontType1AppendFromFile(doc, kType1File);
          }))
        break;
      Try([&] { PBXSetActiveFont(box, font, 12, 0, 0); });
      Try([&] { PBXTextOut(box, 10, 20, 0, "Text"); });
      static const uint16_t kWide[] = {0x041F, 0x0440, 0x0438, 0x20AC};
      if (with & 8) Try([&] { PBXUnicodeTextOut(box, 10, 40, 0, kWide, 4); });
      break;
    }
    case 2: {
      uint32_t index = with;
      if (doc->images == nullptr || doc->images->count == 0 || (with & 1)) {
        TPDFImage* image = nullptr;
        Try([&] {
          image = PDFImageCreate(lib, 2, 2, 8, PDFColorDeviceRGB);
          index = PDFImageAppendToDoc(image, doc, PDFImageCompressionFlate);
        });
        if (image != nullptr) PDFImageFree(image);
      }
      Try([&] {
        PBXShowImage(box, index % std::max<uint32_t>(doc->images ? doc->images->count : 1, 1), 0, 0, 20, 20,
                     0);
      });
      break;
    }
    case 3: {
      uint32_t state = with;
      if (with & 1) Try([&] { state = PDFExtGraphicStateNew(doc); });
      Try([&] { PDFExtGraphicStateSetAlphaFill(doc, state, 0.5); });
      Try([&] { PBXSetGState(box, state); });
      break;
    }
    case 4:
      Try([&] {
        PBXStateStore(box);
        PBXSetLineWidth(box, with);
        PBXStateRestore(box);
      });
      break;
    default:
      if (Try([&] { PBXClose(box, with & 1); })) open.box = nullptr;
      break;
  }
}

// One step; false, with the reason, when an invariant is broken.
inline bool Step(TPDFLib* lib, TPDFDoc* doc, TPDFDoc* other, Handles& h, OpenBox& open, Script& s,
                 std::string* why) {
  const uint8_t op = s.Byte();
  switch (op % kOperations) {
    case 0:
      Try([&] { h.Add(PDFThreadNew(doc)); });
      break;
    case 1: {
      TCosObj* thread = h.Pick(s.Byte());
      const uint32_t page = PageOf(doc, s.Byte());
      TPDFRect r = RectFrom(s);
      if (IsDict(thread)) Try([&] { h.Add(PDFThreadAppendBead(thread, page, &r)); });
      break;
    }
    case 2: {
      TCosObj* thread = h.Pick(s.Byte());
      if (!IsDict(thread) || !thread->indirect) break;
      h.Before();
      Try([&] { PDFThreadDelete(thread); });
      h.After(doc);
      break;
    }
    case 3: {
      TCosObj* bead = h.Pick(s.Byte());
      if (!IsDict(bead)) break;
      TPDFRect r = RectFrom(s);
      Try([&] { h.Add(PDFBeadGetNext(bead)); });
      Try([&] { h.Add(PDFBeadGetPrev(bead)); });
      Try([&] { h.Add(PDFBeadGetThread(bead)); });
      Try([&] { PDFBeadGetPage(bead); });
      Try([&] { PDFBeadGetRect(bead, &r); });
      Try([&] { PDFBeadSetRect(bead, &r); });
      break;
    }
    case 4: {
      const uint8_t kind = s.Byte();
      TCosObj* target = h.Pick(s.Byte());
      Try([&] {
        switch (kind % 10) {
          case 0:
            h.Add(PDFActionNewURI(doc, "https://example.org", 19, kind & 16));
            break;
          case 1:
            h.Add(PDFActionNewNamed(doc, kind >> 4));
            break;
          case 2:
            h.Add(PDFActionNewHide(doc, kind & 16));
            break;
          case 3:
            h.Add(PDFActionNewSubmitForm(doc, "u", 1, kind));
            break;
          case 4:
            h.Add(PDFActionNewResetForm(doc, kind & 16));
            break;
          case 5:
            h.Add(PDFActionNewJavaScript(doc, "1", 1));
            break;
          case 6:
            if (target != nullptr) h.Add(PDFActionNewGoToDestination(doc, target));
            break;
          case 7:
            h.Add(PDFActionNewLaunch(doc, "a", kind & 16 ? "d" : nullptr, nullptr, nullptr, kind & 32));
            break;
          case 8: {
            TPDFThreadActionTarget t{};
            t.threadKind = (kind >> 4) % 3;
            t.beadKind = (kind >> 6) % 2;
            if (t.threadKind == 0) t.thread.dictionary = target;
            if (t.threadKind == 2) t.thread.title = "t", t.titleLength = 1;
            if (t.beadKind == 0) t.bead.dictionary = target;
            if ((t.threadKind != 0 && t.beadKind != 0) || target != nullptr)
              h.Add(PDFActionNewThread(doc, kind & 8 ? "f" : nullptr, 1, &t));
            break;
          }
          default:
            if (target != nullptr && target->type == CosTypeStream)
              h.Add(PDFActionNewJavaScriptStream(doc, target));
            break;
        }
      });
      break;
    }
    case 5: {
      TCosObj* action = h.Pick(s.Byte());
      TCosObj* next = h.Pick(s.Byte());
      const bool twice = s.Byte() & 1;  // the same object again, placed by the first call
      if (IsDict(action) && next != nullptr)
        for (int n = twice ? 2 : 1; n > 0; --n) Try([&] { PDFActionSetNext(action, next); });
      break;
    }
    case 6: {
      TCosObj* action = h.Pick(s.Byte());
      const uint8_t which = s.Byte();
      TCosObj* target = h.Pick(s.Byte());
      const bool twice = s.Byte() & 1;
      if (!IsDict(action)) break;
      for (int n = twice ? 2 : 1; n > 0; --n)
        Try([&] {
          switch (which % 6) {
            case 0:
              if (target != nullptr) PDFActionHideAddAnnotation(action, target);
              break;
            case 1:
              PDFActionHideAddAnnotationName(action, "n", 1);
              break;
            case 2:
              if (target != nullptr) PDFActionSubmitFormAddAnnotation(action, target);
              break;
            case 3:
              PDFActionSubmitFormAddAnnotationName(action, "n", 1);
              break;
            case 4:
              if (target != nullptr) PDFActionResetFormAddAnnotation(action, target);
              break;
            default:
              PDFActionResetFormAddAnnotationName(action, "n", 1);
              break;
          }
        });
      break;
    }
    case 7: {
      const uint8_t kind = s.Byte();
      const uint32_t page = PageOf(doc, s.Byte());
      TCosObj* with = h.Pick(s.Byte());
      TPDFRect r = RectFrom(s);
      Try([&] {
        switch (kind % 4) {
          case 0:
            h.Add(PDFPageAppendAnnotationText(doc, page, &r, "c", 1, kind & 4, kind >> 3));
            break;
          case 1:
            if (with != nullptr)
              h.Add(PDFPageAppendAnnotationLinkWithDest(doc, page, &r, with, kind >> 3, kind & 4));
            break;
          case 2:
            if (with != nullptr)
              h.Add(PDFPageAppendAnnotationLinkWithAction(doc, page, &r, with, kind >> 3, kind & 4));
            break;
          default:
            h.Add(PDFPageAppendAnnotationStamp(doc, page, &r, "s", 1, kind >> 3));
            break;
        }
      });
      break;
    }
    case 8: {
      TCosObj* annot = h.Pick(s.Byte());
      const uint8_t which = s.Byte();
      TCosObj* with = h.Pick(s.Byte());
      const bool twice = s.Byte() & 1;
      if (annot == nullptr) break;
      for (int n = twice ? 2 : 1; n > 0; --n)
        Try([&] {
          switch (which % 8) {
            case 0:
              PDFAnnotationSetFlag(annot, which);
              break;
            case 1:
              PDFAnnotationSetAlphaBlending(annot, which / 255.0);
              break;
            case 2:
              PDFAnnotationSetTitle(annot, "t", 1);
              break;
            case 3:
              PDFAnnotationSetName(annot, "n", 1);
              break;
            case 4:
              PDFAnnotationSetBorderStyle(annot, which / 16.0, which >> 3, with);
              break;
            case 5: {
              TPDFColor c;
              PDFAnnotationSetColor(annot, which & 8 ? ULRGBToColor(&c, 1, 0, 0) : ULGrayToColor(&c, 0.5));
              break;
            }
            case 6:
              if (with != nullptr) PDFAnnotationSetAction(annot, with);
              break;
            default:
              if (with != nullptr) PDFAnnotationSetAppearance(annot, which >> 3, with);
              break;
          }
        });
      break;
    }
    case 9: {
      const uint8_t kind = s.Byte();
      TPDFExplicitDest dest{static_cast<int32_t>(kind % 10) - 1,
                            PageOf(doc, s.Byte()),
                            s.Coordinate(),
                            s.Coordinate(),
                            -1.0,
                            0};
      Try([&] {
        if (kind & 32)
          h.Add(PDFDestinationFromString(doc, "d", 1, kind & 16));
        else if (kind & 64)
          PDFDestinationNamedNew(doc, "name", 4, &dest);
        else
          h.Add(PDFDestinationFromExplit(doc, &dest, kind & 128, kind & 16));
      });
      break;
    }
    case 10: {
      // A direct object of the caller's: an action to chain, a dash, a
      // target; given twice it meets the refusals of the inserts.
      const uint8_t kind = s.Byte();
      Try([&] {
        if (kind % 3 == 0) h.Add(CosDictNew(doc, 0, 1));
        if (kind % 3 == 1) h.Add(CosArrayNew(doc, 0, 2));
        if (kind % 3 == 2) h.Add(CosStringNew(doc, 0, "f", 1));
      });
      break;
    }
    case 11:
      if (!SaveAndReopen(lib, doc, s.Byte(), why)) return false;
      break;
    case 12: {
      TCosObj* o = h.Pick(s.Byte());
      if (o == nullptr || !o->indirect) break;
      h.Before();
      Try([&] { CosDeleteFromDoc(doc, o->id.number); });
      h.After(doc);
      break;
    }
    case 13: {
      // Pages copied one way or the other between the two documents.
      const bool in = s.Byte() & 1;
      TPDFDoc* from = in ? other : doc;
      TPDFDoc* to = in ? doc : other;
      const uint32_t page = PageOf(from, s.Byte());
      TPDFDocumentConnection* c = nullptr;
      Try([&] { c = PDFCreateDocumentConnection(from, to); });
      if (c == nullptr) break;
      Try([&] {
        PDFSelectPageFromSourceDocument(c, static_cast<int>(page));
        PDFCopyPagesToDestinationDocument(c);
      });
      PDFFreeDocumentConnection(c);
      break;
    }
    case 14: {
      // A bead's N (or V, or T) pointed anywhere, as a hostile file may.
      TCosObj* bead = h.Pick(s.Byte());
      const uint8_t key = s.Byte();
      TCosObj* to = h.Pick(s.Byte());
      if (!IsDict(bead) || to == nullptr || !to->indirect) break;
      Try([&] {
        CosDictAppend(bead, core::StringToAtom(lib, key % 3 == 0 ? "N" : key % 3 == 1 ? "V" : "T"), to);
      });
      break;
    }
    case 15: {
      // A text field without Type in the form, listed and read; now and
      // then held directly in Fields, in an AcroForm held directly in the
      // catalog.
      const uint8_t kind = s.Byte();
      Try([&] {
        TCosObj* field = CosDictNew(doc, kind & 1 ? 0 : 1, 3);
        // A direct one is the Fields array's once appended, the step's
        // until then.
        cos::CosPtr fieldOwner(field->indirect ? nullptr : field);
        if (field->indirect) h.Add(field);
        CosDictAppend(field, core::StringToAtom(lib, "FT"),
                      CosNameNew(doc, 0, core::StringToAtom(lib, "Tx")));
        CosDictAppend(field, core::StringToAtom(lib, "V"), CosStringNew(doc, 0, "v", 1));
        TCosObj* root = PDFDocGetRoot(doc);
        TCosObj* form = CosDictValueByName(root, core::StringToAtom(lib, "AcroForm"));
        if (form->type != CosTypeDictionary) {
          form = CosDictNew(doc, kind & 2 ? 0 : 1, 1);
          cos::Put(root, core::StringToAtom(lib, "AcroForm"), form);
        }
        TCosObj* fields = CosDictValueByName(form, core::StringToAtom(lib, "Fields"));
        if (fields->type != CosTypeArray) {
          fields = CosArrayNew(doc, 0, 1);
          cos::CosPtr owned(fields);
          CosDictAppend(form, core::StringToAtom(lib, "Fields"), fields);
          owned.release();
        }
        CosArrayAppend(fields, field);
        fieldOwner.release();
      });
      break;
    }
    case 16: {
      int count = 0;
      Try([&] { count = PDFAcroGetCount(doc); });
      for (int i = 0; i < count && i < 8; ++i) {
        int length = 0;
        Try([&] { PDFAcroGetValueByIndex(doc, static_cast<uint32_t>(i), &length); });
        Try([&] { PDFAcroGetObjByIndex(doc, static_cast<uint32_t>(i)); });
        Try([&] { PDFAcroGetOptionCountByIndex(doc, static_cast<uint32_t>(i)); });
      }
      // A value set writes into the listed field's dictionary.
      if (count > 0) Try([&] { PDFAcroSetValueByIndex(doc, 0, "w"); });
      break;
    }
    case 17: {
      // Drawing on a page through a paint box, closed at once.
      const uint32_t page = PageOf(doc, s.Byte());
      Try([&] {
        TPBX* pbx = PDFPageCreatePaintBox(doc, page, 72);
        PBXRectangle(pbx, 10, 10, 50, 50);
        PBXFill(pbx);
        PBXClose(pbx, 0);
      });
      break;
    }
    case 18: {
      // A box that stays open: on page content or a new tiling pattern.
      const uint8_t how = s.Byte();
      const uint32_t page = PageOf(doc, s.Byte());
      if (open.box != nullptr) break;
      Try([&] {
        switch (how % 4) {
          case 0:
            open.box = PDFPageCreatePaintBox(doc, page, 72);
            break;
          case 1:
            open.box = PDFPageCreatePaintBoxFromContent(doc, page, how >> 4, 72);
            break;
          case 2:
            open.box = PDFPageCreatePaintBoxAndRepackContents(doc, page, 72);
            break;
          default: {
            TCosObj* pattern = PDFDocCreateTilingPattern(doc, 10, 10, 10, 10);
            h.Add(pattern);
            open.box = PDFPatternCreatePaintBox(pattern);
            break;
          }
        }
      });
      break;
    }
    case 19:
      DrawStep(lib, doc, open, s);
      break;
    case 20: {
      // An object a record holds, deleted or purged.
      const uint8_t which = s.Byte();
      const uint8_t pick = s.Byte();
      TCosObj* o = HeldObject(doc, open, which, pick);
      if (o == nullptr || !o->indirect) break;
      const uint32_t number = o->id.number;
      h.Before();
      Try([&] {
        if (pick & 0x40)
          CosPurgeFromDoc(doc, number);
        else
          CosDeleteFromDoc(doc, number);
      });
      h.After(doc);
      break;
    }
    case 21: {
      // A form control, and now and then an action on one.
      const uint8_t kind = s.Byte();
      const uint32_t page = PageOf(doc, s.Byte());
      TPDFRect r = RectFrom(s);
      uint32_t index = 0;
      Try([&] {
        index = kind & 1 ? PDFPageAppendCheckBox(doc, page, &r, "c", kind & 2)
                         : PDFPageAppendEditBox(doc, page, &r, "e");
      });
      if (kind & 4) {
        const uint32_t count = doc->pendingControls != nullptr ? doc->pendingControls->count : 0;
        Try([&] {
          PDFAcroObjectAddAction(doc, count == 0 ? index : kind % count, PDFActionNewNamed(doc, 0), 0);
        });
      }
      break;
    }
    case 23: {
      // A container holding what a record keeps, changed under it.
      const uint8_t which = s.Byte();
      const uint8_t pick = s.Byte();
      const uint8_t how = s.Byte();
      ChangeContainer(HeldContainer(doc, open, which, pick), how, s.Byte());
      break;
    }
    default: {
      const uint8_t index = s.Byte();
      const uint8_t value = s.Byte();
      Try([&] { PDFExtGraphicStateSetAlphaStroke(doc, index % 4, value / 255.0); });
      Try([&] { PDFExtGraphicStateSetBlendMode(doc, index % 4, value % 12); });
      break;
    }
  }
  return true;
}

}  // namespace detail

// Returns false, with the reason, when an invariant is broken.
inline bool RunInteractive(TPDFLib* lib, const uint8_t* data, size_t size, std::string* why) {
  if (size == 0 || size > UINT32_MAX) return true;
  const size_t scriptLength = std::min<size_t>(data[0], size - 1);
  detail::Script script(data + 1, scriptLength);
  const uint8_t* file = data + 1 + scriptLength;
  const size_t fileSize = size - 1 - scriptLength;
  // Exported calls below raise as engine calls do.
  api::NestingGuard nested(lib);
  TPDFDoc* doc = nullptr;
  if (fileSize > 0)
    detail::Try([&] { doc = doc::LoadFromBuffer(lib, file, static_cast<uint32_t>(fileSize)); });
  if (doc == nullptr) {
    if (!detail::Try([&] {
          doc = PDFDocCreate(lib);
          for (int i = 0; i < 3; ++i) PDFDocAppendPage(doc, 612, 792);
        }))
      return true;
  }
  Owned<TPDFDoc> owner(lib, doc, [](TPDFLib*, TPDFDoc* d) { doc::Close(d); });
  TPDFDoc* other = nullptr;
  if (!detail::Try([&] {
        other = PDFDocCreate(lib);
        PDFDocAppendPage(other, 200, 200);
      })) {
    if (other != nullptr) doc::Close(other);
    return true;
  }
  Owned<TPDFDoc> otherOwner(lib, other, [](TPDFLib*, TPDFDoc* d) { doc::Close(d); });
  detail::Handles handles;
  struct Unplaced {
    detail::Handles& h;
    ~Unplaced() { h.FreeUnplaced(); }
  } unplaced{handles};
  detail::OpenBox open;
  for (uint32_t steps = 0; script.More() && steps < detail::kMaxSteps; ++steps) {
    if (!detail::Step(lib, doc, other, handles, open, script, why)) return false;
    handles.DropPlaced();
  }
  if (!detail::SaveAndReopen(lib, doc, 1, why)) return false;
  return detail::SaveAndReopen(lib, other, 2, why);
}

}  // namespace orvo::fuzz
