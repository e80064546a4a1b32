// Costs that must follow the work a call does: a scenario of n units (pages
// deleted, beads looked up, pages copied) is run at n, 2n and 4n units,
// and each kind of work it counts (list items read, table entries visited,
// bytes allocated) may cost per unit at most half as much again as at n.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace orvo::test {

// Counts of work by kind, for one run of a scenario.
using Work = std::map<std::string, uint64_t>;

inline void ExpectFlatPerUnit(uint32_t n, const std::function<Work(uint32_t units)>& run) {
  const Work small = run(n);
  for (const uint32_t scale : {2u, 4u}) {
    const uint32_t units = n * scale;
    const Work large = run(units);
    for (const auto& [kind, count] : small) {
      const auto found = large.find(kind);
      ASSERT_NE(found, large.end()) << kind;
      const double before = static_cast<double>(count) / n;
      const double after = static_cast<double>(found->second) / units;
      // One unit of slack keeps a count of zero or one per unit from
      // failing on a single step.
      EXPECT_LE(after, 1.5 * before + 1.0)
          << kind << ": " << after << " per unit at " << units << ", " << before << " at " << n;
    }
  }
}

}  // namespace orvo::test
