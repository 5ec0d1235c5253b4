// Loop points for a sound: pairs of points whose windows before them match.
#include "tonetool/loop-search.h"

#include <algorithm>
#include <cmath>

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
      if (score > best.score) {
        best.from = from;
        best.to = *j;
        best.score = score;
      }
    }
    if (best.score > -2) best_per_from.push_back(best);
  }
  std::sort(best_per_from.begin(), best_per_from.end(),
            [](const loop_candidate& a, const loop_candidate& b) {
              return a.score != b.score ? a.score > b.score : a.to - a.from > b.to - b.from;
            });

  // The leaders, each moved by up to two samples at either point where that
  // matches better (a period that is not a whole number of samples).
  const size_t leaders = std::min(best_per_from.size(), bounds.count * 4);
  for (size_t k = 0; k < leaders; k++) {
    loop_candidate c = best_per_from[k];
    const loop_candidate start = c;
    for (int df = -2; df <= 2; df++) {
      for (int dt = -2; dt <= 2; dt++) {
        const uint64_t from = start.from + static_cast<uint64_t>(static_cast<int64_t>(df));
        const uint64_t to = start.to + static_cast<uint64_t>(static_cast<int64_t>(dt));
        if (from < first || to > last || to <= from || to - from < min_length ||
            to - from > max_length) {
          continue;
        }
        const double score = score_at(v, sums, from, to);
        if (score > c.score) {
          c.from = from;
          c.to = to;
          c.score = score;
        }
      }
    }
    best_per_from[k] = c;
  }
  std::stable_sort(best_per_from.begin(), best_per_from.begin() + static_cast<ptrdiff_t>(leaders),
                   [](const loop_candidate& a, const loop_candidate& b) {
                     return a.score != b.score ? a.score > b.score : a.to - a.from > b.to - b.from;
                   });
  for (size_t k = 0; k < leaders && found.size() < bounds.count; k++) {
    const loop_candidate& c = best_per_from[k];
    const bool repeated = std::any_of(found.begin(), found.end(), [&](const loop_candidate& f) {
      return near(f.from, c.from) && near(f.to, c.to);
    });
    if (repeated) continue;
    loop_candidate out = c;
    out.seam = seam_of(samples, c.from, c.to);
    out.period = loop_period(samples, n, c.from);
    found.push_back(out);
  }
  return found;
}
