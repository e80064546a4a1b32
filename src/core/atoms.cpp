/*
 * Interns byte strings as atom numbers dense from 0, each kept as an AtomNode in lib->atoms. An
 * open-addressing hash index sits over them: a slot holds atom + 1, and 0 marks it empty.
 * StringToAtom looks a name up through FindSlot and appends it when absent, doubling and
 * rebuilding the index first so it stays at most half full. ExistsAtom looks up without adding and
 * leaves the node in foundNode. ClearAtoms frees the table and resets the standard-name cache,
 * whose slots hold atoms of it.
 */
#include "core/atoms.h"

#include <cstring>

#include "core/api.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/text_forms.h"
#include "orvopdf/ul.h"

namespace orvo::core {

namespace {

uint32_t HashBytes(const char* s, uint32_t n) {
  // The multiply wraps modulo 2^32 under unsigned arithmetic; an empty name hashes to the starting
  // value itself.
  uint32_t h = 2166136261u;  // FNV-1a
  for (uint32_t i = 0; i < n; ++i) {
    h ^= static_cast<uint8_t>(s[i]);
    h *= 16777619u;
  }
  return h;
}

// Finds the index slot of a name: the slot holding it, or the empty slot
// where it would go.
uint32_t FindSlot(TPDFLib* lib, const char* text, uint32_t length, uint32_t hash) {
  // The mask works as a modulus only because the index size is a power of two (size 64, mask 63),
  // and the caller must make sure the index exists. The probe loop ends because the index is never
  // more than half full, so an empty slot is always reached.
  const uint32_t mask = lib->atomIndexSize - 1;
  uint32_t i = hash & mask;
  for (;;) {
    const uint32_t v = lib->atomIndex[i];
    if (v == 0) return i;
    const AtomNode* n = lib->atoms[v - 1];
    if (n->hash == hash && n->length == length && std::memcmp(n->text, text, length) == 0) return i;
    // Linear probing, wrapping from the last slot back to slot 0.
    i = (i + 1) & mask;
  }
}

// The new index is allocated before the old one is freed, so a failed allocation raises with the
// old index still in place. Atoms are reinserted by their stored hash without comparing text,
// since all of them are distinct.
void RebuildIndex(TPDFLib* lib, uint32_t size) {
  auto* index = static_cast<uint32_t*>(MemAlloc(lib, CheckedMul(lib, size, sizeof(uint32_t))));
  if (index == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memset(index, 0, size * sizeof(uint32_t));
  MemFree(lib, lib->atomIndex);
  lib->atomIndex = index;
  lib->atomIndexSize = size;
  const uint32_t mask = size - 1;
  for (uint32_t a = 0; a < lib->atomCount; ++a) {
    uint32_t i = lib->atoms[a]->hash & mask;
    while (index[i] != 0) i = (i + 1) & mask;
    index[i] = a + 1;
  }
}

// Accepts null and partly filled nodes, so it serves both as the Owned deleter while a node is
// built and for each entry in ClearAtoms.
void FreeNode(TPDFLib* lib, AtomNode* node) {
  if (node == nullptr) return;
  MemFree(lib, node->text);
  MemFree(lib, node->escaped);
  MemFree(lib, node);
}

}  // namespace

TULAtom StringToAtom(TPDFLib* lib, const char* text, uint32_t length) {
  const uint32_t hash = HashBytes(text, length);
  if (lib->atomIndexSize != 0) {
    const uint32_t slot = FindSlot(lib, text, length, hash);
    if (lib->atomIndex[slot] != 0) return lib->atomIndex[slot] - 1;
  }
  // Keep the index at most half full.
  if (static_cast<uint64_t>(lib->atomCount + 1) * 2 > lib->atomIndexSize) {
    // Doubling a size of 2^31 would wrap to 0; the uint64_t cast above keeps (count + 1) * 2 from
    // wrapping too. With 64 slots and 32 atoms, a 33rd gives 66 > 64, and the index grows to 128.
    if (lib->atomIndexSize >= 0x80000000u) Raise(lib, err::kNotEnoughMemory);
    RebuildIndex(lib, lib->atomIndexSize == 0 ? 64 : lib->atomIndexSize * 2);
  }
  // Index and array grow before the node exists, so a raise in either leaves nothing to free and
  // the table unchanged; this call must leave room at atoms[atomCount].
  GrowForAppend(lib, lib->atoms, lib->atomCount, lib->atomCapacity);

  // Owned frees the node through FreeNode if MemAlloc or EscapeName raises before the node is
  // stored.
  Owned<AtomNode> node(lib, AllocRecord<AtomNode>(lib), FreeNode);
  node->text = static_cast<char*>(MemAlloc(lib, CheckedAdd(lib, length, 1)));
  if (node->text == nullptr) Raise(lib, err::kNotEnoughMemory);
  std::memcpy(node->text, text, length);
  node->text[length] = '\0';
  node->length = length;
  node->escaped = EscapeName(lib, node->text, length, &node->escapedLength);
  node->hash = hash;
  // The new atom is the old count, which keeps atoms dense from 0.
  const TULAtom atom = lib->atomCount;
  lib->atoms[atom] = node.release();
  ++lib->atomCount;
  // Looked up again because a rebuild may have moved the slot; with the name absent, FindSlot
  // returns an empty slot.
  lib->atomIndex[FindSlot(lib, text, length, hash)] = atom + 1;
  return atom;
}

TULAtom StringToAtom(TPDFLib* lib, const char* text) {
  const size_t n = std::strlen(text);
  // The cap leaves room for the NUL that the length overload adds; a longer name is refused as out
  // of memory.
  if (n > kMaxBlock - 1) Raise(lib, err::kNotEnoughMemory);
  return StringToAtom(lib, text, static_cast<uint32_t>(n));
}

const AtomNode* AtomNodeOf(TPDFLib* lib, TULAtom atom) {
  // Atoms at or above the count, including every atom after ClearAtoms, give null.
  return atom < lib->atomCount ? lib->atoms[atom] : nullptr;
}

const char* AtomToString(TPDFLib* lib, TULAtom atom) {
  const AtomNode* n = AtomNodeOf(lib, atom);
  return n != nullptr ? n->text : nullptr;
}

bool ExistsAtom(TPDFLib* lib, const char* text) {
  // Cleared first so that a miss never leaves the node of an earlier lookup behind.
  lib->foundNode = nullptr;
  if (lib->atomIndexSize == 0) return false;
  const size_t n = std::strlen(text);
  if (n > kMaxBlock) return false;
  const auto length = static_cast<uint32_t>(n);
  const uint32_t slot = FindSlot(lib, text, length, HashBytes(text, length));
  if (lib->atomIndex[slot] == 0) return false;
  lib->foundNode = lib->atoms[lib->atomIndex[slot] - 1];
  return true;
}

void ClearAtoms(TPDFLib* lib) {
  for (uint32_t a = 0; a < lib->atomCount; ++a) FreeNode(lib, lib->atoms[a]);
  MemFree(lib, lib->atoms);
  MemFree(lib, lib->atomIndex);
  lib->atoms = nullptr;
  lib->atomIndex = nullptr;
  lib->atomIndexSize = 0;
  lib->atomCount = 0;
  lib->atomCapacity = 0;
  lib->foundNode = nullptr;
  // Cached atoms name the cleared table: refill them on next use.
  if (lib->nameCache != nullptr)
    for (uint32_t i = 0; i < kNameCacheSlots; ++i) lib->nameCache[i] = -1;
}

}  // namespace orvo::core

namespace orvo {

TULAtom CachedAtom(TPDFLib* lib, const names::StdName& name) {
  // A slot below 0 is unfilled, and the first call interns name.text into it. Afterwards only the
  // slot is consulted, so a later key passed with the same slot gets the atom cached for the
  // first.
  int32_t& slot = lib->nameCache[name.slot];
  if (slot < 0) slot = static_cast<int32_t>(core::StringToAtom(lib, name.text));
  return static_cast<TULAtom>(slot);
}

}  // namespace orvo

using namespace orvo;

extern "C" {

ORVO_API TULAtom ULStringToAtom(TPDFLib* lib, const char* text) {
  // Runs under api::Call, so a raise here, such as for null text, is delivered by the boundary; 0
  // comes back only when the error callback returns.
  return api::Call<TULAtom>(lib, 0, [&] {
    if (text == nullptr) Raise(lib, err::kInvalidObject);
    return core::StringToAtom(lib, text);
  });
}

ORVO_API const char* ULAtomToString(TPDFLib* lib, TULAtom atom) {
  // Never raises: an unknown atom and a null context both give null.
  return lib == nullptr ? nullptr : core::AtomToString(lib, atom);
}

ORVO_API uint32_t ULGetAtomCount(TPDFLib* lib) { return lib == nullptr ? 0 : lib->atomCount; }

ORVO_API int ULExistsAtomForString(TPDFLib* lib, const char* text) {
  if (lib == nullptr || text == nullptr) return 0;
  return core::ExistsAtom(lib, text) ? 1 : 0;
}

ORVO_API TULAtom ULCachedAtom(TPDFLib* lib, uint32_t slot, const char* key) {
  return api::Call<TULAtom>(lib, 0, [&] {
    // Keeps the slot inside the cache array of kNameCacheSlots entries.
    if (slot >= core::kNameCacheSlots) Raise(lib, err::kOutOfBound);
    if (key == nullptr) Raise(lib, err::kInvalidObject);
    return CachedAtom(lib, names::StdName{static_cast<uint16_t>(slot), key});
  });
}

ORVO_API void ULClearAtoms(TPDFLib* lib) {
  // With no atoms, no cache slot can be filled, since filling one interns a name, so there is
  // nothing to reset.
  if (lib == nullptr || lib->atomCount == 0) return;
  core::ClearAtoms(lib);
}

}  // extern "C"
