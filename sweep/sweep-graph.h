// The sweep's graph of a script, built by running the engine: its nodes are
// the run's start, every home visit, the state right after it, and every step
// about to draw, each a control state without the random state; its edges are
// the stretches the engine runs between them, once per outcome of the draw.
// A run is decided by its control state and the random state, and the random
// state only matters where a step draws, so a seed's run is a walk on this
// graph with its draws taken from the random sequence.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "sweep/sweep.h"
#include "session/session.h"
#include "session/sweep-engine.h"

enum class sg_kind : uint8_t {
  start,  // the run's start
  home,   // the home position, before the step that leaves it
  plain,  // right after that step
  draw,   // a step that draws comes next
};
enum class sg_end : uint8_t { node, fatal, dead };

struct sg_edge {
  sg_end end = sg_end::node;
  bool used = false;
  uint32_t target = 0;  // node, fatal line, or dead loop
  uint32_t draws = 0;   // draws of the random source along it
  uint64_t steps = 0;   // to the target; for a dead loop, until its state comes back
  uint64_t lines = 0;   // trace lines
  uint64_t ms = 0;      // the layout model's time along it (0 without a layout)
  uint32_t cov = 0;     // its coverage: bits cov_bits[cov .. cov_end)
  uint32_t cov_end = 0;
};

struct sg_node {
  sg_kind kind = sg_kind::plain;
  bool branches = false;  // the draw decides which edge follows
  script_jump_rule rule;  // how the value drawn decides the jump (the engine's rule)
  sg_edge out[2];         // [0] went on (or the only edge), [1] jumped
};

// A loop that neither draws nor comes home, found while building an edge.
struct sg_dead {
  uint64_t steps = 0;  // of one turn
  uint32_t cov = 0, cov_end = 0;
};

struct sweep_graph {
  std::vector<sg_node> nodes;
  std::vector<sg_dead> dead;
  // Coverage bits: [0, line_count) script lines read and carried out, then
  // two per jump line (jumps[j]): line_count + 2 j + 1 jumped, + 0 went on,
  // then one per fault of the train on the layout (faults[f]) after them.
  // Within an edge, the bits come in the order of the steps that first set
  // them; cov_step (alongside) is that step of the edge, from 1.
  std::vector<uint32_t> cov_bits;
  std::vector<uint32_t> cov_step;
  uint32_t start = 0;
  size_t line_count = 0;
  std::vector<sweep_jump> jumps;  // every '?' and '$' line, in line order
  std::vector<uint8_t> line_kind;
  std::vector<swe_fault> faults;  // every one met, by line, kind, id
  bool timed = false;             // the runs drove a layout model: the edges' ms count
  size_t fault_bit(size_t f) const { return line_count + 2 * jumps.size() + f; }
  size_t bit_count() const { return fault_bit(faults.size()); }
  size_t edge_count() const { return 2 * nodes.size() + dead.size(); }
  // The end of the bits that the edge's first `steps` steps set (a run cut
  // there by its step budget ran those and no more): e.cov .. the end.
  uint32_t cov_within(const sg_edge& e, uint64_t steps) const {
    if (steps >= e.steps) return e.cov_end;
    const auto b = cov_step.begin() + e.cov, end = cov_step.begin() + e.cov_end;
    return static_cast<uint32_t>(std::upper_bound(b, end, steps) - cov_step.begin());
  }
};

// Loads the script into this thread's engine and builds its graph, the train
// on `layout` (nullptr: none) for the build's time. The script must pass both
// loading passes (else std::invalid_argument).
void sweep_graph_build(const uint8_t* image, size_t n, const layout_model* layout, sweep_graph& g);
