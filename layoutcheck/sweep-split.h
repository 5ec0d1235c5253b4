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
#include <cstdint>
#include <vector>

#include "layoutcheck/sweep-graph.h"
#include "layoutcheck/sweep-walk.h"
#include "layoutcheck/sweep.h"

// A seed the groups left, and where its walk goes on: resumes[resume], or
// its start for SWEEP_NONE.
struct sweep_left {
  uint32_t seed;
  uint32_t resume;
};

// Walks the seeds from..to (inclusive) in groups, counting those whose runs
// end into `t`; the seeds it leaves go to `rest`.
void sweep_split(const sweep_graph& g, const sweep_options& o, uint32_t from, uint32_t to, sweep_tally& t,
                 std::vector<sweep_left>& rest, std::vector<sweep_resume>& resumes);
