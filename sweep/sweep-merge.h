// The sweep's result from what its workers tallied: sums, minimums and
// loops by identity, so the split of the seeds among workers does not show.
#pragma once
#include <memory>
#include <vector>

#include "sweep/sweep-graph.h"
#include "sweep/sweep-walk.h"
#include "sweep/sweep.h"

void sweep_merge(const sweep_graph& g, const std::vector<std::unique_ptr<sweep_tally>>& tallies,
                 sweep_result& r);
