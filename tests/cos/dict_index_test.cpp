// Dictionaries of many keys: sets, lookups and removals that cost the same
// at any size, and the order and values a dictionary keeps through every
// kind of change while it passes from a few keys to many and back.
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "cos/parser.h"
#include "cos_fixture.h"
#include "support/doc_file.h"

namespace orvo::test {
namespace {

using cos::CosPtr;

// Keys compared per call, by kind of call, on a dictionary of `n` keys.
struct DictWork {
  double add, replace, hit, miss, remove;
};

DictWork WorkOf(uint32_t n) {
  CountingLib lib;
  TPDFDoc* doc = doc::Create(lib);
  std::vector<TULAtom> keys(n), absent(n);
  for (uint32_t i = 0; i < n; ++i) {
    keys[i] = core::StringToAtom(lib, Joined("K", i).c_str());
    absent[i] = core::StringToAtom(lib, Joined("M", i).c_str());
  }
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(n));
  const uint64_t& probes = cos::Head(doc)->keyProbes;
  auto perCall = [&](uint64_t before) { return static_cast<double>(probes - before) / n; };
  DictWork w{};
  {
    CosPtr d(cos::DictNew(doc, false, 0));
    uint64_t at = probes;
    for (uint32_t i = 0; i < n; ++i) cos::DictAppend(d.get(), keys[i], cos::IntNew(doc, false, 1));
    w.add = perCall(at);
    at = probes;
    for (uint32_t i : order)
      cos::DictAppend(d.get(), keys[i], cos::IntNew(doc, false, static_cast<int32_t>(i)));
    w.replace = perCall(at);
    at = probes;
    for (uint32_t i : order)
      EXPECT_EQ(cos::DictValueByName(d.get(), keys[i])->intValue, static_cast<int32_t>(i));
    w.hit = perCall(at);
    at = probes;
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(cos::DictValueByName(d.get(), absent[i])->type, CosTypeNull);
    w.miss = perCall(at);
    at = probes;
    for (uint32_t i : order) cos::DictRemoveKey(d.get(), keys[i]);
    w.remove = perCall(at);
    EXPECT_EQ(cos::DictCount(d.get()), 0u);
  }
  doc::Close(doc);
  return w;
}

TEST(DictionaryWork, EachCallComparesAsManyKeysAtAnySize) {
  const DictWork small = WorkOf(1000);
  const DictWork large = WorkOf(4000);
  const std::pair<const char*, std::pair<double, double>> kinds[] = {
      {"add", {small.add, large.add}},          {"replace", {small.replace, large.replace}},
      {"hit", {small.hit, large.hit}},          {"miss", {small.miss, large.miss}},
      {"remove", {small.remove, large.remove}},
  };
  for (const auto& [kind, counts] : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_GT(counts.first, 0.0);
    EXPECT_LE(counts.second, counts.first * 1.5) << counts.first << " then " << counts.second;
  }
}

class DictionaryModelTest : public DocTest {
 protected:
  using Model = std::vector<std::pair<TULAtom, int32_t>>;

  // The dictionary holds exactly the model's pairs, in its order, and every
  // key of the universe is found or not as the model says.
  void ExpectMatches(TCosObj* d, const Model& model, const std::vector<TULAtom>& universe) {
    ASSERT_EQ(cos::DictCount(d), model.size());
    for (uint32_t i = 0; i < model.size(); ++i) {
      TULAtom key;
      TCosObj* value;
      cos::DictGetPair(d, i, &key, &value);
      ASSERT_EQ(key, model[i].first) << "pair " << i;
      ASSERT_EQ(value->intValue, model[i].second) << "pair " << i;
    }
    for (TULAtom key : universe) {
      auto it = std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
      TCosObj* found = cos::DictValueByNameRaw(d, key);
      if (it == model.end())
        ASSERT_EQ(found->type, CosTypeNull);
      else
        ASSERT_EQ(found->intValue, it->second);
    }
  }

  // The dictionary written and read back by the parser.
  TCosObj* Reparsed(TCosObj* d) {
    const std::string text = TextOf(d);
    core::StreamPtr s(core::StreamMemReadOnlyNew(lib, text.data(), static_cast<uint32_t>(text.size())));
    cos::CosParser p{doc, s.get(), 1};
    return cos::ParseObject(&p);
  }
};

// Random changes over 60 keys, so that the dictionary passes many times
// from a few keys to many and back; copies, parsed copies and a stream's
// dictionary carry on where the last one stopped.
TEST_F(DictionaryModelTest, KeepsOrderAndValuesThroughEveryChange) {
  std::vector<TULAtom> universe;
  for (int i = 0; i < 60; ++i) universe.push_back(A(Joined("Key", i).c_str()));
  std::mt19937 random(7);
  Model model;
  CosPtr holder(cos::StreamNew(doc, false, 0));  // the first rounds work on a stream's dictionary
  TCosObj* d = holder.get();
  int32_t next = 0;
  for (int step = 0; step < 6000; ++step) {
    const uint32_t op = random() % 100;
    const TULAtom key = universe[random() % universe.size()];
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
    // Keys come more often than they go until the dictionary is large, then
    // go more often, so it grows and shrinks again and again.
    const bool growing = (step / 500) % 2 == 0;
    if (op < (growing ? 60u : 35u)) {
      cos::DictAppend(d, key, cos::IntNew(doc, false, ++next));
      if (it != model.end())
        it->second = next;
      else
        model.emplace_back(key, next);
    } else if (op < 90) {
      if (op % 2 == 0)
        cos::DictRemoveKey(d, key);
      else
        cos::DictAppend(d, key, cos::NullNew(doc));
      if (it != model.end()) model.erase(it);
    } else if (op < 94) {
      holder.reset(cos::Copy(doc, d));
      d = holder.get();
    } else if (op < 98) {
      holder.reset(Reparsed(cos::DictOf(d)));
      d = holder.get();
    } else if (op == 98 && model.size() > 40) {
      cos::DictClear(d);
      model.clear();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectMatches(d, model, universe)) << "step " << step << " op " << op;
  }
}

// A dictionary of many keys made, changed, copied and parsed with each
// allocation failing in turn.
TEST(DictionaryIndexMemory, SurvivesEveryAllocationFailure) {
  EXPECT_GT(
      SweepAllocationFailures([](TPDFLib* lib) {
        TPDFDoc* d = doc::Create(lib);
        ScopedClose closer{d};
        TCosObj* target = cos::DictNew(d, true, 0);
        CosPtr dict(cos::DictNew(d, false, 0));
        for (int i = 0; i < 40; ++i) {
          CosPtr v(cos::IntNew(d, false, i));
          cos::DictAppend(dict.get(), core::StringToAtom(lib, Joined("K", i).c_str()), v.get());
          v.release();
        }
        cos::DictAppend(dict.get(), core::StringToAtom(lib, "K3"), target);
        cos::DictAppend(dict.get(), core::StringToAtom(lib, "R"), target);
        cos::DictRemoveKey(dict.get(), core::StringToAtom(lib, "K0"));
        if (cos::DictFindReference(dict.get(), cos::GetID(target), 0) != 2)
          ADD_FAILURE() << "the first reference is not found";
        CosPtr copy(cos::Copy(d, dict.get()));
        cos::DictRemoveKey(copy.get(), core::StringToAtom(lib, "K3"));
        core::StreamPtr out(core::StreamMemNew(lib, 0));
        cos::WriteToStream(copy.get(), out.get());
        core::StreamSetPosition(out.get(), 0);
        cos::CosParser p{d, out.get(), 1};
        CosPtr parsed(cos::ParseObject(&p));
        if (cos::DictValueByNameRaw(parsed.get(), core::StringToAtom(lib, "R"))->type != CosTypeReference)
          ADD_FAILURE() << "the parsed copy lost a key";
      }),
      100);
}

}  // namespace
}  // namespace orvo::test
