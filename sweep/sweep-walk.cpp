// One seed's walk on the sweep's graph.
#include "sweep/sweep-walk.h"

#include <algorithm>

#include "session/session.h"
#include "session/sweep-engine.h"

namespace {

uint32_t advance(uint32_t place, uint32_t draws) {
  place += draws;
  while (place >= RANDOM_PERIOD16) place -= RANDOM_PERIOD16;
  return place;
}

// How often a long walk looks whether the sweep is to stop.
constexpr uint64_t CANCEL_EVERY = uint64_t{1} << 20;
// A bit per place of the random sequence.
constexpr size_t PLACE_WORDS = 65536 / 64;
// Edges of a stretch after which its states are marked as they are passed:
// a loop through the random sequence (65,535 draws a turn, at least) is then
// found on its first repeated state, not a few turns later as Brent's method
// alone finds it; shorter stretches do without the marks.
constexpr uint64_t MARK_FROM = 4096;
// The longest home-to-home stretch kept, and what a stretch kept costs
// besides its edges (the map's node and bucket).
constexpr uint64_t STRETCH_MAX = 4096;
constexpr size_t STRETCH_ENTRY_BYTES = 96;

}  // namespace

const sweep_draw_loop* sweep_loops::add(std::unique_ptr<sweep_draw_loop> loop) {
  std::lock_guard<std::mutex> hold(lock_);
  // Every place of one loop belongs to it alone: one is enough to know it.
  uint32_t some = 0;
  while (!loop->has(some)) ++some;
  if (const sweep_draw_loop* known = find(loop->anchor, some)) return known;
  loop->id = static_cast<uint32_t>(loops_.size());
  loop->next = head_[loop->anchor].load(std::memory_order_relaxed);
  const sweep_draw_loop* added = loop.get();
  loops_.push_back(std::move(loop));
  head_[added->anchor].store(added, std::memory_order_release);
  return added;
}

void sweep_walker::check_cancel() const {
  if (o_.cancel != nullptr && o_.cancel->load(std::memory_order_relaxed)) throw sweep_stopped();
}

// The loop through (node, place): one turn round it for its anchor, its
// length and what it runs, and a second for the anchor's places (keeping a
// node's places only once the turn shows which node is the anchor would
// take 8 KiB for each node the turn passes).
const sweep_draw_loop* sweep_walker::found_cycle(uint32_t node, uint32_t place) {
  auto loop = std::make_unique<sweep_draw_loop>();
  // A turn passes each of its edges many times (once per place, often):
  // their bits are gathered once per edge.
  std::vector<bool> edge_seen(g_.nodes.size() * 2, false);
  uint32_t n = node, p = place;
  uint64_t turn = 0;
  loop->anchor = node;
  do {
    loop->anchor = std::min(loop->anchor, n);
    const sg_node& nd = g_.nodes[n];
    const sg_edge& e = edge_of(nd, p);
    const size_t edge = size_t{n} * 2 + (&e == &nd.out[1] ? 1 : 0);
    if (!edge_seen[edge]) {
      edge_seen[edge] = true;
      loop->cov_bits.insert(loop->cov_bits.end(), g_.cov_bits.begin() + e.cov, g_.cov_bits.begin() + e.cov_end);
    }
    loop->steps += e.steps;
    loop->draws += e.draws;
    p = advance(p, e.draws);
    n = e.target;
    if (++turn % CANCEL_EVERY == 0) check_cancel();
  } while (n != node || p != place);
  loop->places.assign(PLACE_WORDS, 0);
  do {
    if (n == loop->anchor) loop->places[p / 64] |= uint64_t{1} << (p % 64);
    const sg_edge& e = edge_of(g_.nodes[n], p);
    p = advance(p, e.draws);
    n = e.target;
    if (++turn % CANCEL_EVERY == 0) check_cancel();
  } while (n != node || p != place);
  std::sort(loop->cov_bits.begin(), loop->cov_bits.end());
  loop->cov_bits.erase(std::unique(loop->cov_bits.begin(), loop->cov_bits.end()), loop->cov_bits.end());
  return loops_.add(std::move(loop));
}

bool sweep_marks::mark(uint32_t node, uint32_t place) {
  const uint64_t state = uint64_t{node} << 16 | place;
  if (!bits_.empty()) return mark_bit(state);
  if ((count_ + 1) * 2 > slots_.size()) {
    grow();
    if (!bits_.empty()) return mark_bit(state);
  }
  if (!insert(state)) return true;
  ++count_;
  return false;
}

bool sweep_marks::insert(uint64_t state) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>((state * 0x9E3779B97F4A7C15u) >> 20) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == state) return false;
    if (slots_[i] == EMPTY) {
      slots_[i] = state;
      return true;
    }
  }
}

bool sweep_marks::mark_bit(uint64_t state) {
  const size_t at = static_cast<size_t>(state >> 16) * PLACE_WORDS + (state & 0xFFFF) / 64;
  uint64_t& word = bits_[at];
  if (word == 0) bit_words_.push_back(at);
  const uint64_t bit = uint64_t{1} << (state % 64);
  const bool seen = (word & bit) != 0;
  word |= bit;
  if (!seen) ++count_;
  return seen;
}

// Twice the slots, or the bits once they would take less memory than that.
void sweep_marks::grow() {
  const size_t slots = std::max(MIN_SLOTS, slots_.size() * 2);
  std::vector<uint64_t> old;
  old.swap(slots_);
  if (slots >= nodes_ * PLACE_WORDS) {
    bits_.assign(nodes_ * PLACE_WORDS, 0);
    count_ = 0;
    for (uint64_t state : old) {
      if (state != EMPTY) mark_bit(state);
    }
    return;
  }
  slots_.assign(slots, EMPTY);
  for (uint64_t state : old) {
    if (state != EMPTY) insert(state);
  }
}

void sweep_marks::clear() {
  if (!bits_.empty()) {
    for (size_t word : bit_words_) bits_[word] = 0;
    bit_words_.clear();
  } else if (slots_.size() > MIN_SLOTS && count_ * 8 < slots_.size()) {
    // One long stretch does not make every later one clear its slots.
    std::vector<uint64_t>().swap(slots_);
  } else {
    std::fill(slots_.begin(), slots_.end(), EMPTY);
  }
  count_ = 0;
}

// Steps from `from` until the run is first at the loop's anchor state: what
// any walk into the loop counts, whichever way it found the loop.
uint64_t sweep_walker::steps_to_anchor(at from, const sweep_draw_loop& loop) const {
  uint32_t n = from.node, p = from.place;
  uint64_t steps = from.steps;
  for (uint64_t k = 1; !(n == loop.anchor && loop.has(p)); ++k) {
    const sg_edge& e = edge_of(g_.nodes[n], p);
    steps += e.steps;
    p = advance(p, e.draws);
    n = e.target;
    if (k % CANCEL_EVERY == 0) check_cancel();
  }
  return steps;
}

// The loop's proof: from the stretch's start to the walk's first meeting with
// the loop's anchor states, and one turn from there. A run whose proof fits
// the step budget never comes home; one whose proof does not is cut by it.
bool sweep_walker::proved_within_budget(at stretch, const sweep_draw_loop& loop) const {
  return steps_to_anchor(stretch, loop) + loop.steps <= o_.max_steps;
}

void sweep_walker::cover_to_budget(uint32_t node, uint32_t place, uint64_t steps, const sweep_draw_loop& loop) {
  const uint64_t max_steps = o_.max_steps;
  if (steps >= max_steps) return;
  // A whole turn from any of its states runs all of the loop.
  if (max_steps - steps >= loop.steps) {
    t_.cover.add_bits(loop.id, loop.cov_bits.data(), loop.cov_bits.data() + loop.cov_bits.size());
    return;
  }
  for (uint64_t k = 1; steps < max_steps; ++k) {
    const sg_node& n = g_.nodes[node];
    const sg_edge& e = edge_of(n, place);
    t_.add_edge_within(g_, node * 2 + (&e == &n.out[1] ? 1u : 0u), steps, max_steps);
    steps += e.steps;
    place = advance(place, e.draws);
    node = e.target;
    if (k % CANCEL_EVERY == 0) check_cancel();
  }
}

void sweep_walker::run_seeds(const uint16_t* seeds, size_t n, uint32_t resume,
                             const std::vector<sweep_resume>& resumes) {
  if (resume == SWEEP_NONE) {
    for (size_t i = 0; i < n; ++i) run_seed(seeds[i]);
    return;
  }
  const sweep_resume& from = resumes[resume];
  for (size_t i = 0; i < n; ++i) {
    const uint32_t seed = seeds[i];
    const sweep_draw_loop* loop = loops_.find(from.node, advance(seed, from.draws));
    if (loop == nullptr) {
      run_seed(seed, &from);
      continue;
    }
    // A walk from here would go round the loop to the anchor again and find
    // it there: the same class, with what it ran already the loop's.
    const at stretch{from.home_node, advance(seed, from.home_draws), from.home_steps};
    const sweep_class cls = proved_within_budget(stretch, *loop) ? sweep_class::never_home : sweep_class::budget;
    t_.count[static_cast<int>(cls)]++;
    t_.add_smallest(cls, seed);
    if (cls == sweep_class::budget) {
      // Cut somewhere in the loop, a place of its own for each seed.
      sweep_cover& cover = t_.cover;
      cover.begin_seed(seed);
      t_.add_edges(g_, from.edges);
      cover_to_budget(from.node, advance(seed, from.draws), from.steps, *loop);
      cover.end_seed();
      t_.add_cycles(from.cycles, 1);
      t_.home_visits += static_cast<uint64_t>(from.end.visits());
      continue;
    }
    auto b = std::find_if(batches_.begin(), batches_.end(),
                          [&](const in_loop_batch& x) { return x.loop == loop && x.cls == cls; });
    if (b == batches_.end()) b = batches_.insert(b, {loop, cls, 0, seed});
    ++b->seeds;
    b->first = std::min(b->first, seed);
  }
  for (const in_loop_batch& b : batches_) count_batch(b, from);
  batches_.clear();
}

void sweep_walker::count_batch(const in_loop_batch& b, const sweep_resume& from) {
  sweep_cover& cover = t_.cover;
  cover.begin_seed(b.first);
  t_.add_edges(g_, from.edges);
  cover.add_bits(b.loop->id, b.loop->cov_bits.data(), b.loop->cov_bits.data() + b.loop->cov_bits.size());
  cover.end_seed(b.seeds);
  t_.add_cycles(from.cycles, b.seeds);
  t_.home_visits += uint64_t{b.seeds} * static_cast<uint64_t>(from.end.visits());
  if (b.cls == sweep_class::never_home) t_.loops[b.loop].add(b.first, b.seeds);
}

sweep_walker::stretch_entry& sweep_walker::stretch_from(uint32_t node, uint32_t place) {
  const uint64_t key = uint64_t{node} << 16 | place;
  auto it = stretches_.find(key);
  if (it != stretches_.end()) return it->second;
  stretch_entry s;
  stretch_scratch_.clear();
  uint32_t n = node, p = place;
  bool ok = false;
  for (uint64_t k = 0; k < STRETCH_MAX; ++k) {
    const sg_node& nd = g_.nodes[n];
    const sg_edge& e = k == 0 ? nd.out[0] : edge_of(nd, p);
    stretch_scratch_.push_back(n * 2 + (&e == &nd.out[1] ? 1u : 0u));
    s.steps += e.steps;
    s.lines += e.lines;
    s.ms += e.ms;
    s.draws = advance(s.draws, e.draws);
    p = advance(p, e.draws);
    if (e.end != sg_end::node) break;
    n = e.target;
    if (g_.nodes[n].kind == sg_kind::home) {
      ok = true;
      break;
    }
  }
  if (ok) {
    std::sort(stretch_scratch_.begin(), stretch_scratch_.end());
    stretch_scratch_.erase(std::unique(stretch_scratch_.begin(), stretch_scratch_.end()), stretch_scratch_.end());
    const size_t bytes = (stretches_.size() + 1) * STRETCH_ENTRY_BYTES +
                         (stretch_edges_.size() + stretch_scratch_.size()) * sizeof(uint32_t);
    if (bytes <= stretch_bytes_) {
      s.target = n;
      s.edges = static_cast<uint32_t>(stretch_edges_.size());
      stretch_edges_.insert(stretch_edges_.end(), stretch_scratch_.begin(), stretch_scratch_.end());
      s.edges_end = static_cast<uint32_t>(stretch_edges_.size());
    }
  }
  if (s.target == SWEEP_NONE) s = stretch_entry{};
  if ((stretches_.size() + 1) * STRETCH_ENTRY_BYTES > stretch_bytes_) {
    // Full: the stretch is walked, and kept only until the next asks.
    stretch_none_ = s;
    stretch_none_.target = SWEEP_NONE;
    return stretch_none_;
  }
  return stretches_.emplace(key, s).first->second;
}

void sweep_walker::run_seed(uint32_t seed, const sweep_resume* from) {
  const uint64_t max_steps = o_.max_steps;
  sweep_cover& cover = t_.cover;
  cover.begin_seed(seed);
  if (++seed_serial_ == 0) {
    for (auto& [key, st] : stretches_) st.covered_in = 0;
    seed_serial_ = 1;
  }
  uint32_t node = g_.start;
  uint32_t place = seed % RANDOM_PERIOD16;
  uint64_t steps = 0, lines = 0, ms = 0;
  uint64_t home_steps = 0, home_lines = 0, home_ms = 0;  // at the last home visit
  emu_run_end end(o_.homes);
  // Brent's method within the stretch since the last home visit.
  at stretch{node, place, 0};
  uint64_t walked = 0, walked_in_budget = 0;
  if (from != nullptr) {
    node = from->node;
    place = advance(seed % RANDOM_PERIOD16, from->draws);
    steps = from->steps;
    lines = from->lines;
    ms = from->ms;
    home_steps = from->home_steps;
    home_lines = from->home_lines;
    home_ms = from->home_ms;
    end = from->end;
    stretch = {from->home_node, advance(seed % RANDOM_PERIOD16, from->home_draws), from->home_steps};
    walked = walked_in_budget = from->since_home;
    t_.add_edges(g_, from->edges);
    t_.add_cycles(from->cycles, 1);
  }
  uint32_t saved_node = node, saved_place = place;
  uint64_t power = 1, since = 0, edges = 0;
  sweep_class cls = sweep_class::budget;
  // A walk goes on past the step budget to prove a loop; what a run ran is
  // what it ran within the budget.
  auto take = [&](uint32_t at_node, int side, const sg_edge& e) {
    const uint64_t before = steps;
    steps += e.steps;
    lines += e.lines;
    ms += e.ms;
    place = advance(place, e.draws);
    const uint32_t edge = at_node * 2 + static_cast<uint32_t>(side);
    if (steps <= max_steps) {
      cover.add_edge(edge, g_.cov_bits.data() + e.cov, g_.cov_bits.data() + e.cov_end);
    } else {
      t_.add_edge_within(g_, edge, before, max_steps);
    }
  };
  auto in_loop = [&](const sweep_draw_loop& loop) {
    if (!proved_within_budget(stretch, loop)) {
      cover_to_budget(node, place, steps, loop);
      return sweep_class::budget;
    }
    // A turn proved within the budget ran all of the loop; the walk so far
    // ran the rest before it first came to the loop.
    cover.add_bits(loop.id, loop.cov_bits.data(), loop.cov_bits.data() + loop.cov_bits.size());
    if (&loop != last_loop_) {
      last_loop_ = &loop;
      last_loop_count_ = &t_.loops[&loop];
    }
    last_loop_count_->add(seed);
    return sweep_class::never_home;
  };
  for (;;) {
    const sg_node& n = g_.nodes[node];
    if (++edges % CANCEL_EVERY == 0) check_cancel();
    if (n.kind == sg_kind::home) {
      if (steps > max_steps) break;
      end.before_step(FSM_HOME);
      if (end.visits() > 1) t_.add_cycle({lines - home_lines, steps - home_steps, ms - home_ms});
      home_steps = steps;
      home_lines = lines;
      home_ms = ms;
      stretch = {node, place, steps};
      saved_node = node;
      saved_place = place;
      power = 1;
      since = 0;
      walked = walked_in_budget = 0;
      if (!seen_.empty()) seen_.clear();
      if (end.goes_on()) {
        stretch_entry& st = stretch_from(node, place);
        if (st.target != SWEEP_NONE && steps + st.steps <= max_steps) {
          // A seed that passed the stretch before took its edges then.
          const uint32_t from_edge = st.covered_in == seed_serial_ ? st.edges_end : st.edges;
          st.covered_in = seed_serial_;
          for (uint32_t k = from_edge; k != st.edges_end; ++k) {
            const uint32_t edge = stretch_edges_[k];
            if (cover.took(edge)) continue;
            const sg_edge& e = g_.nodes[edge / 2].out[edge % 2];
            cover.add_edge(edge, g_.cov_bits.data() + e.cov, g_.cov_bits.data() + e.cov_end);
          }
          steps += st.steps;
          lines += st.lines;
          ms += st.ms;
          place = advance(place, st.draws);
          node = st.target;
          continue;
        }
      }
      const sg_edge& e = n.out[0];
      take(node, 0, e);
      if (!end.goes_on()) {
        if (steps <= max_steps) cls = sweep_class::home;
        break;
      }
      node = e.target;
      continue;
    }
    const sg_edge& e = edge_of(n, place);
    const int side = &e == &n.out[1] ? 1 : 0;
    take(node, side, e);
    if (e.end == sg_end::fatal) {
      if (steps <= max_steps) {
        cls = sweep_class::fatal;
        t_.fatals[static_cast<uint16_t>(e.target)].add(seed);
      }
      break;
    }
    if (e.end == sg_end::dead) {
      if (steps <= max_steps) {
        cls = sweep_class::never_home;
        t_.dead_loops[e.target].add(seed);
      }
      break;
    }
    node = e.target;
    if (g_.nodes[node].kind == sg_kind::home) continue;
    if (const sweep_draw_loop* loop = loops_.find(node, place)) {
      cls = in_loop(*loop);
      break;
    }
    if (node == saved_node && place == saved_place) {
      cls = in_loop(*found_cycle(node, place));
      break;
    }
    if (walked >= MARK_FROM && seen_.mark(node, place)) {
      cls = in_loop(*found_cycle(node, place));
      break;
    }
    if (++since == power) {
      saved_node = node;
      saved_place = place;
      power *= 2;
      since = 0;
    }
    // Past the budget, a walk goes on only as long as a loop it might still
    // prove within the budget could take to show. Such a loop came back to
    // its first state within the budget: Brent's method sees it within three
    // times that from the stretch's start, and the marks by the first repeat
    // of a state marked, at most MARK_FROM edges past the last edge within
    // the budget (the loop's first state is the stretch's second at the
    // earliest: the state right after leaving home comes only from home).
    ++walked;
    if (steps <= max_steps) {
      walked_in_budget = walked;
    } else if (walked > 3 * max_steps + 3 || walked > walked_in_budget + MARK_FROM) {
      break;
    }
  }
  cover.end_seed();
  if (!seen_.empty()) seen_.clear();
  const int c = static_cast<int>(cls);
  t_.count[c]++;
  t_.add_smallest(cls, seed);
  t_.home_visits += static_cast<uint64_t>(end.visits());
  if (cls == sweep_class::home || cls == sweep_class::fatal) {
    t_.trace_lines += lines;
    t_.steps += steps;
  }
  if (cls == sweep_class::home) {
    t_.run_lines.add(lines);
    t_.run_steps.add(steps);
  }
}
