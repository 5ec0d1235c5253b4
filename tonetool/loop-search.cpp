// Loop points for a sound: pairs of points whose windows before them match.
#include "tonetool/loop-search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Samples less the midpoint, so that products stay small.
std::vector<int16_t> centred(const uint8_t* samples, size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<int16_t>(samples[i] - STATS_MIDPOINT);
  return v;
}

// Sum of the products of two windows: |values| <= 128, so a window of
// LOOP_WINDOW products fits 32 bits.
int32_t window_dot(const int16_t* a, const int16_t* b) {
  int32_t total = 0;
  for (size_t k = 0; k < LOOP_WINDOW; k++) total += int32_t{a[k]} * int32_t{b[k]};
  return total;
}

// 2<a,b> / (|a|^2 + |b|^2) of two windows less their means, from the sums,
// the sums of squares and the sum of products.
double likeness(double sum_a, double squares_a, double sum_b, double squares_b, double dot,
                double n) {
  const double energy = (squares_a - sum_a * sum_a / n) + (squares_b - sum_b * sum_b / n);
  if (energy <= 1e-9) return 1.0;  // two silences (or one DC level) are alike
  return 2 * (dot - sum_a * sum_b / n) / energy;
}

// Window sums and sums of squares ending at any point, from prefix sums.
struct window_sums {
  std::vector<int64_t> sum, squares;  // of v[0..i)
  explicit window_sums(const std::vector<int16_t>& v) : sum(v.size() + 1), squares(v.size() + 1) {
    for (size_t i = 0; i < v.size(); i++) {
      sum[i + 1] = sum[i] + v[i];
      squares[i + 1] = squares[i] + int64_t{v[i]} * v[i];
    }
  }
  double sum_before(uint64_t p) const { return static_cast<double>(sum[p] - sum[p - LOOP_WINDOW]); }
  double squares_before(uint64_t p) const {
    return static_cast<double>(squares[p] - squares[p - LOOP_WINDOW]);
  }
};

double score_at(const std::vector<int16_t>& v, const window_sums& sums, uint64_t from,
                uint64_t to) {
  const double dot = window_dot(v.data() + from - LOOP_WINDOW, v.data() + to - LOOP_WINDOW);
  return likeness(sums.sum_before(to), sums.squares_before(to), sums.sum_before(from),
                  sums.squares_before(from), dot, LOOP_WINDOW);
}

stats_seam seam_of(const uint8_t* samples, uint64_t from, uint64_t to) {
  const uint64_t reach = STATS_SEAM_WINDOW + 1;
  const uint64_t tail = to - from > reach ? reach : to - from;
  return stats_measure_seam(samples + to - tail, tail, samples + from, tail);
}

// Rising crossings of the mean level in [lo, hi), thinned to LOOP_POINTS;
// evenly spaced points where the sound hardly crosses its mean (a DC
// level, a very low tone).
std::vector<uint64_t> loop_points(const uint8_t* samples, uint64_t lo, uint64_t hi) {
  std::vector<uint64_t> points;
  if (hi <= lo) return points;
  uint64_t total = 0;
  for (uint64_t i = lo; i < hi; i++) total += samples[i];
  const int mean = static_cast<int>((total + (hi - lo) / 2) / (hi - lo));
  for (uint64_t i = std::max<uint64_t>(lo, 1); i < hi; i++) {
    if (samples[i - 1] < mean && samples[i] >= mean) points.push_back(i);
  }
  if (points.size() < 16) {
    points.clear();
    const uint64_t stride = std::max<uint64_t>(1, (hi - lo) / LOOP_POINTS);
    for (uint64_t i = lo; i < hi; i += stride) points.push_back(i);
  }
  if (points.size() > LOOP_POINTS) {
    std::vector<uint64_t> thinned;
    for (size_t k = 0; k < LOOP_POINTS; k++) {
      thinned.push_back(points[k * points.size() / LOOP_POINTS]);
    }
    points.swap(thinned);
  }
  return points;
}

// The ranking: the higher score, then (for loops alike to the last bit, as
// in a steady synthetic tone) the smaller seam step, the longer loop (a
// repeat heard less often) and the earlier one.
bool better(const loop_candidate& a, const loop_candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.seam.step != b.seam.step) return a.seam.step < b.seam.step;
  if (a.to - a.from != b.to - b.from) return a.to - a.from > b.to - b.from;
  return a.from < b.from;
}

// The loop moved earlier as a whole (its length kept) by up to
// LOOP_WINDOW / 2 samples to where the seam step is smallest, the nearest
// such place, as long as the likeness stays within LOOP_SLIDE_LOSS: a match
// at the crossings is as good a match at the peaks, where the sound moves
// least and a jump is least exposed. Earlier only: the end then stays
// within the sound that was compared, not in what follows it (a fade).
constexpr double LOOP_SLIDE_LOSS = 1e-3;

loop_candidate slid(const uint8_t* samples, const std::vector<int16_t>& v, const window_sums& sums,
                    const loop_candidate& c, uint64_t first) {
  constexpr uint64_t REACH = LOOP_WINDOW / 2;
  loop_candidate best = c;
  int best_step = std::abs(int{samples[c.to - 1]} - int{samples[c.from]});
  for (uint64_t d = 1; d <= REACH && c.from >= first + d; d++) {
    const uint64_t from = c.from - d;
    const uint64_t to = c.to - d;
    const int step = std::abs(int{samples[to - 1]} - int{samples[from]});
    if (step >= best_step) continue;
    const double score = score_at(v, sums, from, to);
    if (score < c.score - LOOP_SLIDE_LOSS) continue;
    best = {from, to, score, {}, 0};
    best_step = step;
  }
  return best;
}

bool near(uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) < LOOP_WINDOW; }

}  // namespace

double loop_score(const uint8_t* samples, uint64_t from, uint64_t to) {
  double sum_a = 0, sq_a = 0, sum_b = 0, sq_b = 0, dot = 0;
  for (size_t k = 0; k < LOOP_WINDOW; k++) {
    const double a = samples[to - LOOP_WINDOW + k];
    const double b = samples[from - LOOP_WINDOW + k];
    sum_a += a;
    sq_a += a * a;
    sum_b += b;
    sq_b += b * b;
    dot += a * b;
  }
  return likeness(sum_a, sq_a, sum_b, sq_b, dot, LOOP_WINDOW);
}

double loop_period(const uint8_t* samples, size_t n, size_t at) {
  constexpr size_t LOW = 8, HIGH = 400, SPAN = 1024;
  if (at >= n || n - at < HIGH + 64) return 0;
  const size_t span = std::min(SPAN, n - at - HIGH);
  // The likeness of the sound with itself `lag` samples later, for each lag.
  std::vector<double> like(HIGH + 2, 0);
  double best = 0;
  for (size_t lag = LOW - 1; lag <= HIGH + 1 && at + lag + span <= n; lag++) {
    double sa = 0, qa = 0, sb = 0, qb = 0, dot = 0;
    for (size_t k = 0; k < span; k++) {
      const double a = samples[at + k];
      const double b = samples[at + lag + k];
      sa += a;
      qa += a * a;
      sb += b;
      qb += b * b;
      dot += a * b;
    }
    like[lag] = likeness(sa, qa, sb, qb, dot, static_cast<double>(span));
    if (lag >= LOW && lag <= HIGH) best = std::max(best, like[lag]);
  }
  if (best < LOOP_FAIR) return 0;
  // The first peak nearly as high as the highest: the fundamental, not a
  // multiple of its period.
  for (size_t lag = LOW; lag <= HIGH; lag++) {
    if (like[lag] >= 0.97 * best && like[lag] >= like[lag - 1] && like[lag] >= like[lag + 1]) {
      const double l = like[lag - 1], c = like[lag], r = like[lag + 1];
      const double curve = l - 2 * c + r;
      const double shift = curve < 0 ? 0.5 * (l - r) / curve : 0;
      return static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5);
    }
  }
  return 0;
}

std::vector<loop_candidate> loop_search(const uint8_t* samples, size_t n, const loop_bounds& bounds) {
  std::vector<loop_candidate> found;
  const uint64_t last = std::min<uint64_t>(bounds.last, n);
  const uint64_t first = std::max<uint64_t>(bounds.first, LOOP_WINDOW);
  const uint64_t min_length = std::max<uint64_t>(bounds.min_length, 1);
  const uint64_t max_length = bounds.max_length;
  if (first >= last || bounds.count == 0) return found;
  const std::vector<int16_t> v = centred(samples, n);
  const window_sums sums(v);
  const std::vector<uint64_t> points = loop_points(samples, first, std::min<uint64_t>(last + 1, n));

  // Each starting point's best end, then the best of those.
  std::vector<loop_candidate> best_per_from;
  for (size_t i = 0; i < points.size(); i++) {
    const uint64_t from = points[i];
    auto j = std::lower_bound(points.begin() + static_cast<ptrdiff_t>(i), points.end(),
                              from + min_length);
    loop_candidate best;
    best.score = -2;
    for (; j != points.end() && *j - from <= max_length && *j <= last; ++j) {
      const double score = score_at(v, sums, from, *j);
      if (score >= best.score) {  // on a tie the later end: the longer loop
        best.from = from;
        best.to = *j;
        best.score = score;
      }
    }
    if (best.score > -2) best_per_from.push_back(best);
  }

  // Each moved by up to two samples at either point where that matches
  // better (a sound that does not repeat to the sample: a recording, a
  // period that is not a whole number of samples), then slid to its
  // smallest seam step; best first, none near one already taken.
  for (loop_candidate& c : best_per_from) {
    const loop_candidate start = c;
    for (int df = -2; df <= 2; df++) {
      for (int dt = -2; dt <= 2; dt++) {
        const uint64_t from = start.from + static_cast<uint64_t>(static_cast<int64_t>(df));
        const uint64_t to = start.to + static_cast<uint64_t>(static_cast<int64_t>(dt));
        if (from < first || to > last || to <= from || to - from < min_length ||
            to - from > max_length) {
          continue;
        }
        const loop_candidate moved{from, to, score_at(v, sums, from, to), {}, 0};
        if (moved.score > c.score) c = moved;
      }
    }
    c = slid(samples, v, sums, c, first);
    c.seam.step = std::abs(int{samples[c.to - 1]} - int{samples[c.from]});
  }
  std::sort(best_per_from.begin(), best_per_from.end(), better);
  for (const loop_candidate& c : best_per_from) {
    if (found.size() >= bounds.count) break;
    const bool repeated = std::any_of(found.begin(), found.end(), [&](const loop_candidate& f) {
      return near(f.from, c.from) && near(f.to, c.to);
    });
    if (repeated) continue;
    found.push_back(c);
    found.back().seam = seam_of(samples, c.from, c.to);
    found.back().period = loop_period(samples, n, c.from);
  }
  return found;
}
