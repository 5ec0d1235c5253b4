// One seed's walk on the sweep's graph: its draws taken from the random
// sequence at the seed's place, its home visits counted as the run loop
// counts them, and a run that comes back to a state it was in without a home
// visit in between found by Brent's method (one saved state, so no memory per
// step). Loops without home are shared by every worker: once one walk has
// found a loop, the others know it by its states at one node.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "session/session.h"
#include "sweep/sweep-cover.h"
#include "session/sweep-engine.h"
#include "sweep/sweep-graph.h"
#include "sweep/sweep.h"

// A loop without home that draws: the run goes round it through every place
// of the random sequence it passes, at the loop's anchor (its smallest node)
// at the places marked.
struct sweep_draw_loop {
  uint32_t anchor = 0;
  std::vector<uint64_t> places;  // 65536 bits
  uint64_t steps = 0, draws = 0;  // one turn
  std::vector<uint32_t> cov_bits;
  uint32_t id = 0;
  const sweep_draw_loop* next = nullptr;  // the next loop at the same anchor
  bool has(uint32_t place) const { return (places[place / 64] >> (place % 64) & 1) != 0; }
};

// The loops found so far, shared by the workers: looked up without a lock.
class sweep_loops {
 public:
  explicit sweep_loops(size_t nodes) : head_(new std::atomic<const sweep_draw_loop*>[nodes]) {
    for (size_t i = 0; i < nodes; ++i) head_[i].store(nullptr, std::memory_order_relaxed);
  }
  // The loop whose anchor state this is, or nullptr.
  const sweep_draw_loop* find(uint32_t node, uint32_t place) const {
    for (const sweep_draw_loop* l = head_[node].load(std::memory_order_acquire); l != nullptr; l = l->next) {
      if (l->has(place)) return l;
    }
    return nullptr;
  }
  // Adds a loop unless another worker has added it meanwhile; the one kept.
  const sweep_draw_loop* add(std::unique_ptr<sweep_draw_loop> loop);
  // Only once no worker runs.
  const std::vector<std::unique_ptr<sweep_draw_loop>>& all() const { return loops_; }

 private:
  std::unique_ptr<std::atomic<const sweep_draw_loop*>[]> head_;
  std::mutex lock_;
  std::vector<std::unique_ptr<sweep_draw_loop>> loops_;  // under lock_
};

// How often each value came up. A tally that counts many values keeps the
// small ones in a table; one that counts few (the groups of sweep-split
// count a value per group) keeps them all in a map, which costs less to set
// up than the table.
class sweep_value_counts {
 public:
  void add(uint64_t v, uint64_t times = 1) {
    if (v < SMALL && (!small_.empty() || ++adds_ > TABLE_FROM)) {
      if (small_.empty()) small_.assign(SMALL, 0);
      small_[v] += times;
    } else {
      large_[v] += times;
    }
  }
  // f(value, count) for each value counted; a value may come more than once.
  template <typename F>
  void each(F f) const {
    for (size_t v = 0; v < small_.size(); ++v) {
      if (small_[v] != 0) f(uint64_t{v}, small_[v]);
    }
    for (auto& [v, c] : large_) f(v, c);
  }

 private:
  static constexpr uint64_t SMALL = 4096, TABLE_FROM = 256;
  uint64_t adds_ = 0;
  std::vector<uint64_t> small_;
  std::unordered_map<uint64_t, uint64_t> large_;
};

struct sweep_seed_count {
  uint32_t seeds = 0;
  uint32_t first = SWEEP_NONE;
  void add(uint32_t s, uint32_t n = 1) {
    seeds += n;
    if (s < first) first = s;
  }
};

// One home-to-home cycle of a run: trace lines, steps, and the time it took
// on the layout model's clock (0 without a layout).
struct sweep_cycle {
  uint64_t lines = 0, steps = 0, ms = 0;
};

// What one worker's seeds came to; merged into the result by content, so the
// split of the seeds among workers does not show.
struct alignas(64) sweep_tally {
  sweep_tally(const sweep_graph& g) : cover(g.edge_count(), g.bit_count()) {}
  uint32_t count[SWEEP_CLASSES] = {};
  std::vector<uint32_t> smallest[SWEEP_CLASSES];  // ascending, at most SWEEP_SMALLEST
  // Keeps the seed if it is among the smallest of its class, in whatever
  // order the seeds come.
  void add_smallest(sweep_class c, uint32_t seed) {
    std::vector<uint32_t>& v = smallest[static_cast<int>(c)];
    if (v.size() == SWEEP_SMALLEST) {
      if (seed >= v.back()) return;
      v.pop_back();
    }
    v.insert(std::upper_bound(v.begin(), v.end(), seed), seed);
  }
  sweep_cover cover;
  std::unordered_map<const sweep_draw_loop*, sweep_seed_count> loops;
  std::unordered_map<uint32_t, sweep_seed_count> dead_loops;  // by dead loop of the graph
  std::map<uint16_t, sweep_seed_count> fatals;
  sweep_value_counts run_lines, run_steps, cycle_lines, cycle_steps, cycle_ms;
  uint64_t home_visits = 0, trace_lines = 0, steps = 0;
  // The edges (node * 2 + side) the current seed took, into its coverage.
  void add_edges(const sweep_graph& g, const std::vector<uint32_t>& edges) {
    for (uint32_t edge : edges) {
      const sg_edge& e = g.nodes[edge / 2].out[edge % 2];
      cover.add_edge(edge, g.cov_bits.data() + e.cov, g.cov_bits.data() + e.cov_end);
    }
  }
  // The edge, taken after `before` steps, as far as a run cut after
  // `max_steps` steps carries it out: whole, in part, or not at all.
  void add_edge_within(const sweep_graph& g, uint32_t edge, uint64_t before, uint64_t max_steps) {
    const sg_edge& e = g.nodes[edge / 2].out[edge % 2];
    if (before + e.steps <= max_steps) {
      cover.add_edge(edge, g.cov_bits.data() + e.cov, g.cov_bits.data() + e.cov_end);
    } else if (before < max_steps) {
      const uint32_t end = g.cov_within(e, max_steps - before);
      if (end != e.cov) cover.add_part(edge, g.cov_bits.data() + e.cov, g.cov_bits.data() + end);
    }
  }
  // The edges of a way from the start, in order, as far as a run cut after
  // `max_steps` steps takes them.
  void add_way_within(const sweep_graph& g, const std::vector<uint32_t>& way, uint64_t max_steps) {
    uint64_t before = 0;
    for (uint32_t edge : way) {
      if (before >= max_steps) break;
      add_edge_within(g, edge, before, max_steps);
      before += g.nodes[edge / 2].out[edge % 2].steps;
    }
  }
  void add_cycle(const sweep_cycle& c, uint64_t seeds = 1) {
    cycle_lines.add(c.lines, seeds);
    cycle_steps.add(c.steps, seeds);
    cycle_ms.add(c.ms, seeds);
  }
  // Home-to-home cycles, each made by `seeds` seeds.
  void add_cycles(const std::vector<sweep_cycle>& cycles, uint64_t seeds) {
    for (const sweep_cycle& c : cycles) add_cycle(c, seeds);
  }
};

// Where a group of seeds (sweep-split) was handed on: the same for each of
// its seeds but for the place in the random sequence, which is the seed plus
// the draws so far.
struct sweep_resume {
  uint32_t node = 0;
  uint32_t draws = 0;  // so far, modulo the period
  uint64_t steps = 0, lines = 0, ms = 0;
  emu_run_end end{0};
  // At the last home visit (or the start): the node, the draws so far, the
  // steps, trace lines and time.
  uint32_t home_node = 0, home_draws = 0;
  uint64_t home_steps = 0, home_lines = 0, home_ms = 0;
  uint64_t since_home = 0;                             // edges taken since then
  std::vector<uint32_t> edges;                         // taken so far (node * 2 + side), each once
  std::vector<sweep_cycle> cycles;                     // home to home so far
};

// The states (node, place) a long stretch has passed, exactly: a hash of the
// states marked while it holds fewer than a bit per node and place would
// take, the bits beyond that. A stretch marks about one state an edge, and a
// graph of thousands of nodes would take megabytes of bits per worker for a
// few thousand states.
class sweep_marks {
 public:
  explicit sweep_marks(size_t nodes) : nodes_(nodes) {}
  // Marks the state; whether it was marked before.
  bool mark(uint32_t node, uint32_t place);
  bool empty() const { return count_ == 0; }
  void clear();

 private:
  static constexpr uint64_t EMPTY = ~uint64_t{0};
  static constexpr size_t PLACE_WORDS = 65536 / 64, MIN_SLOTS = 1024;
  bool mark_bit(uint64_t state);
  bool insert(uint64_t state);  // into the hash, which has room
  void grow();
  size_t nodes_;
  size_t count_ = 0;
  std::vector<uint64_t> slots_;      // node << 16 | place, or EMPTY
  std::vector<uint64_t> bits_;       // per node, a bit per place; once the hash would be larger
  std::vector<size_t> bit_words_;    // the words of bits_ set so far
};

class sweep_walker {
 public:
  // `stretch_bytes`: the memory this walker's stretches may take.
  sweep_walker(const sweep_graph& g, sweep_loops& loops, const sweep_options& o, sweep_tally& t,
               size_t stretch_bytes)
      : g_(g),
        loops_(loops),
        o_(o),
        t_(t),
        sequence_(random_sequence_table()),
        seen_(g.nodes.size()),
        stretch_bytes_(stretch_bytes) {}
  // The seed's run from its start, or from where its group was handed on.
  void run_seed(uint32_t seed, const sweep_resume* from = nullptr);
  // Seeds that go on from resumes[resume], or from their start for
  // SWEEP_NONE. Seeds handed on where a loop already found has them (at one
  // of its anchor's places) are counted together, not walked.
  void run_seeds(const uint16_t* seeds, size_t n, uint32_t resume, const std::vector<sweep_resume>& resumes);

 private:
  struct at {
    uint32_t node, place;
    uint64_t steps;
  };
  // The edge a run at this node and place takes (inline: every walk's step).
  const sg_edge& edge_of(const sg_node& n, uint32_t place) const {
    if (!n.branches) return n.out[0];
    const uint32_t next = place + 1 == RANDOM_PERIOD16 ? 0 : place + 1;
    return swe_draw_jumps(n.rule, sequence_[next]) ? n.out[1] : n.out[0];
  }
  const sweep_draw_loop* found_cycle(uint32_t node, uint32_t place);
  uint64_t steps_to_anchor(at from, const sweep_draw_loop& loop) const;
  // The budget rule for a run in a loop that draws, whichever way it met it.
  bool proved_within_budget(at stretch, const sweep_draw_loop& loop) const;
  // What a run in the loop, at this node and place after `steps` steps,
  // carries out before its step budget ends it.
  void cover_to_budget(uint32_t node, uint32_t place, uint64_t steps, const sweep_draw_loop& loop);
  void check_cancel() const;

  const sweep_graph& g_;
  sweep_loops& loops_;
  const sweep_options& o_;
  sweep_tally& t_;
  const uint16_t* sequence_;  // the random sequence: entry k the state after k draws
  sweep_marks seen_;  // passed in this stretch
  // Home-to-home stretches already walked, by (home node, place): where the
  // next home visit is and what the stretch ran. A stretch that ends other
  // than at home, or is longer than STRETCH_MAX edges, is walked each time.
  struct stretch_entry {
    uint32_t target = SWEEP_NONE;  // SWEEP_NONE: walked each time
    uint32_t draws = 0;
    uint64_t steps = 0, lines = 0, ms = 0;
    uint32_t edges = 0, edges_end = 0;  // into stretch_edges_, each once
    uint32_t covered_in = 0;            // the seed (by seed_serial_) that took its edges last
  };
  stretch_entry& stretch_from(uint32_t node, uint32_t place);
  std::unordered_map<uint64_t, stretch_entry> stretches_;
  std::vector<uint32_t> stretch_edges_, stretch_scratch_;
  size_t stretch_bytes_;
  stretch_entry stretch_none_;
  uint32_t seed_serial_ = 0;
  // Seeds of one resume record in one loop, by how they end.
  struct in_loop_batch {
    const sweep_draw_loop* loop;
    sweep_class cls;
    uint32_t seeds, first;
  };
  void count_batch(const in_loop_batch& b, const sweep_resume& from);
  std::vector<in_loop_batch> batches_;
  // The tally's count of the loop the last seed ended in.
  const sweep_draw_loop* last_loop_ = nullptr;
  sweep_seed_count* last_loop_count_ = nullptr;
};
