// The sweep's graph of a script, built by running the engine.
#include "sweep/sweep-graph.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "session/session.h"
#include "session/sweep-engine.h"

namespace {

// What an edge ran, before the bits can be numbered (their count is known
// only once every line number the runs read has been seen).
// Each with the step of the edge (from 1) that ran it.
struct raw_cov {
  std::vector<std::pair<uint16_t, uint64_t>> lines;
  std::vector<std::pair<std::pair<uint16_t, uint8_t>, uint64_t>> sides;  // (jump line, jumped), step
  std::vector<std::pair<swe_fault, uint64_t>> faults;
};

class builder {
 public:
  explicit builder(sweep_graph& g) : g_(g) {}

  void build(const uint8_t* image, size_t n) {
    swe_load(image, n, g_.line_kind);
    g_.start = add_node(swe_save(), sg_kind::start);
    for (uint32_t i = 0; i < g_.nodes.size(); ++i) expand(i);
    finish();
  }

 private:
  uint32_t add_node(const swe_point& p, sg_kind kind) {
    auto it = index_.find(p);
    if (it != index_.end()) return it->second;
    sg_node nd;
    nd.kind = kind;
    if (kind == sg_kind::draw) {
      nd.rule = script_jump_rule_of(p.s.script.st);
      nd.branches = swe_next_draw_branches();
    }
    const uint32_t id = static_cast<uint32_t>(g_.nodes.size());
    g_.nodes.push_back(nd);
    points_.push_back(p);
    index_.emplace(p, id);
    return id;
  }

  void expand(uint32_t id) {
    const sg_node nd = g_.nodes[id];
    if (!nd.branches) {
      walk(id, 0, 0);
      return;
    }
    // A place in the random sequence whose next value makes each outcome; an
    // outcome no value makes (probability 0) has no edge.
    for (int side = 0; side < 2; ++side) {
      for (uint32_t place = 0; place < RANDOM_PERIOD16; ++place) {
        if (swe_draw_jumps(nd.rule, random_sequence_at(place + 1)) == (side == 1)) {
          walk(id, side, place);
          break;
        }
      }
    }
  }

  // Runs from node `id`, the random source at `place`, until the next node.
  void walk(uint32_t id, int side, uint32_t place) {
    swe_restore(points_[id]);
    swe_set_place(place);
    const uint64_t lines0 = swe_trace_lines();
    sg_edge e;
    e.used = true;
    raw_cov cov;
    seen_.clear();
    swe_point cur = points_[id];
    const bool draws_first = g_.nodes[id].kind == sg_kind::draw;
    uint64_t steps = 0;
    for (;;) {
      const bool reads = swe_reads_line(cur);
      const uint16_t line = cur.line();
      uint16_t fatal_line = 0;
      const bool ok = swe_step(&fatal_line);
      ++steps;
      e.ms += static_cast<uint64_t>(swe_last_ms());
      for (const swe_fault& f : swe_last_faults()) {
        cov.faults.emplace_back(f, steps);
        faults_.push_back(f);
      }
      if (!ok) {
        e.end = sg_end::fatal;
        e.target = fatal_line;
        break;
      }
      const emu_step_report& report = swe_last_step();
      // Only the node's own step may draw: the graph leaves the random state
      // out everywhere else.
      if (report.draws != 0 && !(steps == 1 && draws_first))
        throw std::logic_error("sweep: a step drew that the engine did not announce as drawing");
      e.draws += report.draws;
      if (steps == 1 && g_.nodes[id].branches && report.jump != side)
        throw std::logic_error("sweep: the engine's jump disagrees with its draw rule");
      cur = swe_save();
      if (reads) cov.lines.emplace_back(cur.line(), steps);
      if (report.jump >= 0) cov.sides.push_back({{line, static_cast<uint8_t>(report.jump)}, steps});
      if (g_.nodes[id].kind == sg_kind::home) {
        // The step that leaves the home position is an edge of its own: a
        // run that ends ends after it.
        e.target = add_node(cur, cur.pattern() == FSM_HOME  ? sg_kind::home
                                 : swe_next_draws()         ? sg_kind::draw
                                                            : sg_kind::plain);
        break;
      }
      if (cur.pattern() == FSM_HOME) {
        e.target = add_node(cur, sg_kind::home);
        break;
      }
      if (swe_next_draws()) {
        e.target = add_node(cur, sg_kind::draw);
        break;
      }
      auto [it, fresh] = seen_.emplace(cur, seen_at{steps, cov.lines.size(), cov.sides.size(), cov.faults.size()});
      if (!fresh) {
        // Back in a state of this stretch without a draw or a home visit:
        // the run goes round for ever. Its loop is what ran since then.
        const seen_at& then = it->second;
        raw_cov loop;
        loop.lines.assign(cov.lines.begin() + static_cast<ptrdiff_t>(then.lines), cov.lines.end());
        loop.sides.assign(cov.sides.begin() + static_cast<ptrdiff_t>(then.sides), cov.sides.end());
        loop.faults.assign(cov.faults.begin() + static_cast<ptrdiff_t>(then.faults), cov.faults.end());
        e.end = sg_end::dead;
        e.target = static_cast<uint32_t>(g_.dead.size());
        g_.dead.push_back({steps - then.steps, 0, 0});
        dead_raw_.push_back(std::move(loop));
        break;
      }
    }
    e.steps = steps;
    e.lines = swe_trace_lines() - lines0;
    g_.nodes[id].out[side] = e;
    raw_.emplace_back(id * 2 + static_cast<uint32_t>(side), std::move(cov));
  }

  // Numbers the coverage bits and lists each edge's.
  void finish() {
    size_t max_line = g_.line_kind.size();
    auto see = [&](const raw_cov& c) {
      for (auto [l, step] : c.lines) max_line = std::max<size_t>(max_line, l + 1u);
    };
    for (auto& r : raw_) see(r.second);
    for (auto& r : dead_raw_) see(r);
    g_.line_count = max_line;
    std::vector<uint32_t> jump_of_line(max_line, UINT32_MAX);
    for (size_t l = 0; l < g_.line_kind.size(); ++l) {
      if (g_.line_kind[l] == SCRIPT_JUMP_RANDOM || g_.line_kind[l] == SCRIPT_JUMP_SENSOR) {
        jump_of_line[l] = static_cast<uint32_t>(g_.jumps.size());
        sweep_jump j{};
        j.line = static_cast<uint16_t>(l);
        j.letter = static_cast<uint8_t>(script_statement_of_kind(g_.line_kind[l])->letter);
        g_.jumps.push_back(j);
      }
    }
    std::sort(faults_.begin(), faults_.end());
    faults_.erase(std::unique(faults_.begin(), faults_.end()), faults_.end());
    g_.faults = faults_;
    // Each bit once, at the first step that set it, in the order of those
    // steps: the bits of an edge's first k steps are then a prefix of its own.
    std::vector<std::pair<uint64_t, uint32_t>> bits;  // step, bit
    auto make = [&](const raw_cov& c, uint32_t& begin, uint32_t& end) {
      bits.clear();
      for (auto [l, step] : c.lines) bits.emplace_back(step, l);
      for (auto [side, step] : c.sides) {
        const auto [l, taken] = side;
        if (l >= max_line || jump_of_line[l] == UINT32_MAX) continue;
        bits.emplace_back(step, static_cast<uint32_t>(max_line + 2 * jump_of_line[l] + taken));
      }
      for (const auto& [f, step] : c.faults) {
        const auto at = std::lower_bound(g_.faults.begin(), g_.faults.end(), f) - g_.faults.begin();
        bits.emplace_back(step, static_cast<uint32_t>(g_.fault_bit(static_cast<size_t>(at))));
      }
      std::sort(bits.begin(), bits.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
      });
      bits.erase(std::unique(bits.begin(), bits.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
                 bits.end());
      std::sort(bits.begin(), bits.end());
      begin = static_cast<uint32_t>(g_.cov_bits.size());
      for (auto [step, bit] : bits) {
        g_.cov_bits.push_back(bit);
        g_.cov_step.push_back(static_cast<uint32_t>(std::min<uint64_t>(step, UINT32_MAX)));
      }
      end = static_cast<uint32_t>(g_.cov_bits.size());
    };
    for (auto& r : raw_) {
      sg_edge& e = g_.nodes[r.first / 2].out[r.first % 2];
      make(r.second, e.cov, e.cov_end);
    }
    for (size_t i = 0; i < dead_raw_.size(); ++i) make(dead_raw_[i], g_.dead[i].cov, g_.dead[i].cov_end);
  }

  sweep_graph& g_;
  std::vector<swe_point> points_;
  std::unordered_map<swe_point, uint32_t, swe_point_hash> index_;
  // A state passed in the current stretch: after which step, and how much of
  // the stretch's lines and jump sides had been run by then.
  struct seen_at {
    uint64_t steps;
    size_t lines, sides, faults;
  };
  std::unordered_map<swe_point, seen_at, swe_point_hash> seen_;
  std::vector<std::pair<uint32_t, raw_cov>> raw_;
  std::vector<raw_cov> dead_raw_;
  std::vector<swe_fault> faults_;  // every fault met, as often as met
};

}  // namespace

void sweep_graph_build(const uint8_t* image, size_t n, const layout_model* layout, sweep_graph& g) {
  g = sweep_graph{};
  const swe_layout_hold hold(layout);
  builder(g).build(image, n);
  g.timed = layout != nullptr;
}
