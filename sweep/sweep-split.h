// The sweep's first stage: the seeds walk the sweep's graph together, and a
// group splits only where a draw sends its seeds different ways. Seeds that
// take the same way through the graph have the same run but for the seed, so
// a group is walked once and counted once, however many seeds it holds; the
// work left per seed is telling apart, at each draw, which way it goes.
//
// A group's walk ends as a seed's walk would (the last home visit, a fatal
// error, a loop that neither draws nor comes home, the step budget at a home
// visit). A group whose way can no longer end like that, or has gone long
// without a home visit (most likely a loop that draws), is handed to the
// seed-by-seed walk (sweep-walk), which finds such loops; so is the rest
// once the groups stop paying for themselves. Every seed is counted exactly
// once, by one stage or the other, and as the seed-by-seed walk counts it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "sweep/sweep-graph.h"
#include "sweep/sweep-walk.h"
#include "sweep/sweep.h"

// The seeds the groups left (a seed is below the period: 16 bits hold it),
// a group's together, and where each group's walks go on: resumes[resume],
// or their start for SWEEP_NONE.
struct sweep_left {
  struct group {
    uint32_t begin;  // its first seed in `seeds`; it ends where the next begins
    uint32_t resume;
  };
  std::vector<uint16_t> seeds;
  std::vector<group> groups;
  // The seeds [first, last) of `seeds`, each run of one group as f(seeds, n, resume).
  template <typename F>
  void each(uint32_t first, uint32_t last, F f) const {
    auto g = std::upper_bound(groups.begin(), groups.end(), first,
                              [](uint32_t i, const group& x) { return i < x.begin; });
    for (--g; first < last; ++g) {
      const uint32_t end = std::min<uint32_t>(last, g + 1 == groups.end() ? last : (g + 1)->begin);
      if (end > first) f(seeds.data() + first, end - first, g->resume);
      first = std::max(first, end);
    }
  }
};

// Walks the seeds from..to (inclusive) in groups, counting those whose runs
// end into `t`; the seeds it leaves go to `rest`.
void sweep_split(const sweep_graph& g, const sweep_options& o, uint32_t from, uint32_t to, sweep_tally& t,
                 sweep_left& rest, std::vector<sweep_resume>& resumes);
