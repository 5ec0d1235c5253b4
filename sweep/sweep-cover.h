// What the seeds of one worker ran: per coverage bit of the graph (script
// lines, jump sides), in how many seeds it was set and the smallest of them.
// A seed's bits are the union of the edges it took; each bit counts once per
// seed, however often the run passes it. Most seeds of a script take one of
// a few sets of edges: a set met before only counts one more seed, and its
// bits are counted once at the end (up to a bounded number of sets; past
// that, a seed's bits are counted at once).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sweep/sweep.h"

class alignas(64) sweep_cover {
 public:
  sweep_cover(size_t edges, size_t bits)
      : edge_stamp_(edges, 0),
        known_index_(edges, SWEEP_NONE),
        bit_stamp_(bits, 0),
        bit_seeds(bits, 0),
        bit_first(bits, SWEEP_NONE) {}

  void begin_seed(uint32_t seed) {
    seed_ = seed;
    taken_.clear();
    key_ = 0;
    std::fill(seed_known_.begin(), seed_known_.end(), 0);
    if (++stamp_ == 0) restamp();
  }

  // The seed took this edge, which sets bits [b, e).
  // Mostly an edge the seed took before: that test is kept small enough for
  // the walks to inline it.
  void add_edge(uint32_t edge, const uint32_t* b, const uint32_t* e) {
    if (edge_stamp_[edge] != stamp_) add_new_edge(edge, b, e);
  }

  // Whether the seed took this edge before: a walk that knows its edges
  // ahead looks an edge's bits up only when it is new.
  bool took(uint32_t edge) const { return edge_stamp_[edge] == stamp_; }

  // Edges a walk keeps asking about (the edges of its kept stretches) are
  // numbered as they become known, and the seed's known edges kept as bits,
  // so that a stretch's edges held as bits of those numbers are told new or
  // taken a word at a time.
  uint32_t know(uint32_t edge) {
    if (known_index_[edge] != SWEEP_NONE) return known_index_[edge];
    const uint32_t index = static_cast<uint32_t>(known_edges_.size());
    known_index_[edge] = index;
    known_edges_.push_back(edge);
    if (index / 64 >= seed_known_.size()) seed_known_.push_back(0);
    if (took(edge)) seed_known_[index / 64] |= uint64_t{1} << (index % 64);
    return index;
  }
  // Of a word of known edges (from the 64 j-th on), those the seed had not taken.
  uint64_t not_taken(size_t j, uint64_t word) const { return word & ~seed_known_[j]; }
  uint32_t known_edge(uint32_t index) const { return known_edges_[index]; }

  // The part of an edge a run cut by its step budget carried out: the
  // edge's first bits [b, e), known by the edge and how many they are.
  void add_part(uint32_t edge, const uint32_t* b, const uint32_t* e) {
    taken(mix(uint64_t{1} << 63 | static_cast<uint64_t>(e - b) << 32 | edge), b, e);
  }

  // Bits the seed set besides its edges (a loop's), known by a key of their own.
  void add_bits(uint64_t key, const uint32_t* b, const uint32_t* e) { taken(mix(key | uint64_t{1} << 40), b, e); }

  // The seed is done; `seeds` seeds (the one begun the smallest) took the
  // same edges.
  void end_seed(uint32_t seeds = 1) {
    // Seeds that share few sets are counted at once: keeping them costs more.
    if (caching_ && sets_.size() >= TRIAL && repeats_ < sets_.size()) caching_ = false;
    if (!caching_) {
      count(taken_, seeds, seed_);
      return;
    }
    auto it = sets_.find(key_);
    if (it != sets_.end() && it->second.ranges.size() == taken_.size()) {
      it->second.seeds += seeds;
      it->second.first = std::min(it->second.first, seed_);
      ++repeats_;
      return;
    }
    if (it == sets_.end() && sets_.size() < MAX_SETS && kept_ + taken_.size() <= MAX_RANGES) {
      kept_ += taken_.size();
      sets_.emplace(key_, set{taken_, seeds, seed_});
      return;
    }
    count(taken_, seeds, seed_);
  }

  // Counts the sets kept; then bit_seeds and bit_first are complete.
  void finish() {
    for (auto& [key, s] : sets_) count(s.ranges, s.seeds, s.first);
    sets_.clear();
  }

 private:
  using range = std::pair<const uint32_t*, const uint32_t*>;
  struct set {
    std::vector<range> ranges;
    uint32_t seeds = 0, first = SWEEP_NONE;
  };
  static constexpr size_t MAX_SETS = 4096, MAX_RANGES = size_t{1} << 18, TRIAL = 64;

  static uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 31)) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9ull;
    return x ^ (x >> 32);
  }

  void add_new_edge(uint32_t edge, const uint32_t* b, const uint32_t* e) {
    edge_stamp_[edge] = stamp_;
    if (const uint32_t k = known_index_[edge]; k != SWEEP_NONE) seed_known_[k / 64] |= uint64_t{1} << (k % 64);
    taken(mix(edge), b, e);
  }

  void taken(uint64_t key, const uint32_t* b, const uint32_t* e) {
    key_ ^= key;  // a set's key: the same whatever order its edges came in
    taken_.emplace_back(b, e);
  }

  // Each bit of the ranges once, for `seeds` seeds, the smallest `first`.
  void count(const std::vector<range>& ranges, uint32_t seeds, uint32_t first) {
    if (++bit_mark_ == 0) {
      std::fill(bit_stamp_.begin(), bit_stamp_.end(), 0);
      bit_mark_ = 1;
    }
    for (const range& r : ranges) {
      for (const uint32_t* b = r.first; b != r.second; ++b) {
        if (bit_stamp_[*b] == bit_mark_) continue;
        bit_stamp_[*b] = bit_mark_;
        bit_seeds[*b] += seeds;
        bit_first[*b] = std::min(bit_first[*b], first);
      }
    }
  }

  void restamp() {
    std::fill(edge_stamp_.begin(), edge_stamp_.end(), 0);
    stamp_ = 1;
  }

  std::vector<uint32_t> edge_stamp_;
  std::vector<uint32_t> known_index_, known_edges_;  // an edge's number once known, SWEEP_NONE before
  std::vector<uint64_t> seed_known_;                // the known edges the seed took, by number
  std::vector<uint32_t> bit_stamp_;
  uint32_t stamp_ = 0, bit_mark_ = 0, seed_ = 0;
  uint64_t key_ = 0;
  std::vector<range> taken_;
  std::unordered_map<uint64_t, set> sets_;
  size_t kept_ = 0, repeats_ = 0;
  bool caching_ = true;

 public:
  std::vector<uint32_t> bit_seeds, bit_first;
};
