// Loop points for a sound: where the repeat part of a repeat image can end
// and start again without the player's jump being heard.
//
// A loop [from, to) is played as ..., s[to - 1], s[from], s[from + 1], ...:
// the jump is not heard when the sound before `to` is the sound before
// `from`, so that what follows `from` is what the sound would have done
// after `to`. The search compares the LOOP_WINDOW samples before each point
// of a pair; its points are the rising crossings of the sound's mean level
// (the same phase of a tone), thinned out evenly to at most LOOP_POINTS.
//
// The search holds only the samples around its points, never the whole
// sound: it reads the sound through a loop_source, twice or three times in
// blocks (the mean level, then the crossings), then the few hundred samples
// around each point. Its memory is the same for a sound of a second and of
// an hour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tonetool/tone-stats.h"

constexpr size_t LOOP_WINDOW = 128;
// A loop's score is also taken over this many samples before each point (a
// second): a loop much shorter than the sound's own repeating structure
// matches at its points and still sounds like a buzz.
constexpr size_t LOOP_CONTEXT = 8000;
constexpr size_t LOOP_POINTS = 2048;
// Scores from here up are called good, from LOOP_FAIR up fair; below that
// the sound does not repeat itself there.
constexpr double LOOP_GOOD = 0.95;
constexpr double LOOP_FAIR = 0.8;

// How alike the LOOP_WINDOW samples before `to` and before `from` are, each
// less its mean: 2<a,b> / (|a|^2 + |b|^2). 1 for the same wave at the same
// level (and for two silences), lower for another shape, phase or level,
// about 0 for unrelated noise. Both points must be at least LOOP_WINDOW.
double loop_score(const uint8_t* samples, uint64_t from, uint64_t to);

// The period of the sound's fundamental near `at`, in samples (with a
// fraction), between 8 and 400 samples (1000 Hz down to 20 Hz); 0 when the
// sound there repeats at none of them.
double loop_period(const uint8_t* samples, size_t n, size_t at);

struct loop_candidate {
  uint64_t from = 0;
  uint64_t to = 0;
  double score = 0;
  stats_seam seam;    // the loop seam: s[to - 1] against s[from]
  double period = 0;  // loop_period at from
  bool buzz = false;  // matched at its points, scored by the second before them
};

struct loop_bounds {
  uint64_t first = 0;     // from >= first
  uint64_t last = 0;      // to <= last
  uint64_t min_length = 1;
  uint64_t max_length = 0;
  size_t count = 5;
};

// The sound to search: n samples, read on demand. read(at, out, count)
// puts samples [at, at + count) into out; they always lie inside the sound.
// A reader that cannot read ends the search by throwing.
struct loop_source {
  uint64_t n = 0;
  std::function<void(uint64_t at, uint8_t* out, size_t count)> read;
};

// The best loops within the bounds, best first: at most `count`, no two
// with both points within LOOP_WINDOW of each other's. Empty when the
// bounds leave no pair of points.
std::vector<loop_candidate> loop_search(const loop_source& sound, const loop_bounds& bounds);
// The same for samples in memory.
std::vector<loop_candidate> loop_search(const uint8_t* samples, size_t n, const loop_bounds& bounds);
