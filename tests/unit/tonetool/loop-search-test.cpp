// Unit tests: the likeness of two windows, the fundamental's period, and the
// loop search's bounds, on a tone whose period is not a whole number of
// samples.
#include "tonetool/loop-search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes sine(size_t n, double period, double amplitude = 100) {
  bytes out;
  for (size_t i = 0; i < n; i++) {
    out.push_back(static_cast<uint8_t>(
        std::lround(128 + amplitude * std::sin(2 * M_PI * static_cast<double>(i) / period))));
  }
  return out;
}

bytes noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes out;
  for (size_t i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(rng() & 0xFF));
  return out;
}

// Two windows side by side: `to`'s window first, `from`'s after it, so
// that loop_score(sound, from, to) compares exactly them.
double score_of(const bytes& at_to, const bytes& at_from) {
  bytes sound(LOOP_WINDOW, 128);
  sound.insert(sound.end(), at_from.begin(), at_from.end());
  sound.insert(sound.end(), at_to.begin(), at_to.end());
  return loop_score(sound.data(), 2 * LOOP_WINDOW, 3 * LOOP_WINDOW);
}

TEST(LoopScore, SameWaveSameLevelIsOneAndEveryDifferenceCosts) {
  const bytes wave = sine(LOOP_WINDOW, 32);
  EXPECT_DOUBLE_EQ(score_of(wave, wave), 1.0);
  // Half the level: 2 * 0.5 / (1 + 0.25).
  EXPECT_NEAR(score_of(sine(LOOP_WINDOW, 32, 50), wave), 0.8, 0.01);
  // The same level on another DC offset: the means are taken out.
  bytes raised = wave;
  for (uint8_t& s : raised) s = static_cast<uint8_t>(s + 20);  // peaks at 248: no clipping
  EXPECT_DOUBLE_EQ(score_of(raised, wave), 1.0);
  // Opposite phase, and unrelated noise.
  bytes inverted;
  for (uint8_t s : wave) inverted.push_back(static_cast<uint8_t>(256 - s));
  EXPECT_LT(score_of(inverted, wave), -0.99);
  EXPECT_LT(std::fabs(score_of(noise(LOOP_WINDOW, 1), noise(LOOP_WINDOW, 2))), 0.35);
  // Two silences (and two DC levels) are alike.
  EXPECT_DOUBLE_EQ(score_of(bytes(LOOP_WINDOW, 128), bytes(LOOP_WINDOW, 140)), 1.0);
}

TEST(LoopPeriod, FundamentalWithItsFractionAndNoneForNoise) {
  for (const double period : {40.0, 8000.0 / 150, 8000.0 / 440, 200.0}) {
    const bytes tone = sine(4000, period);
    EXPECT_NEAR(loop_period(tone.data(), tone.size(), 500), period, 0.05) << period;
  }
  const bytes hiss = noise(4000, 3);
  EXPECT_EQ(loop_period(hiss.data(), hiss.size(), 500), 0);
  // Too little sound after the point to measure.
  const bytes tone = sine(4000, 40);
  EXPECT_EQ(loop_period(tone.data(), tone.size(), 3700), 0);
}

TEST(LoopSearch, StaysInItsBoundsAndListsNoNearDuplicates) {
  const bytes tone = sine(8000, 8000.0 / 150);
  loop_bounds bounds;
  bounds.first = 1000;
  bounds.last = 6000;
  bounds.min_length = 900;
  bounds.max_length = 3000;
  bounds.count = 6;
  const auto found = loop_search(tone.data(), tone.size(), bounds);
  ASSERT_EQ(found.size(), 6u);
  for (size_t i = 0; i < found.size(); i++) {
    const loop_candidate& c = found[i];
    EXPECT_GE(c.from, bounds.first);
    EXPECT_LE(c.to, bounds.last);
    EXPECT_GE(c.to - c.from, bounds.min_length);
    EXPECT_LE(c.to - c.from, bounds.max_length);
    if (i > 0) {
      EXPECT_GE(found[i - 1].score, c.score);
    }
    for (size_t j = 0; j < i; j++) {
      const bool near_from = std::llabs(static_cast<long long>(found[j].from - c.from)) < 128;
      const bool near_to = std::llabs(static_cast<long long>(found[j].to - c.to)) < 128;
      EXPECT_FALSE(near_from && near_to) << i << " repeats " << j;
    }
  }
  // A 150 Hz tone repeats exactly every 160 samples (3 periods of 53.3),
  // and nowhere in between: the best loop is a multiple of that.
  EXPECT_EQ((found[0].to - found[0].from) % 160, 0u);
  EXPECT_GT(found[0].score, 0.9999);
  EXPECT_LE(found[0].seam.step, found[0].seam.typical);

  bounds.min_length = 6000;  // longer than the bounds hold
  EXPECT_TRUE(loop_search(tone.data(), tone.size(), bounds).empty());
}

// The search reads a long sound in blocks and around its points only: no
// read asks for more than a block, and the sound is read through at most
// three times (this one has more crossings than the search keeps while it
// counts them), whatever its length.
TEST(LoopSearch, ReadsALongSoundInPiecesOnly) {
  constexpr uint64_t N = 6'000'000;
  uint64_t largest = 0, total = 0;
  const loop_source sound{N, [&](uint64_t at, uint8_t* out, size_t count) {
                            largest = std::max<uint64_t>(largest, count);
                            total += count;
                            for (size_t k = 0; k < count; k++) {
                              const double i = static_cast<double>(at + k);
                              out[k] = static_cast<uint8_t>(std::lround(128 + 100 * std::sin(i / 3)));
                            }
                          }};
  loop_bounds bounds;
  bounds.last = N;
  bounds.min_length = 800;
  bounds.max_length = N;
  bounds.count = 3;
  const auto found = loop_search(sound, bounds);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_LE(largest, 256u * 1024);
  EXPECT_LE(total, 3 * N + LOOP_POINTS * (2 * LOOP_CONTEXT + 4096));
}

}  // namespace
