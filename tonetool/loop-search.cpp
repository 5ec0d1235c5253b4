// Loop points for a sound: pairs of points whose windows before them match.
#include "tonetool/loop-search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Sum of the products of two windows of samples less the midpoint:
// |values| <= 128, so a window of LOOP_WINDOW products fits 32 bits.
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

// A window's sum and sum of squares, exact.
struct window_totals {
  int64_t sum = 0;
  int64_t squares = 0;
};

window_totals totals_of(const int16_t* w) {
  window_totals t;
  for (size_t k = 0; k < LOOP_WINDOW; k++) {
    t.sum += w[k];
    t.squares += int64_t{w[k]} * w[k];
  }
  return t;
}

double likeness_of(const window_totals& at_to, const window_totals& at_from, int32_t dot) {
  return likeness(static_cast<double>(at_to.sum), static_cast<double>(at_to.squares),
                  static_cast<double>(at_from.sum), static_cast<double>(at_from.squares), dot,
                  LOOP_WINDOW);
}

// How far a point's loops move from it: up to two samples either way (the
// small moves), then up to LOOP_WINDOW / 2 earlier (the slide). A point
// keeps the windows before every place it can move to, and the samples at
// those places.
constexpr uint64_t LOOP_MOVE = 2;
constexpr uint64_t LOOP_SLIDE = LOOP_WINDOW / 2;
constexpr uint64_t REACH_BEFORE = LOOP_WINDOW + LOOP_SLIDE + LOOP_MOVE;
constexpr uint64_t REACH_AFTER = LOOP_MOVE + 1;
constexpr size_t REACH = REACH_BEFORE + REACH_AFTER;

// The sound is read in blocks of this size when it is read through.
constexpr size_t BLOCK_SIZE = 256 * 1024;
// Crossings kept while they are counted; with more, a further pass over
// the sound picks the ones the thinning keeps.
constexpr size_t CROSSINGS_KEPT = size_t{1} << 18;

// Samples [lo, hi) through see(position, block, count), a block at a time.
template <typename See>
void read_through(const loop_source& sound, uint64_t lo, uint64_t hi, std::vector<uint8_t>& block,
                  See see) {
  for (uint64_t at = lo; at < hi;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), hi - at));
    sound.read(at, block.data(), count);
    see(at, block.data(), count);
    at += count;
  }
}

// The points around which the search looks, and the samples it needs there.
class point_set {
 public:
  std::vector<uint64_t> at;  // ascending

  // Reads the samples around each point.
  void load(const loop_source& sound) {
    raw_.assign(at.size() * REACH, 0);
    centred_.assign(at.size() * REACH, 0);
    base_.resize(at.size());
    totals_.resize(at.size());
    for (size_t i = 0; i < at.size(); i++) {
      base_[i] = at[i] > REACH_BEFORE ? at[i] - REACH_BEFORE : 0;
      const uint64_t end = std::min<uint64_t>(sound.n, at[i] + REACH_AFTER);
      uint8_t* raw = &raw_[i * REACH];
      sound.read(base_[i], raw, static_cast<size_t>(end - base_[i]));
      for (size_t k = 0; k < end - base_[i]; k++) {
        centred_[i * REACH + k] = static_cast<int16_t>(raw[k] - STATS_MIDPOINT);
      }
      totals_[i] = totals_of(before(i, at[i]));
    }
  }

  // The sample at position p, within point i's reach.
  uint8_t sample(size_t i, uint64_t p) const { return raw_[i * REACH + (p - base_[i])]; }
  // The LOOP_WINDOW samples before position p, less the midpoint.
  const int16_t* before(size_t i, uint64_t p) const {
    return &centred_[i * REACH + (p - LOOP_WINDOW - base_[i])];
  }
  const window_totals& totals(size_t i) const { return totals_[i]; }

 private:
  std::vector<uint8_t> raw_;
  std::vector<int16_t> centred_;
  std::vector<uint64_t> base_;
  std::vector<window_totals> totals_;
};

// Rising crossings of the mean level in [lo, hi), thinned evenly to
// LOOP_POINTS; evenly spaced points where the sound hardly crosses its mean
// (a DC level, a very low tone).
std::vector<uint64_t> loop_points(const loop_source& sound, uint64_t lo, uint64_t hi) {
  std::vector<uint64_t> points;
  if (hi <= lo) return points;
  std::vector<uint8_t> block(BLOCK_SIZE);
  uint64_t total = 0;
  read_through(sound, lo, hi, block, [&](uint64_t, const uint8_t* b, size_t count) {
    for (size_t k = 0; k < count; k++) total += b[k];
  });
  const int mean = static_cast<int>((total + (hi - lo) / 2) / (hi - lo));

  // Calls take(position, ordinal) for each rising crossing in turn.
  auto crossings = [&](auto take) {
    const uint64_t first = std::max<uint64_t>(lo, 1);
    if (first >= hi) return;
    uint64_t ordinal = 0;
    int previous = -1;
    read_through(sound, first - 1, hi, block, [&](uint64_t at, const uint8_t* b, size_t count) {
      for (size_t k = 0; k < count; k++) {
        if (previous >= 0 && previous < mean && b[k] >= mean) take(at + k, ordinal++);
        previous = b[k];
      }
    });
  };
  uint64_t count = 0;
  crossings([&](uint64_t p, uint64_t) {
    if (count++ < CROSSINGS_KEPT) points.push_back(p);
  });
  // Which of `count` points the thinning keeps: the k-th kept is the
  // (k * count / LOOP_POINTS)-th.
  auto kept = [](uint64_t k, uint64_t of) { return k * of / LOOP_POINTS; };
  if (count < 16) {
    points.clear();
    const uint64_t stride = std::max<uint64_t>(1, (hi - lo) / LOOP_POINTS);
    const uint64_t spaced = (hi - lo + stride - 1) / stride;
    const uint64_t keep = std::min<uint64_t>(spaced, LOOP_POINTS);
    for (uint64_t k = 0; k < keep; k++) {
      points.push_back(lo + stride * (spaced > LOOP_POINTS ? kept(k, spaced) : k));
    }
    return points;
  }
  if (count <= LOOP_POINTS) return points;
  if (count <= CROSSINGS_KEPT) {
    std::vector<uint64_t> thinned;
    for (uint64_t k = 0; k < LOOP_POINTS; k++) thinned.push_back(points[kept(k, count)]);
    return thinned;
  }
  points.clear();
  uint64_t next = 0;  // the next to keep: k = points.size()
  crossings([&](uint64_t p, uint64_t ordinal) {
    if (points.size() < LOOP_POINTS && ordinal == next) {
      points.push_back(p);
      next = kept(points.size(), count);
    }
  });
  return points;
}

// A loop with the points its two ends belong to.
struct placed {
  loop_candidate c;
  size_t from_point;
  size_t to_point;
};

double score_at(const point_set& points, size_t fi, uint64_t from, size_t ti, uint64_t to) {
  const int16_t* a = points.before(fi, from);
  const int16_t* b = points.before(ti, to);
  return likeness_of(totals_of(b), totals_of(a), window_dot(a, b));
}

int step_at(const point_set& points, const placed& p) {
  return std::abs(int{points.sample(p.to_point, p.c.to - 1)} - int{points.sample(p.from_point, p.c.from)});
}

stats_seam seam_of(const loop_source& sound, uint64_t from, uint64_t to) {
  const uint64_t reach = STATS_SEAM_WINDOW + 1;
  const size_t tail = static_cast<size_t>(to - from > reach ? reach : to - from);
  uint8_t before[STATS_SEAM_WINDOW + 1];
  uint8_t after[STATS_SEAM_WINDOW + 1];
  sound.read(to - tail, before, tail);
  sound.read(from, after, tail);
  return stats_measure_seam(before, tail, after, tail);
}

// loop_period at `from`, from the samples it looks at.
double period_at(const loop_source& sound, uint64_t from) {
  constexpr uint64_t LOOKS_AT = 1024 + 400 + 2;
  std::vector<uint8_t> ahead(static_cast<size_t>(std::min<uint64_t>(sound.n - from, LOOKS_AT)));
  sound.read(from, ahead.data(), ahead.size());
  return loop_period(ahead.data(), ahead.size(), 0);
}

// The likeness of the LOOP_CONTEXT samples before `to` and before `from`
// (as many as there are before `from`, when fewer): whether the sound
// repeats at the loop's length over a stretch as long as its own structure,
// not only over the window the points were matched on. Never after the
// points: what follows `to` is no part of the loop (a fade, an end).
double context_score(const loop_source& sound, uint64_t from, uint64_t to) {
  const size_t w = static_cast<size_t>(std::min<uint64_t>(LOOP_CONTEXT, from));
  std::vector<uint8_t> a(w), b(w);
  sound.read(to - w, a.data(), w);
  sound.read(from - w, b.data(), w);
  int64_t sum_a = 0, sq_a = 0, sum_b = 0, sq_b = 0, dot = 0;
  for (size_t k = 0; k < w; k++) {
    const int64_t x = a[k] - STATS_MIDPOINT, y = b[k] - STATS_MIDPOINT;
    sum_a += x;
    sq_a += x * x;
    sum_b += y;
    sq_b += y * y;
    dot += x * y;
  }
  return likeness(static_cast<double>(sum_a), static_cast<double>(sq_a), static_cast<double>(sum_b),
                  static_cast<double>(sq_b), static_cast<double>(dot), static_cast<double>(w));
}

constexpr double LOOP_CONTEXT_SLACK = 0.02;

// The ranking: the higher score, then (for loops alike to the last bit, as
// in a steady synthetic tone) the smaller seam step, the longer loop (a
// repeat heard less often) and the earlier one.
bool better(const loop_candidate& a, const loop_candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.seam.step != b.seam.step) return a.seam.step < b.seam.step;
  if (a.to - a.from != b.to - b.from) return a.to - a.from > b.to - b.from;
  return a.from < b.from;
}

// The loop moved earlier as a whole (its length kept) by up to LOOP_SLIDE
// samples to where the seam step is smallest, the nearest such place, as
// long as the likeness stays within LOOP_SLIDE_LOSS: a match at the
// crossings is as good a match at the peaks, where the sound moves least
// and a jump is least exposed. Earlier only: the end then stays within the
// sound that was compared, not in what follows it (a fade).
constexpr double LOOP_SLIDE_LOSS = 1e-3;

placed slid(const point_set& points, const placed& p, uint64_t first) {
  placed best = p;
  int best_step = step_at(points, p);
  for (uint64_t d = 1; d <= LOOP_SLIDE && p.c.from >= first + d; d++) {
    placed moved = p;
    moved.c = {p.c.from - d, p.c.to - d, 0, {}, 0};
    const int step = step_at(points, moved);
    if (step >= best_step) continue;
    moved.c.score = score_at(points, p.from_point, moved.c.from, p.to_point, moved.c.to);
    if (moved.c.score < p.c.score - LOOP_SLIDE_LOSS) continue;
    best = moved;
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

std::vector<loop_candidate> loop_search(const loop_source& sound, const loop_bounds& bounds) {
  std::vector<loop_candidate> found;
  const uint64_t n = sound.n;
  const uint64_t last = std::min<uint64_t>(bounds.last, n);
  const uint64_t first = std::max<uint64_t>(bounds.first, LOOP_WINDOW);
  const uint64_t min_length = std::max<uint64_t>(bounds.min_length, 1);
  const uint64_t max_length = bounds.max_length;
  if (first >= last || bounds.count == 0) return found;
  point_set points;
  points.at = loop_points(sound, first, std::min<uint64_t>(last + 1, n));
  points.load(sound);
  const std::vector<uint64_t>& at = points.at;

  // Each starting point's best end, then the best of those.
  std::vector<placed> best_per_from;
  for (size_t i = 0; i < at.size(); i++) {
    const uint64_t from = at[i];
    const auto begin = at.begin() + static_cast<ptrdiff_t>(i);
    size_t j = static_cast<size_t>(std::lower_bound(begin, at.end(), from + min_length) - at.begin());
    placed best{{}, i, i};
    best.c.score = -2;
    for (; j < at.size() && at[j] - from <= max_length && at[j] <= last; ++j) {
      const int32_t dot = window_dot(points.before(i, from), points.before(j, at[j]));
      const double score = likeness_of(points.totals(j), points.totals(i), dot);
      if (score >= best.c.score) {  // on a tie the later end: the longer loop
        best = {{from, at[j], score, {}, 0}, i, j};
      }
    }
    if (best.c.score > -2) best_per_from.push_back(best);
  }

  // Each moved by up to two samples at either point where that matches
  // better (a sound that does not repeat to the sample: a recording, a
  // period that is not a whole number of samples), then slid to its
  // smallest seam step; best first, none near one already taken.
  std::vector<loop_candidate> ranked;
  for (placed& p : best_per_from) {
    const placed start = p;
    const int64_t move = static_cast<int64_t>(LOOP_MOVE);
    for (int64_t df = -move; df <= move; df++) {
      for (int64_t dt = -move; dt <= move; dt++) {
        const uint64_t from = start.c.from + static_cast<uint64_t>(df);
        const uint64_t to = start.c.to + static_cast<uint64_t>(dt);
        if (from < first || to > last || to <= from || to - from < min_length ||
            to - from > max_length) {
          continue;
        }
        const double score = score_at(points, start.from_point, from, start.to_point, to);
        if (score > p.c.score) p.c = {from, to, score, {}, 0};
      }
    }
    p = slid(points, p, first);
    p.c.seam.step = step_at(points, p);
    // A loop that matches at its points but not over the second before
    // them is a buzz: it is scored as that second sounds. Small differences
    // (a recording's slow drift) leave the score as it is.
    if (p.c.score >= LOOP_FAIR) {
      const double context = context_score(sound, p.c.from, p.c.to);
      if (context < p.c.score - LOOP_CONTEXT_SLACK) {
        p.c.score = context;
        p.c.buzz = true;
      }
    }
    ranked.push_back(p.c);
  }
  std::sort(ranked.begin(), ranked.end(), better);
  for (const loop_candidate& c : ranked) {
    if (found.size() >= bounds.count) break;
    const bool repeated = std::any_of(found.begin(), found.end(), [&](const loop_candidate& f) {
      return near(f.from, c.from) && near(f.to, c.to);
    });
    if (repeated) continue;
    found.push_back(c);
    found.back().seam = seam_of(sound, c.from, c.to);
    found.back().period = period_at(sound, c.from);
  }
  return found;
}

std::vector<loop_candidate> loop_search(const uint8_t* samples, size_t n, const loop_bounds& bounds) {
  const loop_source sound{n, [samples](uint64_t at, uint8_t* out, size_t count) {
                            std::copy(samples + at, samples + at + count, out);
                          }};
  return loop_search(sound, bounds);
}
