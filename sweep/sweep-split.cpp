// The sweep's first stage: the seeds walk the sweep's graph in groups.
#include "sweep/sweep-split.h"

#include <algorithm>

#include "session/session.h"
#include "session/sweep-engine.h"

namespace {

constexpr uint32_t PERIOD = RANDOM_PERIOD16;
// Edges a group may take since its last home visit before it is handed on:
// far more than a run of the shipped scripts takes between two home visits,
// far fewer than a loop that draws takes to come round (a turn of such a loop
// passes every place of the random sequence).
constexpr uint32_t DEPTH = 64;
// Work (seeds told apart at draws, edges walked, edges counted at an end) per
// seed the groups may take before the rest is handed on: beyond it, the
// groups are small and long, and the seed-by-seed walk does as well.
constexpr uint64_t WORK_PER_SEED = 48;
constexpr uint64_t CANCEL_EVERY = 4096;
// A group this small costs more to walk as a group than seed by seed.
constexpr uint32_t MIN_GROUP = 8;
constexpr uint64_t RESUME_FROM_STEPS = uint64_t{1} << 24;
// Memory the records of where groups were handed on may take (their ways so
// far grow with the home visits a run makes): past it, a seed walks again
// from its start.
constexpr uint64_t RESUME_BYTES = uint64_t{16} << 20;

// The seeds (a seed is below the period: 16 bits hold it) and room to split
// them, kept by each thread from one sweep to the next: a sweep of a short
// script takes less time than the system takes to hand out fresh pages.
struct buffers {
  std::vector<uint16_t> seeds, tmp;
};
buffers& thread_buffers() {
  thread_local buffers b;
  return b;
}

struct group {
  uint32_t node = 0;
  uint32_t b = 0, e = 0;  // its seeds: seeds_[b, e), ascending
  uint32_t off = 0;       // draws so far, modulo the period
  int side = -1;          // the edge out of `node`, once its draw has split the group
  uint64_t steps = 0, lines = 0, ms = 0;
  // At the last home visit (or the start): the node, the draws so far, the
  // steps, trace lines and time.
  uint32_t home_node = 0, home_off = 0;
  uint64_t home_steps = 0, home_lines = 0, home_ms = 0;
  emu_run_end end;
  uint32_t path = 0, cycles = 0;  // lengths of the path and cycle stacks it owns
  uint32_t since_home = 0;        // edges since the last home visit
  explicit group(int32_t homes) : end(homes) {}
};

class splitter {
 public:
  splitter(const sweep_graph& g, const sweep_options& o, sweep_tally& t, sweep_left& rest,
           std::vector<sweep_resume>& resumes)
      : g_(g), o_(o), t_(t), rest_(rest), resumes_(resumes) {}

  void run(uint32_t from, uint32_t to) {
    buffers& buf = thread_buffers();
    buf.seeds.resize(to - from + 1);
    buf.tmp.resize(buf.seeds.size());
    seeds_ = buf.seeds.data();
    tmp_ = buf.tmp.data();
    for (uint32_t s = from; s <= to; ++s) seeds_[s - from] = static_cast<uint16_t>(s);
    budget_ = WORK_PER_SEED * (to - from + 1);
    rest_.seeds.reserve(to - from + 1);
    find_ends();
    group first(o_.homes);
    first.node = g_.start;
    first.home_node = g_.start;
    // The seed-by-seed walk goes on from where a group was handed on only
    // where that cannot change which step budget class a seed ends in: with
    // a budget that no loop of the random sequence (65,535 draws a turn) can
    // come near, every loop is proved or not alike from either start.
    resume_ = o_.max_steps >= RESUME_FROM_STEPS;
    first.e = to - from + 1;
    stack_.push_back(first);
    while (!stack_.empty()) {
      group gr = stack_.back();
      stack_.pop_back();
      path_.resize(gr.path);
      cycles_.resize(gr.cycles);
      if (work_ > budget_) {
        hand_on(gr);
        continue;
      }
      walk(gr);
    }
  }

 private:
  // can_end_[node]: some way from the node comes home or stops (fatal error,
  // or a loop that neither draws nor comes home).
  void find_ends() {
    const size_t n = g_.nodes.size();
    std::vector<std::vector<uint32_t>> into(n);
    can_end_.assign(n, false);
    std::vector<uint32_t> todo;
    for (uint32_t i = 0; i < n; ++i) {
      const sg_node& nd = g_.nodes[i];
      bool ends = nd.kind == sg_kind::home;
      for (const sg_edge& e : nd.out) {
        if (!e.used) continue;
        if (e.end == sg_end::node) {
          into[e.target].push_back(i);
        } else {
          ends = true;
        }
      }
      if (ends) {
        can_end_[i] = true;
        todo.push_back(i);
      }
    }
    while (!todo.empty()) {
      const uint32_t i = todo.back();
      todo.pop_back();
      for (uint32_t from : into[i]) {
        if (!can_end_[from]) {
          can_end_[from] = true;
          todo.push_back(from);
        }
      }
    }
  }

  // Splits the group by the draw at its node: [b, m) go on, [m, e) jump; each
  // part stays ascending. Returns m.
  uint32_t split(const group& gr) {
    const sg_node& n = g_.nodes[gr.node];
    uint16_t* s = seeds_;
    uint16_t* jumped = tmp_;
    // The seed's draw is at place seed + off + 1 of the sequence, past its
    // end (and so from its start again) for the largest seeds.
    const uint32_t k = gr.off + 1;
    const uint32_t wrap = static_cast<uint32_t>(std::lower_bound(s + gr.b, s + gr.e, PERIOD - k) - s);
    uint32_t on = gr.b, up = 0;
    // The place is seed + delta, in unsigned arithmetic that wraps.
    auto part = [&](uint32_t from, uint32_t to, uint32_t delta, auto jumps_at) {
      for (uint32_t i = from; i < to; ++i) {
        const uint32_t seed = s[i];
        const uint32_t j = jumps_at(seed + delta);
        s[on] = seed;
        jumped[up] = seed;
        on += 1 - j;
        up += j;
      }
    };
    auto jumps_at = [rule = n.rule, this](uint32_t q) { return swe_draw_jumps(rule, sequence_[q]) ? 1u : 0u; };
    part(gr.b, wrap, k, jumps_at);
    part(wrap, gr.e, k - PERIOD, jumps_at);
    std::copy(jumped, jumped + up, s + on);
    work_ += gr.e - gr.b;
    return on;
  }

  void take(group& gr, int side, const sg_edge& e) {
    gr.steps += e.steps;
    gr.lines += e.lines;
    gr.ms += e.ms;
    gr.off = static_cast<uint32_t>((gr.off + uint64_t{e.draws}) % PERIOD);
    path_.push_back(gr.node * 2 + static_cast<uint32_t>(side));
    ++work_;
  }

  void hand_on(const group& gr) {
    uint32_t id = SWEEP_NONE;
    const uint64_t bytes = path_.size() * sizeof(uint32_t) + cycles_.size() * sizeof(cycles_[0]);
    // A group past its step budget has run more than its seeds may count:
    // they walk again from their start.
    if (resume_ && resume_bytes_ + bytes <= RESUME_BYTES && gr.steps <= o_.max_steps) {
      resume_bytes_ += bytes;
      id = static_cast<uint32_t>(resumes_.size());
      sweep_resume r;
      r.node = gr.node;
      r.draws = gr.off;
      r.steps = gr.steps;
      r.lines = gr.lines;
      r.ms = gr.ms;
      r.end = gr.end;
      r.home_node = gr.home_node;
      r.home_draws = gr.home_off;
      r.home_steps = gr.home_steps;
      r.home_lines = gr.home_lines;
      r.home_ms = gr.home_ms;
      r.since_home = gr.since_home;
      r.edges = path_;
      std::sort(r.edges.begin(), r.edges.end());
      r.edges.erase(std::unique(r.edges.begin(), r.edges.end()), r.edges.end());
      r.cycles = cycles_;
      resumes_.push_back(std::move(r));
    }
    rest_.groups.push_back({static_cast<uint32_t>(rest_.seeds.size()), id});
    rest_.seeds.insert(rest_.seeds.end(), seeds_ + gr.b, seeds_ + gr.e);
  }

  // The group's way, as sweep_walker::run_seed takes it, until its runs end,
  // it is handed on, or a draw splits it (one part is pushed, the walk goes
  // on with the other).
  void walk(group& gr) {
    const uint64_t max_steps = o_.max_steps;
    for (;;) {
      if (++walked_ % CANCEL_EVERY == 0 && o_.cancel != nullptr && o_.cancel->load(std::memory_order_relaxed)) {
        throw sweep_stopped();
      }
      const sg_node& n = g_.nodes[gr.node];
      if (n.kind == sg_kind::home) {
        if (gr.steps > max_steps) return ended(gr, sweep_class::budget);
        gr.end.before_step(FSM_HOME);
        if (gr.end.visits() > 1)
          cycles_.push_back({gr.lines - gr.home_lines, gr.steps - gr.home_steps, gr.ms - gr.home_ms});
        gr.home_node = gr.node;
        gr.home_off = gr.off;
        gr.home_steps = gr.steps;
        gr.home_lines = gr.lines;
        gr.home_ms = gr.ms;
        gr.since_home = 0;
        const sg_edge& e = n.out[0];
        take(gr, 0, e);
        if (!gr.end.goes_on()) return ended(gr, gr.steps <= max_steps ? sweep_class::home : sweep_class::budget);
        gr.node = e.target;
        continue;
      }
      int side = 0;
      if (n.branches) {
        side = gr.side;
        gr.side = -1;
        if (side < 0) {
          const uint32_t m = split(gr);
          side = m == gr.b ? 1 : 0;
          if (m != gr.b && m != gr.e) {
            group up = gr;
            up.b = m;
            up.side = 1;
            up.path = static_cast<uint32_t>(path_.size());
            up.cycles = static_cast<uint32_t>(cycles_.size());
            stack_.push_back(up);
            gr.e = m;
          }
        }
      }
      const sg_edge& e = n.out[side];
      take(gr, side, e);
      if (e.end == sg_end::fatal) {
        if (gr.steps > max_steps) return ended(gr, sweep_class::budget);
        t_.fatals[static_cast<uint16_t>(e.target)].add(seeds_[gr.b], gr.e - gr.b);
        return ended(gr, sweep_class::fatal);
      }
      if (e.end == sg_end::dead) {
        if (gr.steps > max_steps) return ended(gr, sweep_class::budget);
        t_.dead_loops[e.target].add(seeds_[gr.b], gr.e - gr.b);
        return ended(gr, sweep_class::never_home);
      }
      gr.node = e.target;
      if (g_.nodes[gr.node].kind == sg_kind::home) continue;
      // The seed-by-seed walk takes over where it might find a loop, and
      // wherever its step budget could come into play before an end.
      if (!can_end_[gr.node] || ++gr.since_home > DEPTH || gr.e - gr.b < MIN_GROUP || path_.size() >= max_steps ||
          work_ > budget_) {
        return hand_on(gr);
      }
    }
  }

  // The runs of the group's seeds ended so: counted as many times.
  void ended(const group& gr, sweep_class cls) {
    const uint32_t seeds = gr.e - gr.b, first = seeds_[gr.b];
    const int c = static_cast<int>(cls);
    t_.count[c] += seeds;
    for (uint32_t i = gr.b; i < gr.e && i < gr.b + SWEEP_SMALLEST; ++i) t_.add_smallest(cls, seeds_[i]);
    t_.cover.begin_seed(first);
    if (cls == sweep_class::budget) {
      t_.add_way_within(g_, path_, o_.max_steps);
    } else {
      t_.add_edges(g_, path_);
    }
    t_.cover.end_seed(seeds);
    t_.home_visits += uint64_t{seeds} * static_cast<uint64_t>(gr.end.visits());
    if (cls == sweep_class::home || cls == sweep_class::fatal) {
      t_.trace_lines += seeds * gr.lines;
      t_.steps += seeds * gr.steps;
    }
    if (cls == sweep_class::home) {
      t_.run_lines.add(gr.lines, seeds);
      t_.run_steps.add(gr.steps, seeds);
    }
    t_.add_cycles(cycles_, seeds);
    work_ += path_.size() + cycles_.size();
  }

  const sweep_graph& g_;
  const sweep_options& o_;
  sweep_tally& t_;
  sweep_left& rest_;
  std::vector<sweep_resume>& resumes_;
  uint16_t* seeds_ = nullptr;  // the groups' seeds, each group's ascending
  uint16_t* tmp_ = nullptr;    // room for the seeds that jump, while a group splits
  std::vector<group> stack_;
  std::vector<uint32_t> path_;                          // edges taken: node * 2 + side
  std::vector<sweep_cycle> cycles_;                     // home to home
  std::vector<bool> can_end_;
  const uint16_t* sequence_ = random_sequence_table();  // entry k: the value after k draws
  bool resume_ = false;
  uint64_t resume_bytes_ = 0;
  uint64_t work_ = 0, budget_ = 0, walked_ = 0;
};

}  // namespace

void sweep_split(const sweep_graph& g, const sweep_options& o, uint32_t from, uint32_t to, sweep_tally& t,
                 sweep_left& rest, std::vector<sweep_resume>& resumes) {
  if (from > to) return;
  splitter(g, o, t, rest, resumes).run(from, to);
}
