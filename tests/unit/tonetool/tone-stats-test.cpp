// Unit tests: part measurements, seam steps, the click rule, loop parsing
// and the midpoint crossings --snap moves loop points to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tonetool/tone-stats.h"
#include "tonetool/tone-split.h"

namespace {

using bytes = std::vector<uint8_t>;

TEST(Stats, PartTotalsDoNotDependOnBlocks) {
  bytes sound;
  for (int i = 0; i < 1000; i++) sound.push_back(static_cast<uint8_t>((i * 37) % 256));
  stats_part whole, blocks;
  stats_add(whole, sound.data(), sound.size());
  for (size_t at = 0; at < sound.size(); at += 7) {
    stats_add(blocks, sound.data() + at, std::min<size_t>(7, sound.size() - at));
  }
  EXPECT_EQ(whole.samples, blocks.samples);
  EXPECT_EQ(whole.sum, blocks.sum);
  EXPECT_EQ(whole.clipped, blocks.clipped);
  EXPECT_EQ(whole.peak, blocks.peak);
}

TEST(Stats, DcOffsetClippingAndPeak) {
  struct row {
    bytes sound;
    double dc;
    uint64_t clipped;
    int peak;
  };
  const row rows[] = {
      {{128, 128}, 0, 0, 0},
      {{0}, -128, 1, 128},
      {{255}, 127, 1, 127},
      {{100, 156}, 0, 0, 28},
      {{129, 129, 129, 129}, 1, 0, 1},
      {{0, 255, 128}, -1.0 / 3, 2, 128},
  };
  for (const row& r : rows) {
    stats_part part;
    stats_add(part, r.sound.data(), r.sound.size());
    EXPECT_NEAR(stats_dc_offset(part), r.dc, 1e-9);
    EXPECT_EQ(part.clipped, r.clipped);
    EXPECT_EQ(part.peak, r.peak);
  }
  EXPECT_EQ(stats_dc_offset(stats_part{}), 0);
}

TEST(Stats, SeamStepAndTypicalStep) {
  // A ramp rising by 2 per sample that jumps back: step 18, typical 2.
  bytes before, after;
  for (int i = 0; i < 50; i++) before.push_back(static_cast<uint8_t>(60 + 2 * i));
  for (int i = 0; i < 50; i++) after.push_back(static_cast<uint8_t>(140 + 2 * i));
  // before ends at 158, after begins at 140.
  const stats_seam seam = stats_measure_seam(before.data(), before.size(), after.data(), after.size());
  EXPECT_EQ(seam.step, 18);
  EXPECT_DOUBLE_EQ(seam.typical, 2.0);
  EXPECT_TRUE(seam.flagged);

  // Only the window next to the seam counts: a loud passage further away
  // does not hide the click.
  bytes loud_then_quiet(200, 128);
  for (size_t i = 0; i < 100; i++) loud_then_quiet[i] = i % 2 ? 0 : 255;
  const bytes quiet(40, 150);
  const stats_seam windowed =
      stats_measure_seam(loud_then_quiet.data(), loud_then_quiet.size(), quiet.data(), quiet.size());
  EXPECT_EQ(windowed.step, 22);
  EXPECT_DOUBLE_EQ(windowed.typical, 0);
  EXPECT_TRUE(windowed.flagged);

  // One sample each side: no neighbours, typical 0.
  const uint8_t a = 128, b = 133;
  const stats_seam single = stats_measure_seam(&a, 1, &b, 1);
  EXPECT_EQ(single.step, 5);
  EXPECT_EQ(single.typical, 0);
  EXPECT_FALSE(single.flagged);
}

TEST(Stats, ClickRule) {
  EXPECT_FALSE(stats_clicks(8, 0));
  EXPECT_TRUE(stats_clicks(9, 0));
  EXPECT_FALSE(stats_clicks(38, 10));
  EXPECT_TRUE(stats_clicks(39, 10));
}

TEST(Stats, RisingCrossings) {
  //                    0    1    2    3    4    5    6    7    8
  const bytes sound = {100, 140, 150, 120, 110, 128, 130, 100, 200};
  // Rising crossings at 1 (100 -> 140), 5 (110 -> 128) and 8 (100 -> 200).
  EXPECT_EQ(stats_rising_crossing(sound.data(), sound.size(), 1, 0), 1u);
  EXPECT_EQ(stats_rising_crossing(sound.data(), sound.size(), 3, 2), 1u);  // tie 1/5: earlier
  EXPECT_EQ(stats_rising_crossing(sound.data(), sound.size(), 4, 4), 5u);
  EXPECT_EQ(stats_rising_crossing(sound.data(), sound.size(), 7, 1), 8u);
  EXPECT_FALSE(stats_rising_crossing(sound.data(), sound.size(), 3, 1).has_value());
  // Index 0 has no sample before it, so it is never a crossing.
  const bytes starts_high = {200, 200};
  EXPECT_FALSE(stats_rising_crossing(starts_high.data(), 2, 0, 5).has_value());
}

// A loop cut mid-slope of a sine clicks; moved onto rising crossings, the
// seam step drops to about one ordinary step.
TEST(Stats, SnappedSineLoopStopsClicking) {
  bytes sine;
  for (int i = 0; i < 4000; i++) {
    sine.push_back(static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * 220 * i / 8000.0))));
  }
  const size_t from = 1010, to = 3023;  // both mid-slope, at different phases
  // The loop seam: the loop's samples before it, its first ones after.
  const stats_seam cut = stats_measure_seam(sine.data() + from, to - from, sine.data() + from, 40);
  EXPECT_TRUE(cut.flagged) << cut.step;
  const auto snapped_from = stats_rising_crossing(sine.data(), sine.size(), from, STATS_SNAP_WINDOW);
  const auto snapped_to = stats_rising_crossing(sine.data(), sine.size(), to, STATS_SNAP_WINDOW);
  ASSERT_TRUE(snapped_from && snapped_to);
  EXPECT_GE(sine[*snapped_from], 128);
  EXPECT_LT(sine[*snapped_from - 1], 128);
  const stats_seam snapped = stats_measure_seam(sine.data() + *snapped_from, *snapped_to - *snapped_from,
                                                sine.data() + *snapped_from, 40);
  EXPECT_LT(snapped.step, cut.step);
  EXPECT_FALSE(snapped.flagged) << snapped.step;
}

TEST(LoopText, SamplesAndSeconds) {
  struct row {
    const char* text;
    bool ok;
    uint64_t from, to;
  };
  const row rows[] = {
      {"100:200", true, 100, 200},   {"0:1", true, 0, 1},
      {"0.5s:1.25s", true, 4000, 10000}, {"0.1s:800", true, 800, 800},
      {"1s:2s", true, 8000, 16000},  {".5s:1s", true, 4000, 8000},
      {"0.00006s:1", true, 0, 1},  // rounded to the nearest sample
      {"100", false, 0, 0},          {"100:", false, 0, 0},
      {":200", false, 0, 0},         {"-1:200", false, 0, 0},
      {"1.5:200", false, 0, 0},      {"s:1", false, 0, 0},
      {"1:2:3", false, 0, 0},        {"1e3:2000", false, 0, 0},
      {"1..2s:3s", false, 0, 0},     {"99999999999:1", false, 0, 0},
  };
  for (const row& r : rows) {
    const auto loop = tonetool_parse_loop(r.text);
    EXPECT_EQ(loop.has_value(), r.ok) << r.text;
    if (loop && r.ok) {
      EXPECT_EQ(loop->from, r.from) << r.text;
      EXPECT_EQ(loop->to, r.to) << r.text;
    }
  }
}

}  // namespace
