// Sweep: a checked script run under every seed, each run classified, with what ran.
//
// A run is decided by its control state and the 16-bit random state, and the
// random state only matters where a step draws. So the sweep works in two
// stages:
//
// 1. The graph (one thread, on the engine). Its nodes are the run's start,
//    every home visit and every step about to draw, each a control state
//    without the random state. From each node the engine runs the script on,
//    once per outcome of the draw ('?' jumps or not, '$' reads 0 or 1, a motor
//    poll only draws), until the next node, a fatal error, or a state it has
//    already been in within that stretch (a loop that neither draws nor comes
//    home). Each edge keeps its steps, trace lines and the lines and jump sides
//    it ran. The graph is small: its size is the script's, not the seeds'.
//
// 2. The seeds (every thread). A seed starts at the start node at its place in
//    the random sequence and follows the edges, each draw taken from the
//    sequence. At checkpoints (home nodes, and nodes that close a cycle of the
//    graph, so that every cycle of a run passes one) a table indexed by the
//    place in the sequence remembers where the run from there goes: the next
//    home visit (after how many steps and trace lines, at which place, and what
//    it ran), a loop without home, or a fatal error. A walk keeps the
//    checkpoint states it passes (in its path, and in marks of its own thread
//    once it is long); meeting one again proves a loop without home, and every
//    state of the walk then gets its answer. So each state is worked out about once, however many
//    seeds reach it, and a loop that draws all 65535 random values is walked
//    once (at most once per thread), not once per seed.
//
// Every table entry is a function of its state alone, so the results do not
// depend on which thread worked out which entry: the threads share the
// tables, and their per-seed counts are merged by content.
#include "layoutcheck/sweep.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "control/fsm.h"
#include "layoutcheck/atomic-ref.h"
#include "layoutcheck/sweep-engine.h"
#include "platform/platform.h"
#include "script/script-exec.h"
#include "script/script-read.h"

namespace {

constexpr uint32_t PERIOD = 65535;

// The random sequence as tables: the state after k draws, and the states
// after and before any state.
struct sequence {
  uint16_t value[PERIOD];
  uint16_t next[65536];
  uint16_t previous[65536];
};

std::unique_ptr<sequence> make_sequence_tables() {
  auto seq = std::make_unique<sequence>();
  swe_sequence(seq->value);
  seq->next[0] = 0;
  seq->previous[0] = 0;
  for (uint32_t k = 0; k < PERIOD; ++k) {
    seq->next[seq->value[k]] = seq->value[(k + 1) % PERIOD];
    seq->previous[seq->value[(k + 1) % PERIOD]] = seq->value[k];
  }
  return seq;
}

// The sequence is the engine's, the same for every script: built once.
const sequence& the_sequence() {
  static const std::unique_ptr<sequence> seq = make_sequence_tables();
  return *seq;
}

// What one thread writes all the time stays on cache lines of its own, and
// what every thread reads all the time shares none with what any writes:
// memory that is read by all and written by one on the same line is fetched
// anew by every reader after each write.
constexpr size_t CACHE_LINE = 64;

// An allocator that gives whole cache lines, for the arrays every thread
// reads on every step of a walk.
template <typename T>
struct line_allocator {
  using value_type = T;
  line_allocator() = default;
  template <typename U>
  line_allocator(const line_allocator<U>&) {}
  static size_t bytes(size_t n) {
    return (n * sizeof(T) + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
  }
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(bytes(n), std::align_val_t{CACHE_LINE}));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{CACHE_LINE}); }
  template <typename U>
  bool operator==(const line_allocator<U>&) const {
    return true;
  }
};
template <typename T>
using line_vector = std::vector<T, line_allocator<T>>;

// A turn of a spin: the processor is told that this is a spin, which spares
// the other thread of its core and keeps the spin off the memory bus. (Giving
// the processor to the system instead, as a yield does, costs a thread here
// up to milliseconds before it runs again.)
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  for (int i = 0; i < 32; ++i) __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// A turn of waiting for a thread that holds a lock: a spin at first, and once
// the wait is long the processor goes to the system, so that a holder the
// system stopped gets one back.
inline void lock_wait(unsigned& tries) {
  if (++tries > 64) {
    std::this_thread::yield();
  } else {
    spin_pause();
  }
}

// Where a pair of set ids (a << 32 | b) lands in a hash table.
inline size_t pair_hash(uint64_t key) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 32);
}

// A lock for the short stretches the threads share (a lookup, a union of a
// few words): sleeping in the system while another thread holds it costs
// more than the whole stretch, so a thread that finds it taken spins.
class spin_lock {
 public:
  void lock() {
    for (unsigned tries = 0; flag_.test_and_set(std::memory_order_acquire);) {
      while (flag_.test(std::memory_order_relaxed)) lock_wait(tries);
    }
  }
  bool try_lock() {
    return !flag_.test(std::memory_order_relaxed) && !flag_.test_and_set(std::memory_order_acquire);
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

// ---------------------------------------------------------------------------
// Sets of lines and jump sides, interned: equal sets have equal ids, id 0 is
// the empty set, and unions are remembered. One pool serves every thread; each
// thread keeps the unions it has asked for in a set_cache in front of it.

class set_pool {
 public:
  explicit set_pool(size_t bits) : words_(std::max<size_t>(1, (bits + 63) / 64)) {
    std::vector<uint64_t> empty(words_, 0);
    intern(empty.data());
  }

  size_t words() const { return words_; }
  // Only while no thread adds sets (building the graph, merging).
  const uint64_t* get(uint32_t id) const { return data_.data() + size_t{id} * words_; }

  uint32_t intern(const uint64_t* w) {
    std::lock_guard<spin_lock> hold(lock_);
    return intern_locked(w);
  }

  // The union of sets a < b. Every thread asks for the same few unions at
  // the start of a sweep: the first of them are found without the lock.
  uint32_t unite(uint32_t a, uint32_t b) {
    const uint64_t key = uint64_t{a} << 32 | b;
    // While another thread holds the lock, it may be adding just this union:
    // look again rather than queue for the lock.
    for (unsigned tries = 0;; lock_wait(tries)) {
      if (const uint32_t id = find_fast(key); id != 0) return id;
      if (lock_.try_lock()) break;
    }
    std::lock_guard<spin_lock> hold(lock_, std::adopt_lock);
    auto it = unions_.find(key);
    if (it != unions_.end()) return it->second;
    scratch_.resize(words_);
    for (size_t i = 0; i < words_; ++i) scratch_[i] = get(a)[i] | get(b)[i];
    const uint32_t id = intern_locked(scratch_.data());
    unions_.emplace(key, id);
    if (2 * (fast_used_ + 1) <= FAST_SLOTS) {
      // The only writer (under the lock): the id first, then the key that
      // makes readers take it.
      size_t i = slot_of(key);
      while (fast_[i].key.load(std::memory_order_relaxed) != FAST_EMPTY) i = (i + 1) % FAST_SLOTS;
      fast_[i].id.store(id, std::memory_order_relaxed);
      fast_[i].key.store(key, std::memory_order_release);
      ++fast_used_;
    }
    return id;
  }

 private:
  uint32_t intern_locked(const uint64_t* w) {
    uint64_t h = 0xCBF29CE484222325u;
    for (size_t i = 0; i < words_; ++i) h = (h ^ w[i]) * 0x100000001B3u + (h >> 31);
    auto range = by_hash_.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      if (std::equal(w, w + words_, get(it->second))) return it->second;
    }
    const uint32_t id = static_cast<uint32_t>(data_.size() / words_);
    data_.insert(data_.end(), w, w + words_);
    by_hash_.emplace(h, id);
    return id;
  }

  static constexpr size_t FAST_SLOTS = 4096;
  static constexpr uint64_t FAST_EMPTY = UINT64_MAX;  // a < b: no key is all ones
  struct fast_slot {
    std::atomic<uint64_t> key{FAST_EMPTY};
    std::atomic<uint32_t> id{0};
  };
  // The union's id, or 0 (the empty set, never the union of a < b) when it
  // is not in the fast table.
  uint32_t find_fast(uint64_t key) const {
    for (size_t i = slot_of(key);; i = (i + 1) % FAST_SLOTS) {
      const uint64_t k = fast_[i].key.load(std::memory_order_acquire);
      if (k == key) return fast_[i].id.load(std::memory_order_relaxed);
      if (k == FAST_EMPTY) return 0;
    }
  }
  static size_t slot_of(uint64_t key) { return pair_hash(key) % FAST_SLOTS; }

  size_t words_;
  std::unique_ptr<fast_slot[]> fast_ = std::make_unique<fast_slot[]>(FAST_SLOTS);
  size_t fast_used_ = 0;  // under lock_
  spin_lock lock_;
  std::vector<uint64_t> data_;
  std::unordered_multimap<uint64_t, uint32_t> by_hash_;
  std::unordered_map<uint64_t, uint32_t> unions_;
  std::vector<uint64_t> scratch_;
};

class set_cache {
 public:
  explicit set_cache(set_pool& pool) : pool_(pool) {}

  uint32_t unite(uint32_t a, uint32_t b) {
    if (a == b || b == 0) return a;
    if (a == 0) return b;
    if (a > b) std::swap(a, b);
    const uint64_t key = uint64_t{a} << 32 | b;
    const size_t mask = slots_.size() - 1;
    for (size_t i = pair_hash(key) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (s.key == key) return s.id;
      if (s.key == EMPTY) break;
    }
    // Not asked for by this thread before: the pool (and its lock) is met
    // once per pair and thread, never again for that pair.
    const uint32_t id = pool_.unite(a, b);
    if (2 * (used_ + 1) > slots_.size()) grow();
    place(key, id);
    ++used_;
    return id;
  }

 private:
  static constexpr uint64_t EMPTY = UINT64_MAX;  // a < b, so no key is all ones
  struct slot {
    uint64_t key = EMPTY;
    uint32_t id = 0;
  };
  void place(uint64_t key, uint32_t id) {
    const size_t mask = slots_.size() - 1;
    size_t i = pair_hash(key) & mask;
    while (slots_[i].key != EMPTY) i = (i + 1) & mask;
    slots_[i] = {key, id};
  }

  void grow() {
    line_vector<slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.key != EMPTY) place(s.key, s.id);
    }
  }

  set_pool& pool_;
  line_vector<slot> slots_ = line_vector<slot>(256);
  size_t used_ = 0;
};

// ---------------------------------------------------------------------------
// The graph.

enum class node_kind : uint8_t { start, home, draw };
enum class draw_kind : uint8_t { threshold, parity, discard };
enum class end_kind : uint8_t { node, fatal, dead };

constexpr uint32_t NO_JUMP = UINT32_MAX;

struct edge {
  end_kind end = end_kind::node;
  uint32_t target = 0;  // node, fatal line, or dead loop
  uint64_t steps = 0;   // to the target; for a dead loop, until its state comes back
  uint64_t lines = 0;   // trace lines
  uint32_t cov = 0;     // lines and jump sides run
  bool used = false;
};

struct node {
  swe_point at;
  node_kind kind = node_kind::draw;
  draw_kind draw = draw_kind::discard;
  uint16_t threshold = 0;  // '?': the jump is taken when the value drawn is below it
  uint8_t want = 0;        // '$': the jump is taken when the sensor reads this
  edge out[2];             // a draw's outcomes: [0] jump not taken (or no jump), [1] taken
  int32_t checkpoint = -1;
  int32_t home_index = -1;
};

// A loop that neither draws nor comes home, found while building an edge.
struct dead_loop {
  uint32_t cov = 0;
  uint64_t steps = 0;
};

// Thresholds of the '?' jump: probability p in tenths of the 16-bit range.
uint16_t prob_threshold(uint8_t p) { return static_cast<uint16_t>(uint32_t{p} * 65535 / 10); }

bool is_draw_point(const swe_point& p) {
  if (p.pattern() != SCRIPT_RUNNING) return false;
  return p.state() == SCRIPT_MOTOR_WAIT || p.state() == SCRIPT_JUMP_SENSOR ||
         (p.state() == SCRIPT_JUMP_RANDOM && p.param(1) < 10);
}

// Whether the jump of a draw node is taken for the value r drawn.
bool jump_taken(const node& n, uint16_t r) {
  switch (n.draw) {
    case draw_kind::threshold: return r < n.threshold;
    case draw_kind::parity: return ((r & 1) == 0 ? 1 : 0) == n.want;
    case draw_kind::discard: return false;
  }
  return false;
}

struct graph {
  line_vector<node> nodes;
  line_vector<dead_loop> dead;
  uint32_t start = 0;
  uint32_t homes = 0;       // home nodes
  uint32_t checkpoints = 0;
  size_t line_count = 0;    // bits [0, line_count) of a set are lines
  std::vector<uint32_t> jump_of_line;  // index into the jumps, or NO_JUMP
  std::vector<sweep_jump> jumps;
  std::unique_ptr<set_pool> pool;
};

// What an edge ran, before the sets can be built (their width is known only
// once every line number the runs read has been seen).
struct raw_cov {
  std::vector<uint16_t> lines;
  std::vector<std::pair<uint16_t, uint8_t>> sides;  // jump line, taken
};

class graph_builder {
 public:
  graph_builder(graph& g, const sequence& seq) : g_(g), seq_(seq) {}

  void build(const uint8_t* image, size_t n, std::vector<uint8_t>& line_kind) {
    swe_load(image, n, line_kind);
    g_.start = add_node(swe_save(), node_kind::start);
    for (uint32_t i = 0; i < g_.nodes.size(); ++i) expand(i);
    finish(line_kind);
  }

 private:
  uint32_t add_node(const swe_point& p, node_kind kind) {
    auto it = index_.find(p);
    if (it != index_.end()) return it->second;
    node nd;
    nd.at = p;
    nd.kind = kind;
    if (kind == node_kind::home) nd.home_index = static_cast<int32_t>(g_.homes++);
    if (kind == node_kind::draw) {
      if (p.state() == SCRIPT_JUMP_RANDOM) {
        nd.draw = draw_kind::threshold;
        nd.threshold = prob_threshold(p.param(1));
      } else if (p.state() == SCRIPT_JUMP_SENSOR) {
        nd.draw = draw_kind::parity;
        nd.want = p.param(2);
      }
    }
    uint32_t id = static_cast<uint32_t>(g_.nodes.size());
    g_.nodes.push_back(nd);
    index_.emplace(p, id);
    return id;
  }

  void expand(uint32_t id) {
    const node nd = g_.nodes[id];
    if (nd.kind != node_kind::draw) {
      walk(id, 0, -1, 0);
      return;
    }
    switch (nd.draw) {
      case draw_kind::discard:
        walk(id, 0, -1, 1);
        break;
      case draw_kind::threshold:
        walk(id, 0, 0, PERIOD);  // the largest value is never below a threshold
        if (nd.threshold > 1) walk(id, 1, 1, 1);
        break;
      case draw_kind::parity:
        walk(id, 0, 0, nd.want == 1 ? 1 : 2);  // the sensor reads 1 for an even value
        walk(id, 1, 1, nd.want == 1 ? 2 : 1);
        break;
    }
  }

  // Runs from node `id` until the next node; `drawn` (if non-zero) is the value
  // its first step draws, `side` the jump side that value makes it take.
  void walk(uint32_t id, int out, int side, uint32_t drawn) {
    swe_restore(g_.nodes[id].at);
    if (drawn != 0) swe_set_random(seq_.previous[drawn]);
    const uint64_t lines0 = swe_trace_lines();
    edge e;
    e.used = true;
    raw_cov cov;
    // Kept from walk to walk, which spares their memory.
    auto& seen = seen_;
    auto& lines_at = lines_at_;  // cov.lines.size() after each step
    auto& sides_at = sides_at_;
    seen.clear();
    lines_at.clear();
    sides_at.clear();
    swe_point cur = g_.nodes[id].at;
    uint64_t steps = 0;
    for (;;) {
      const bool reads = cur.pattern() == SCRIPT_RUNNING && cur.state() == SCRIPT_NEXT;
      const bool jumps = cur.pattern() == SCRIPT_RUNNING &&
                         (cur.state() == SCRIPT_JUMP_RANDOM || cur.state() == SCRIPT_JUMP_SENSOR);
      const uint16_t jump_line = cur.line();
      uint16_t fatal_line = 0;
      const bool ok = swe_step(&fatal_line);
      ++steps;
      if (!ok) {
        e.end = end_kind::fatal;
        e.target = fatal_line;
        break;
      }
      cur = swe_save();
      if (reads) cov.lines.push_back(cur.line());
      if (jumps) {
        // The first step of a draw node's edge makes the drawn side; a '?'
        // certain to jump does not draw.
        uint8_t taken = side >= 0 && steps == 1 ? static_cast<uint8_t>(side) : 1;
        cov.sides.emplace_back(jump_line, taken);
      }
      lines_at.push_back(cov.lines.size());
      sides_at.push_back(cov.sides.size());
      if (cur.pattern() == FSM_HOME) {
        e.target = add_node(cur, node_kind::home);
        break;
      }
      if (is_draw_point(cur)) {
        e.target = add_node(cur, node_kind::draw);
        break;
      }
      auto [it, fresh] = seen.emplace(cur, steps);
      if (!fresh) {
        // Back in a state of this stretch without a draw or a home visit:
        // the run goes round for ever. Its loop is what ran since then.
        const uint64_t from = it->second;
        raw_cov loop;
        loop.lines.assign(cov.lines.begin() + static_cast<ptrdiff_t>(lines_at[from - 1]), cov.lines.end());
        loop.sides.assign(cov.sides.begin() + static_cast<ptrdiff_t>(sides_at[from - 1]), cov.sides.end());
        e.end = end_kind::dead;
        e.target = static_cast<uint32_t>(g_.dead.size());
        g_.dead.push_back({0, steps - from});
        dead_raw_.push_back(std::move(loop));
        break;
      }
    }
    e.steps = steps;
    e.lines = swe_trace_lines() - lines0;
    g_.nodes[id].out[out] = e;
    raw_.emplace_back(id * 2 + static_cast<uint32_t>(out), std::move(cov));
  }

  // Sizes the sets, builds them, and chooses the checkpoints.
  void finish(const std::vector<uint8_t>& line_kind) {
    size_t max_line = line_kind.size();
    auto see = [&](const raw_cov& c) {
      for (uint16_t l : c.lines) max_line = std::max<size_t>(max_line, l + 1u);
    };
    for (auto& r : raw_) see(r.second);
    for (auto& r : dead_raw_) see(r);
    g_.line_count = max_line;
    g_.jump_of_line.assign(max_line, NO_JUMP);
    for (size_t l = 0; l < line_kind.size(); ++l) {
      if (line_kind[l] == SCRIPT_JUMP_RANDOM || line_kind[l] == SCRIPT_JUMP_SENSOR) {
        g_.jump_of_line[l] = static_cast<uint32_t>(g_.jumps.size());
        sweep_jump j{};
        j.line = static_cast<uint16_t>(l);
        j.letter = line_kind[l] == SCRIPT_JUMP_RANDOM ? '?' : '$';
        g_.jumps.push_back(j);
      }
    }
    g_.pool = std::make_unique<set_pool>(max_line + 2 * g_.jumps.size());
    std::vector<uint64_t> w(g_.pool->words());
    auto make = [&](const raw_cov& c) {
      std::fill(w.begin(), w.end(), 0);
      for (uint16_t l : c.lines) w[l / 64] |= uint64_t{1} << (l % 64);
      for (auto [l, taken] : c.sides) {
        if (l >= max_line || g_.jump_of_line[l] == NO_JUMP) continue;
        size_t bit = max_line + 2 * g_.jump_of_line[l] + taken;
        w[bit / 64] |= uint64_t{1} << (bit % 64);
      }
      return g_.pool->intern(w.data());
    };
    for (auto& r : raw_) g_.nodes[r.first / 2].out[r.first % 2].cov = make(r.second);
    for (size_t i = 0; i < dead_raw_.size(); ++i) g_.dead[i].cov = make(dead_raw_[i]);

    // Every cycle of the graph passes a node that a depth-first search from
    // the start reaches again while it is still open; home nodes are
    // checkpoints too, so that home-to-home stretches are remembered.
    std::vector<uint8_t> mark(g_.nodes.size(), 0);  // 0 new, 1 open, 2 done
    std::vector<std::pair<uint32_t, int>> stack{{g_.start, 0}};
    mark[g_.start] = 1;
    while (!stack.empty()) {
      auto& [v, k] = stack.back();
      if (k == 2) {
        mark[v] = 2;
        stack.pop_back();
        continue;
      }
      const edge& e = g_.nodes[v].out[k++];
      if (!e.used || e.end != end_kind::node) continue;
      if (mark[e.target] == 1) {
        g_.nodes[e.target].checkpoint = 0;
      } else if (mark[e.target] == 0) {
        mark[e.target] = 1;
        stack.emplace_back(e.target, 0);
      }
    }
    for (node& nd : g_.nodes) {
      if (nd.kind == node_kind::home) nd.checkpoint = 0;
      if (nd.checkpoint == 0) nd.checkpoint = static_cast<int32_t>(g_.checkpoints++);
    }
  }

  graph& g_;
  const sequence& seq_;
  std::unordered_map<swe_point, uint32_t, swe_point_hash> index_;
  std::unordered_map<swe_point, uint64_t, swe_point_hash> seen_;
  std::vector<size_t> lines_at_, sides_at_;
  std::vector<std::pair<uint32_t, raw_cov>> raw_;
  std::vector<raw_cov> dead_raw_;
};

// ---------------------------------------------------------------------------
// The seeds.

enum class out_kind : uint32_t { unknown, home, loop, fatal };

// Where the run from a checkpoint state goes: to the next home visit, into a
// loop without home (steps: until the run is back in a state it was in), or to
// a fatal error (steps: up to and with the fatal step).
struct memo_entry {
  uint64_t steps;
  uint32_t lines;    // saturates (see sat32)
  uint32_t cov;
  uint32_t payload;  // home: home node << 16 | place in the sequence; loop: loop; fatal: line
  out_kind kind;
};

// Counts of a stretch as a table keeps them. A stretch with more steps (or
// trace lines) than this is over any budget: sweep_run caps max_steps below it.
uint32_t sat32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// A table entry: a memo_entry in 16 bytes, the kind in the top bits of the
// payload (a home node index below 2^14, a loop index below 2^30).
struct memo_slot {
  uint32_t steps, lines, cov, word;
};
constexpr int KIND_SHIFT = 30;
constexpr uint32_t HOME_NODES_MAX = 1u << 14;

// The table of one checkpoint: an entry per random state, all unknown (zero)
// at first, shared by every thread. Entries are in the order of the random
// sequence, not of the state's value: seeds that follow each other start at
// neighbouring places and draw onwards from there, so the runs of one chunk
// of seeds touch one stretch of each table, and threads keep to their own. An entry is a function of its state, so
// threads that work out the same entry at once write the same values; each
// writes the counts first and the word with the kind last, and a reader that
// sees a kind other than unknown sees the counts written before it.
//
// Runs reach the random states in no order, so the whole table is touched
// soon.
constexpr size_t HUGE_PAGE = size_t{2} << 20;

// Zeroed memory for tables that runs touch here and there: fresh pages from
// the system (zero already), in huge pages where it has them, which turns
// hundreds of page faults per table into one.
class big_block {
 public:
  // huge_from: where huge pages may start (a block's first pages may be all a
  // run touches, and a huge page costs more to clear than a few small ones);
  // SIZE_MAX for none (a thread's marks: it touches only its seeds' stretch).
  explicit big_block(size_t bytes, size_t huge_from = 0)
      : bytes_(std::max<size_t>(bytes, 1)), data_(platform_pages_alloc(bytes_, huge_from)) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~big_block() { platform_pages_free(data_, bytes_); }
  big_block(const big_block&) = delete;
  big_block& operator=(const big_block&) = delete;

  template <typename T>
  T* as() const {
    return static_cast<T*>(data_);
  }

 private:
  size_t bytes_;
  void* data_;
};

bool memo_read(memo_slot& m, memo_entry& out) {
  const uint32_t word = atomic_ref_to<uint32_t>(m.word).load(std::memory_order_acquire);
  out.kind = static_cast<out_kind>(word >> KIND_SHIFT);
  if (out.kind == out_kind::unknown) return false;
  out.payload = word & ((1u << KIND_SHIFT) - 1);
  out.steps = atomic_ref_to<uint32_t>(m.steps).load(std::memory_order_relaxed);
  out.lines = atomic_ref_to<uint32_t>(m.lines).load(std::memory_order_relaxed);
  out.cov = atomic_ref_to<uint32_t>(m.cov).load(std::memory_order_relaxed);
  return true;
}

// The tables of every checkpoint, kept from one sweep to the next: fresh
// pages cost a fault and a clear each, more than the whole sweep of a small
// script. Between sweeps every entry is unknown (zero): a sweep marks each
// stretch of STRETCH entries it writes, and its threads clear those stretches
// once the walks are done.
class table_store {
 public:
  static constexpr size_t STRETCH = 4096;

  // Room for n checkpoints, all unknown.
  memo_slot* fit(size_t n) {
    if (n > checkpoints_ || !clean_ || !block_) {
      block_.reset();
      checkpoints_ = std::max<size_t>(n, 1);
      block_ = std::make_unique<big_block>(checkpoints_ * 65536 * sizeof(memo_slot));
      dirty_.assign(stretches(), 0);
    }
    // Until the stretches are cleared, a sweep that stops early (an
    // exception) leaves entries behind: the next one starts afresh.
    clean_ = false;
    return block_->as<memo_slot>();
  }

  // Marks the stretch of entry i of the block as written.
  void written(size_t i) {
    atomic_ref_to<uint8_t> d(dirty_[i / STRETCH]);
    if (d.load(std::memory_order_relaxed) == 0) d.store(1, std::memory_order_relaxed);
  }

  // Clears written stretches, each caller taking the next from `next`, until
  // none is left; once every caller is back, the tables are all unknown again.
  void clear(std::atomic<size_t>& next) {
    memo_slot* base = block_->as<memo_slot>();
    for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < stretches();
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      if (dirty_[k] == 0) continue;
      std::memset(static_cast<void*>(base + k * STRETCH), 0, STRETCH * sizeof(memo_slot));
      dirty_[k] = 0;
    }
  }
  void cleared() { clean_ = true; }

 private:
  size_t stretches() const { return checkpoints_ * 65536 / STRETCH; }

  std::unique_ptr<big_block> block_;
  line_vector<uint8_t> dirty_;
  size_t checkpoints_ = 0;
  bool clean_ = true;
};

// One per process; sweeps take turns (sweep_run holds sweep_lock).
table_store tables;

void memo_write(memo_slot& m, const memo_entry& v) {
  atomic_ref_to<uint32_t>(m.steps).store(sat32(v.steps), std::memory_order_relaxed);
  atomic_ref_to<uint32_t>(m.lines).store(v.lines, std::memory_order_relaxed);
  atomic_ref_to<uint32_t>(m.cov).store(v.cov, std::memory_order_relaxed);
  const uint32_t word = static_cast<uint32_t>(v.kind) << KIND_SHIFT | v.payload;
  atomic_ref_to<uint32_t>(m.word).store(word, std::memory_order_release);
}

struct loop_info {
  uint64_t key;  // the smallest checkpoint state of the loop, or a dead loop's index
  uint32_t cov;
  uint64_t steps, draws;
};

constexpr uint64_t DEAD_KEY = uint64_t{1} << 63;

// What the threads share: the graph, the sequence, the tables, the sets and
// the loops found.
class alignas(CACHE_LINE) shared {
 public:
  shared(const graph& graph_, const sequence& seq_, const sweep_options& o_, table_store& store)
      : g(graph_),
        seq(seq_),
        max_steps(o_.max_steps),
        homes(o_.homes),
        store_(store),
        tables_(store.fit(graph_.checkpoints)) {
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
      if (g.nodes[i].kind == node_kind::home) home_node_.push_back(i);
    }
  }
  shared(const shared&) = delete;
  shared& operator=(const shared&) = delete;

  memo_slot* table(int32_t checkpoint) {
    return tables_ + size_t{65536} * static_cast<uint32_t>(checkpoint);
  }

  void write(int32_t checkpoint, uint16_t at, const memo_entry& v) {
    const size_t i = size_t{65536} * static_cast<uint32_t>(checkpoint) + at;
    store_.written(i);
    memo_write(tables_[i], v);
  }

  uint32_t loop_index(uint64_t key, uint32_t cov, uint64_t steps, uint64_t draws) {
    std::lock_guard<spin_lock> hold(loops_lock_);
    auto [it, fresh] = loop_of_key_.emplace(key, static_cast<uint32_t>(loops_.size()));
    if (fresh) loops_.push_back({key, cov, steps, draws});
    return it->second;
  }
  // Only once every thread has finished.
  const std::vector<loop_info>& loops() const { return loops_; }

  uint32_t home_node(uint32_t home_index) const { return home_node_[home_index]; }

  // Read by every thread all the time.
  const graph& g;
  const sequence& seq;
  const uint64_t max_steps;
  const int32_t homes;

 private:
  table_store& store_;
  memo_slot* tables_;
  line_vector<uint32_t> home_node_;
  // Written by whoever finds a loop: lines of their own.
  alignas(CACHE_LINE) spin_lock loops_lock_;
  std::unordered_map<uint64_t, uint32_t> loop_of_key_;
  std::vector<loop_info> loops_;
};

struct seed_count {
  uint32_t seeds = 0;
  uint32_t first = SWEEP_NONE;
  void add(uint32_t s, uint32_t n = 1) {
    seeds += n;
    first = std::min(first, s);
  }
};

// A checkpoint state the walk under way has passed. A walk passes each state
// at most once, so a path has at most checkpoints x 65535 entries.
struct path_entry {
  int32_t checkpoint;
  uint16_t at;
  uint64_t steps, lines, draws;
  uint32_t seg_cov;  // what ran from this entry to the next
};

// What the thread of a worker keeps from one sweep to the next, since setting
// it up costs page faults: room for a path and, for long walks, marks of the
// checkpoint states (the walk that last passed each). Walks are numbered on
// across sweeps, so an old mark never matches.
struct alignas(CACHE_LINE) walk_scratch {
  std::unique_ptr<big_block> marks, path;
  size_t checkpoints = 0;        // what the path has room for
  size_t marks_checkpoints = 0;  // what the marks have room for
  uint32_t walk = 0;

  void fit(size_t n) {
    if (n <= checkpoints && path) return;
    checkpoints = std::max<size_t>(n, 1);
    path = std::make_unique<big_block>((checkpoints * PERIOD + 1) * sizeof(path_entry), HUGE_PAGE);
  }

  // Most walks are short and never need the marks: they are made when one
  // first does. A thread touches only its seeds' stretch of them: small pages.
  uint32_t* marks_for(size_t n) {
    if (n > marks_checkpoints || !marks) {
      marks_checkpoints = std::max<size_t>(n, 1);
      marks = std::make_unique<big_block>(marks_checkpoints * 65536 * sizeof(uint32_t), SIZE_MAX);
    }
    return marks->as<uint32_t>();
  }
};

// One per worker index; sweeps take turns (sweep_run holds sweep_lock).
std::mutex sweep_lock;
std::vector<std::unique_ptr<walk_scratch>> scratches;

class alignas(CACHE_LINE) worker {
 public:
  worker(shared& sh, set_pool& pool, walk_scratch& scratch)
      : sets_(pool), sh_(sh), g_(sh.g), scratch_(scratch) {
    scratch_.fit(g_.checkpoints);
    path_ = scratch_.path->as<path_entry>();
  }

  void run_seed(uint32_t s) {
    // A seed's run starts where the seed leaves the random sequence.
    uint16_t at = static_cast<uint16_t>(s % PERIOD);
    uint64_t steps = 0, lines = 0;
    uint32_t cov = 0;
    int32_t homes = 0;
    sweep_class cls;
    memo_entry o = walk(g_.start, at);
    for (;;) {
      steps += o.steps;
      lines += o.lines;
      cov = sets_.unite(cov, o.cov);
      if (steps > sh_.max_steps) {
        cls = sweep_class::budget;
        break;
      }
      if (o.kind == out_kind::loop) {
        cls = sweep_class::never_home;
        loops_[o.payload].add(s);
        break;
      }
      if (o.kind == out_kind::fatal) {
        cls = sweep_class::fatal;
        fatals_[static_cast<uint16_t>(o.payload)].add(s);
        break;
      }
      ++homes;
      if (homes > 1) {
        cycle_lines_[o.lines]++;
        cycle_steps_[o.steps]++;
      }
      if (homes == sh_.homes) {
        ++steps;  // the run loop steps once more after the last home visit
        cls = steps <= sh_.max_steps ? sweep_class::home : sweep_class::budget;
        break;
      }
      o = walk(sh_.home_node(o.payload >> 16), static_cast<uint16_t>(o.payload));
    }
    const int c = static_cast<int>(cls);
    count_[c]++;
    if (smallest_[c].size() < SWEEP_SMALLEST) smallest_[c].push_back(s);
    home_visits_ += static_cast<uint64_t>(homes);
    if (cls == sweep_class::home || cls == sweep_class::fatal) {
      trace_lines_ += lines;
      steps_ += steps;
    }
    if (cls == sweep_class::home) {
      run_lines_[lines]++;
      run_steps_[steps]++;
    }
    cov_[cov].add(s);
  }

  // Merged into the result by the caller; every part is a sum, a minimum or
  // a set, so the order of the threads does not change the result.
  uint32_t count_[SWEEP_CLASSES] = {};
  std::vector<uint32_t> smallest_[SWEEP_CLASSES];
  std::unordered_map<uint32_t, seed_count> loops_;
  std::unordered_map<uint16_t, seed_count> fatals_;
  std::unordered_map<uint32_t, seed_count> cov_;
  std::unordered_map<uint64_t, uint64_t> run_lines_, run_steps_, cycle_lines_, cycle_steps_;
  uint64_t home_visits_ = 0, trace_lines_ = 0, steps_ = 0;

 private:
  // Marks the state as passed by this walk; false if it already was. A short
  // walk looks through its path; a long one keeps marks, with what its path
  // held when it grew long.
  bool mark(int32_t checkpoint, uint16_t at) {
    if (!marking_) {
      if (path_size_ < SCAN_MAX) {
        for (size_t i = 0; i < path_size_; ++i) {
          if (path_[i].checkpoint == checkpoint && path_[i].at == at) return false;
        }
        return true;
      }
      marks_ = scratch_.marks_for(g_.checkpoints);
      for (size_t i = 0; i < path_size_; ++i)
        marks_[mark_index(path_[i].checkpoint, path_[i].at)] = scratch_.walk;
      marking_ = true;
    }
    uint32_t& m = marks_[mark_index(checkpoint, at)];
    if (m == scratch_.walk) return false;
    m = scratch_.walk;
    return true;
  }
  static size_t mark_index(int32_t checkpoint, uint16_t at) {
    return size_t{65536} * static_cast<uint32_t>(checkpoint) + at;
  }

  void new_walk() {
    path_size_ = 0;
    marking_ = false;
    if (++scratch_.walk == 0) {
      if (scratch_.marks)
        std::memset(scratch_.marks->as<uint32_t>(), 0,
                    scratch_.marks_checkpoints * 65536 * sizeof(uint32_t));
      scratch_.walk = 1;
    }
  }

  // The run from node v with the random source at place `at` of its
  // sequence, up to its next home visit (not
  // counting v itself), a loop or a fatal error. Fills the tables of the
  // checkpoints it passes.
  memo_entry walk(uint32_t v, uint16_t at) {
    new_walk();
    uint64_t steps = 0, lines = 0, draws = 0;
    uint32_t run_cov = 0, prefix_cov = 0;
    memo_entry tail{};
    size_t cycle_at = SIZE_MAX;
    uint32_t cur = v;
    bool first = true;
    for (;;) {
      const node& n = g_.nodes[cur];
      if (!first && n.kind == node_kind::home) {
        tail.kind = out_kind::home;
        tail.payload = static_cast<uint32_t>(n.home_index) << 16 | at;
        break;
      }
      first = false;
      if (n.checkpoint >= 0) {
        if (memo_read(sh_.table(n.checkpoint)[at], tail)) break;
        if (!mark(n.checkpoint, at)) {
          // Back at a state of this walk.
          cycle_at = path_size_;
          while (path_[--cycle_at].checkpoint != n.checkpoint || path_[cycle_at].at != at) {
          }
          break;
        }
        if (path_size_ == 0) {
          prefix_cov = run_cov;
        } else {
          path_[path_size_ - 1].seg_cov = run_cov;
        }
        run_cov = 0;
        path_[path_size_++] = {n.checkpoint, at, steps, lines, draws, 0};
      }
      const edge* e = &n.out[0];
      if (n.kind == node_kind::draw) {
        at = at + 1 == PERIOD ? 0 : static_cast<uint16_t>(at + 1);
        ++draws;
        if (jump_taken(n, sh_.seq.value[at])) e = &n.out[1];
      }
      steps += e->steps;
      lines += e->lines;
      run_cov = sets_.unite(run_cov, e->cov);
      if (e->end == end_kind::fatal) {
        tail.kind = out_kind::fatal;
        tail.payload = e->target;
        break;
      }
      if (e->end == end_kind::dead) {
        const dead_loop& d = g_.dead[e->target];
        tail.kind = out_kind::loop;
        tail.payload = sh_.loop_index(DEAD_KEY | e->target, d.cov, d.steps, 0);
        break;
      }
      cur = e->target;
    }

    if (path_size_ == 0) {
      tail.steps += steps;
      tail.lines = sat32(tail.lines + lines);
      tail.cov = sets_.unite(run_cov, tail.cov);
      return tail;
    }
    path_[path_size_ - 1].seg_cov = run_cov;
    size_t end = path_size_;
    uint64_t end_steps = steps, end_lines = lines;
    if (cycle_at != SIZE_MAX) {
      // Back at a state of this walk: the states from cycle_at on form a loop
      // without home, and the states before it lead into that loop.
      uint64_t key = UINT64_MAX;
      uint32_t loop_cov = 0;
      for (size_t i = cycle_at; i < end; ++i) {
        key = std::min(key, uint64_t(static_cast<uint32_t>(path_[i].checkpoint)) << 16 | path_[i].at);
        loop_cov = sets_.unite(loop_cov, path_[i].seg_cov);
      }
      const uint64_t turn = steps - path_[cycle_at].steps;
      tail.kind = out_kind::loop;
      tail.payload = sh_.loop_index(key, loop_cov, turn, draws - path_[cycle_at].draws);
      tail.steps = turn;
      tail.lines = 0;
      tail.cov = loop_cov;
      for (size_t i = cycle_at; i < end; ++i) sh_.write(path_[i].checkpoint, path_[i].at, tail);
      end = cycle_at;
      end_steps = path_[cycle_at].steps;
      end_lines = path_[cycle_at].lines;
    }
    uint32_t suffix = tail.cov;
    memo_entry m = tail;
    for (size_t i = end; i-- > 0;) {
      suffix = sets_.unite(path_[i].seg_cov, suffix);
      m.steps = end_steps - path_[i].steps + tail.steps;
      m.lines = sat32(end_lines - path_[i].lines + tail.lines);
      m.cov = suffix;
      sh_.write(path_[i].checkpoint, path_[i].at, m);
    }
    // m is the first checkpoint's entry, as this walk found it (another
    // thread may be writing the same values into the table meanwhile).
    m.steps += path_[0].steps;
    m.lines = sat32(m.lines + path_[0].lines);
    m.cov = sets_.unite(prefix_cov, m.cov);
    return m;
  }

  set_cache sets_;
  shared& sh_;
  const graph& g_;
  walk_scratch& scratch_;
  // Path entries a walk looks through before it keeps marks.
  static constexpr size_t SCAN_MAX = 32;
  uint32_t* marks_ = nullptr;
  bool marking_ = false;
  path_entry* path_;
  size_t path_size_ = 0;
};

// Threads kept for the sweeps of a process: starting a thread costs about as
// much as a thousand seeds, so they are started once and kept until the end.
// They are started in the background, each new one starting the next, so
// that neither a run nor the program (sweep_start_threads starts them while
// it reads and checks its scripts) waits for them.
//
// A run is a round that the calling thread begins and works in; the team's
// threads join it while it is open, each taking the next task, and the
// caller closes it once its own task is done. So a run never waits for a
// thread that is still starting or that the system has not let run yet: a
// sweep's seeds go to whoever is working.
//
// Waking sleeping threads takes a few tenths of a millisecond, a good part of
// the whole sweep of a small script on many threads. So a sweep alerts the
// team when it begins: the threads wake while the graph is built and then
// wait for the run by spinning, which lets them join it at once.
class thread_team {
 public:
  static thread_team& get() {
    static thread_team team;
    return team;
  }

  // Starts threads in the background until n tasks can run at once (the
  // calling thread of a run is one of them).
  void grow(unsigned n) {
    n = std::clamp(n, 1u, MAX_TASKS);
    bool start = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (n - 1 <= target_) return;
      target_ = n - 1;
      start = !starting_;
      starting_ = true;
    }
    if (start) start_next();
  }

  // A run comes soon: wake the threads and have them spin for it.
  void alert() {
    alerts_.fetch_add(1, std::memory_order_release);
    wake_sleepers();
  }

  // Runs task(0) on the calling thread and task(1), task(2), ... up to
  // task(n - 1) on the threads of the team that join in the meantime, and
  // waits for those. Tasks must share their work among whoever runs.
  void run(unsigned n, const std::function<void(unsigned)>& task) {
    std::lock_guard<std::mutex> one_at_a_time(run_lock_);
    n = std::clamp(n, 1u, MAX_TASKS);
    grow(n);
    task_ = &task;
    finished_.store(0, std::memory_order_relaxed);
    ++round_;
    word_.store(round_ << ROUND_SHIFT | OPEN | uint64_t{n} << WANTED_SHIFT | 1,
                std::memory_order_release);
    wake_sleepers();
    task(0);
    // Closed: no thread joins from now on, and those that did are known.
    const uint64_t word = word_.fetch_and(~OPEN, std::memory_order_acq_rel);
    const unsigned joined = claimed_of(word) - 1;
    // They finish about when this one does: spin a little first.
    const auto deadline = std::chrono::steady_clock::now() + SPIN_FOR_OTHERS;
    while (finished_.load(std::memory_order_acquire) != joined &&
           std::chrono::steady_clock::now() < deadline) {
      spin_pause();
    }
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return finished_.load(std::memory_order_acquire) == joined; });
    task_ = nullptr;
  }

  ~thread_team() {
    std::unique_lock<std::mutex> hold(lock_);
    stop_.store(true, std::memory_order_relaxed);
    wake_.notify_all();
    // A thread being started is joined with the rest.
    idle_.wait(hold, [&] { return !starting_; });
    std::vector<std::thread> threads = std::move(threads_);
    hold.unlock();
    for (std::thread& t : threads) t.join();
  }

 private:
  // The word of a round: its number, whether it is open, the tasks it wants
  // and the tasks taken so far (the caller's task 0 among them). One word,
  // so that joining is one compare-and-swap that sees all of them.
  static constexpr int WANTED_SHIFT = 16;
  static constexpr int ROUND_SHIFT = 33;
  static constexpr uint64_t OPEN = uint64_t{1} << 32;
  static constexpr unsigned MAX_TASKS = (1u << 16) - 1;
  // How long an alerted thread spins for the run before it sleeps again, how
  // long a thread spins for another run after one, and how long the calling
  // thread spins for the others to finish.
  static constexpr auto SPIN_FOR_RUN = std::chrono::milliseconds(50);
  static constexpr auto SPIN_AFTER_RUN = std::chrono::milliseconds(1);
  static constexpr auto SPIN_FOR_OTHERS = std::chrono::milliseconds(2);

  static uint64_t round_of(uint64_t word) { return word >> ROUND_SHIFT; }
  static unsigned wanted_of(uint64_t word) {
    return static_cast<unsigned>(word >> WANTED_SHIFT) & MAX_TASKS;
  }
  static unsigned claimed_of(uint64_t word) { return static_cast<unsigned>(word) & MAX_TASKS; }

  void wake_sleepers() {
    bool sleepers = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      sleepers = sleeping_ != 0;
    }
    if (sleepers) wake_.notify_all();
  }

  // Starts one more thread if the team wants it; the new thread starts the
  // next. Called by whoever holds the turn to start (starting_).
  void start_next() {
    {
      std::unique_lock<std::mutex> hold(lock_);
      // The thread that started this one has put it into threads_ first.
      idle_.wait(hold, [&] { return threads_.size() == started_; });
      if (stop_.load(std::memory_order_relaxed) || started_ >= target_) {
        starting_ = false;
        idle_.notify_all();
        return;
      }
      ++started_;
    }
    try {
      std::thread t([this] {
        start_next();
        serve();
      });
      std::lock_guard<std::mutex> hold(lock_);
      threads_.push_back(std::move(t));
    } catch (const std::system_error&) {
      // The system has no more threads to give: the team stays as it is.
      std::lock_guard<std::mutex> hold(lock_);
      --started_;
      target_ = started_;
      starting_ = false;
    }
    idle_.notify_all();
  }

  void serve() {
    using clock = std::chrono::steady_clock;
    uint64_t seen = 0;  // rounds are numbered from 1: a new thread looks at the current one
    uint64_t alerts_seen = 0;
    clock::time_point spin_until{};  // spins for a run until then, then sleeps
    for (;;) {
      uint64_t word = word_.load(std::memory_order_acquire);
      if (round_of(word) != seen) {
        seen = round_of(word);
        // Join the round while it is open and wants more.
        while ((word & OPEN) != 0 && claimed_of(word) < wanted_of(word)) {
          if (word_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) {
            // The round waits for this task, so task_ is the round's.
            (*task_)(claimed_of(word));
            finished_.fetch_add(1, std::memory_order_acq_rel);
            // Under the lock, so that a caller about to wait cannot miss it.
            std::lock_guard<std::mutex> hold(lock_);
            idle_.notify_all();
            break;
          }
          if (round_of(word) != seen) break;
        }
        // A program that sweeps several small scripts starts the next soon;
        // otherwise the thread sleeps after a moment.
        spin_until = clock::now() + SPIN_AFTER_RUN;
        continue;
      }
      if (stop_.load(std::memory_order_relaxed)) return;
      const uint64_t alerts = alerts_.load(std::memory_order_acquire);
      if (alerts != alerts_seen) {
        alerts_seen = alerts;
        spin_until = clock::now() + SPIN_FOR_RUN;
      }
      if (clock::now() < spin_until) {
        spin_pause();
        continue;
      }
      std::unique_lock<std::mutex> hold(lock_);
      ++sleeping_;
      wake_.wait(hold, [&] {
        return stop_.load(std::memory_order_relaxed) ||
               round_of(word_.load(std::memory_order_acquire)) != seen ||
               alerts_.load(std::memory_order_acquire) != alerts_seen;
      });
      --sleeping_;
    }
  }

  std::mutex run_lock_;  // sweeps on several threads take turns
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::vector<std::thread> threads_;   // under lock_
  unsigned target_ = 0, started_ = 0;  // threads wanted and started, under lock_
  bool starting_ = false;              // a thread is being started, under lock_
  unsigned sleeping_ = 0;              // under lock_
  const std::function<void(unsigned)>* task_ = nullptr;
  std::atomic<uint64_t> word_{0};
  std::atomic<unsigned> finished_{0};  // tasks of the round's joiners done
  std::atomic<uint64_t> alerts_{0};
  std::atomic<bool> stop_{false};
  uint64_t round_ = 0;  // under run_lock_
};

// A WebAssembly build without threads (the page's engine) sweeps on the
// calling thread alone.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool threads_available = false;
#else
constexpr bool threads_available = true;
#endif

unsigned default_jobs() {
  return threads_available ? std::max(1u, std::thread::hardware_concurrency()) : 1u;
}

// Nearest-rank percentiles of a multiset given as value -> count.
sweep_dist make_dist(const std::map<uint64_t, uint64_t>& counts) {
  sweep_dist d;
  for (auto& [v, c] : counts) d.n += c;
  if (d.n == 0) return d;
  d.min = counts.begin()->first;
  d.max = counts.rbegin()->first;
  const uint64_t rank_median = (d.n + 1) / 2;       // ceil(n / 2)
  const uint64_t rank_p99 = (d.n * 99 + 99) / 100;  // ceil(0.99 n)
  uint64_t seen = 0;
  bool median_set = false;
  for (auto& [v, c] : counts) {
    seen += c;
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

}  // namespace

void sweep_start_threads(unsigned jobs) {
  if (threads_available) thread_team::get().grow(jobs != 0 ? jobs : default_jobs());
}

const char* sweep_class_name(sweep_class c) {
  switch (c) {
    case sweep_class::home: return "home";
    case sweep_class::never_home: return "never home";
    case sweep_class::fatal: return "fatal";
    case sweep_class::budget: return "budget";
  }
  return "";
}

sweep_result sweep_run(const uint8_t* image, size_t n, const sweep_options& options) {
  std::lock_guard<std::mutex> one_at_a_time(sweep_lock);
  sweep_result r;
  r.seed_from = std::min(options.seed_from, SWEEP_SEED_MAX);
  r.seed_to = std::min(options.seed_to, SWEEP_SEED_MAX);
  r.homes = options.homes;
  sweep_options opt = options;
  opt.max_steps = std::min<uint64_t>(opt.max_steps, UINT32_MAX - 1);

  unsigned jobs = options.jobs != 0 && threads_available ? options.jobs : default_jobs();
  const uint32_t total = r.seed_to >= r.seed_from ? r.seed_to - r.seed_from + 1 : 0;
  constexpr uint32_t CHUNK = 256;
  jobs = std::clamp(jobs, 1u, std::max(1u, std::min(SWEEP_JOBS_MAX, (total + CHUNK - 1) / CHUNK)));
  // The team wakes while the graph is built.
  if (jobs > 1) thread_team::get().alert();

  const sequence& seq = the_sequence();
  graph g;
  graph_builder(g, seq).build(image, n, r.line_kind);
  if (g.homes >= HOME_NODES_MAX)
    throw std::length_error("too many distinct home positions to sweep");
  shared sh(g, seq, opt, tables);

  std::vector<std::unique_ptr<worker>> workers;
  while (scratches.size() < jobs) scratches.push_back(std::make_unique<walk_scratch>());
  for (unsigned i = 0; i < jobs; ++i) workers.push_back(std::make_unique<worker>(sh, *g.pool, *scratches[i]));
  alignas(CACHE_LINE) std::atomic<uint32_t> next_chunk{0};
  alignas(CACHE_LINE) std::atomic<uint32_t> done{0};
  alignas(CACHE_LINE) std::atomic<size_t> next_stretch{0};
  auto work = [&](worker& w) {
    for (;;) {
      const uint64_t first = uint64_t{next_chunk.fetch_add(1, std::memory_order_relaxed)} * CHUNK;
      if (first >= total) return;
      const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(first + CHUNK, total));
      for (uint32_t i = static_cast<uint32_t>(first); i < last; ++i) w.run_seed(r.seed_from + i);
      done.fetch_add(last - static_cast<uint32_t>(first), std::memory_order_acq_rel);
    }
  };
  const std::function<void(unsigned)> task = [&](unsigned i) {
    work(*workers[i]);
    // Once every seed is done no walk writes the tables any more: whoever
    // works clears what the walks wrote, a stretch at a time.
    while (done.load(std::memory_order_acquire) < total) spin_pause();
    tables.clear(next_stretch);
  };
  if (jobs == 1 && (!options.progress || !threads_available)) {
    task(0);
  } else if (!options.progress) {
    thread_team::get().run(jobs, task);
  } else {
    // The calling thread reports progress while the team works.
    std::mutex lock;
    std::condition_variable finished;
    bool all_done = false;
    std::thread waiter([&] {
      thread_team::get().run(jobs, task);
      std::lock_guard<std::mutex> hold(lock);
      all_done = true;
      finished.notify_one();
    });
    {
      std::unique_lock<std::mutex> hold(lock);
      while (!finished.wait_for(hold, std::chrono::milliseconds(100), [&] { return all_done; })) {
        options.progress(done.load(std::memory_order_relaxed));
      }
    }
    waiter.join();
  }
  tables.cleared();

  // Merge: sums, minimums and sets, so the threads' order does not matter.
  const size_t lines = g.line_count;
  const set_pool& pool = *g.pool;
  r.line_kind.resize(std::max(r.line_kind.size(), lines), 0);
  r.line_seeds.assign(r.line_kind.size(), 0);
  r.line_first_seed.assign(r.line_kind.size(), SWEEP_NONE);
  r.jumps = g.jumps;
  std::unordered_map<uint32_t, seed_count> cov, loops;
  std::map<uint16_t, seed_count> fatals;
  std::map<uint64_t, uint64_t> run_lines, run_steps, cycle_lines, cycle_steps;
  for (auto& wp : workers) {
    worker& w = *wp;
    for (int c = 0; c < SWEEP_CLASSES; ++c) {
      r.count[c] += w.count_[c];
      r.smallest[c].insert(r.smallest[c].end(), w.smallest_[c].begin(), w.smallest_[c].end());
    }
    for (auto& [id, sc] : w.cov_) cov[id].add(sc.first, sc.seeds);
    for (auto& [id, sc] : w.loops_) loops[id].add(sc.first, sc.seeds);
    for (auto& [line, sc] : w.fatals_) fatals[line].add(sc.first, sc.seeds);
    for (auto& [v, c] : w.run_lines_) run_lines[v] += c;
    for (auto& [v, c] : w.run_steps_) run_steps[v] += c;
    for (auto& [v, c] : w.cycle_lines_) cycle_lines[v] += c;
    for (auto& [v, c] : w.cycle_steps_) cycle_steps[v] += c;
    r.home_visits += w.home_visits_;
    r.trace_lines += w.trace_lines_;
    r.steps += w.steps_;
  }
  for (auto& [id, sc] : cov) {
    const uint64_t* bits = pool.get(id);
    for (size_t word = 0; word < pool.words(); ++word) {
      for (uint64_t b = bits[word]; b != 0; b &= b - 1) {
        const size_t bit = word * 64 + static_cast<size_t>(std::countr_zero(b));
        if (bit < lines) {
          r.line_seeds[bit] += sc.seeds;
          r.line_first_seed[bit] = std::min(r.line_first_seed[bit], sc.first);
          continue;
        }
        sweep_jump& j = r.jumps[(bit - lines) / 2];
        if ((bit - lines) % 2 == 1) {
          j.taken += sc.seeds;
          j.first_taken = std::min(j.first_taken, sc.first);
        } else {
          j.not_taken += sc.seeds;
          j.first_not_taken = std::min(j.first_not_taken, sc.first);
        }
      }
    }
  }
  for (auto& [id, sc] : loops) {
    const loop_info& info = sh.loops()[id];
    sweep_loop l;
    const uint64_t* bits = pool.get(info.cov);
    for (size_t line = 0; line < lines; ++line) {
      if ((bits[line / 64] >> (line % 64) & 1) != 0) l.lines.push_back(static_cast<uint16_t>(line));
    }
    l.steps = info.steps;
    l.draws = info.draws;
    l.seeds = sc.seeds;
    l.first_seed = sc.first;
    r.loops.push_back(std::move(l));
  }
  // Each seed ends in one loop, so no two loops share a first seed.
  std::sort(r.loops.begin(), r.loops.end(),
            [](const sweep_loop& a, const sweep_loop& b) { return a.first_seed < b.first_seed; });
  for (auto& [line, f] : fatals) r.fatals.push_back({line, f.seeds, f.first});
  for (auto& s : r.smallest) {
    std::sort(s.begin(), s.end());
    if (s.size() > SWEEP_SMALLEST) s.resize(SWEEP_SMALLEST);
  }
  r.run_lines = make_dist(run_lines);
  r.run_steps = make_dist(run_steps);
  r.cycle_lines = make_dist(cycle_lines);
  r.cycle_steps = make_dist(cycle_steps);
  return r;
}
