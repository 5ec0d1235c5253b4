// Random source: exact sequence, full period, and the seed fast-forward.
#include <gtest/gtest.h>

#include <vector>

#include "control/random.h"

TEST(Random, FirstValuesFromTheStartState) {
  random_reset();
  EXPECT_EQ(random_get16(), 15);
  EXPECT_EQ(random_get16(), 85);
  EXPECT_EQ(random_get16(), 792);
}

TEST(Random, RunsThroughEveryNonZeroValueOnce) {
  random_reset();
  std::vector<bool> seen(65536, false);
  for (uint32_t i = 0; i < RANDOM_PERIOD16; ++i) {
    uint16_t v = random_get16();
    ASSERT_NE(v, 0);
    ASSERT_FALSE(seen[v]) << "value " << v << " repeated after " << i << " draws";
    seen[v] = true;
  }
  EXPECT_EQ(random_get16(), 15);  // back at the start of the cycle
}

TEST(Random, SkipLeavesTheStateOfSingleDraws) {
  for (uint32_t n : {0u, 1u, 2u, 255u, 65534u, 65535u, 65536u, 2147483647u}) {
    random_reset();
    for (uint32_t i = 0; i < n % RANDOM_PERIOD16; ++i) random_get16();
    uint16_t expected = random_get16();
    random_reset();
    random_skip16(n);
    EXPECT_EQ(random_get16(), expected) << "after skipping " << n;
  }
}

TEST(Random, SeedInConstantTimeEqualsSkipping) {
  random_reset();
  random_get16();
  for (uint32_t n : {0u, 1u, 2u, 255u, 65534u, 65535u, 65536u, 4294967295u}) {
    random_reset();
    random_skip16(n);
    random_state skipped = random_save();
    random_get16();  // the state before the seed does not matter
    random_seed(n);
    EXPECT_TRUE(random_save() == skipped) << "seed " << n;
  }
}

// The 8-bit generator from its start state 1 (shifts left 1, right 1, left
// 2, each kept to 8 bits), worked by hand: 1 -> 3 -> 2 -> 10, 10 -> 30 -> 17
// -> 85, 85 -> 255 -> 128 -> 128, 128 -> 128 -> 192 -> 192, and so on.
TEST(Random, EightBitFirstValuesFromTheStartState) {
  random_reset();
  const uint16_t next16 = random_peek16();
  const uint64_t draws = random_draws();
  for (int expected : {10, 85, 128, 192, 224, 240, 120, 252}) EXPECT_EQ(random_get8(), expected);
  // It keeps a state of its own: the 16-bit sequence and its draw count stay.
  EXPECT_EQ(random_peek16(), next16);
  EXPECT_EQ(random_draws(), draws);
}
