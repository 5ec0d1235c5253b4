// Measurements of 8-bit sound: level, DC offset, clipping and loop seams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

// Samples are unsigned 8-bit with the midpoint (silence) at 128.
constexpr int STATS_MIDPOINT = 128;
// A seam's typical step is measured over this many steps on each side.
constexpr size_t STATS_SEAM_WINDOW = 32;
// --snap looks this many samples either side of a loop point.
constexpr size_t STATS_SNAP_WINDOW = 64;

// Running totals of one part; feed it in blocks of any size.
struct stats_part {
  uint64_t samples = 0;
  uint64_t sum = 0;
  uint64_t clipped = 0;  // samples at 0 or 255
  int peak = 0;          // largest distance from the midpoint, 0..128
};

void stats_add(stats_part& part, const uint8_t* samples, size_t n);
// Mean minus the midpoint; 0 for an empty part.
double stats_dc_offset(const stats_part& part);

// The step across a seam (the last sample before it to the first after) and
// the sound's typical step there: the mean absolute step between neighbours
// within STATS_SEAM_WINDOW steps on either side, the seam's own step left out.
struct stats_seam {
  int step = 0;
  double typical = 0;
  bool flagged = false;  // stats_clicks(step, typical)
};

// before: the samples up to the seam (its last one is the last before the
// seam); after: the samples from the seam on. Both must hold a sample; only
// the last (first) STATS_SEAM_WINDOW + 1 of them are looked at.
stats_seam stats_measure_seam(const uint8_t* before, size_t before_n, const uint8_t* after,
                              size_t after_n);

// The click rule: a step is flagged when it exceeds three times the typical
// step plus 8 (the plus 8 keeps a quiet passage's tiny typical step from
// flagging every seam in it).
bool stats_clicks(int step, double typical);

// The nearest rising crossing of the midpoint to point: the i with
// samples[i - 1] < 128 <= samples[i], 1 <= i < n, |i - point| <= window;
// the earlier one on a tie. None when there is no such i.
std::optional<size_t> stats_rising_crossing(const uint8_t* samples, size_t n, size_t point,
                                            size_t window);
