// The marks of a long stretch: an exact set of (node, place) states, the
// same whether it holds them in its hash or, past the size where bits take
// less memory, in bits; cleared between stretches.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "sweep/sweep-walk.h"

namespace {

TEST(Sweep, MarksAreExactAcrossGrowthToBitsAndClears) {
  // One node: bits from the first state. 64 nodes: the hash turns to bits
  // at 32,768 states, in the second stretch. 1,024 nodes: the hash all
  // along, given up after the long stretch for a small one.
  for (uint32_t nodes : {1u, 64u, 1024u}) {
    sweep_marks marks(nodes);
    uint64_t x = 12345;
    for (uint32_t stretch_states : {1000u, 100000u, 10u, 40000u, 3000u}) {
      std::set<std::pair<uint32_t, uint32_t>> known;
      for (uint32_t k = 0; k < stretch_states; ++k) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        // Places a few apart, as a walk passes them, so that states repeat.
        const uint32_t node = static_cast<uint32_t>(x >> 40) % nodes;
        const uint32_t place = static_cast<uint32_t>(x >> 20) % 65536 % (stretch_states + 7);
        const bool before = !known.insert({node, place}).second;
        ASSERT_EQ(marks.mark(node, place), before) << nodes << " nodes, state " << k << " of " << stretch_states;
      }
      EXPECT_FALSE(marks.empty());
      marks.clear();
      EXPECT_TRUE(marks.empty());
    }
  }
}

}  // namespace
