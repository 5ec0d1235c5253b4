// Measurements of 8-bit sound: level, DC offset, clipping and loop seams.
#include "tonetool/tone-stats.h"

#include <cstdlib>

// Measures unsigned 8-bit samples in two ways. Block totals build up in a caller-held stats_part,
// from which the mean offset is taken afterwards; the seam and crossing functions read sample
// arrays directly and keep no state between calls.
void stats_add(stats_part& part, const uint8_t* samples, size_t n) {
  uint64_t sum = 0;
  uint64_t clipped = 0;
  int low = 255;
  int high = 0;
  for (size_t i = 0; i < n; i++) {
    const int s = samples[i];
    sum += static_cast<uint64_t>(s);
    clipped += static_cast<uint64_t>(s == 0 || s == 255);
    low = s < low ? s : low;
    high = s > high ? s : high;
  }
  part.samples += n;
  part.sum += sum;
  part.clipped += clipped;
  if (n > 0) {
    // The two sides are uneven: a sample of 0 gives a peak of 128, one of 255 only 127.
    const int peak_low = STATS_MIDPOINT - low;
    const int peak_high = high - STATS_MIDPOINT;
    const int peak = peak_low > peak_high ? peak_low : peak_high;
    part.peak = peak > part.peak ? peak : part.peak;
  }
}

double stats_dc_offset(const stats_part& part) {
  if (part.samples == 0) {
    return 0;
  }
  return static_cast<double>(part.sum) / static_cast<double>(part.samples) - STATS_MIDPOINT;
}

// With a typical step of 2 the limit is 14, so 14 passes and 15 is flagged.
bool stats_clicks(int step, double typical) { return step > 3 * typical + 8; }

stats_seam stats_measure_seam(const uint8_t* before, size_t before_n, const uint8_t* after,
                              size_t after_n) {
  stats_seam seam;
  if (before_n == 0 || after_n == 0) {
    return seam;
  }
  seam.step = std::abs(int{before[before_n - 1]} - int{after[0]});
  uint64_t total = 0;
  size_t steps = 0;
  // 32 steps need 33 samples: with before_n 100, from is 67 and the loop takes steps 68 to 99.
  const size_t from = before_n > STATS_SEAM_WINDOW + 1 ? before_n - STATS_SEAM_WINDOW - 1 : 0;
  for (size_t i = from + 1; i < before_n; i++) {
    total += static_cast<uint64_t>(std::abs(int{before[i]} - int{before[i - 1]}));
    steps++;
  }
  const size_t to = after_n < STATS_SEAM_WINDOW + 1 ? after_n : STATS_SEAM_WINDOW + 1;
  for (size_t i = 1; i < to; i++) {
    total += static_cast<uint64_t>(std::abs(int{after[i]} - int{after[i - 1]}));
    steps++;
  }
  // With one sample on each side there are no steps to average, so typical is 0 and a seam step
  // above 8 is flagged.
  seam.typical = steps > 0 ? static_cast<double>(total) / static_cast<double>(steps) : 0;
  seam.flagged = stats_clicks(seam.step, seam.typical);
  return seam;
}

std::optional<size_t> stats_rising_crossing(const uint8_t* samples, size_t n, size_t point,
                                            size_t window) {
  auto rising = [&](size_t i) {
    return i >= 1 && i < n && samples[i - 1] < STATS_MIDPOINT && samples[i] >= STATS_MIDPOINT;
  };
  for (size_t distance = 0; distance <= window; distance++) {
    // Checking distance against point first keeps the unsigned subtraction from wrapping; testing
    // this side first settles ties.
    if (distance <= point && rising(point - distance)) {
      return point - distance;
    }
    if (point + distance < n && rising(point + distance)) {
      return point + distance;
    }
  }
  return std::nullopt;
}
