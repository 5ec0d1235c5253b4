// The sweep's result from what its workers tallied: sums, minimums and
// loops by identity, so the split of the seeds among workers does not show.
#pragma once
#include <memory>
#include <vector>

#include "layoutcheck/sweep-graph.h"
#include "layoutcheck/sweep-walk.h"
#include "layoutcheck/sweep.h"

void sweep_merge(const sweep_graph& g, const std::vector<std::unique_ptr<sweep_tally>>& tallies,
                 sweep_result& r);
