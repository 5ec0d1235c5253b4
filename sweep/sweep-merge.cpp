// The sweep's result from what its workers tallied.
#include "sweep/sweep-merge.h"

#include <algorithm>
#include <map>

namespace {

// Nearest-rank percentiles of a multiset given as value -> count.
sweep_dist make_dist(const std::map<uint64_t, uint64_t>& counts) {
  sweep_dist d;
  for (auto& [v, c] : counts) d.n += c;
  // With nothing counted, d keeps its defaults; an empty map has no first or last entry to read
  // below.
  if (d.n == 0) return d;
  d.min = counts.begin()->first;
  d.max = counts.rbegin()->first;
  // For 200 values the median is the 100th smallest and p99 the 198th; for a single value both
  // ranks are 1.
  const uint64_t rank_median = (d.n + 1) / 2;       // ceil(n / 2)
  const uint64_t rank_p99 = (d.n * 99 + 99) / 100;  // ceil(0.99 n)
  uint64_t seen = 0;
  bool median_set = false;
  for (auto& [v, c] : counts) {
    seen += c;
    // The median is tested before p99 because the loop stops at p99, and one value with a large
    // count can reach both ranks at once. The median's rank is never the higher, so it is set by
    // then.
    if (!median_set && seen >= rank_median) {
      d.median = v;
      median_set = true;
    }
    if (seen >= rank_p99) {
      d.p99 = v;
      break;
    }
  }
  return d;
}

// Bits from line_count on (jump sides, faults) are dropped, so a loop lists only its script lines.
// The template takes any iterable container of bits.
template <typename Bits>
sweep_loop loop_of(const sweep_graph& g, const Bits& bits, uint64_t steps, uint64_t draws,
                   const sweep_seed_count& sc) {
  sweep_loop l;
  for (uint32_t bit : bits) {
    if (bit < g.line_count) l.lines.push_back(static_cast<uint16_t>(bit));
  }
  std::sort(l.lines.begin(), l.lines.end());
  l.lines.erase(std::unique(l.lines.begin(), l.lines.end()), l.lines.end());
  l.steps = steps;
  l.draws = draws;
  l.seeds = sc.seeds;
  l.first_seed = sc.first;
  return l;
}

}  // namespace

// Counts, lists and totals are added to what r already holds, so r must come in fresh. Each
// tally's cover must have had finish() called, or the seeds in its kept sets are missing from
// bit_seeds.
void sweep_merge(const sweep_graph& g, const std::vector<std::unique_ptr<sweep_tally>>& tallies,
                 sweep_result& r) {
  const size_t lines = g.line_count;
  r.line_kind = g.line_kind;
  r.line_kind.resize(std::max(r.line_kind.size(), lines), 0);
  r.line_seeds.assign(r.line_kind.size(), 0);
  r.line_first_seed.assign(r.line_kind.size(), SWEEP_NONE);
  r.jumps = g.jumps;
  // Keyed by address, so workers' counts for a loop combine only where they point to the same
  // object. Address order is arbitrary; the sort by first seed below settles the final order.
  std::map<const sweep_draw_loop*, sweep_seed_count> loops;
  std::map<uint32_t, sweep_seed_count> dead_loops;
  std::map<uint16_t, sweep_seed_count> fatals;
  std::map<uint64_t, uint64_t> run_lines, run_steps, cycle_lines, cycle_steps, cycle_ms;
  std::vector<sweep_seed_count> faults(g.faults.size());
  for (const auto& tp : tallies) {
    const sweep_tally& t = *tp;
    for (int c = 0; c < SWEEP_CLASSES; ++c) {
      r.count[c] += t.count[c];
      r.smallest[c].insert(r.smallest[c].end(), t.smallest[c].begin(), t.smallest[c].end());
    }
    for (size_t bit = 0; bit < g.bit_count(); ++bit) {
      const uint32_t seeds = t.cover.bit_seeds[bit];
      if (seeds == 0) continue;
      const uint32_t first = t.cover.bit_first[bit];
      if (bit < lines) {
        r.line_seeds[bit] += seeds;
        r.line_first_seed[bit] = std::min(r.line_first_seed[bit], first);
        continue;
      }
      // This test must precede the jump arithmetic, or a fault bit would index past r.jumps. With
      // 10 lines and 2 jumps, bits 10 to 13 are jump sides and 14 is the first fault; bit 13 gives
      // jump 1, taken.
      if (bit >= g.fault_bit(0)) {
        faults[bit - g.fault_bit(0)].add(first, seeds);
        continue;
      }
      sweep_jump& j = r.jumps[(bit - lines) / 2];
      if ((bit - lines) % 2 == 1) {
        j.taken += seeds;
        j.first_taken = std::min(j.first_taken, first);
      } else {
        j.not_taken += seeds;
        j.first_not_taken = std::min(j.first_not_taken, first);
      }
    }
    for (auto& [l, sc] : t.loops) loops[l].add(sc.first, sc.seeds);
    for (auto& [d, sc] : t.dead_loops) dead_loops[d].add(sc.first, sc.seeds);
    for (auto& [line, sc] : t.fatals) fatals[line].add(sc.first, sc.seeds);
    t.run_lines.each([&](uint64_t v, uint64_t c) { run_lines[v] += c; });
    t.run_steps.each([&](uint64_t v, uint64_t c) { run_steps[v] += c; });
    t.cycle_lines.each([&](uint64_t v, uint64_t c) { cycle_lines[v] += c; });
    t.cycle_steps.each([&](uint64_t v, uint64_t c) { cycle_steps[v] += c; });
    t.cycle_ms.each([&](uint64_t v, uint64_t c) { cycle_ms[v] += c; });
    r.home_visits += t.home_visits;
    r.trace_lines += t.trace_lines;
    r.steps += t.steps;
  }
  for (auto& [l, sc] : loops) r.loops.push_back(loop_of(g, l->cov_bits, l->steps, l->draws, sc));
  for (auto& [d, sc] : dead_loops) {
    const sg_dead& dead = g.dead[d];
    // A dead loop's bits are a slice of the graph's shared cov_bits, copied out so that loop_of
    // can iterate over them.
    std::vector<uint32_t> bits(g.cov_bits.begin() + dead.cov, g.cov_bits.begin() + dead.cov_end);
    r.loops.push_back(loop_of(g, bits, dead.steps, 0, sc));
  }
  // Each seed ends in one loop, so no two loops share a first seed.
  std::sort(r.loops.begin(), r.loops.end(),
            [](const sweep_loop& a, const sweep_loop& b) { return a.first_seed < b.first_seed; });
  for (auto& [line, f] : fatals) r.fatals.push_back({line, f.seeds, f.first});
  // The graph lists the faults by line, kind and id already.
  for (size_t f = 0; f < faults.size(); ++f) {
    // The graph holds edges for both outcomes of a draw, whether or not a seed took them, so it
    // can list faults that no seed met.
    if (faults[f].seeds == 0) continue;
    const swe_fault& at = g.faults[f];
    r.layout_findings.push_back({at.kind, at.id, at.line, faults[f].seeds, faults[f].first});
  }
  for (auto& s : r.smallest) {
    // Sorting the joined lists before the cut keeps the smallest seeds over all workers, whatever
    // order the tallies came in.
    std::sort(s.begin(), s.end());
    if (s.size() > SWEEP_SMALLEST) s.resize(SWEEP_SMALLEST);
  }
  r.run_lines = make_dist(run_lines);
  r.run_steps = make_dist(run_steps);
  r.cycle_lines = make_dist(cycle_lines);
  r.cycle_steps = make_dist(cycle_steps);
  // Without a layout no cycle takes time: none is counted.
  if (g.timed) r.cycle_ms = make_dist(cycle_ms);
}
