// Interning, the escaped forms kept with each atom, clearing, the name
// cache, and behaviour on hostile name sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/atoms.h"
#include "core/context.h"
#include "orvopdf/orvopdf.h"
#include "support/counting_alloc.h"

namespace {

using orvo::test::CountingLib;

TEST(Atoms, DenseInOrderOfFirstUse) {
  CountingLib lib;
  EXPECT_EQ(ULStringToAtom(lib, "Type"), 0u);
  EXPECT_EQ(ULStringToAtom(lib, "Pages"), 1u);
  EXPECT_EQ(ULStringToAtom(lib, "Type"), 0u);
  EXPECT_EQ(ULGetAtomCount(lib), 2u);
  EXPECT_EQ(ULStringToAtom(lib, ""), 2u);
  EXPECT_STREQ(ULAtomToString(lib, 2), "");
  EXPECT_STREQ(ULAtomToString(lib, 1), "Pages");
  EXPECT_EQ(ULAtomToString(lib, ULGetAtomCount(lib)), nullptr);
  EXPECT_FALSE(ULExistsAtomForString(lib, "Kids"));
  EXPECT_EQ(ULGetAtomCount(lib), 3u);
  EXPECT_TRUE(ULExistsAtomForString(lib, "Pages"));
  EXPECT_EQ(lib.get()->foundNode, lib.get()->atoms[1]);
  EXPECT_FALSE(ULExistsAtomForString(lib, "Page"));  // a prefix is another name
  EXPECT_EQ(lib.get()->foundNode, nullptr);
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Atoms, EscapedFormsKeptWithTheAtom) {
  CountingLib lib;
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"A#B", "A#23B"},
      {"Lab (x)", "Lab#20#28x#29"},
      {"Name With/Slash", "Name#20With#2fSlash"},
      {"\xe9t\xe9", "#e9t#e9"},
      {"a%b<c>d[e]f{g}h", "a#25b#3cc#3ed#5be#5df#7bg#7dh"},
  };
  for (const auto& c : cases) {
    const TULAtom a = ULStringToAtom(lib, c.text);
    const orvo::core::AtomNode* n = orvo::core::AtomNodeOf(lib, a);
    EXPECT_STREQ(n->escaped, c.escaped);
    EXPECT_EQ(n->escapedLength, std::strlen(c.escaped));
  }
  EXPECT_EQ(lib.Done(), 0);
}

TEST(Atoms, ClearResetsTableAndNameCache) {
  CountingLib lib;
  ULStringToAtom(lib, "First");
  const TULAtom type = orvo::CachedAtom(lib, orvo::names::Type);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(orvo::CachedAtom(lib, orvo::names::Type), type);
  ULClearAtoms(lib);
  EXPECT_EQ(ULGetAtomCount(lib), 0u);
  EXPECT_EQ(lib.get()->nameCache[orvo::names::Type.slot], -1);
  EXPECT_EQ(ULStringToAtom(lib, "Other"), 0u);
  // The cache refills against the new table instead of naming a stale atom.
  EXPECT_STREQ(ULAtomToString(lib, orvo::CachedAtom(lib, orvo::names::Type)), "Type");
  ULClearAtoms(lib);
  ULClearAtoms(lib);  // empty: nothing happens
  EXPECT_EQ(lib.Done(), 0);
}

// Probes a lookup of every atom makes in the hash index: for each occupied
// slot, its distance from the slot the name's hash points at, plus one.
int64_t ProbesToFindEvery(TPDFLib* lib) {
  const uint32_t mask = lib->atomIndexSize - 1;
  int64_t probes = 0;
  for (uint32_t slot = 0; slot < lib->atomIndexSize; ++slot) {
    const uint32_t v = lib->atomIndex[slot];
    if (v == 0) continue;
    probes += ((slot - (lib->atoms[v - 1]->hash & mask)) & mask) + 1;
  }
  return probes;
}

struct AtomWork {
  int64_t probes;       // to find every atom once
  int64_t allocations;  // to intern them all
  int64_t bytes;        // asked for by those allocations
};

// Interns `n` names in sorted order (the worst case for a plain search
// tree, and a long run of near-equal keys for a weak hash), looks a few
// up again, and ends the context, which frees a table that large without
// recursion.
AtomWork InternSorted(int n) {
  CountingLib lib;
  char name[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "N%09d", i);
    EXPECT_EQ(ULStringToAtom(lib, name), static_cast<TULAtom>(i));
  }
  for (int i = 0; i < n; i += 997) {
    std::snprintf(name, sizeof name, "N%09d", i);
    EXPECT_EQ(ULStringToAtom(lib, name), static_cast<TULAtom>(i));
  }
  const AtomWork work{ProbesToFindEvery(lib), orvo::test::Stats().calls, orvo::test::Stats().requestedBytes};
  EXPECT_EQ(lib.Done(), 0);
  return work;
}

TEST(Atoms, SortedHostileNamesStayLinearAndFreeWithoutRecursion) {
  const int n = 50000;
  const AtomWork small = InternSorted(n);
  const AtomWork large = InternSorted(4 * n);
  // A lookup costs a few probes on average however many names there are;
  // a clustering hash makes this grow with the count.
  EXPECT_LT(small.probes, 3 * n);
  EXPECT_LT(large.probes, 3 * 4 * n);
  // Four times the names, about four times the memory work: a table that
  // grows by a fixed step would copy quadratically many bytes.
  EXPECT_LT(large.allocations, 5 * small.allocations);
  EXPECT_LT(large.bytes, 5 * small.bytes);
}

TEST(Atoms, AllocationFailureSweep) {
  orvo::test::SweepAllocationFailures([](TPDFLib* lib) {
    char name[16];
    for (int i = 0; i < 40; ++i) {
      std::snprintf(name, sizeof name, "K %d", i);
      orvo::core::StringToAtom(lib, name);
    }
    EXPECT_EQ(orvo::core::StringToAtom(lib, "K 3"), 3u);
  });
}

}  // namespace
